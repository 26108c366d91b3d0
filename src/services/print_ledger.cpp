/*
 * Holds the records in a vector, answers questions from it and rewrites the JSON file from it
 * whenever a record is set or removed. load() has to come first: a set() before it would replace
 * the file with the new record alone. Changes go through _save(), which prunes and serialises,
 * then _write(), which replaces the file and reports trouble through _failed(). The answers rest
 * on the declared order of the Action values, since the largest one wins.
 */
#include "services/print_ledger.h"

#include "api/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLedger, "korvana.services.print_ledger", QtWarningMsg)

const char* const PrintLedger::FILE_NAME = "print-ledger.json";

namespace {
// Written to the file but not consulted by load(), which tells the two formats apart by their key,
// \"records\" or \"orders\".
constexpr int FORMAT_VERSION = 2;

// The format must match the one date_of() parses, or the file could not be read back.
QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// These texts are stored in the file. Changing one makes state_of() reject records already
// written, and a single rejected record sends the whole file aside.
const std::pair<PrintLedger::State, const char*> STATE_NAMES[] = {
    {PrintLedger::State::HandingOver, "handing-over"},
    {PrintLedger::State::Unfinished, "unfinished"},
    {PrintLedger::State::Printed, "printed"},
    {PrintLedger::State::Confirmed, "confirmed"},
};

std::optional<PrintLedger::State> state_of(const std::string& name) {
    for (const auto& [state, text] : STATE_NAMES)
        if (name == text) return state;
    return std::nullopt;
}

// A missing key, a value that is not a string and a date that does not parse all give nullopt.
std::optional<QDateTime> date_of(const Json& item, const char* key) {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    const QDateTime when = QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
    if (!when.isValid()) return std::nullopt;
    return when;
}

std::optional<QString> text_of(const Json& item, const char* key) {
    const auto it = item.find(key);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A record as this version writes it; nothing when it is not one.
std::optional<PrintLedger::Record> read_record(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto order = item.find("order");
    const auto printer = text_of(item, "printer");
    const auto state = text_of(item, "state");
    const auto since = date_of(item, "since");
    if (order == item.end() || !order->is_number_integer() || !printer || !state || !since) return std::nullopt;
    const auto known = state_of(state->toStdString());
    if (!known) return std::nullopt;
    // _save() leaves the key out when there is no job, so its absence means an empty job. A key
    // that is present but not a string makes the record invalid.
    const auto job = item.contains("job") ? text_of(item, "job") : std::optional<QString>(QString());
    if (!job) return std::nullopt;
    return PrintLedger::Record{order->get<qint64>(), *printer, *known, *job, *since};
}

// An entry of the version before: an order printed somewhere, confirmed or not.
std::optional<PrintLedger::Record> read_old_entry(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto id = item.find("id");
    const auto at = date_of(item, "printed_at");
    if (id == item.end() || !id->is_number_integer() || !at) return std::nullopt;
    const auto confirmed = item.find("confirmed");
    // Anything but a true boolean counts as not confirmed, which leaves the order as Printed with
    // its confirmation still due.
    const bool done = confirmed != item.end() && confirmed->is_boolean() && confirmed->get<bool>();
    return PrintLedger::Record{id->get<qint64>(), QString(),
                               done ? PrintLedger::State::Confirmed : PrintLedger::State::Printed, QString(), *at};
}

} // namespace

// An empty folder or an empty clock selects the default. Passing a clock lets the caller decide
// what \"now\" is for `since`, for pruning and for the name of a file moved aside.
PrintLedger::PrintLedger(QString folder, Clock clock)
    : _folder(folder.isEmpty() ? default_folder() : std::move(folder)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

QString PrintLedger::default_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString PrintLedger::file_path() const {
    return QDir(_folder).filePath(QString::fromLatin1(FILE_NAME));
}

QString PrintLedger::state_name(State state) {
    for (const auto& [s, text] : STATE_NAMES)
        if (s == state) return QString::fromLatin1(text);
    return {};
}

void PrintLedger::load() {
    _records.clear();
    _moved_aside_to.clear();
    QFile file(file_path());
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        _move_aside(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    // With exceptions off, broken JSON yields a discarded value, which is not an object. It then
    // falls into the invalid content case below, as does an empty file.
    const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                 /*allow_exceptions=*/false);
    const auto records = doc.is_object() ? doc.find("records") : doc.end();
    const auto old_entries = doc.is_object() ? doc.find("orders") : doc.end();
    // If both keys are present, the current format wins.
    const bool current = records != doc.end() && records->is_array();
    if (!current && (old_entries == doc.end() || !old_entries->is_array())) {
        _move_aside(QStringLiteral("conteúdo inválido"));
        return;
    }
    // All or nothing: if the third of five entries is invalid, the two already read are dropped as
    // well and the file is moved aside.
    for (const Json& item : current ? *records : *old_entries) {
        const auto record = current ? read_record(item) : read_old_entry(item);
        if (!record) {
            _records.clear();
            _move_aside(QStringLiteral("registro inválido"));
            return;
        }
        // One record per order and printer: a later one wins.
        const auto same = std::find_if(_records.begin(), _records.end(), [&](const Record& r) {
            return r.order == record->order && r.printer == record->printer;
        });
        if (same != _records.end())
            *same = *record;
        else
            _records.push_back(*record);
    }
    // The file is rewritten here only if pruning dropped something. One in the older format
    // otherwise stays as it is until the next save converts it.
    const auto before = _records.size();
    _prune();
    if (_records.size() != before) _save();
}

// Renames the unreadable file so that the next save does not overwrite it. If the rename fails,
// the file stays in place and _moved_aside_to stays empty.
void PrintLedger::_move_aside(const QString& why) {
    const QString stamp = _clock().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = file_path() + QStringLiteral(".ilegivel-") + stamp;
    // QFile::rename() refuses to overwrite, so a free name is needed: a second file with the same
    // stamp gets \"-2\", a third \"-3\".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = file_path() + QStringLiteral(".ilegivel-%1-%2").arg(stamp).arg(n);
    if (QFile::rename(file_path(), target)) {
        _moved_aside_to = target;
        qCWarning(lcLedger, "Registro de impressões ilegível (%s); movido para %s",
                  qUtf8Printable(why), qUtf8Printable(target));
    } else {
        qCWarning(lcLedger, "Registro de impressões ilegível (%s) e não pôde ser movido: %s",
                  qUtf8Printable(why), qUtf8Printable(file_path()));
    }
}

// With a limit of 3 days and the clock at Thursday 12:00, a Printed record from Monday 11:59 goes
// and one from Monday 12:00 stays.
void PrintLedger::_prune() {
    // A job still in a queue is followed however long it waits.
    const QDateTime oldest = _clock().addDays(-KEEP_DAYS);
    std::erase_if(_records, [&](const Record& r) { return r.state != State::Unfinished && r.since < oldest; });
}

namespace {
// HandingOver gives Print because nothing shows that the job ever reached the queue.
PrintLedger::Action action_of(PrintLedger::State state) {
    using A = PrintLedger::Action;
    switch (state) {
    case PrintLedger::State::Confirmed: return A::Done;
    case PrintLedger::State::Printed: return A::Confirm;
    case PrintLedger::State::Unfinished: return A::Follow;
    case PrintLedger::State::HandingOver: break;
    }
    return A::Print;
}
} // namespace

PrintLedger::Action PrintLedger::action_for(qint64 order_id) const {
    Action action = Action::Print;
    for (const Record& r : _records) {
        if (r.order != order_id) continue;
        // Compares by declaration order, Print < Follow < Confirm < Done, so reordering the enum
        // would change the answers. An order Unfinished on one printer and Printed on another
        // gives Confirm; one with no record gives Print.
        action = std::max(action, action_of(r.state));
    }
    return action;
}

PrintLedger::Action PrintLedger::action_for(qint64 order_id, const QString& printer) const {
    Action action = Action::Print;
    for (const Record& r : _records)
        if (r.order == order_id && (r.printer == printer || r.printer.isEmpty()))
            action = std::max(action, action_of(r.state));
    return action;
}

// Two passes. The first looks at every record of the order, including printers that are not in the
// list; the second asks action_for() about each listed printer. With A Printed and nothing
// recorded for B, the list {A, B} gives false and {A} gives true.
bool PrintLedger::ready_to_confirm(qint64 order_id, const QStringList& printers) const {
    bool printed = false;
    for (const Record& r : _records) {
        if (r.order != order_id) continue;
        if (r.state == State::HandingOver || r.state == State::Unfinished) return false;
        printed = printed || r.state == State::Printed;
    }
    // An order whose records are all Confirmed stops here: there is nothing left to tell the
    // service.
    if (!printed) return false;
    for (const QString& p : printers) {
        const Action a = action_for(order_id, p);
        if (a != Action::Confirm && a != Action::Done) return false;
    }
    return true;
}

std::vector<qint64> PrintLedger::orders_in(State state) const {
    std::vector<qint64> out;
    for (const Record& r : _records)
        if (r.state == state && std::find(out.begin(), out.end(), r.order) == out.end()) out.push_back(r.order);
    return out;
}

// Matches the printer name exactly. A record with an empty printer, which action_for() counts for
// any printer, is not found under a printer's name.
std::optional<PrintLedger::Record> PrintLedger::record(qint64 order_id, const QString& printer) const {
    for (const Record& r : _records)
        if (r.order == order_id && r.printer == printer) return r;
    return std::nullopt;
}

std::vector<PrintLedger::Record> PrintLedger::records_in(State state) const {
    std::vector<Record> out;
    for (const Record& r : _records)
        if (r.state == state) out.push_back(r);
    return out;
}

bool PrintLedger::set(qint64 order_id, const QString& printer, State state, const QString& job) {
    // The job id is dropped for any state but Unfinished. `since` starts afresh even if the state
    // is unchanged, and with it the time until pruning.
    const Record record{order_id, printer, state, state == State::Unfinished ? job : QString(), _clock()};
    const auto same = std::find_if(_records.begin(), _records.end(), [&](const Record& r) {
        return r.order == order_id && r.printer == printer;
    });
    // Replacing in place keeps the record's position, on which the order of records() and
    // orders_in() depends.
    if (same != _records.end())
        *same = record;
    else
        _records.push_back(record);
    return _save();
}

bool PrintLedger::remove(qint64 order_id, const QString& printer) {
    const auto erased = std::erase_if(
        _records, [&](const Record& r) { return r.order == order_id && r.printer == printer; });
    // Nothing erased means the file needs no change, and that counts as success.
    return erased == 0 || _save();
}

bool PrintLedger::_save() {
    // Pruning on each save also covers a program that runs for days without another load().
    _prune();
    Json list = Json::array();
    for (const Record& r : _records) {
        Json item{{"order", r.order},
                  {"printer", r.printer.toStdString()},
                  {"state", state_name(r.state).toStdString()},
                  {"since", iso(r.since).toStdString()}};
        if (!r.job.isEmpty()) item["job"] = r.job.toStdString();
        list.push_back(std::move(item));
    }
    const std::string text = Json{{"version", FORMAT_VERSION}, {"records", std::move(list)}}.dump(1);

    return _write(text);
}

namespace {
// The cause of a failed write as the operator can act on it.
QString cause_of(const QString& folder, qint64 size) {
    const QStorageInfo volume(folder);
    if (volume.isValid() && volume.isReadOnly()) return QStringLiteral("pasta somente leitura");
    const QFileInfo info(folder);
    if (info.exists() && !info.isWritable()) return QStringLiteral("sem permissão de escrita na pasta");
    if (volume.isValid() && volume.bytesAvailable() < size + 4096) return QStringLiteral("disco cheio");
    return QStringLiteral("erro de gravação");
}
} // namespace

// Returns false on failure after passing the cause to _failed(); the records in memory are not
// touched.
bool PrintLedger::_write(const std::string& text) {
    const auto size = static_cast<qint64>(text.size());
    if (!QDir().mkpath(_folder)) {
        _failed(QStringLiteral("a pasta não pôde ser criada"), _folder);
        return false;
    }
    // The bytes go to a copy beside the file, which takes its place only
    // once all of them are written: a full disk leaves the file as it was.
    // The flush is checked before the commit, which can report success
    // for bytes that never reached the disk.
    QSaveFile file(file_path());
    const bool written = file.open(QIODevice::WriteOnly) && file.write(text.data(), size) == size &&
                         file.flush() && file.error() == QFileDevice::NoError;
    if (!written) {
        // Read before cancelWriting(), which can put its own message in place of the real one.
        const QString detail = file.errorString();
        file.cancelWriting();
        _failed(cause_of(_folder, size), detail);
        return false;
    }
    if (!file.commit()) {
        _failed(cause_of(_folder, size), file.errorString());
        return false;
    }
    // A non-empty reason means the write before this one failed. Clearing it lets the next failure
    // be logged, even for the same cause.
    if (!_unwritable.isEmpty()) {
        qCInfo(lcLedger, "Registro de impressões gravado de novo em %s", qUtf8Printable(file_path()));
        _unwritable.clear();
    }
    return true;
}

void PrintLedger::_failed(const QString& reason, const QString& detail) {
    // Compares with the last reason only, not with the detail: ten failures in a row for a full
    // disk give one warning, and a change to a read-only folder gives another.
    if (reason != _unwritable)
        qCWarning(lcLedger,
                  "Não foi possível gravar o registro de impressões %s (%s: %s); a impressão continua, mas um "
                  "pedido impresso e não confirmado pode sair de novo se o programa for reiniciado",
                  qUtf8Printable(file_path()), qUtf8Printable(reason), qUtf8Printable(detail));
    _unwritable = reason;
}
