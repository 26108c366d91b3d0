#include "ui/shift/board_poll.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "api/http_session.h"
#include "ui/board/board_logic.h"
#include "ui/shift/board_pages.h"
#include "ui/shift/shift.h"
#include "ui/shift/shift_view.h"
#include "utils/constants.h"
#include "utils/logging.h"
#include "utils/sound.h"

#include <QTime>
#include <exception>
#include <utility>

namespace {

QString now_hms() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// A member of a successful envelope, or `fallback` when it is missing or
// null. Read in place: the order lists are the largest answers of a poll.
const Json& member_or(const Json& envelope, const char* key, const Json& fallback) {
    const auto it = envelope.find(key);
    return it == envelope.end() || it->is_null() ? fallback : *it;
}

const Json& no_list() {
    static const Json empty = Json::array();
    return empty;
}

} // namespace

BoardPoll::BoardPoll(Shift& shift, ApiRunner& runner, ShiftView& view, QObject* parent)
    : QObject(parent), _shift(shift), _runner(runner), _view(view),
      _accept_queue([this](qint64 id, std::function<void()> finished) { _auto_accept(id, std::move(finished)); },
                    [this] { return _runner.session_lost(); }) {
    connect(&_timer, &QTimer::timeout, this, &BoardPoll::poll);
    _first_timer.setSingleShot(true);
    connect(&_first_timer, &QTimer::timeout, this, &BoardPoll::poll);
    _patience.setSingleShot(true);
    _patience.setInterval(ConnectionState::PATIENCE_MS);
    connect(&_patience, &QTimer::timeout, this, [this] {
        if (_in_flight && !_runner.session_lost())
            _show(ConnectionState::waiting());
    });
}

void BoardPoll::start() {
    _timer.start(constants::POLL_INTERVAL_MS);
    _first_timer.start(2000);
}

void BoardPoll::_show(const ConnectionState::Line& line) { _view.show_status(line.text, line.color); }

void BoardPoll::poll() {
    if (_runner.session_lost())
        return;
    if (_in_flight) {
        _again = true;
        return;
    }
    _in_flight = true;
    _patience.start();
    _runner.call(
        ApiRunner::Lane::Poll, this,
        [](ApiClient& api) {
            Json envelope = api.fetch_orders(QStringLiteral("all"), board::ORDER_LIST_LIMIT, true);
            // Whether the link answered is the list's to say; a full list is
            // then completed from the status columns.
            const bool unanswered = api.session().last_send_unanswered();
            envelope = board::fetch_complete_board(api, std::move(envelope));
            if (unanswered) envelope["unanswered"] = true;
            return envelope;
        },
        [this](const Json& envelope) {
            _in_flight = false;
            _patience.stop();
            _on_answer(envelope);
            if (std::exchange(_again, false)) poll();
        });
}

void BoardPoll::_on_answer(const Json& env) {
    // The session's loss has its own line; the board stays as it is.
    if (_runner.session_lost())
        return;
    try {
        if (!board::envelope_success(env)) {
            const QString error = board::envelope_error(env, QStringLiteral("Erro desconhecido"));
            qCWarning(lcMainWindow, "Polling falhou: %s", qUtf8Printable(error));
            _show(_connection.failed(error, env.value("unanswered", false)));
            return;
        }

        const QString at = now_hms();
        _connection.succeeded(QTime::fromString(at, QStringLiteral("HH:mm:ss")));
        // The service's clock, for the cards' ages.
        const auto server_time = env.find("server_time");
        _shift.server_clock.sync(
            server_time != env.end() && server_time->is_string()
                ? OptText(QString::fromStdString(server_time->get<std::string>()))
                : OptText(),
            _shift.clock());

        const Json& records = member_or(env, "orders", no_list());
        if (records.is_array() && records.empty()) {
            _shift.orders.clear();
            _shift.stacks.clear();
            _accept_queue.set_eligible({});
            _view.show_board({});
            _view.show_status(QStringLiteral("● Conectado — Nenhum pedido ativo — %1").arg(at),
                                QStringLiteral("#64748b"));
            return;
        }

        const QSet<qint64> known = _shift.orders.ids();
        // Records whose digest is the one their card's Order came from keep it.
        board::PollPlan plan = board::plan_poll(_shift.orders, records,
                                                member_or(env, ApiClient::RECORD_DIGESTS, Json()),
                                                _shift.auto_accept_enabled);
        for (const auto& skipped : plan.skipped)
            qCCritical(lcMainWindow, "Erro ao parse Order: %s", qUtf8Printable(skipped.error));
        if (plan.bad_ids > 0)
            qCWarning(lcMainWindow, "%llu pedido(s) ignorado(s): id que não é um número inteiro de 1 a %lld",
                      static_cast<unsigned long long>(plan.bad_ids), static_cast<long long>(MAX_ORDER_ID));

        if (plan.ring) {
            // The repeating chime keeps its distance from this one.
            _shift.repeat_alert.chimed(_shift.clock());
            QTimer::singleShot(200, this, [] { notification_sound().play(); });
            std::vector<OrderPtr> announced;
            for (const OrderPtr& order : plan.orders.in_order())
                if (order && !known.contains(order->id) && order->status == QStringLiteral("pending"))
                    announced.push_back(order);
            emit rang(announced);
        }

        _shift.orders = std::move(plan.orders);
        _shift.stacks.fill(plan.columns, _shift.card_order);
        // Queued by id, a few at a time, once the map holds these orders.
        std::vector<qint64> to_accept;
        to_accept.reserve(plan.to_accept.size());
        for (const auto& order : plan.to_accept) to_accept.push_back(order->id);
        _accept_queue.set_eligible(std::move(plan.eligible));
        _accept_queue.add(to_accept);
        // The field may still hold a search: the new orders go through it,
        // as they would on the next keystroke; those it hides are counted.
        const QString search = _view.search_text();
        if (board::normalise_search(search).isEmpty())
            _shift.arrived_in_search.clear();
        else
            for (qint64 id : plan.arrived) _shift.arrived_in_search.insert(id);
        _view.show_board(_shift.stacks.through_search(search));
        _view.show_status(QStringLiteral("● Conectado — Atualizado: %1").arg(at),
                            QStringLiteral("#10b981"));
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        qCCritical(lcMainWindow, "Exceção no polling: %s", qUtf8Printable(message));
        _show(_connection.failed(board::first_characters(message, 50), false));
    }
}

void BoardPoll::_auto_accept(qint64 id, std::function<void()> finished) {
    const OrderPtr order = _shift.orders.value(id);
    qCInfo(lcMainWindow, "Auto-aceitando pedido #%lld (%s)", static_cast<long long>(id),
           qUtf8Printable(order ? text_or_empty(order->payment_method) : QString()));
    // Behind every request the operator asks for meanwhile; the card's own
    // buttons wait for it, so that its "Pronto" never overtakes it.
    _shift.busy_orders.insert(id);
    _view.show_busy(id, true);
    _runner.call(
        ApiRunner::Lane::Action, this,
        [id](ApiClient& api) { return api.update_order_status(id, QStringLiteral("accepted")); },
        [this, id, finished = std::move(finished)](const Json& env) {
            _shift.busy_orders.remove(id);
            _view.show_busy(id, false);
            if (board::envelope_success(env)) {
                qCInfo(lcMainWindow, "Pedido #%lld auto-aceito com sucesso",
                       static_cast<long long>(id));
                emit accepted(id);
            } else {
                qCCritical(lcMainWindow, "Falha ao auto-aceitar #%lld: %s", static_cast<long long>(id),
                           qUtf8Printable(board::envelope_error(env, QString())));
                // Back to "Novos" at the next fill; it is no longer new, so
                // neither accepted again nor announced.
                if (OrderPtr stored = _shift.orders.value(id)) stored->status = QStringLiteral("pending");
            }
            finished();
        },
        ApiRunner::Priority::Automatic);
}
