/*
 * Turns the text printed by the lp and lpstat commands into job ids and a QueueState, and converts
 * that state to and from JSON. The functions work on strings passed in and run no command
 * themselves. The phrases they look for are English, so lpstat output in another language gives an
 * unknown state. queue_state_from_lpstat() does the largest share: it finds the printer line,
 * collects its message and alert keywords, and picks one Reason, which reason_text() later puts
 * into words.
 */
#include "services/print_queue.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace print_queue {

namespace {

// Compiled once and shared by the functions that split lines into words.
const QRegularExpression& spaces() {
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// A printer-state-reasons keyword without its severity: "media-empty-error"
// is "media-empty". Warnings are left out: the printer still prints.
std::optional<QString> reason_keyword(const QString& word) {
    // A word without a known suffix passes through unchanged, so \"none\" stays \"none\" and later
    // matches no row of the table.
    for (const char* suffix : {"-error", "-report"}) {
        if (word.endsWith(QLatin1String(suffix)))
            return word.left(word.size() - static_cast<qsizetype>(qstrlen(suffix)));
    }
    if (word.endsWith(QLatin1String("-warning")))
        return std::nullopt;
    return word;
}

Reason reason_of(const QStringList& keywords) {
    // The most telling first: an empty tray also pauses some queues.
    const std::pair<Reason, QStringList> table[] = {
        {Reason::PaperOut, {QStringLiteral("media-empty"), QStringLiteral("media-needed")}},
        {Reason::CoverOpen,
         {QStringLiteral("cover-open"), QStringLiteral("door-open"), QStringLiteral("interlock-open")}},
        {Reason::Offline, {QStringLiteral("offline"), QStringLiteral("shutdown")}},
    };
    // The order of the table decides, not that of the keywords: \"offline\" followed by
    // \"media-empty\" still gives PaperOut. Keywords the table does not list give None.
    for (const auto& [reason, names] : table)
        for (const QString& name : names)
            if (keywords.contains(name))
                return reason;
    return Reason::None;
}

} // namespace

QString reason_text(const QueueState& state) {
    switch (state.reason) {
    case Reason::PaperOut:
        return QStringLiteral("sem papel");
    case Reason::Offline:
        return QStringLiteral("desligada ou desconectada");
    case Reason::Paused:
        return QStringLiteral("pausada");
    case Reason::CoverOpen:
        return QStringLiteral("tampa aberta");
    case Reason::Other:
        return state.text;
    case Reason::None:
        break;
    }
    return {};
}

// The reason travels as its number, so reordering the Reason values would change the meaning of
// JSON already produced.
Json to_json(const QueueState& q) {
    return Json{{"known", q.known},
                {"stopped", q.stopped},
                {"reason", static_cast<int>(q.reason)},
                {"text", q.text.toStdString()},
                {"paper_low", q.paper_low}};
}

QueueState queue_state_from_json(const Json& j) {
    QueueState q;
    // Anything but an object gives a default QueueState, and a missing key falls back to its
    // default below.
    if (!j.is_object()) return q;
    q.known = j.value("known", false);
    q.stopped = j.value("stopped", false);
    const int reason = j.value("reason", 0);
    // Other serves as the upper bound and must stay the last value of the enum. A number out of
    // range, such as 99 or -1, becomes Other, and reason_text() then shows the text that came with
    // it.
    q.reason = reason >= 0 && reason <= static_cast<int>(Reason::Other) ? static_cast<Reason>(reason) : Reason::Other;
    q.text = QString::fromStdString(j.value("text", std::string()));
    q.paper_low = j.value("paper_low", false);
    return q;
}

// \"request id is bar-17 (1 file(s))\" gives \"bar-17\". If that phrase is absent, the second
// pattern looks for the queue name followed by a dash and digits, whatever the words around it.
QString job_id_from_lp(const QString& answer, const QString& queue) {
    static const QRegularExpression request(QStringLiteral("request id is (\\S+)"));
    const QRegularExpressionMatch m = request.match(answer);
    if (m.hasMatch())
        return m.captured(1);
    if (queue.isEmpty())
        return {};
    // The name is escaped because it may hold characters special to a regular expression, such as
    // a dot. The match must be a whole word: for the queue \"bar\", \"snackbar-17\" is not taken.
    const QRegularExpression any(QStringLiteral("(?:^|\\s)(%1-\\d+)(?=\\s|$)")
                                     .arg(QRegularExpression::escape(queue)));
    const QRegularExpressionMatch n = any.match(answer);
    return n.hasMatch() ? n.captured(1) : QString();
}

bool lists_job(const QString& lpstat_output, const QString& job) {
    if (job.isEmpty())
        return false;
    const QStringList lines = lpstat_output.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList words = line.split(spaces(), Qt::SkipEmptyParts);
        // The whole first word is compared, since a prefix test would find job \"bar-1\" in the
        // line of \"bar-17\".
        if (!words.isEmpty() && words.front() == job)
            return true;
    }
    return false;
}

bool is_unknown_destination(const QString& lpstat_error) {
    return lpstat_error.contains(QLatin1String("Invalid destination name")) ||
           lpstat_error.contains(QLatin1String("Unknown destination"));
}

QueueState queue_state_from_lpstat(const QString& output) {
    QueueState state;
    const QStringList lines = output.split(QLatin1Char('\n'));
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(QLatin1String("printer ")))
        ++at;
    if (at == lines.size())
        return state; // not an answer about a printer
    state.known = true;
    const QStringList head = lines[at].split(spaces(), Qt::SkipEmptyParts);
    // In \"printer bar disabled since ...\" the third word is the state. An idle queue reads
    // \"printer bar is idle\", so \"is\" stands there instead.
    const bool disabled = head.size() > 2 && head[2] == QLatin1String("disabled");

    // The state message: the indented lines under the printer line, before
    // the fields of the long listing, which start with "Form mounted:".
    QStringList message;
    QStringList keywords;
    bool in_fields = false;
    // Stops at the next printer line: if the output covers several printers, the first one is
    // described.
    for (qsizetype i = at + 1; i < lines.size() && !lines[i].startsWith(QLatin1String("printer ")); ++i) {
        const QString trimmed = lines[i].trimmed();
        // Once set, it stays set, so later fields do not end up in the message. Alerts are tested
        // separately below because they can follow \"Form mounted:\".
        in_fields = in_fields || trimmed.startsWith(QLatin1String("Form mounted:"));
        if (trimmed.startsWith(QLatin1String("Alerts:"))) {
            // 7 is the length of \"Alerts:\". \"Alerts: media-empty-error\" adds the keyword
            // \"media-empty\".
            for (const QString& word : trimmed.mid(7).split(spaces(), Qt::SkipEmptyParts))
                if (const auto keyword = reason_keyword(word))
                    keywords << *keyword;
        } else if (!in_fields && !trimmed.isEmpty()) {
            message << trimmed;
        }
    }
    const QString text = message.join(QLatin1Char(' '));

    const Reason telling = reason_of(keywords);
    // An enabled queue still counts as stopped when a keyword names a cause such as an open cover.
    // Without one it is reported as running, and its message is dropped.
    if (!disabled && telling == Reason::None)
        return state;
    state.stopped = true;
    if (telling != Reason::None) {
        state.reason = telling;
    } else if (!text.isEmpty() && text != QLatin1String("Paused")) {
        // The words whoever stopped it gave (cupsdisable -r), or the backend's.
        state.reason = Reason::Other;
        state.text = text;
    } else {
        // Disabled with no message, or with just the word \"Paused\", which says nothing more than
        // the reason does.
        state.reason = Reason::Paused;
    }
    // Keeps the message beside a specific reason too, although reason_text() then uses its own
    // wording.
    if (state.reason != Reason::Other)
        state.text = text;
    return state;
}

} // namespace print_queue
