/*
 * Turns each operation on the order service into HTTP exchanges and hands back a JSON object. Most
 * operations build a request and pass it to _call_service, which sends it, checks the answer
 * through service_object and, on failure, fills in the error of a result the caller prepared. Form
 * writes go through _write_form first, which fetches a page to pick up a CSRF token. login,
 * fetch_orders and fetch_store_status read the response themselves, because they need its exact
 * status, its headers or its HTML. All of them share one HttpSession and its cookies, so login has
 * to come before calls that depend on being signed in.
 */
#include "api/client.h"

#include "api/csrf_search.h"
#include "api/http_session.h"
#include "utils/constants.h"
#include "utils/logging.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

#include <string_view>
#include <vector>

namespace {

const QString INVALID_ANSWER = QStringLiteral("Resposta inválida do servidor");
const QString UNEXPECTED_LOGIN_ANSWER = QStringLiteral("Resposta inesperada do servidor.");
const QByteArray FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";

QString api(const char* key) { return constants::API().value(QString::fromLatin1(key)); }

std::string utf8(const QString& text) { return text.toStdString(); }

void log_error(const QString& text) { qCCritical(lcClient).noquote() << text; }

QString describe(const std::exception& e) {
    // The operator reads the plain wording; the HTTP client's own text went
    // to the session's log line.
    if (const auto* transport = dynamic_cast<const TransportError*>(&e))
        return transport->summary();
    // Other exceptions carry only what(), whose bytes are read as UTF-8.
    return QString::fromUtf8(e.what());
}

// A failure status, where the operation checks it, is a transport failure.
void check_status(const HttpResponse& response) {
    // Statuses below 400 pass, redirects included. A 404 throws here, while a 302 goes on and
    // fails later only if its body is not what the caller needs.
    if (response.status >= 400 && response.status <= 599)
        throw TransportError(QStringLiteral("Erro HTTP %1 em %2")
                                 .arg(response.status)
                                 .arg(HttpSession::without_query(response.url)));
}

// One bad byte costs one letter, and one absurdly deep field costs that
// field: the rest of the answer stands.
//
// With `record_digests`, an answer whose `orders` is a list also gets the
// digest of each record's text as it came (after the repair), in
// RECORD_DIGESTS: the board reuses what it built from a record it has
// already read.
Json parse_json(const HttpResponse& response, bool record_digests = false) {
    // The view is built from pointer and size, so a zero byte inside the body does not end the
    // text early.
    const std::string text = json_read::repair_utf8(
        std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())));
    // Filled by parse_answer with the places of the values it left out; they are reported only
    // once the answer is known to be usable.
    std::vector<std::string> dropped;
    Json data = json_read::parse_answer(text, &dropped);
    if (record_digests && data.is_object()) {
        const auto records = data.find("orders");
        const auto texts = json_read::member_list_texts(text, "orders");
        // Digests pair with orders by position, so the two counts must agree. With 3 parsed orders
        // but only 2 record texts, no digests are attached, since a shifted list would link a
        // digest to the wrong order.
        if (records != data.end() && records->is_array() && texts && texts->size() == records->size()) {
            Json list = Json::array();
            list.get_ref<Json::array_t&>().reserve(texts->size());
            for (std::string_view t : *texts) list.push_back(ApiClient::record_digest(t));
            // This may add a member to data, so it comes after the last use of the records
            // iterator.
            data[ApiClient::RECORD_DIGESTS] = std::move(list);
        }
    }
    // A discarded value is not an object, so the digest step above has already passed it by. The
    // error names the content type because an HTML page is a common reason for failing to parse;
    // "?" stands for a missing header.
    if (data.is_discarded()) {
        const QString type = QString::fromUtf8(response.header("Content-Type").value_or("?"));
        // The type and the address go in through one two-argument arg() call, which replaces both
        // markers in a single pass. With separate calls, a "%1" inside the header's text could be
        // taken for a marker.
        throw TransportError(QStringLiteral("Resposta não é JSON (HTTP %1, %2) de %3")
                                 .arg(response.status)
                                 .arg(type, HttpSession::without_query(response.url)));
    }
    // The answer stands without these values, so each one is only a warning. A path longer than
    // 200 bytes is cut to 200 plus three dots, which keeps a very deep one from flooding the log.
    for (const std::string& where : dropped) {
        qCWarning(lcClient).noquote()
            << QStringLiteral("Valor aninhado além de %1 níveis ignorado em %2 (%3)")
                   .arg(json_read::MAX_DEPTH)
                   .arg(QString::fromStdString(where.size() > 200 ? where.substr(0, 200) + "..." : where),
                        HttpSession::without_query(response.url));
    }
    return data;
}

// The callers expect a map: anything else from the service is a failure.
Json service_object(const HttpResponse& response, bool record_digests = false) {
    // The status is checked before the body, so a 500 with a well-formed JSON body is still
    // reported as an HTTP error and its content is not read.
    check_status(response);
    Json data = parse_json(response, record_digests);
    // Valid JSON can still be refused here: a bare list or number parses but has no members to
    // look up.
    if (!data.is_object())
        throw TransportError(INVALID_ANSWER);
    return data;
}

Json failure(const QString& error) {
    return Json{{"success", false}, {"error", utf8(error)}};
}

// Takes a JSON value rather than text, so that an error sent by the service passes through in its
// own shape, string or object. The empty orders list lets a caller loop over the result without
// testing success first.
Json order_list_failure(Json error) {
    Json result = Json::object();
    result["success"] = false;
    result["orders"] = Json::array();
    result["error"] = std::move(error);
    return result;
}

// The first `count` characters, a character outside the BMP counting once.
QString first_chars(const QString& text, qsizetype count) {
    // Counts in UTF-16 units, while n counts characters. For an emoji followed by "ab" and a count
    // of 2, end goes from 0 to 2 to 3, so the emoji and "a" are kept. A surrogate without its
    // partner counts as one character, and a text shorter than count comes back whole.
    qsizetype end = 0;
    for (qsizetype n = 0; n < count && end < text.size(); ++n) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                          text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

QString with_id(const char* key, qint64 id) { return api(key) + QLatin1Char('/') + QString::number(id); }

// Sets only what every request needs; body, headers and is_write are left for the caller to fill
// in.
HttpRequest make_request(const QByteArray& method, const QString& url, int timeout_s) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout_s = timeout_s;
    return request;
}

} // namespace

ApiClient::ApiClient() : _session(std::make_unique<HttpSession>()) {}
// Defined here and not in the header, where HttpSession is only declared: unique_ptr needs the
// complete type to delete it.
ApiClient::~ApiClient() = default;
HttpSession& ApiClient::session() { return *_session; }

QString ApiClient::_scrub(QString text) const {
    for (const QString& secret : _secrets) {
        text.replace(secret, QStringLiteral("***"));
        const QString encoded =
            QString::fromUtf8(HttpSession::form_encode({{QString(), secret}}).mid(1));
        if (encoded != secret)
            text.replace(encoded, QStringLiteral("***"));
    }
    return text;
}

// ---------------------------------------------------------------- sign-in

Json ApiClient::login(const QString& email, const QString& password) {
    // Only what the service sends back is masked (an error code, a failure
    // description), never the fixed texts, so a secret of any length can be.
    _secrets.clear();
    for (const QString& secret : {email, password}) {
        // An empty secret must stay out of the list, because replacing an empty string would
        // insert asterisks at every position of the text.
        if (!secret.isEmpty())
            _secrets << secret;
    }
    // Clears the credentials on every way out, early returns included. It is declared before the
    // try block on purpose: inside it, the list would already be empty when the catch handlers
    // call _scrub.
    struct ForgetSecrets {
        QStringList& secrets;
        ~ForgetSecrets() { secrets.clear(); }
    } forget{_secrets};

    qCDebug(lcClient).noquote() << "=== INICIANDO LOGIN ===";
    try {
        const QString login_page = api("LOGIN_PAGE");
        // The page has to be loaded first and through the same session: it supplies the token that
        // the submit below sends back, along with any cookies set with it.
        const HttpResponse page = _session->get(login_page, 15);
        check_status(page);

        const std::optional<QString> token = _extract_csrf_token(page.text());
        if (!token)
            return failure(QStringLiteral("Token de segurança não encontrado."));

        const QByteArray body = HttpSession::form_encode(
            {{QStringLiteral("email"), email},
             {QStringLiteral("password"), password},
             {QStringLiteral("csrf_token"), *token}});
        // Redirects are not followed because the verdict is in the redirect itself: the Location
        // header says whether the sign-in worked. An answer other than 302 is therefore
        // unexpected, even a 200.
        const HttpResponse answer =
            _session->post(api("LOGIN_SUBMIT"), body, 15, /*follow_redirects=*/false,
                           {{"Referer", login_page.toUtf8()}, {"Content-Type", FORM_CONTENT_TYPE}});
        if (answer.status != 302)
            return failure(UNEXPECTED_LOGIN_ANSWER);

        // A missing header becomes an empty text, which matches neither test below and ends as an
        // unexpected answer.
        const QString location = QString::fromUtf8(answer.header("Location").value_or(QByteArray()));
        const QString marker = QStringLiteral("error=");
        // An error code is looked for before the dashboard test, so an address holding both counts
        // as a failure. The code runs from the last "error=" to the next "&":
        // "/login?error=invalid_csrf&x=1" gives "invalid_csrf".
        if (const qsizetype at = location.lastIndexOf(marker); at >= 0) {
            QString code = location.mid(at + marker.size());
            if (const qsizetype amp = code.indexOf(QLatin1Char('&')); amp >= 0)
                code.truncate(amp);
            static const QHash<QString, QString> messages = {
                {QStringLiteral("invalid_credentials"), QStringLiteral("E-mail ou senha inválidos.")},
                {QStringLiteral("invalid_csrf"), QStringLiteral("Erro de segurança. Tente novamente.")},
                {QStringLiteral("too_many_attempts"), QStringLiteral("Muitas tentativas. Aguarde.")},
                {QStringLiteral("account_suspended"), QStringLiteral("Conta suspensa.")},
            };
            // A known code gives a fixed sentence. An unknown one is shown as received, so it is
            // masked first.
            if (const auto known = messages.constFind(code); known != messages.constEnd())
                return failure(*known);
            return failure(QStringLiteral("Erro: ") + _scrub(code));
        }

        const bool to_dashboard = location.contains(QLatin1String("tenant/dashboard")) ||
                                  location.contains(QLatin1String("master/dashboard")) ||
                                  location.contains(QLatin1String("support/dashboard"));
        if (!to_dashboard)
            return failure(UNEXPECTED_LOGIN_ANSWER);

        // A location starting with a slash needs the base address in front; another is used as it
        // came. The request that follows ignores the status, but an exception thrown by it still
        // turns the sign-in into a connection error.
        const QString target =
            location.startsWith(QLatin1Char('/')) ? constants::BASE_URL() + location : location;
        (void)_session->get(target, 10); // its status is not looked at
        qCInfo(lcClient).noquote() << "Login bem-sucedido!";
        return Json{{"success", true}};
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Erro de conexão: ") + _scrub(describe(e));
        log_error(message);
        return failure(message);
    } catch (...) {
        const QString message = QStringLiteral("Erro de conexão: erro desconhecido");
        log_error(message);
        return failure(message);
    }
}

// Exceptions are swallowed, so callers have a single case to handle: no token. login treats that
// as a failure, while the writes carry on without one.
std::optional<QString> ApiClient::_extract_csrf_token(const QString& html) {
    try {
        if (const std::optional<csrf::Found> found = csrf::find_token(html)) {
            qCDebug(lcClient).noquote() << QStringLiteral("CSRF token extraído (método %1): %2...")
                                               .arg(found->method)
                                               .arg(first_chars(found->token, 10));
            return found->token;
        }
        qCWarning(lcClient).noquote() << "Nenhum CSRF token encontrado no HTML.";
        qCDebug(lcClient).noquote() << QStringLiteral("Primeiros 500 caracteres do HTML: ") +
                                           _scrub(first_chars(html, 500));
    } catch (...) {
    }
    return std::nullopt;
}

// Loads a page anew on each call, so a write that needs a token costs two exchanges. A status
// other than 200 gives no token, which keeps an error page from being searched.
std::optional<QString> ApiClient::_get_csrf_token_from_session() {
    try {
        const HttpResponse page = _session->get(constants::BASE_URL() + "/tenant/dashboard", 10);
        if (page.status == 200)
            return _extract_csrf_token(page.text());
    } catch (...) {
        // No token; the write goes out without one.
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- helpers

Json ApiClient::_call_service(const HttpRequest& request, const QString& log_prefix, Json result,
                              bool record_digests) {
    // The handlers only fill these two texts; logging and building the result happen once, after
    // the try block. On success the service's object is returned whole and the prepared result is
    // dropped, so a refusal the service puts in its own JSON reaches the caller without being
    // logged here.
    QString description;
    QString detail;
    try {
        return service_object(_session->send(request), record_digests);
    } catch (const TransportError& e) {
        description = e.summary();
        // The technical side, for whoever reads the details of the failure.
        detail = e.description() + QLatin1Char('\n') + QString::fromLatin1(request.method) + QLatin1Char(' ') +
                 HttpSession::without_query(request.url);
    } catch (const std::exception& e) {
        description = describe(e);
    } catch (...) {
        description = QStringLiteral("erro desconhecido");
    }
    log_error(log_prefix + description);
    result["error"] = utf8(description);
    // Present only for transport failures, the one case with a technical side to show. The
    // prepared members survive too: a failed fetch_accepted_orders returns success, an empty
    // orders list, error and detail.
    if (!detail.isEmpty()) result["detail"] = utf8(detail);
    return result;
}

Json ApiClient::_write_form(const QString& url, QList<QPair<QString, QString>> fields,
                            int timeout_s, const QString& log_prefix) {
    // _call_service handles its own failures; this try covers the steps before it, such as
    // encoding the fields.
    try {
        if (const auto token = _get_csrf_token_from_session())
            fields.append({QStringLiteral("csrf_token"), *token});
        HttpRequest request = make_request("POST", url, timeout_s);
        request.body = HttpSession::form_encode(fields);
        request.is_write = true;
        request.headers = {{"X-Requested-With", "XMLHttpRequest"}};
        // The list can be empty, when verify_payment passes no fields and no token was found. The
        // request then has an empty body and declares no form type.
        if (!fields.isEmpty())
            request.headers.append({"Content-Type", FORM_CONTENT_TYPE});
        return _call_service(request, log_prefix, Json{{"success", false}});
    } catch (...) {
        return failure(QStringLiteral("erro desconhecido"));
    }
}

// ---------------------------------------------------------------- operations

// A strong digest of a record's bytes: the board keeps this, not the
// record's text, to tell a record it has already read.
std::string ApiClient::record_digest(std::string_view text) {
    // 256 bits are 32 bytes, so the result is 64 hex characters. Equal bytes give equal digests;
    // the same record sent with different spacing or member order gives another one.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                 QCryptographicHash::Blake2b_256)
            .toHex();
    return std::string(digest.constData(), static_cast<std::size_t>(digest.size()));
}

Json ApiClient::fetch_orders(const QString& status, int limit, bool with_digests) {
    try {
        // Form encoding escapes the status text; the defaults give "status=all&limit=50" after the
        // question mark.
        const QString url = api("ORDERS_LIST") + QLatin1Char('?') +
                            QString::fromUtf8(HttpSession::form_encode(
                                {{QStringLiteral("status"), status},
                                 {QStringLiteral("limit"), QString::number(limit)}}));
        const HttpResponse response = _session->get(url, 15);
        // Stricter than check_status: a 204 or a 302 also fails here, and the error handed back is
        // the short form, such as "HTTP 503".
        if (response.status != 200) {
            log_error(QStringLiteral("Erro HTTP %1").arg(response.status));
            return order_list_failure(utf8(QStringLiteral("HTTP %1").arg(response.status)));
        }
        Json data = parse_json(response, with_digests);
        // The presence of the member decides, even when an orders list stands beside it.
        if (data.is_object() && data.contains("error"))
            return order_list_failure(std::move(data["error"]));
        // A list is what every caller walks through; anything else is malformed.
        if (data.is_object() && data.contains("orders") && data["orders"].is_array()) {
            // The result is rebuilt from chosen members, so anything else the service sent is left
            // behind. server_time is set in every successful result, as null when the service gave
            // none, while the digests appear only when parse_json could attach them.
            Json result = Json::object();
            result["success"] = true;
            result["orders"] = std::move(data["orders"]);
            result["server_time"] = data.contains("server_time") ? std::move(data["server_time"]) : Json();
            if (data.contains(RECORD_DIGESTS)) result[RECORD_DIGESTS] = std::move(data[RECORD_DIGESTS]);
            return result;
        }
        // The start of the answer is enough to tell what came instead.
        log_error(QStringLiteral("Resposta inesperada: ") +
                  QString::fromStdString(json_read::brief(data, 500)));
        return order_list_failure("Formato de resposta inválido");
    } catch (const std::exception& e) {
        const QString description = describe(e);
        log_error(QStringLiteral("Erro ao buscar pedidos: ") + description);
        return order_list_failure(utf8(description));
    } catch (...) {
        log_error(QStringLiteral("Erro ao buscar pedidos: erro desconhecido"));
        return order_list_failure("erro desconhecido");
    }
}

Json ApiClient::fetch_accepted_orders() {
    return _call_service(make_request("GET", api("ACCEPTED_ORDERS"), 15),
                         QStringLiteral("Erro ao buscar pedidos para impressão: "),
                         Json{{"success", false}, {"orders", Json::array()}});
}

Json ApiClient::mark_as_printed(qint64 order_id) {
    return _call_service(make_request("POST", with_id("MARK_PRINTED", order_id), 10),
                         QStringLiteral("Erro ao marcar pedido #%1 como impresso: ").arg(order_id),
                         Json{{"success", false}});
}

Json ApiClient::update_order_status(qint64 order_id, const QString& status,
                                    std::optional<qint64> deliveryman_id,
                                    const std::optional<QString>& cancel_reason_code,
                                    const std::optional<QString>& custom_cancel_reason) {
    QList<QPair<QString, QString>> fields = {
        {QStringLiteral("order_id"), QString::number(order_id)},
        {QStringLiteral("status"), status},
    };
    // An id of 0 means no deliveryman, the same as no value, and the field is left out. The two
    // reasons below follow the same rule for empty text, so the service receives only fields that
    // say something.
    if (deliveryman_id && *deliveryman_id != 0)
        fields.append({QStringLiteral("deliveryman_id"), QString::number(*deliveryman_id)});
    if (cancel_reason_code && !cancel_reason_code->isEmpty())
        fields.append({QStringLiteral("cancel_reason_code"), *cancel_reason_code});
    if (custom_cancel_reason && !custom_cancel_reason->isEmpty())
        fields.append({QStringLiteral("custom_cancel_reason"), *custom_cancel_reason});
    return _write_form(api("UPDATE_ORDER"), fields, 15,
                       QStringLiteral("Erro ao atualizar pedido #%1: ").arg(order_id));
}

Json ApiClient::verify_payment(qint64 order_id) {
    // The order id travels in the address, so the token, when there is one, is the only field in
    // the body.
    return _write_form(with_id("VERIFY_PAYMENT", order_id), {}, 20,
                       QStringLiteral("Erro ao verificar pagamento #%1: ").arg(order_id));
}

Json ApiClient::fetch_order_details(qint64 order_id) {
    return _call_service(make_request("GET", with_id("ORDER_DETAILS", order_id), 15),
                         QStringLiteral("Erro ao buscar detalhes do pedido #%1: ").arg(order_id),
                         Json{{"success", false}});
}

Json ApiClient::quick_store_deliveryman(const QString& name, const QString& phone,
                                        bool receives_fee) {
    return _write_form(api("QUICK_DELIVERYMAN"),
                       {{QStringLiteral("name"), name},
                        {QStringLiteral("phone"), phone},
                        {QStringLiteral("receives_delivery_fee"),
                         receives_fee ? QStringLiteral("1") : QStringLiteral("0")},
                        {QStringLiteral("is_temporary"), QStringLiteral("1")}},
                       10, QStringLiteral("Erro ao cadastrar entregador: "));
}

// Builds its own request because this operation sends JSON: the token goes in as a member of the
// body, where _write_form would add a form field.
Json ApiClient::toggle_store(bool open_store) {
    try {
        Json body = Json::object();
        body["open"] = open_store;
        if (const auto token = _get_csrf_token_from_session())
            body["csrf_token"] = utf8(*token);
        HttpRequest request = make_request("POST", api("TOGGLE_STORE"), 10);
        request.body = QByteArray::fromStdString(body.dump());
        request.is_write = true;
        request.headers = {{"X-Requested-With", "XMLHttpRequest"},
                           {"Content-Type", "application/json"}};
        return _call_service(request, QStringLiteral("Erro ao alternar status da loja: "),
                             Json{{"success", false}});
    } catch (...) {
        return failure(QStringLiteral("erro desconhecido"));
    }
}

// Unlike fetch_orders, this hands back the service's object whole, so its other members reach the
// caller. Only the failure result is made here, with an empty orders list to loop over.
Json ApiClient::fetch_kanban_column(const QString& status, int page, bool with_digests) {
    const QString url = api("KANBAN_COLUMN") + QLatin1Char('?') +
                        QString::fromUtf8(HttpSession::form_encode(
                            {{QStringLiteral("status"), status},
                             {QStringLiteral("page"), QString::number(page)}}));
    return _call_service(make_request("GET", url, 15),
                         QStringLiteral("Erro ao carregar coluna %1: ").arg(status),
                         Json{{"success", false}, {"orders", Json::array()}}, with_digests);
}

// The failure result has no list member, so success must be checked before looking for one.
Json ApiClient::fetch_deliverymen() {
    return _call_service(make_request("GET", api("DELIVERYMEN_LIST"), 10),
                         QStringLiteral("Erro ao buscar entregadores: "), Json{{"success", false}});
}

Json ApiClient::fetch_store_status() {
    try {
        const HttpResponse page = _session->get(constants::BASE_URL() + "/tenant/orders", 10);
        if (page.status == 200) {
            // Reads the state from script text in the page: "isOpen: true" captures "true", and
            // any amount of white space after the colon is accepted. Being static, the expression
            // is compiled once.
            static const QRegularExpression marker(QStringLiteral(R"(isOpen:\s*(true|false))"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
            const QRegularExpressionMatch match = marker.match(page.text());
            if (match.hasMatch())
                return Json{{"success", true}, {"is_open", match.captured(1) == QLatin1String("true")}};
        }
        // No marker: the shop counts as open when its order list can be read.
        const Json probe = fetch_orders(QStringLiteral("pending"), 1);
        // The probe asks for a single pending order, and an empty list still counts as readable.
        // It runs when the page has no marker or its status is not 200, but not when loading the
        // page throws.
        const bool readable = probe.value("success", false) == true;
        return Json{{"success", readable}, {"is_open", readable}};
    } catch (const std::exception& e) {
        log_error(QStringLiteral("Erro ao buscar status da loja: ") + describe(e));
    } catch (...) {
        log_error(QStringLiteral("Erro ao buscar status da loja: erro desconhecido"));
    }
    // Here is_open is false only because the state is unknown; success tells this apart from a
    // shop that is really closed.
    return Json{{"success", false}, {"is_open", false}};
}
