/*
 * Lets the operator pick a courier for one order and asks the service to move that order to
 * delivery. The constructor builds the widgets and ends by starting a load of the courier list;
 * the answer either fills the list or opens a field for a typed id. Sending reads the chosen
 * entry's id, or failing that the typed one, and closes the dialog only when the service reports
 * success. Registering a new courier runs the load again and carries the newcomer across it, so
 * that the fresh list can select it. A flag raised while the dispatch is under way keeps the
 * button off, whatever a reload does meanwhile.
 */
#include "ui/dialogs/dispatch_dialog.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/common/dialog_envelope.h"
#include "ui/common/operator_error.h"
#include "ui/dialogs/quick_deliveryman_dialog.h"
#include "ui/common/styles.h"
#include "ui/common/window_fit.h"
#include "utils/format.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

const QString COMBO_STYLE = styles::dark_combo(QStringLiteral("10px 14px"), 13);

// The pattern decides what counts as a number and the conversion only checks the range: " +12 "
// gives 12 and "-3" gives -3, while "12a", "1.5" and an empty text give nothing.
std::optional<qint64> parse_whole(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok);  // too large for an id: no id
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The id of a courier record as the service sent it: a whole number, or a
// text holding one. Anything else cannot be dispatched to.
std::optional<qint64> courier_id(const Json& record) {
    if (!record.contains("id"))
        return std::nullopt;
    const Json& id = record["id"];
    if (id.is_number_integer())
        return id.get<qint64>();
    if (id.is_number_unsigned()) {
        const auto v = id.get<unsigned long long>();
        if (v <= static_cast<unsigned long long>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(v);
        return std::nullopt;
    }
    // A whole number may arrive written as 12.0, which gives 12, while 12.5 is refused. The bound
    // of 9.0e15 lies just under 2^53 (9007199254740992), so each value let through is held exactly
    // by a double and the cast cannot change the id.
    if (id.is_number_float()) {
        const double v = id.get<double>();
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e15)
            return static_cast<qint64>(v);
        return std::nullopt;
    }
    // A text id follows the same rules as a typed one: "42" is accepted, "42a" is not.
    if (id.is_string())
        return parse_whole(QString::fromStdString(id.get<std::string>()));
    return std::nullopt;
}

QString courier_name(const Json& record, qint64 id) {
    const QString name = record.contains("name") ? json_text(record["name"]) : QString();
    // A courier without a name is still listed, by its id.
    return name.isEmpty() ? QStringLiteral("#%1").arg(id) : name;
}

} // namespace

std::optional<qint64> DispatchDialog::_parse_manual_id(const QString& text) {
    return parse_whole(text);
}

// A null order is replaced by an empty one, so the rest of the dialog can read order without
// checking it. The list is requested as the last step, because the load touches the list, the
// status line and the buttons.
DispatchDialog::DispatchDialog(OrderPtr o, ApiRunner& api, QWidget* parent)
    : QDialog(parent), order(o ? std::move(o) : std::make_shared<Order>()), _api(api) {
    setWindowTitle(QStringLiteral("Despachar Pedido #%1").arg(order->id));
    setMinimumSize(440, 320);
    window_fit::keep_on_screen(this);
    _layout = styles::dialog_frame(this, QStringLiteral("Despachar Pedido"), styles::DialogRoom::Compact);

    // Plain declarations: the frame's look also reaches both labels inside.
    auto* info = new QFrame(this);
    info->setStyleSheet(QStringLiteral("background: #1e293b; border-radius: 8px; padding: 10px;"));
    auto* info_layout = new QVBoxLayout(info);
    info_layout->setSpacing(4);
    auto* order_line = new QLabel(QStringLiteral("Pedido #%1 — %2")
                                      .arg(QString::number(order->id),
                                           text_or_empty(order->customer_name)),
                                  info);
    // The customer's name is data: under the label's default automatic format, a name that looks
    // like markup would be rendered instead of shown as written.
    order_line->setTextFormat(Qt::PlainText);
    order_line->setStyleSheet(QStringLiteral("color: #e2e8f0; font-size: 13px; font-weight: bold;"));
    auto* total_line = new QLabel(QStringLiteral("Total: ") + format::brl(order->total), info);
    total_line->setStyleSheet(QStringLiteral("color: #f59e0b; font-size: 13px; font-weight: bold;"));
    info_layout->addWidget(order_line);
    info_layout->addWidget(total_line);
    _layout->addWidget(info);

    auto* caption = new QLabel(QStringLiteral("Selecione o Entregador"), this);
    caption->setStyleSheet(QStringLiteral(
        "color: #94a3b8; font-size: 11px; font-weight: bold; text-transform: uppercase;"));
    _layout->addWidget(caption);

    dm_combo = new QComboBox(this);
    dm_combo->setStyleSheet(COMBO_STYLE);
    dm_combo->addItem(QStringLiteral("Carregando entregadores..."));
    // This state and the disabled dispatch button below are what the first load records as the
    // state to return to. If no courier comes back, the list therefore stays disabled and only the
    // typed id opens the way to a dispatch.
    dm_combo->setEnabled(false);
    _layout->addWidget(dm_combo);

    status_label = new QLabel(this);
    status_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px;"));
    status_label->setWordWrap(true);
    _layout->addWidget(status_label);

    _layout->addStretch();

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    quick_btn = new QPushButton(QStringLiteral("+ Novo Entregador"), this);
    quick_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: #818cf8; border: 1px solid #3730a3;"
        " border-radius: 8px; padding: 10px 16px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #1e1b4b; }"));
    cancel_btn = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #334155; color: #94a3b8; border: none; border-radius: 8px;"
        " padding: 10px 20px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #475569; }"));
    dispatch_btn = new QPushButton(QStringLiteral("Despachar"), this);
    dispatch_btn->setEnabled(false);
    dispatch_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3730a3; color: #e0e7ff; border: none; border-radius: 8px;"
        " padding: 10px 20px; font-size: 12px; font-weight: bold; }"
        "QPushButton:hover { background: #312e81; }"
        "QPushButton:disabled { background: #1e293b; color: #475569; }"));
    buttons->addWidget(quick_btn);
    buttons->addStretch();
    buttons->addWidget(cancel_btn);
    buttons->addWidget(dispatch_btn);
    _layout->addLayout(buttons);

    // Enter after typing a courier id dispatches; otherwise the dialog's first
    // button, "+ Novo Entregador", would take it and open the registration.
    quick_btn->setAutoDefault(false);
    cancel_btn->setAutoDefault(false);
    dispatch_btn->setDefault(true);

    connect(quick_btn, &QPushButton::clicked, this, &DispatchDialog::_quick_create);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    connect(dispatch_btn, &QPushButton::clicked, this, &DispatchDialog::_do_dispatch);

    _load_deliverymen();
}

void DispatchDialog::_load_deliverymen() {
    // The list is read off the UI thread; meanwhile the dialog says so and
    // nothing can be dispatched. What the answer does not change is then as
    // it was before the load.
    _enabled_before_load = {dm_combo->isEnabled(), dispatch_btn->isEnabled()};
    // Clearing also drops the current choice; after a reload the list stands on its heading entry
    // unless a courier was just registered.
    dm_combo->clear();
    dm_combo->addItem(QStringLiteral("Carregando entregadores..."));
    dm_combo->setEnabled(false);
    dispatch_btn->setEnabled(false);
    // Registering a courier is what starts another load. With the button off, no second load can
    // begin during this one and record the disabled loading state as the one to restore.
    quick_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Carregando entregadores..."));
    // The request uses only the client it is handed, as it runs off the UI thread; the widgets are
    // left to the answer's handler.
    _api.call(ApiRunner::Lane::Action, this, [](ApiClient& api) { return api.fetch_deliverymen(); },
              [this](const Json& result) { _show_deliverymen(result); });
}

// Puts back the state from before the load, then raises it where the answer allows. A failed
// request, an answer of another shape, an empty list and a list without one usable id all end the
// same way: the "Nenhum entregador cadastrado" entry and the field for a typed id.
void DispatchDialog::_show_deliverymen(const Json& result) {
    quick_btn->setEnabled(true);
    dm_combo->setEnabled(_enabled_before_load.first);
    _enable_dispatch(_enabled_before_load.second);
    dm_combo->clear();

    int count = 0;
    // The order of the tests matters: the key must be known to exist before it is read, since
    // reading an absent key of a const Json is not allowed.
    if (dialog_envelope::succeeded(result) && result.contains("deliverymen") &&
        result["deliverymen"].is_array() && !result["deliverymen"].empty()) {
        // The heading carries no data, which is how _do_dispatch tells it from a courier.
        dm_combo->addItem(QStringLiteral("Selecionar entregador..."));
        for (const Json& record : result["deliverymen"]) {
            if (!record.is_object())
                continue;
            const auto id = courier_id(record);
            // An entry without an id would look like the heading to _do_dispatch, so such a record
            // is left out and not counted.
            if (!id)
                continue;
            QString text = courier_name(record, *id);
            const bool inactive = record.contains("status") && record["status"].is_string() &&
                                  record["status"].get<std::string>() == "inactive";
            // The suffix becomes part of the entry's text, so the search by name in
            // _registered_entry does not match an inactive courier; the search by id still does.
            if (inactive)
                text += QStringLiteral(" (inativo)");
            dm_combo->addItem(text, QVariant::fromValue<qlonglong>(*id));
            ++count;
        }
        // Records came but none was usable: the heading goes too, so that the entry added below
        // stands alone and is the current one.
        if (count == 0)
            dm_combo->clear();
    }

    // A courier just registered is the one the operator means to dispatch to.
    const std::optional<Registered> registered = std::exchange(_registered, std::nullopt);

    // The count is of couriers, not of entries: three couriers make four entries with the heading.
    if (count > 0) {
        dm_combo->setCurrentIndex(0);
        dm_combo->setEnabled(true);
        _enable_dispatch(true);
        status_label->setText(QStringLiteral("%1 entregadores carregados.").arg(count));
        if (registered) {
            // The copy takes in the heading as well, so a position in it is also a position in the
            // list. With the heading, Ana (5) and Bia (7), a registered id of 7 gives 2, which
            // selects Bia.
            std::vector<CourierEntry> entries;
            for (int i = 0; i < dm_combo->count(); ++i) {
                const QVariant carried = dm_combo->itemData(i);
                entries.push_back({dm_combo->itemText(i), carried.isValid()
                                                              ? std::optional<qint64>(carried.toLongLong())
                                                              : std::nullopt});
            }
            const int at = _registered_entry(entries, registered->name, registered->id);
            if (at >= 0)
                dm_combo->setCurrentIndex(at);
        }
        return;
    }

    dm_combo->addItem(QStringLiteral("Nenhum entregador cadastrado"));
    status_label->setText(
        QStringLiteral("Nenhum entregador encontrado. Cadastre um novo ou use o painel web."));
    _add_manual_input();
}

// The field is added once and stays, even if a later load finds couriers. On a repeated call the
// button keeps the state that _show_deliverymen has just restored.
void DispatchDialog::_add_manual_input() {
    if (manual_input)
        return;
    // The place is looked up from the status line, so the label and the field land right under it
    // and above the stretch that holds the buttons down.
    const int at = _layout->indexOf(status_label) + 1;
    manual_label = new QLabel(QStringLiteral("Ou digite o ID do entregador:"), this);
    manual_label->setStyleSheet(QStringLiteral(
        "color: #64748b; font-size: 10px; font-weight: bold; text-transform: uppercase;"));
    manual_input = new QLineEdit(this);
    manual_input->setPlaceholderText(QStringLiteral("ID numérico..."));
    manual_input->setStyleSheet(
        styles::dark_field(QStringLiteral("QLineEdit"), QStringLiteral("8px 12px"), 13));
    _layout->insertWidget(at, manual_label);
    _layout->insertWidget(at + 1, manual_input);
    _enable_dispatch(true);
}

void DispatchDialog::_enable_dispatch(bool enabled) {
    // Never while the dispatch is on its way: a courier registered meanwhile
    // reloads the list, which must not offer a second dispatch.
    dispatch_btn->setEnabled(enabled && !_dispatching);
}

int DispatchDialog::_registered_entry(const std::vector<CourierEntry>& entries, const QString& name,
                                      std::optional<qint64> id) {
    if (id) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].id == id)
                return static_cast<int>(i);
    }
    // Also reached when an id was given but the list does not hold it. The counter is unsigned and
    // is lowered before use, so entry 0 is still visited and an empty list ends at once with -1.
    for (std::size_t i = entries.size(); i-- > 0;)
        if (entries[i].id && entries[i].text == name)
            return static_cast<int>(i);
    return -1;
}

void DispatchDialog::_quick_create() {
    QuickDeliverymanDialog dialog(_api, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Set before the load starts, because _show_deliverymen takes it when the answer comes. If the
    // record holds no usable id, only the name is left to search by.
    _registered = Registered{dialog.registered_name, courier_id(dialog.registered_record)};
    _load_deliverymen();
}

void DispatchDialog::_do_dispatch() {
    if (_dispatching)
        return;
    // A courier chosen in the list always wins over a typed id.
    std::optional<qint64> id;
    // Invalid for the heading and for the "no courier" entry, which sends the choice on to the
    // typed id, if that field exists.
    const QVariant chosen = dm_combo->currentData();
    if (chosen.isValid())
        id = chosen.toLongLong();
    else if (manual_input)
        id = _parse_manual_id(manual_input->text());

    if (!id) {
        QMessageBox::warning(this, QStringLiteral("Aviso"),
                             QStringLiteral("Selecione um entregador ou digite um ID válido."));
        return;
    }
    // Copied out here so that the request, which runs off the UI thread, does not read the dialog
    // or its order.
    const qint64 order_id = order->id;
    const qint64 courier = *id;
    // Kept to put the status line back if the dispatch fails.
    const QString shown = status_label->text();
    _dispatching = true;
    dispatch_btn->setEnabled(false);
    status_label->setText(QStringLiteral("Despachando pedido..."));
    _api.call(ApiRunner::Lane::Action, this,
              [order_id, courier](ApiClient& api) {
                  return api.update_order_status(order_id, QStringLiteral("delivery"), courier);
              },
              [this, shown](const Json& result) {
                  // Must come before _enable_dispatch(true) below, which leaves the button off
                  // while this flag is set.
                  _dispatching = false;
                  if (dialog_envelope::succeeded(result)) {
                      accept();
                      return;
                  }
                  // The dialog stays open with the choice intact and can be tried again; it is
                  // made ready before the error is shown.
                  _enable_dispatch(true);
                  status_label->setText(shown);
                  operator_error::show(
                      this, operator_error::report(QStringLiteral("despachar o pedido #%1").arg(order->id), result,
                                                   QStringLiteral("Falha ao despachar pedido.")));
              });
}
