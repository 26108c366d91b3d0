#pragma once

#include <QObject>
#include <QString>
#include <memory>

// How a second start reaches the copy already running for the same user and
// data folder: a local socket elsewhere, a hidden window on Windows (one file
// each, chosen in CMake). Nothing here blocks: the knock's answer arrives
// through the event loop.
class InstanceChannel : public QObject {
    Q_OBJECT
  public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The running copy's end. False when nothing could listen under `key`.
    bool listen(const QString& key);
    // A second start's end: asks the copy listening under `key` to show
    // itself. `answered` follows once, true when it said it did.
    void knock(const QString& key, int patience_ms);

  signals:
    // On the running copy: a second start asked it to show itself.
    void knocked();
    // On the second start.
    void answered(bool shown);

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
