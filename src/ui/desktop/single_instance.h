#pragma once

#include <QObject>
#include <QString>
#include <memory>

class InstanceChannel;
class QLockFile;

// One program per workstation user and data folder. The first start holds a
// lock file in the data folder (a lock left by a copy that died is taken
// over) and listens for later starts; a later start asks the first to show
// itself and ends. Runs with other data folders (side by side in the tests),
// or of other users, go their own way.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // `data_folder`: the program's per-user data folder.
    explicit SingleInstance(const QString& data_folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name both ends use: derived from the user and the data folder.
    static QString key_for(const QString& user, const QString& data_folder);
    QString key() const { return _key; }

    // True when this process is the first: it holds the lock from now on and
    // listens for later starts.
    bool claim();
    // A later start: asks the first to show itself; `handed_over` follows.
    void hand_over();

    // How long a later start waits for the first's answer.
    static constexpr int PATIENCE_MS = 3000;

  signals:
    // On the first: a later start asked it to come to the front.
    void show_requested();
    // On a later start: whether the first said it came to the front.
    void handed_over(bool reached);

  private:
    QString _folder;
    QString _key;
    std::unique_ptr<QLockFile> _lock;
    InstanceChannel* _channel = nullptr;
};
