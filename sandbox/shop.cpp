// The shop's books: the orders it keeps and finds by id, the lists and pages
// the endpoints answer with, an order's way from pending to completed or
// cancelled, and the couriers. What goes into a record is in shop_records.cpp.

#include "shop.h"

#include <algorithm>
#include <map>
#include <set>

namespace sandbox {

namespace {

// What list() returns for "all": completed and cancelled orders are left out and have to be asked
// for by name.
const std::set<std::string> ACTIVE = {"pending", "accepted", "preparation", "ready", "delivery"};
const std::set<std::string> ALL_STATUSES = {"pending",  "accepted",  "preparation", "ready",
                                            "delivery", "completed", "cancelled"};

// Codes update_status turns into the reason stored with a cancelled order. A code missing here is
// not refused; it is stored as its own text.
const std::map<std::string, std::string> CANCEL_REASONS = {
    {"cliente_desistiu", "Cliente desistiu"},
    {"cliente_ausente", "Cliente ausente (não atendeu)"},
    {"endereco_errado", "Endereço incorreto/incompleto"},
    {"produto_indisponivel", "Produto indisponível"},
    {"tempo_espera", "Tempo de espera muito longo"},
    {"pagamento_recusado", "Pagamento recusado"},
    {"entregador_nao_encontrado", "Entregador não encontrado"},
    {"problema_tecnico", "Problema técnico no sistema"},
    {"duplicidade", "Pedido duplicado"},
    {"restaurante_fechado", "Restaurante fechado no momento"},
    {"cliente_solicitou", "Cliente solicitou cancelamento"},
    {"outros", "Outros motivos"},
};

} // namespace

Shop::Shop(bool seed) {
    _store = Json::object();
    _store["id"] = 7;
    _store["name"] = "Sabor da Vila Lanchonete";
    _store["phone"] = "(11) 3456-7890";
    _store["address"] = "Rua Augusta, 1500 - Consolação, São Paulo/SP";
    _store["cnpj"] = "12.345.678/0001-90";
    _store["slug"] = "sabor-da-vila";
    _store["instagram"] = "@sabordavila";

    // Couriers are numbered in the order of these calls, from 1 to 3, and add_deliveryman goes on
    // with the same counter.
    auto courier = [this](const char* name, const char* phone, const char* status) {
        Json c = Json::object();
        c["id"] = _next_courier_id++;
        c["name"] = name;
        c["phone"] = phone;
        c["status"] = status;
        c["receives_delivery_fee"] = true;
        c["is_temporary"] = false;
        _couriers.push_back(std::move(c));
    };
    courier("Marcos Vinícius", "(11) 98877-1122", "active");
    courier("Josué Pereira", "(11) 97766-3344", "active");
    courier("Renan Tavares", "(11) 96655-5566", "inactive");

    // Set before seeding, because storing an order moves the counter past that order's id. In an
    // unseeded shop the first new order gets 1041.
    _next_id = 1041;
    if (seed) _seed();
}

// The one way into `_orders`, which keeps ids positive and unique. A missing, zero or negative id
// gets the next free one; a known id overwrites that order in place, its printed flag included.
// The id has to be a number, as reading any other type as an int throws, so callers check that
// first.
Json Shop::_store_order(Json record, bool printed) {
    int id = record.value("id", 0);
    if (id <= 0) {
        id = _next_id;
        record["id"] = id;
    }
    if (Entry* existing = _entry(id)) {
        existing->record = record;
        existing->printed = printed;
    } else {
        _orders.push_back({record, printed});
    }
    // Keeps later ids clear of the stored one: after an order 2000 the counter stands at 2001,
    // while storing a lower id leaves it alone.
    _next_id = std::max(_next_id, id + 1);
    return record;
}

// The pointer leads into the vector, so adding or replacing orders can leave it dangling. Use it
// before the next _store_order or set_orders.
Shop::Entry* Shop::_entry(int id) {
    for (Entry& e : _orders)
        if (e.record.value("id", 0) == id) return &e;
    return nullptr;
}

const Shop::Entry* Shop::_entry(int id) const {
    for (const Entry& e : _orders)
        if (e.record.value("id", 0) == id) return &e;
    return nullptr;
}

const Json* Shop::find(int id) const {
    const Entry* e = _entry(id);
    return e ? &e->record : nullptr;
}

bool Shop::printed(int id) const {
    const Entry* e = _entry(id);
    return e && e->printed;
}

// Newest means highest id here, not latest created_at. Pointers are sorted instead of records, so
// each record is copied just once, into the answer.
Json Shop::orders() const {
    std::vector<const Entry*> sorted;
    for (const Entry& e : _orders) sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        return a->record.value("id", 0) > b->record.value("id", 0);
    });
    Json out = Json::array();
    for (const Entry* e : sorted) out.push_back(e->record);
    return out;
}

// Clears first, so anything but an array leaves the shop empty. The id counter is not reset, and
// ids of removed orders are not handed out again. When two records share an id, the later one
// stays, and all come in as unprinted.
void Shop::set_orders(const Json& records) {
    _orders.clear();
    if (!records.is_array()) return;
    for (const Json& r : records) {
        if (!r.is_object()) continue;
        Json copy = r;
        // A text or fractional id would not survive _store_order's integer read, so it is replaced
        // here. Integers of zero or less pass and are renumbered there.
        if (!copy.contains("id") || !copy["id"].is_number_integer()) copy["id"] = _next_id;
        _store_order(std::move(copy), false);
    }
}

Json Shop::list(const std::string& status, int limit) const {
    // An unknown status gets an answer with just `error`, without the `orders` key.
    if (status != "all" && !ALL_STATUSES.count(status)) {
        return Json{{"error", "Status inválido: " + status}};
    }
    Json all = orders();
    Json out = Json::array();
    for (const Json& o : all) {
        std::string st = o.value("status", "");
        bool wanted = status == "all" ? ACTIVE.count(st) > 0 : st == status;
        if (!wanted) continue;
        // Checked before adding, so a limit of zero or less gives an empty list. As orders() is
        // sorted newest first, the cut drops the oldest matches.
        if (static_cast<int>(out.size()) >= limit) break;
        out.push_back(o);
    }
    Json answer = Json::object();
    answer["orders"] = std::move(out);
    answer["server_time"] = server_time_text();
    return answer;
}

Json Shop::kanban_column(const std::string& status, int page) const {
    if (!ALL_STATUSES.count(status)) {
        return Json{{"success", false}, {"error", "Status inválido."}, {"orders", Json::array()}};
    }
    const int per_page = 20;
    Json matching = Json::array();
    for (const Json& o : orders())
        if (o.value("status", "") == status) matching.push_back(o);
    int total = static_cast<int>(matching.size());
    Json page_orders = Json::array();
    // Pages count from 1. With 45 matches page 2 covers indexes 20 to 39 and has_more is true, as
    // 40 < 45; page 3 covers 40 to 44 and has_more is false. A page past the end comes back empty.
    for (int i = (page - 1) * per_page; i < std::min(total, page * per_page); ++i)
        page_orders.push_back(matching[static_cast<size_t>(i)]);
    Json answer = Json::object();
    answer["success"] = true;
    answer["status"] = status;
    answer["orders"] = std::move(page_orders);
    answer["page"] = page;
    answer["per_page"] = per_page;
    answer["total"] = total;
    answer["has_more"] = page * per_page < total;
    return answer;
}

// Reading the list marks nothing: an order comes back on each call until mark_printed is called
// for it or its status moves on from accepted.
Json Shop::accepted_orders() const {
    Json out = Json::array();
    std::vector<const Entry*> due;
    for (const Entry& e : _orders)
        if (e.record.value("status", "") == "accepted" && !e.printed) due.push_back(&e);
    // Oldest acceptance first: the kitchen prints in the order the orders came in.
    std::stable_sort(due.begin(), due.end(), [](const Entry* a, const Entry* b) {
        // Sorted by id, not by accepted_at: an order accepted late still goes ahead of those with
        // higher ids.
        return a->record.value("id", 0) < b->record.value("id", 0);
    });
    for (const Entry* e : due) out.push_back(print_payload(e->record));
    Json answer = Json::object();
    answer["success"] = true;
    answer["orders"] = std::move(out);
    answer["store"] = _store;
    return answer;
}

// Does not look at the order's status, and marking an order a second time succeeds as well.
Json Shop::mark_printed(int id) {
    Entry* e = _entry(id);
    if (!e) return Json{{"success", false}, {"error", "Pedido não encontrado."}};
    e->printed = true;
    return Json{{"success", true}, {"message", "Pedido marcado como impresso."}};
}

// Moves an order along the `allowed` table and fills in what the new status brings with it. All
// refusals come before the first write to the record, so a refused change leaves the order as it
// was. Keep that order when adding checks.
Json Shop::update_status(int id, const std::string& status, std::optional<long> deliveryman_id,
                         const std::string& code, const std::string& custom) {
    auto refuse = [](const std::string& error) {
        return Json{{"success", false}, {"error", error}};
    };
    Entry* e = _entry(id);
    if (!e) return refuse("Pedido não encontrado.");
    if (!ALL_STATUSES.count(status)) return refuse("Status inválido.");
    Json& o = e->record;
    const std::string from = o.value("status", "pending");
    const std::string method = o.value("delivery_method", "delivery");

    // Allowed targets by current status. An accepted order may skip preparation, and one out for
    // delivery can no longer be cancelled. The two final statuses need no row, as they are refused
    // below before the lookup.
    static const std::map<std::string, std::set<std::string>> allowed = {
        {"pending", {"accepted", "cancelled"}},
        {"accepted", {"preparation", "ready", "cancelled"}},
        {"preparation", {"ready", "cancelled"}},
        {"ready", {"delivery", "completed", "cancelled"}},
        {"delivery", {"completed"}},
    };
    // Tested ahead of the final statuses, so completing a completed order reports the unchanged
    // status and not that the order is closed.
    if (from == status) return refuse("O pedido já está com este status.");
    if (from == "completed" || from == "cancelled") {
        return refuse(from == "completed" ? "Este pedido já foi concluído e não pode ser alterado."
                                          : "Este pedido foi cancelado e não pode ser alterado.");
    }
    auto rule = allowed.find(from);
    // The lookup itself can fail: set_orders and add_order store whatever status they are given,
    // and one without a row here cannot be left.
    if (rule == allowed.end() || !rule->second.count(status))
        return refuse("Não é possível mudar o pedido de \"" + from + "\" para \"" + status + "\".");

    if (status == "delivery") {
        if (method != "delivery" && method != "condominium")
            return refuse("Pedidos para retirada não saem para entrega.");
        if (!deliveryman_id) return refuse("Selecione um entregador para despachar o pedido.");
        const Json* courier = nullptr;
        for (const Json& c : _couriers)
            if (c.value("id", 0L) == *deliveryman_id) courier = &c;
        if (!courier) return refuse("Entregador não encontrado.");
        // Id and name are both copied into the order, so its record shows the courier without a
        // lookup in the courier list.
        o["deliveryman_id"] = (*courier)["id"];
        o["deliveryman_name"] = (*courier)["name"];
    }
    if (status == "accepted") {
        o["accepted_at"] = server_time_text();
        e->printed = false; // a freshly accepted order is due at the kitchen printer
    }
    if (status == "cancelled") {
        // The custom text wins, then the label of the code, then the code itself, then a general
        // text. "duplicidade" becomes "Pedido duplicado", an unlisted "xyz" stays "xyz", and no
        // code at all gives "Cancelado pelo estabelecimento".
        std::string reason = custom;
        if (reason.empty()) {
            auto label = CANCEL_REASONS.find(code);
            reason = label != CANCEL_REASONS.end() ? label->second
                     : code.empty()                ? "Cancelado pelo estabelecimento"
                                                   : code;
        }
        o["cancel_reason"] = reason;
        o["cancel_reason_code"] = code.empty() ? Json(nullptr) : Json(code);
    }
    if (status == "completed" && o.value("payment_status", "") != "paid") {
        o["payment_status"] = "paid"; // collected on delivery or at the counter
    }
    o["status"] = status;

    // Needs a text for each target in `allowed`: at() below would throw for a missing one after
    // the record has already been changed. A new status therefore goes into ALL_STATUSES,
    // `allowed` and this map together.
    static const std::map<std::string, std::string> done = {
        {"accepted", "Pedido aceito!"},         {"preparation", "Pedido em preparo."},
        {"ready", "Pedido pronto!"},            {"delivery", "Pedido saiu para entrega."},
        {"completed", "Pedido concluído!"},     {"cancelled", "Pedido cancelado."},
    };
    Json answer = Json::object();
    answer["success"] = true;
    answer["message"] = done.at(status);
    answer["order"] = o;
    return answer;
}

// Asks no payment service: the first call on an order with an online method marks it paid, and a
// later one reports it as already confirmed and changes nothing. Other payment methods are
// refused.
Json Shop::verify_payment(int id) {
    Entry* e = _entry(id);
    if (!e) return Json{{"success", false}, {"error", "Pedido não encontrado."}};
    Json& o = e->record;
    std::string method = o.value("payment_method", Json("")).is_string()
                             ? o["payment_method"].get<std::string>()
                             : std::string();
    if (method != "online_payment" && method != "mercado_pago") {
        return Json{{"success", false}, {"error", "Este pedido não tem pagamento online para verificar."}};
    }
    if (o.value("payment_status", "") == "paid") {
        return Json{{"success", true}, {"message", "Pagamento já estava confirmado."},
                    {"payment_status", "paid"}};
    }
    o["payment_status"] = "paid";
    return Json{{"success", true}, {"message", "Pagamento confirmado! O pedido já pode ser aceito."},
                {"payment_status", "paid"}};
}

Json Shop::details(int id) const {
    const Entry* e = _entry(id);
    if (!e) return Json{{"success", false}, {"error", "Pedido não encontrado."}};
    Json answer = Json::object();
    answer["success"] = true;
    answer["order"] = e->record;
    // The flag is kept beside the record and not in it, so it is not part of `order` and is sent
    // separately.
    answer["printed"] = e->printed;
    return answer;
}

Json Shop::add_deliveryman(const std::string& name, const std::string& phone, bool receives_fee,
                           bool temporary) {
    // Only emptiness is checked, and before an id is taken, so a refused courier leaves no gap in
    // the numbering.
    if (name.empty() || phone.empty())
        return Json{{"success", false}, {"error", "Informe o nome e o WhatsApp do entregador."}};
    Json c = Json::object();
    c["id"] = _next_courier_id++;
    c["name"] = name;
    c["phone"] = phone;
    c["status"] = "active";
    c["receives_delivery_fee"] = receives_fee;
    c["is_temporary"] = temporary;
    _couriers.push_back(c);
    return Json{{"success", true}, {"message", "Entregador cadastrado com sucesso!"},
                {"deliveryman", c}};
}

Json Shop::deliverymen() const { return _couriers; }

} // namespace sandbox
