/*
 * Builds a two-field form and sends what was typed to the service to register a courier. Saving
 * trims and checks both texts, then queues the request on the runner's action lane, and the answer
 * comes back to a callback of the dialog. Success fills the two result members and accepts the
 * dialog; failure shows an error and leaves the form open. Callers should read the result members
 * only after acceptance, because until then they hold their empty defaults.
 */
#include "ui/dialogs/quick_deliveryman_dialog.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/common/dialog_envelope.h"
#include "ui/common/operator_error.h"
#include "ui/common/styles.h"
#include "ui/common/window_fit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString CAPTION_STYLE = QStringLiteral(
    "color: #64748b; font-size: 10px; font-weight: bold; text-transform: uppercase;");
const QString FIELD_STYLE =
    styles::dark_field(QStringLiteral("QLineEdit"), QStringLiteral("10px 14px"), 13);
} // namespace

QuickDeliverymanDialog::QuickDeliverymanDialog(ApiRunner& api, QWidget* parent)
    : QDialog(parent), _api(api) {
    setWindowTitle(QStringLiteral("Novo Entregador"));
    setMinimumSize(380, 280);
    window_fit::keep_on_screen(this);
    setStyleSheet(styles::dialog_background(this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Cadastro Expresso"), this);
    title->setStyleSheet(QStringLiteral("color: #f1f5f9; font-size: 14px; font-weight: bold;"));
    layout->addWidget(title);

    auto* name_caption = new QLabel(QStringLiteral("Nome Completo"), this);
    name_caption->setStyleSheet(CAPTION_STYLE);
    layout->addWidget(name_caption);
    name_input = new QLineEdit(this);
    name_input->setPlaceholderText(QStringLiteral("Nome do entregador..."));
    name_input->setStyleSheet(FIELD_STYLE);
    layout->addWidget(name_input);

    auto* phone_caption = new QLabel(QStringLiteral("WhatsApp"), this);
    phone_caption->setStyleSheet(CAPTION_STYLE);
    layout->addWidget(phone_caption);
    phone_input = new QLineEdit(this);
    phone_input->setPlaceholderText(QStringLiteral("(00) 00000-0000"));
    phone_input->setStyleSheet(FIELD_STYLE);
    layout->addWidget(phone_input);

    // Takes up the spare height, so the fields stay at the top and the buttons at the bottom when
    // the dialog grows.
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    cancel_btn = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #334155; color: #94a3b8; border: none; border-radius: 8px;"
        " padding: 10px 20px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #475569; }"));
    save_btn = new QPushButton(QStringLiteral("Salvar"), this);
    save_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3730a3; color: #e0e7ff; border: none; border-radius: 8px;"
        " padding: 10px 20px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #312e81; }"));
    buttons->addWidget(cancel_btn);
    buttons->addWidget(save_btn);
    layout->addLayout(buttons);

    // Enter in either field saves; otherwise the dialog's first button,
    // "Cancelar", would take it and throw away what was typed.
    cancel_btn->setAutoDefault(false);
    save_btn->setDefault(true);

    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_btn, &QPushButton::clicked, this, &QuickDeliverymanDialog::_save);
}

void QuickDeliverymanDialog::_save() {
    const QString name = name_input->text().trimmed();
    const QString phone = phone_input->text().trimmed();
    // Trimming comes first, so a name of three spaces counts as empty and stops here before
    // anything is sent. The phone's format is not checked: "abc" would pass.
    if (name.isEmpty() || phone.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Aviso"),
                             QStringLiteral("Preencha nome e WhatsApp."));
        return;
    }
    // The button's enabled state doubles as the request-under-way flag, so one dialog has at most
    // one registration pending.
    if (!save_btn->isEnabled())
        return; // Enter while the courier is being registered
    save_btn->setEnabled(false);
    // The request works on its own copies of the texts and touches no widget. The callback keeps
    // the name too, so editing the field meanwhile does not change what is recorded.
    _api.call(ApiRunner::Lane::Action, this,
              [name, phone](ApiClient& api) { return api.quick_store_deliveryman(name, phone); },
              [this, name](const Json& result) {
                  // Enabled again before the outcome is known, so a failed attempt can be repeated
                  // with the texts still in place.
                  save_btn->setEnabled(true);
                  if (dialog_envelope::succeeded(result)) {
                      registered_name = name;
                      // An answer with null or a list under this key still counts as success, and
                      // the record stays an empty object.
                      if (result.contains("deliveryman") && result["deliveryman"].is_object())
                          registered_record = result["deliveryman"];
                      // Comes after both result members are set, since accepting ends the dialog
                      // and lets the caller read them.
                      accept();
                      return;
                  }
                  operator_error::show(
                      this, operator_error::report(QStringLiteral("cadastrar o entregador"), result,
                                                   QStringLiteral("Erro ao cadastrar.")));
              });
}
