/*
 * Asks the operator for a reason and a ticked confirmation, then sends the order's change to
 * "cancelled". Changes of reason or tick pass through _update_confirm_button(), which alone
 * enables the confirm button. _do_cancel() reads the fields, hands the request to the ApiRunner
 * and handles the result in a callback. `_sending` links the two and blocks a second request until
 * that result is in. Success accepts the dialog; failure leaves it open with the fields as they
 * were.
 */
#include "ui/dialogs/cancel_dialog.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/common/dialog_envelope.h"
#include "ui/common/operator_error.h"
#include "ui/common/styles.h"
#include "ui/common/window_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Stands above CANCEL_REASONS because that table copies it during static initialization, which
// runs from top to bottom within a file.
const QString OTHER_CODE = QStringLiteral("outros");
}

// The codes are what the request carries and the labels what the operator sees; the combo box
// lists them in this order. The entry with OTHER_CODE is the one that opens the free text field.
const std::vector<CancelDialog::Reason> CancelDialog::CANCEL_REASONS = {
    {QStringLiteral("cliente_desistiu"), QStringLiteral("Cliente desistiu")},
    {QStringLiteral("cliente_ausente"), QStringLiteral("Cliente ausente (não atendeu)")},
    {QStringLiteral("endereco_errado"), QStringLiteral("Endereço incorreto/incompleto")},
    {QStringLiteral("produto_indisponivel"), QStringLiteral("Produto indisponível")},
    {QStringLiteral("tempo_espera"), QStringLiteral("Tempo de espera muito longo")},
    {QStringLiteral("pagamento_recusado"), QStringLiteral("Pagamento recusado")},
    {QStringLiteral("entregador_nao_encontrado"), QStringLiteral("Entregador não encontrado")},
    {QStringLiteral("problema_tecnico"), QStringLiteral("Problema técnico no sistema")},
    {QStringLiteral("duplicidade"), QStringLiteral("Pedido duplicado")},
    {QStringLiteral("restaurante_fechado"), QStringLiteral("Restaurante fechado no momento")},
    {QStringLiteral("cliente_solicitou"), QStringLiteral("Cliente solicitou cancelamento")},
    {OTHER_CODE, QStringLiteral("Outros motivos")},
};

// A null order is replaced by a blank one, so `order` can be read everywhere without a check. The
// signals are connected last, so filling the combo box does not run the slots on a half-built
// dialog.
CancelDialog::CancelDialog(OrderPtr o, ApiRunner& api, QWidget* parent)
    : QDialog(parent), order(o ? std::move(o) : std::make_shared<Order>()), _api(api) {
    const QString customer = text_or_empty(order->customer_name);

    setWindowTitle(QStringLiteral("Cancelar Pedido #%1").arg(order->id));
    setMinimumSize(460, 440);
    window_fit::keep_on_screen(this);
    auto* layout = styles::dialog_frame(this, QStringLiteral("Cancelar Pedido"), styles::DialogRoom::Compact);

    auto* order_line =
        new QLabel(QStringLiteral("#%1 — %2").arg(QString::number(order->id), customer), this);
    // The customer's name is free text; as plain text, a "<b>" in it shows as typed instead of
    // being taken for markup.
    order_line->setTextFormat(Qt::PlainText);
    order_line->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 12px;"));
    layout->addWidget(order_line);

    // Plain declarations: the frame's look also reaches both labels inside.
    auto* warning = new QFrame(this);
    warning->setStyleSheet(QStringLiteral(
        "background: #78350f; border: 1px solid #92400e; border-radius: 8px; padding: 10px;"));
    auto* warning_layout = new QHBoxLayout(warning);
    warning_layout->setContentsMargins(10, 8, 10, 8);
    auto* warning_icon = new QLabel(QStringLiteral("⚠️"), warning);
    warning_icon->setStyleSheet(QStringLiteral("font-size: 16px;"));
    auto* warning_text = new QLabel(
        QStringLiteral(
            "O estoque será restaurado e pontos de fidelidade estornados (se aplicável)."),
        warning);
    warning_text->setStyleSheet(QStringLiteral("color: #fbbf24; font-size: 11px;"));
    warning_text->setWordWrap(true);
    warning_layout->addWidget(warning_icon);
    // The stretch gives the text all the width the icon leaves, and it wraps within that.
    warning_layout->addWidget(warning_text, 1);
    layout->addWidget(warning);

    auto* caption = new QLabel(QStringLiteral("Motivo *"), this);
    caption->setStyleSheet(QStringLiteral(
        "color: #94a3b8; font-size: 10px; font-weight: bold; text-transform: uppercase;"));
    layout->addWidget(caption);

    reason_combo = new QComboBox(this);
    // The empty code marks "nothing chosen yet": _update_confirm_button() keeps the button
    // disabled while this entry is selected.
    reason_combo->addItem(QStringLiteral("Selecionar motivo..."), QString());
    for (const Reason& r : CANCEL_REASONS)
        reason_combo->addItem(r.label, r.code);
    reason_combo->setCurrentIndex(0);
    reason_combo->setStyleSheet(styles::dark_combo(QStringLiteral("10px 14px"), 13));
    layout->addWidget(reason_combo);

    custom_reason = new QTextEdit(this);
    // Pasted formatting is dropped, in line with toPlainText() being what is read.
    custom_reason->setAcceptRichText(false);
    custom_reason->setPlaceholderText(QStringLiteral("Descreva o motivo do cancelamento..."));
    custom_reason->setMaximumHeight(80);
    custom_reason->setStyleSheet(
        styles::dark_field(QStringLiteral("QTextEdit"), QStringLiteral("8px 12px"), 12));
    // Shown by _on_reason_changed() only for OTHER_CODE; the dialog opens on the placeholder, so
    // it starts hidden.
    custom_reason->hide();
    layout->addWidget(custom_reason);

    confirm_check = new QCheckBox(QStringLiteral("Confirmo que desejo cancelar este pedido"), this);
    confirm_check->setStyleSheet(QStringLiteral(
        "QCheckBox { color: #cbd5e1; font-size: 12px; font-weight: bold; spacing: 10px; }"
        "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 4px;"
        " border: 2px solid #475569; background: #1e293b; }"
        "QCheckBox::indicator:checked { background: #ef4444; border: 2px solid #ef4444; }"));
    layout->addWidget(confirm_check);

    // Takes up the spare height, so the buttons stay at the bottom whether or not the text field
    // shows.
    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    back_btn = new QPushButton(QStringLiteral("Voltar"), this);
    back_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #334155; color: #94a3b8; border: none; border-radius: 8px;"
        " padding: 12px 20px; font-size: 13px; font-weight: bold; }"
        "QPushButton:hover { background: #475569; }"));
    confirm_btn = new QPushButton(QStringLiteral("Cancelar Pedido"), this);
    // Matches the opening state, with no reason and no tick; no slot has run yet to work it out.
    confirm_btn->setEnabled(false);
    confirm_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #dc2626; color: white; border: none; border-radius: 8px;"
        " padding: 12px 20px; font-size: 13px; font-weight: bold; }"
        "QPushButton:hover { background: #b91c1c; }"
        "QPushButton:disabled { background: #1e293b; color: #475569; }"));
    buttons->addWidget(back_btn);
    buttons->addWidget(confirm_btn);
    layout->addLayout(buttons);

    connect(back_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_btn, &QPushButton::clicked, this, &CancelDialog::_do_cancel);
    // One change of reason runs both slots in the order they are connected: first the text field's
    // visibility, then the button's state.
    connect(reason_combo, &QComboBox::currentIndexChanged, this,
            &CancelDialog::_on_reason_changed);
    connect(reason_combo, &QComboBox::currentIndexChanged, this,
            &CancelDialog::_update_confirm_button);
    connect(confirm_check, &QCheckBox::toggled, this, &CancelDialog::_update_confirm_button);
}

// Hiding keeps the typed text, so it is back when the operator returns to this reason;
// _do_cancel() ignores it under any other.
void CancelDialog::_on_reason_changed() {
    custom_reason->setVisible(reason_combo->currentData().toString() == OTHER_CODE);
}

void CancelDialog::_update_confirm_button() {
    // Read on a toggle or a reason change only; typing does not re-evaluate.
    const QString code = reason_combo->currentData().toString();
    // A listed reason is enough by itself; for OTHER_CODE the text decides, and blanks alone do
    // not count.
    bool chosen = !code.isEmpty();
    if (code == OTHER_CODE)
        chosen = !custom_reason->toPlainText().trimmed().isEmpty();
    // Never while the cancellation is on its way, whatever else changes.
    confirm_btn->setEnabled(!_sending && chosen && confirm_check->isChecked());
}

// Builds the request from the fields as they are at the click. With "cliente_ausente" the reason
// is that code and the custom text is absent; with "outros" and "  Chuva  " the reason is "outros"
// and the custom text "Chuva".
void CancelDialog::_do_cancel() {
    if (_sending)
        return;
    const QString code = reason_combo->currentData().toString();
    std::optional<QString> custom;
    if (code == OTHER_CODE) {
        const QString text = custom_reason->toPlainText().trimmed();
        if (!text.isEmpty())
            custom = text;
    }
    // The values are copied here so that the request lambda touches neither the dialog nor its
    // widgets.
    const qint64 id = order->id;
    const std::optional<QString> reason = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    // Disabled while the request runs: one click, one cancellation.
    _sending = true;
    confirm_btn->setEnabled(false);
    _api.call(ApiRunner::Lane::Action, this,
              [id, reason, custom](ApiClient& api) {
                  return api.update_order_status(id, QStringLiteral("cancelled"), std::nullopt,
                                                 reason, custom);
              },
              [this](const Json& result) {
                  // Cleared before anything else, because _update_confirm_button() keeps the
                  // button disabled while it is set.
                  _sending = false;
                  // Success is read by truthiness: {"success": true} closes the dialog, while a
                  // missing, null or 0 `success` counts as a failure.
                  if (dialog_envelope::succeeded(result)) {
                      accept();
                      return;
                  }
                  // Re-enables the button if reason and tick still allow it, so the operator can
                  // try again after reading the error.
                  _update_confirm_button();
                  operator_error::show(
                      this, operator_error::report(QStringLiteral("cancelar o pedido #%1").arg(order->id), result,
                                                   QStringLiteral("Falha ao cancelar pedido.")));
              });
}
