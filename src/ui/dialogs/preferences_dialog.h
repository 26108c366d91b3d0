#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// "Preferências": the station's options in one small dialog. It opens on the
// stored values (and the system's real autostart state) and writes nothing
// until "Salvar"; then it sends `saved` and closes, and the window applies
// what was chosen.
class PreferencesDialog : public QDialog {
    Q_OBJECT
  public:
    // The tray's option is offered only where the desktop has a tray.
    explicit PreferencesDialog(bool tray_available, QWidget* parent = nullptr);

    // "Ordem dos cartões": the stored values, in the combo's order.
    static const QStringList& card_orders();

    QComboBox* order_combo = nullptr;
    QCheckBox* desktop_alerts_box = nullptr;
    QCheckBox* close_to_tray_box = nullptr; // hidden without a tray
    QCheckBox* autostart_box = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

  signals:
    // Everything chosen is stored.
    void saved();

  private:
    void _setup_ui(bool tray_available);
    void _load();
    void _save();

    bool _autostart_was = false;
};
