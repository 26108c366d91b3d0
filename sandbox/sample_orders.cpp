/*
 * Supplies the sandbox's fixed data: a starting set of orders in varied states, a small menu and a
 * list of customer names. Small helpers build the JSON for add-ons and the two kinds of address,
 * and the order and menu tables are written in terms of them. The orders are returned by value and
 * built anew on each call, while the menu and the names are built once and shared by const
 * reference.
 */
#include "sample_orders.h"

namespace sandbox {

// Keys the group as "group". Entries that need another key have to be written out by hand, as
// order 1045 does with "group_name".
Json addon(const char* group, const char* name, int quantity, double price) {
    return Json{{"group", group}, {"name", name}, {"quantity", quantity}, {"price", price}};
}

// The calls below pass four arguments, so the city and state come from defaults in the
// declaration. An empty complement is still written as a key with empty text, not left out.
Json street_address(const std::string& street, const std::string& number,
                    const std::string& neighborhood, const std::string& complement,
                    const std::string& city, const std::string& state) {
    Json a = Json::object();
    a["street"] = street;
    a["number"] = number;
    a["neighborhood"] = neighborhood;
    a["city"] = city;
    a["state"] = state;
    a["complement"] = complement;
    return a;
}

Json condo_address(const std::string& name, const std::string& block,
                   const std::string& apartment, const std::string& complement,
                   bool leave_at_gate) {
    Json a = Json::object();
    a["condominium_name"] = name;
    a["block"] = block;
    a["apartment"] = apartment;
    a["complement"] = complement;
    // The flag is stored as the number 1 or 0, not as a JSON boolean, so a reader has to accept a
    // number here.
    a["leave_at_gate"] = leave_at_gate ? 1 : 0;
    return a;
}

// Ids run downwards from 1048 to 1036 with 1041 unused, so they must not be taken as a gapless
// range. The method goes with the address: "delivery" orders use street_address, "condominium"
// orders use condo_address and "pickup" orders set none. Nothing here enforces that pairing, so a
// new entry has to keep it. The first four leave status at its default, and the others set it.
std::vector<OrderSpec> sample_orders() {
    std::vector<OrderSpec> specs;

    // Pending: cash with change, street address with a reference point.
    {
        // Each order starts from a fresh OrderSpec in its own block, so a field set for one order
        // can't leak into the next, and whatever is not assigned keeps the struct's default.
        OrderSpec s;
        s.id = 1048;
        // Times are given as ages in seconds, not as dates, so the list does not go stale as days
        // pass.
        s.age_s = 95;
        s.customer = "João Antônio Conceição";
        s.phone = "(11) 99123-4567";
        s.method = "delivery";
        s.payment = "money";
        s.address = street_address("Rua das Palmeiras", "245", "Jardim América",
                                   "Portão azul, ao lado da padaria");
        s.delivery_fee = 6.00;
        s.change_for = 100.00;
        s.text_amounts = true;
        // Items are filled by position: name, quantity, price, add-ons, add-on style, two texts
        // and a number. The two texts have the same type, so swapping them still compiles and only
        // moves the words to the wrong field. This order and 1043 use JsonText, 1045 uses
        // TextInAddons and the others List, so each style appears at least once.
        s.items = {
            {"X-Tudo Artesanal", 2, 28.90,
             Json::array({addon("Adicionais", "Bacon extra", 1, 4.00),
                          addon("Adicionais", "Cheddar cremoso", 1, 3.50),
                          addon("Ponto da carne", "Ao ponto", 1, 0.0)}),
             AddonStyle::JsonText, "Sem cebola, por favor", "", 101},
            {"Batata Frita Grande", 1, 18.00, Json::array(), AddonStyle::List, "", "", 102},
            {"Coca-Cola 2L", 1, 12.00, Json::array(), AddonStyle::List, "", "", 103},
        };
        s.notes = "Interfone estragado, ligar quando chegar.";
        specs.push_back(s);
    }
    // Pending: condominium, leave at the gate, pix on delivery, numeric amounts.
    {
        OrderSpec s;
        s.id = 1047;
        s.age_s = 240;
        s.customer = "Maria Luísa Gonçalves";
        s.phone = "(11) 98234-5678";
        s.method = "condominium";
        s.payment = "pix_delivery";
        s.address = condo_address("Residencial Parque das Águas", "B", "142",
                                  "Avisar o porteiro Sr. Zé", true);
        s.delivery_fee = 0.0;
        s.items = {
            {"Açaí 500ml", 2, 19.90,
             Json::array({addon("Complementos", "Granola", 1, 0.0),
                          addon("Complementos", "Leite em pó", 2, 1.50),
                          addon("Frutas", "Banana", 1, 2.00)}),
             AddonStyle::List, "", "", 201},
        };
        specs.push_back(s);
    }
    // Pending: online payment still waiting for confirmation, a big catering order.
    {
        OrderSpec s;
        s.id = 1046;
        s.age_s = 420;
        // The emoji lies outside the 16-bit range: four bytes in UTF-8 and two units in a QString.
        // It also has no ASCII form, which makes this name a test for the receipt's folding.
        s.customer = "Ana Beatriz 🌻 Souza";
        s.phone = "(11) 97345-6789";
        s.method = "pickup";
        s.payment = "online_payment";
        s.payment_status = "pending";
        s.text_amounts = true;
        // Ten at 119.90 and one at 35.56 come to 1234.56, the one order here whose items pass a
        // thousand, so its total needs a thousands separator.
        s.items = {
            {"Kit Festa 100 Salgados Sortidos", 10, 119.90, Json::array(), AddonStyle::List,
             "Metade frito, metade assado", "", 301},
            {"Bolo de Chocolate com Morango 2kg", 1, 35.56, Json::array(), AddonStyle::List, "",
             "Cobertura de brigadeiro", 302},
        };
        s.discount = 0.0;
        specs.push_back(s);
    }
    // Pending and scheduled for tomorrow evening, with a very long product name.
    {
        OrderSpec s;
        s.id = 1045;
        s.age_s = 900;
        // The apostrophe is one of the characters html_escape replaces, so in a page this name has
        // to appear with &#39; in its place.
        s.customer = "Cláudio Sant'Anna";
        s.phone = "(11) 96456-7890";
        s.method = "delivery";
        s.payment = "credit_delivery";
        s.address = street_address("Avenida Paulista", "1578", "Bela Vista", "Apto 83, torre 2");
        // Repeats the street, number and neighborhood of the structured address as one ready line
        // and leaves out the complement. The two are written separately, so a change to one must
        // be made in the other as well.
        s.service_address = "Avenida Paulista, 1578 - Bela Vista - São Paulo/SP";
        s.delivery_fee = 8.50;
        s.discount = 10.00;
        // The one order with a coupon; it goes with the discount of 10.00 set just above.
        s.coupon_id = 12;
        s.scheduled = true;
        // Comes to 93600 seconds, or 26 hours. As an offset it has no fixed clock time: the hour
        // of the delivery moves with the moment it is counted from.
        s.scheduled_in_s = 24 * 3600 + 2 * 3600;
        // The name has 100 characters, so even on 48 columns it takes at least three lines. Two
        // add-ons carry "group_name" and the third, from addon(), carries "group", so a reader has
        // to handle both keys within one item.
        s.items = {
            {"Combo Família Suprema: 2 Pizzas Grandes + Refrigerante 2 Litros + Sobremesa de Chocolate com Morango",
             1, 129.90,
             Json::array({Json{{"group_name", "Sabores"}, {"name", "Portuguesa"}, {"quantity", 1}, {"price", 0.0}},
                          Json{{"group_name", "Sabores"}, {"name", "Quatro Queijos"}, {"quantity", 1}, {"price", 5.00}},
                          addon("Bebida", "Guaraná 2L", 1, 0.0)}),
             AddonStyle::TextInAddons, "", "", 401},
        };
        specs.push_back(s);
    }
    // Accepted and not printed yet: due at the kitchen printer.
    {
        OrderSpec s;
        s.id = 1044;
        s.age_s = 600;
        s.status = "accepted";
        // Placed 600 seconds ago but accepted only 60 seconds ago. The other accepted order, 1043,
        // leaves this field at its default, and that is the difference between them in timing.
        s.accepted_age_s = 60;
        s.customer = "Carlos Eduardo Araújo";
        s.phone = "(11) 95567-8901";
        s.method = "delivery";
        s.payment = "credit";
        s.payment_status = "paid";
        s.address = street_address("Rua Vergueiro", "3185", "Vila Mariana", "");
        s.delivery_fee = 5.00;
        // The only order with a loyalty amount. It is kept apart from discount, which stays at its
        // default here.
        s.loyalty = 3.50;
        s.items = {
            {"Pizza Grande", 1, 54.90, Json::array({addon("Borda", "Catupiry", 1, 8.00)}),
             AddonStyle::List, "", "Meia Calabresa / Meia Muçarela", 501},
            {"Guaraná Antarctica 2L", 1, 11.00, Json::array(), AddonStyle::List, "", "", 502},
        };
        specs.push_back(s);
    }
    // Accepted, condominium, meal voucher, already printed.
    {
        OrderSpec s;
        s.id = 1043;
        s.age_s = 1500;
        s.status = "accepted";
        s.customer = "Débora Valadares";
        s.phone = "(11) 94678-9012";
        s.method = "condominium";
        s.payment = "meal_sodexo";
        s.address = condo_address("Condomínio Jardins do Ipê", "Torre 3", "1201", "", false);
        s.delivery_fee = 3.00;
        s.items = {
            {"Marmitex Executivo", 1, 21.90,
             Json::array({addon("Proteína", "Frango grelhado", 1, 0.0),
                          addon("Acompanhamentos", "Farofa", 1, 0.0)}),
             AddonStyle::JsonText, "Feijão à parte", "Grande", 601},
        };
        specs.push_back(s);
    }
    // In preparation, pickup, card on pickup.
    {
        OrderSpec s;
        s.id = 1042;
        s.age_s = 1900;
        s.status = "preparation";
        s.customer = "Fernanda Lima";
        s.phone = "(11) 93789-0123";
        s.method = "pickup";
        s.payment = "debit_delivery";
        // Quantities above one without add-ons: three at 9.50 and two at 8.00 come to 28.50 and
        // 16.00, or 44.50 together.
        s.items = {
            {"Pastel de Carne", 3, 9.50, Json::array(), AddonStyle::List, "", "", 701},
            {"Caldo de Cana 500ml", 2, 8.00, Json::array(), AddonStyle::List, "Com limão", "", 702},
        };
        specs.push_back(s);
    }
    // Ready for a courier, paid through Mercado Pago.
    {
        OrderSpec s;
        s.id = 1040;
        s.age_s = 2700;
        s.status = "ready";
        s.customer = "Rafael Magalhães";
        s.phone = "(11) 92890-1234";
        s.method = "delivery";
        s.payment = "mercado_pago";
        s.payment_status = "paid";
        s.address = street_address("Rua Harmonia", "77", "Vila Madalena", "Casa dos fundos");
        s.delivery_fee = 7.00;
        s.items = {
            {"Temaki Salmão Completo", 2, 32.00,
             Json::array({addon("Extras", "Cream cheese", 1, 3.00)}), AddonStyle::List, "", "", 801},
            {"Hot Roll 10 peças", 1, 29.90, Json::array(), AddonStyle::List, "", "", 802},
        };
        specs.push_back(s);
    }
    // Ready at the counter: a counter sale paid in cash.
    {
        OrderSpec s;
        s.id = 1039;
        s.age_s = 1200;
        s.status = "ready";
        // A counter sale has no customer name, and the phone is not set either, so whatever shows
        // this order must cope with both being blank.
        s.customer = "";
        s.method = "pickup";
        s.payment = "money";
        s.payment_status = "paid";
        s.drawer_id = 3;
        // Three at 7.00, one at 9.00 and two at 4.50 come to 39.00, and no fee is set, so paying
        // with 50.00 leaves 11.00 in change. Raising a price or quantity past that margin would
        // make the sample contradict itself.
        s.change_for = 50.00;
        s.text_amounts = true;
        s.items = {
            {"Coxinha de Frango com Catupiry", 3, 7.00, Json::array(), AddonStyle::List, "", "", 901},
            {"Suco de Laranja 500ml", 1, 9.00, Json::array(), AddonStyle::List, "", "Sem açúcar", 902},
            {"Brigadeiro Gourmet", 2, 4.50, Json::array(), AddonStyle::List, "", "", 903},
        };
        specs.push_back(s);
    }
    // On its way with a courier.
    {
        OrderSpec s;
        s.id = 1038;
        s.age_s = 3300;
        s.status = "delivery";
        s.customer = "Gabriela Nóbrega";
        s.phone = "(11) 91901-2345";
        s.method = "delivery";
        s.payment = "pix";
        s.payment_status = "paid";
        s.address = street_address("Rua Oscar Freire", "909", "Jardim Paulista", "Bloco C");
        s.delivery_fee = 6.00;
        s.courier = "Marcos Vinícius";
        // The courier's name and id are set together here and in order 1037, which uses id 2. Keep
        // one id to one name when adding orders, or the same courier would appear under two names.
        s.courier_id = 1;
        s.items = {
            {"Salada Caesar com Frango", 1, 27.50, Json::array(), AddonStyle::List, "Molho à parte", "", 1001},
            {"Água com gás 500ml", 2, 4.00, Json::array(), AddonStyle::List, "", "", 1002},
        };
        specs.push_back(s);
    }
    // Finished today.
    {
        OrderSpec s;
        s.id = 1037;
        s.age_s = 5400;
        s.status = "completed";
        s.customer = "Heitor Bragança";
        s.phone = "(11) 90012-3456";
        s.method = "delivery";
        s.payment = "money";
        s.payment_status = "paid";
        s.address = street_address("Rua Cardeal Arcoverde", "1200", "Pinheiros", "");
        s.delivery_fee = 6.00;
        s.courier = "Josué Pereira";
        s.courier_id = 2;
        s.items = {{"Esfiha de Carne", 6, 5.90, Json::array(), AddonStyle::List, "", "", 1101}};
        specs.push_back(s);
    }
    // Cancelled: the product ran out.
    {
        OrderSpec s;
        s.id = 1036;
        s.age_s = 6600;
        s.status = "cancelled";
        s.customer = "Mônica Ebrahim";
        s.phone = "(11) 98111-2233";
        s.method = "pickup";
        s.payment = "pix";
        // The order stays marked as paid although it is cancelled, so payment and order status
        // have to be read separately.
        s.payment_status = "paid";
        s.cancel_reason = "Produto indisponível";
        s.items = {{"Torta de Limão (fatia)", 2, 12.00, Json::array(), AddonStyle::List, "", "", 1201}};
        specs.push_back(s);
    }
    return specs;
}

// The table is built on the first call and lives until the program ends, so references to it and
// its entries stay valid. C++ makes that first construction safe across threads, and the const
// reference keeps callers from changing it. An entry holds a name, a price, its add-ons and a text
// that is often empty.
const std::vector<MenuEntry>& menu() {
    static const std::vector<MenuEntry> m = {
        {"X-Burguer Clássico", 24.90, {addon("Adicionais", "Bacon", 1, 4.00), addon("Adicionais", "Ovo", 1, 2.00)}, ""},
        {"X-Salada", 22.50, {addon("Adicionais", "Queijo cheddar", 1, 3.50)}, ""},
        {"Pizza Grande", 59.90, {addon("Borda", "Catupiry", 1, 8.00)}, "Calabresa / Muçarela"},
        {"Açaí 700ml", 26.00, {addon("Complementos", "Granola", 1, 0.0), addon("Complementos", "Leite condensado", 1, 2.50), addon("Frutas", "Morango", 1, 3.00)}, ""},
        {"Pastel de Carne", 9.50, {}, ""},
        {"Coxinha de Frango com Catupiry", 7.00, {}, ""},
        {"Marmitex Executivo", 21.90, {addon("Acompanhamentos", "Farofa", 1, 0.0), addon("Proteína", "Frango grelhado", 1, 0.0)}, "Grande"},
        {"Guaraná Antarctica 2L", 11.00, {}, ""},
        {"Suco de Laranja 500ml", 9.00, {}, "Sem açúcar"},
        {"Batata Frita Média", 16.00, {addon("Molhos", "Maionese da casa", 1, 1.50)}, ""},
        {"Brigadeiro Gourmet", 4.50, {}, ""},
        {"Esfiha de Carne", 5.90, {}, ""},
    };
    return m;
}

// The entries point to string literals, which last as long as the program, so they must not be
// freed. The source bytes are passed on as they are, accents included, so the file has to stay in
// UTF-8.
const std::vector<const char*>& customer_names() {
    static const std::vector<const char*> n = {
        "Luana Figueiredo",  "Thiago Assunção",   "Patrícia Gomes",  "Diego Nascimento",
        "Camila Brandão",    "Rodrigo Peçanha",   "Juliana Cardoso", "Bruno Falcão",
        "Letícia Ramos",     "André Luiz Moreira", "Sônia Aparecida", "Gustavo Henrique",
        "Beatriz Quintão",   "Renata Simões",     "Vinícius Teles",  "Isabela Monteiro",
    };
    return n;
}

} // namespace sandbox
