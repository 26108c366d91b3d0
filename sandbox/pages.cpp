/*
 * Builds the sandbox's HTML answers as plain strings, with no template engine and no state kept
 * between calls. The panel pages share a head, a navigation bar and a logout form, and take the
 * shop's live data by const reference; the login, print, error and maintenance pages stand apart
 * from the shop object. Free text from the shop or an order goes through text_of and then
 * html_escape before it is joined in. CSRF tokens and ids are inserted as they come, so they must
 * hold no HTML special characters.
 */
#include "pages.h"

#include "shop.h"

#include <map>

namespace sandbox {

namespace {

// Gives a string without its JSON quotes, null as empty text and the rest as JSON, so the number
// 12 becomes "12". Nothing is escaped here; that is left to the caller.
std::string text_of(const Json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

// Returns the page up to the closing head tag, so each caller has to open the body and close the
// html element itself. An empty token leaves the csrf-token meta tag out, which is how the login
// page gets none.
std::string head(const std::string& title, const std::string& csrf_token) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n"
                    "  <meta charset=\"UTF-8\">\n"
                    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    if (!csrf_token.empty()) h += "  <meta name=\"csrf-token\" content=\"" + csrf_token + "\">\n";
    h += "  <title>" + html_escape(title) + " — Korvana</title>\n"
         "  <style>body{font-family:system-ui,sans-serif;background:#0f172a;color:#e2e8f0;margin:0}"
         "main{max-width:960px;margin:0 auto;padding:24px}a{color:#818cf8}"
         ".card{background:#1e293b;border:1px solid #334155;border-radius:12px;padding:16px;margin:12px 0}"
         "input{background:#1e293b;border:1px solid #334155;border-radius:8px;color:#f1f5f9;padding:10px;width:100%}"
         "button{background:#6366f1;color:#fff;border:0;border-radius:8px;padding:10px 16px}"
         ".error{color:#fca5a5}</style>\n</head>\n";
    return h;
}

std::string nav(const Shop& shop) {
    return "<header class=\"card\"><strong>" + html_escape(text_of(shop.store()["name"])) +
           "</strong> · <a href=\"/tenant/dashboard\">Painel</a> · <a href=\"/tenant/orders\">Pedidos</a>"
           " · <span>" + std::string(shop.open() ? "Loja aberta" : "Loja fechada") + "</span></header>\n";
}

std::string logout_form(const std::string& csrf_token) {
    return "<form method=\"POST\" action=\"/logout\">\n"
           "  <input type=\"hidden\" name=\"csrf_token\" value=\"" + csrf_token + "\">\n"
           "  <button type=\"submit\">Sair</button>\n</form>\n";
}

} // namespace

// Works in one pass over the source characters, so the ampersand of a replacement is not escaped
// again: "a<b" becomes "a&lt;b". Both kinds of quote are covered, which lets the result stand
// inside an attribute value. The bytes of multi-byte UTF-8 characters match no case and pass
// unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string login_page(const std::string& csrf_token, const std::string& error_code) {
    static const std::map<std::string, std::string> messages = {
        {"invalid_credentials", "E-mail ou senha inválidos."},
        {"invalid_csrf", "Sua sessão expirou. Tente novamente."},
        {"too_many_attempts", "Muitas tentativas. Aguarde alguns minutos."},
    };
    std::string error;
    if (!error_code.empty()) {
        // An empty code shows no message at all, while a code missing from the table gets the
        // general sentence, so a new code works before it has a text of its own.
        auto it = messages.find(error_code);
        error = "    <p class=\"error\">" +
                html_escape(it != messages.end() ? it->second : "Não foi possível entrar.") + "</p>\n";
    }
    return head("Entrar", "") +
           "<body>\n<main>\n  <div class=\"card\">\n    <h1>Entrar no painel</h1>\n" + error +
           "    <form method=\"POST\" action=\"/login-submit\">\n"
           "      <input type=\"hidden\" name=\"csrf_token\" value=\"" + csrf_token + "\">\n"
           "      <label>E-mail<input type=\"email\" name=\"email\" required autofocus></label>\n"
           "      <label>Senha<input type=\"password\" name=\"password\" required></label>\n"
           "      <button type=\"submit\">Entrar</button>\n"
           "    </form>\n    <p><a href=\"/password/reset\">Esqueci minha senha</a></p>\n"
           "  </div>\n</main>\n</body>\n</html>\n";
}

std::string dashboard_page(const std::string& csrf_token, const Shop& shop) {
    std::map<std::string, int> counts;
    // An order without a status is counted under the empty string, which no line below shows. A
    // status that is not a string makes value throw.
    for (const Json& o : shop.orders()) counts[o.value("status", "")]++;
    // Indexing the map adds a zero for a status no order has, so its line reads 0 instead of being
    // dropped.
    auto stat = [&](const char* label, const char* status) {
        return "    <li>" + std::string(label) + ": <strong>" + std::to_string(counts[status]) +
               "</strong></li>\n";
    };
    // The token appears three times: in the meta tag, in the logout form and in the script.
    // storeId is written without quotes, so a numeric id becomes a JavaScript number.
    return head("Painel", csrf_token) + "<body>\n<main>\n" + nav(shop) +
           "  <section class=\"card\">\n  <h1>Painel do estabelecimento</h1>\n  <ul>\n" +
           stat("Novos", "pending") + stat("Aceitos", "accepted") + stat("Em preparo", "preparation") +
           stat("Prontos", "ready") + stat("Em rota", "delivery") + stat("Concluídos hoje", "completed") +
           stat("Cancelados hoje", "cancelled") + "  </ul>\n  </section>\n" + logout_form(csrf_token) +
           "</main>\n<script>window.Korvana = { csrfToken: \"" + csrf_token +
           "\", storeId: " + text_of(shop.store()["id"]) + " };</script>\n</body>\n</html>\n";
}

// Carries no orders itself: the kanban element is empty and the script only sets the board's
// options. isOpen is written as a bare true or false, so it reads as a boolean and not as text.
std::string orders_page(const std::string& csrf_token, const Shop& shop) {
    return head("Pedidos", csrf_token) + "<body>\n<main>\n" + nav(shop) +
           "  <section class=\"card\"><h1>Pedidos</h1><div id=\"kanban\"></div></section>\n" +
           logout_form(csrf_token) +
           "</main>\n<script>\n  window.ordersBoard = {\n    isOpen: " +
           (shop.open() ? "true" : "false") +
           ",\n    pollInterval: 15000,\n    columns: ['pending', 'accepted', 'ready', 'delivery']\n  };\n"
           "</script>\n</body>\n</html>\n";
}

// The payload must be an object with an id, because [] on a const object requires the key to
// exist; the other fields have fallbacks. Amounts must be numbers where present: value converts to
// the type of its 0.0 default and throws on a text such as "12.50".
std::string print_page(const Json& p, const Json& store) {
    std::string rows;
    for (const Json& item : p.value("items", Json::array())) {
        rows += "<tr><td>" + html_escape(text_of(item.value("quantity", Json(1)))) + "x " +
                html_escape(text_of(item.value("product_name", Json("")))) + "</td><td>R$ " +
                brl_text(item.value("total_price", 0.0)) + "</td></tr>\n";
        // Looping over a JSON string visits the string itself once, so add-ons stored as text
        // reach the check below and are skipped instead of failing on the name lookup.
        for (const Json& a : item.value("addons", Json::array())) {
            if (!a.is_object()) continue;
            rows += "<tr><td>&nbsp;&nbsp;+ " + html_escape(text_of(a.value("name", Json("")))) +
                    "</td><td></td></tr>\n";
        }
    }
    // The body calls window.print() on load, so opening the page in a browser brings up the print
    // dialog.
    return "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head><meta charset=\"UTF-8\"><title>Pedido #" +
           text_of(p["id"]) +
           "</title><style>body{font-family:monospace;width:300px;margin:0 auto}"
           "td:last-child{text-align:right}table{width:100%}</style></head>\n<body onload=\"window.print()\">\n"
           "<h2>" + html_escape(text_of(store.value("name", Json("")))) + "</h2>\n<p>" +
           html_escape(text_of(store.value("address", Json("")))) + "</p>\n<h3>PEDIDO #" +
           text_of(p["id"]) + "</h3>\n<p>" + html_escape(text_of(p.value("customer_name", Json("")))) +
           "</p>\n<table>\n" + rows + "</table>\n<p><strong>Total: R$ " +
           brl_text(p.value("total", 0.0)) + "</strong></p>\n<p>" +
           html_escape(text_of(p.value("payment_formatted", Json("")))) + "</p>\n</body>\n</html>\n";
}

std::string error_page(int status) {
    static const std::map<int, std::string> titles = {
        {400, "Requisição inválida"},   {401, "Não autorizado"},
        {403, "Acesso negado"},         {404, "Página não encontrada"},
        {405, "Método não permitido"},  {419, "Página expirada"},
        {429, "Muitas requisições"},    {500, "Erro interno do servidor"},
        {502, "Bad Gateway"},           {503, "Serviço indisponível"},
        {504, "Gateway Timeout"},
    };
    // A status outside the table keeps its number and gets the general title, so 418 reads "418
    // Erro".
    auto it = titles.find(status);
    std::string title = it != titles.end() ? it->second : "Erro";
    return "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"UTF-8\"><title>" +
           std::to_string(status) + " " + title + "</title></head>\n<body><h1>" +
           std::to_string(status) + "</h1><p>" + title + "</p></body></html>\n";
}

// Takes no status and shows no number, so the page alone does not tell which HTTP code came with
// it.
std::string maintenance_page() {
    return "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"UTF-8\">"
           "<title>Estamos em manutenção</title></head>\n<body><main><h1>Voltamos já!</h1>"
           "<p>Estamos fazendo uma manutenção rápida. Tente novamente em alguns minutos.</p>"
           "</main></body></html>\n";
}

} // namespace sandbox
