/*
 * Builds a small settings dialog, fills it from the stored settings and the system's autostart
 * state, and writes the choices back on "Salvar". The constructor lays out the widgets and then
 * loads values into them, while card_orders() ties the combo's entries to the stored order keys.
 * Saving deals with autostart first, since that step can fail, and a failure leaves the dialog
 * open with nothing stored. On success the settings are written, saved is sent and the dialog
 * closes as accepted.
 */
#include "ui/dialogs/preferences_dialog.h"

#include "ui/common/styles.h"
#include "ui/common/window_fit.h"
#include "ui/desktop/autostart.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString GROUP_STYLE = QStringLiteral(
    "QGroupBox { color: #94a3b8; font-size: 11px; font-weight: bold; text-transform: uppercase; "
    "border: 1px solid #334155; border-radius: 8px; margin-top: 10px; padding-top: 14px; }"
    "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; }");

const QString CHECK_STYLE = QStringLiteral(
    "QCheckBox { color: #e2e8f0; font-size: 13px; spacing: 8px; }"
    "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 3px; "
    "border: 2px solid #475569; background: #1e293b; }"
    "QCheckBox::indicator:checked { background: #10b981; border: 2px solid #10b981; }");

const QString LABEL_STYLE = QStringLiteral("color: #cbd5e1; font-size: 12px;");

// The box comes back with its layout already installed, because check() and _setup_ui add to it
// through layout() and would hit a null pointer without one. Adding the box to the given layout is
// what gives it a parent.
QGroupBox* group(const QString& title, QVBoxLayout* into) {
    auto* box = new QGroupBox(title);
    box->setStyleSheet(GROUP_STYLE);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(8);
    into->addWidget(box);
    return box;
}

// Works only on a box that has a layout, such as one made by group().
QCheckBox* check(const QString& text, QGroupBox* in) {
    auto* box = new QCheckBox(text);
    box->setStyleSheet(CHECK_STYLE);
    in->layout()->addWidget(box);
    return box;
}

} // namespace

// Positions matter as well as texts: _setup_ui pairs these with its labels by index, and _load
// uses the first one as the default. The texts are what the settings hold, so renaming one makes a
// stored choice unknown.
const QStringList& PreferencesDialog::card_orders() {
    static const QStringList values = {QStringLiteral("arrival"), QStringLiteral("newest_first"),
                                       QStringLiteral("oldest_first")};
    return values;
}

// The widgets must exist before _load() sets them.
PreferencesDialog::PreferencesDialog(bool tray_available, QWidget* parent) : QDialog(parent) {
    _setup_ui(tray_available);
    _load();
}

void PreferencesDialog::_setup_ui(bool tray_available) {
    setWindowTitle(QStringLiteral("Preferências"));
    setMinimumWidth(460);
    auto* layout = styles::dialog_frame(this, QStringLiteral("Preferências da estação"), styles::DialogRoom::Roomy);

    QGroupBox* board = group(QStringLiteral("Quadro"), layout);
    auto* order_label = new QLabel(QStringLiteral("Ordem dos cartões"));
    order_label->setStyleSheet(LABEL_STYLE);
    board->layout()->addWidget(order_label);
    order_combo = new QComboBox;
    order_combo->setObjectName(QStringLiteral("card-order-combo"));
    order_combo->setStyleSheet(styles::dark_combo(QStringLiteral("10px 14px"), 13));
    const QStringList labels = {QStringLiteral("Como chegaram"),
                                QStringLiteral("Mais novos primeiro"),
                                QStringLiteral("Mais antigos primeiro")};
    // Label i goes with value i, so "Mais novos primeiro" (1) carries newest_first. The value is
    // kept as item data, and a label without a matching value would read past the end of
    // card_orders().
    for (int i = 0; i < labels.size(); ++i)
        order_combo->addItem(labels[i], card_orders()[i]);
    order_label->setBuddy(order_combo);
    board->layout()->addWidget(order_combo);

    QGroupBox* alerts = group(QStringLiteral("Avisos"), layout);
    desktop_alerts_box = check(QStringLiteral("Avisos na área de trabalho"), alerts);

    QGroupBox* system = group(QStringLiteral("Janela e sistema"), layout);
    close_to_tray_box = check(QStringLiteral("Minimizar para a bandeja ao fechar"), system);
    // Done after check() has given the box a parent, since showing a widget without one opens it
    // as a window. _save() reads this visibility back to decide whether the tray option is stored.
    close_to_tray_box->setVisible(tray_available);
    autostart_box = check(QStringLiteral("Iniciar com o sistema"), system);

    status_label = new QLabel;
    status_label->setObjectName(QStringLiteral("preferences-status"));
    // The text may carry an error message from the autostart call, which must show literally and
    // not be read as markup.
    status_label->setTextFormat(Qt::PlainText);
    status_label->setWordWrap(true);
    status_label->setStyleSheet(QStringLiteral("color: #ef4444; font-size: 11px;"));
    status_label->hide();
    layout->addWidget(status_label);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    cancel_btn = new QPushButton(QStringLiteral("Cancelar"));
    cancel_btn->setStyleSheet(styles::cancel_button());
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_btn);
    save_btn = new QPushButton(QStringLiteral("Salvar"));
    save_btn->setStyleSheet(styles::save_button());
    save_btn->setDefault(true);
    connect(save_btn, &QPushButton::clicked, this, &PreferencesDialog::_save);
    buttons->addWidget(save_btn);
    layout->addLayout(buttons);
    window_fit::keep_on_screen(this);
}

void PreferencesDialog::_load() {
    auto settings = constants::open_settings();
    // Position of the stored key in the combo. "oldest_first" gives 2; an unknown text gives -1,
    // which falls back to 0, "arrival".
    const int order = card_orders().indexOf(
        settings->value(constants::KEY_BOARD_ORDER, card_orders().first()).toString());
    order_combo->setCurrentIndex(order < 0 ? 0 : order);
    desktop_alerts_box->setChecked(settings->value(constants::KEY_DESKTOP_ALERTS, true).toBool());
    close_to_tray_box->setChecked(settings->value(constants::KEY_CLOSE_TO_TRAY, false).toBool());
    // The system's own state, whatever was chosen here before.
    _autostart_was = autostart::enabled();
    autostart_box->setChecked(_autostart_was);
}

void PreferencesDialog::_save() {
    // The system is touched only when the box differs from the state read at loading. This runs
    // before any setting is written, so returning on an error leaves the stored values as they
    // were.
    if (autostart_box->isChecked() != _autostart_was) {
        QString error;
        if (!autostart::set_enabled(autostart_box->isChecked(), &error)) {
            status_label->setText(
                QStringLiteral("Não foi possível mudar o início com o sistema: %1").arg(error));
            status_label->show();
            return;
        }
        // The new state becomes the baseline, so a later save does not repeat the change.
        _autostart_was = autostart_box->isChecked();
        qCInfo(lcDialogs, "Iniciar com o sistema %s", _autostart_was ? "ativado" : "desativado");
    }
    auto settings = constants::open_settings();
    settings->setValue(constants::KEY_BOARD_ORDER, order_combo->currentData().toString());
    settings->setValue(constants::KEY_DESKTOP_ALERTS, desktop_alerts_box->isChecked());
    // Kept as it was where the desktop has no tray to hide into.
    if (close_to_tray_box->isVisibleTo(this))
        settings->setValue(constants::KEY_CLOSE_TO_TRAY, close_to_tray_box->isChecked());
    // Written out before saved is sent, so that a listener reading the settings finds the new
    // values.
    settings->sync();
    emit saved();
    accept();
}
