#include "services/print_ledger.h"

#include "api/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcLedger, "korvana.services.print_ledger", QtWarningMsg)

const char* const PrintLedger::FILE_NAME = "print-ledger.json";

namespace {
constexpr int FORMAT_VERSION = 1;

QString iso(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }
} // namespace

PrintLedger::PrintLedger(QString folder, Clock clock)
    : _folder(folder.isEmpty() ? default_folder() : std::move(folder)),
      _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

QString PrintLedger::default_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString PrintLedger::file_path() const {
    return QDir(_folder).filePath(QString::fromLatin1(FILE_NAME));
}

void PrintLedger::load() {
    _entries.clear();
    _moved_aside_to.clear();
    QFile file(file_path());
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        _move_aside(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    const Json doc = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr,
                                 /*allow_exceptions=*/false);
    const auto list = doc.is_object() ? doc.find("orders") : doc.end();
    if (!doc.is_object() || list == doc.end() || !list->is_array()) {
        _move_aside(QStringLiteral("conteúdo inválido"));
        return;
    }
    for (const Json& item : *list) {
        const auto id = item.is_object() ? item.find("id") : item.end();
        const auto at = item.is_object() ? item.find("printed_at") : item.end();
        if (id == item.end() || !id->is_number_integer() || at == item.end() || !at->is_string()) {
            _entries.clear();
            _move_aside(QStringLiteral("registro inválido"));
            return;
        }
        const QDateTime when =
            QDateTime::fromString(QString::fromStdString(at->get<std::string>()), Qt::ISODateWithMs);
        if (!when.isValid()) {
            _entries.clear();
            _move_aside(QStringLiteral("data inválida"));
            return;
        }
        const auto confirmed = item.find("confirmed");
        _entries.insert(id->get<qint64>(),
                        Entry{when, confirmed != item.end() && confirmed->is_boolean() &&
                                        confirmed->get<bool>()});
    }
    const auto before = _entries.size();
    _prune();
    if (_entries.size() != before) _save();
}

void PrintLedger::_move_aside(const QString& why) {
    const QString stamp = _clock().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = file_path() + QStringLiteral(".ilegivel-") + stamp;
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

void PrintLedger::_prune() {
    const QDateTime oldest = _clock().addDays(-KEEP_DAYS);
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->printed_at < oldest)
            it = _entries.erase(it);
        else
            ++it;
    }
}

PrintLedger::Action PrintLedger::action_for(qint64 order_id) const {
    return _entries.contains(order_id) ? Action::Confirm : Action::Print;
}

std::optional<PrintLedger::Entry> PrintLedger::entry(qint64 order_id) const {
    const auto it = _entries.constFind(order_id);
    if (it == _entries.constEnd()) return std::nullopt;
    return *it;
}

bool PrintLedger::record_printed(qint64 order_id) {
    _entries.insert(order_id, Entry{_clock(), false});
    return _save();
}

bool PrintLedger::record_confirmed(qint64 order_id) {
    auto it = _entries.find(order_id);
    if (it == _entries.end())
        it = _entries.insert(order_id, Entry{_clock(), true});
    else
        it->confirmed = true;
    return _save();
}

bool PrintLedger::_save() {
    _prune();
    std::vector<qint64> ids(_entries.keyBegin(), _entries.keyEnd());
    std::sort(ids.begin(), ids.end());
    Json list = Json::array();
    for (qint64 id : ids) {
        const Entry& e = _entries[id];
        list.push_back(Json{{"id", id},
                            {"printed_at", iso(e.printed_at).toStdString()},
                            {"confirmed", e.confirmed}});
    }
    const std::string text = Json{{"version", FORMAT_VERSION}, {"orders", std::move(list)}}.dump(1);

    if (!QDir().mkpath(_folder)) {
        qCWarning(lcLedger, "Não foi possível criar a pasta do registro de impressões: %s",
                  qUtf8Printable(_folder));
        return false;
    }
    QSaveFile file(file_path());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        qCWarning(lcLedger, "Não foi possível gravar o registro de impressões %s: %s",
                  qUtf8Printable(file_path()), qUtf8Printable(file.errorString()));
        return false;
    }
    return true;
}
