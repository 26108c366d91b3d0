#include "ui/shift/board_pages.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/board/board_logic.h"
#include "utils/logging.h"

#include <unordered_set>

namespace board {

const QStringList& ACTIVE_STATUSES() {
    static const QStringList statuses = {
        QStringLiteral("pending"), QStringLiteral("accepted"), QStringLiteral("preparation"),
        QStringLiteral("ready"),   QStringLiteral("delivery"),
    };
    return statuses;
}

bool list_may_be_cut(const Json& records, int limit) {
    return records.is_array() && limit > 0 && records.size() >= static_cast<std::size_t>(limit);
}

bool wants_next_page(const Json& page_answer, int page) {
    if (page >= MAX_COLUMN_PAGES || !envelope_success(page_answer)) return false;
    const auto more = page_answer.find("has_more");
    if (more == page_answer.end() || !json_flag(*more)) return false;
    // A page without records that still claims more is not followed.
    const auto list = page_answer.find("orders");
    return list != page_answer.end() && list->is_array() && !list->empty();
}

std::optional<qint64> merge_key(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("id");
    if (it == record.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_string()) return parse_integer_text(it->get<std::string>());
    return std::nullopt;
}

namespace {

// Takes the records over from `extra`, which is left with moved-from
// values: a page answer is read once.
void merge_into(Json& records, std::unordered_set<qint64>& seen, Json& extra) {
    if (!extra.is_array()) return;
    for (Json& record : extra) {
        const auto key = merge_key(record);
        if (key && !seen.insert(*key).second) continue;
        records.push_back(std::move(record));
    }
}

std::unordered_set<qint64> keys_of(const Json& records) {
    std::unordered_set<qint64> seen;
    for (const Json& record : records)
        if (const auto key = merge_key(record)) seen.insert(*key);
    return seen;
}

} // namespace

void merge_records(Json& records, const Json& extra) {
    if (!records.is_array()) return;
    auto seen = keys_of(records);
    Json taken = extra;
    merge_into(records, seen, taken);
}

Json fetch_complete_board(ApiClient& client, Json list_envelope) {
    if (!envelope_success(list_envelope)) return list_envelope;
    auto list = list_envelope.find("orders");
    if (list == list_envelope.end() || !list_may_be_cut(*list, ORDER_LIST_LIMIT))
        return list_envelope;

    Json& records = *list;
    auto seen = keys_of(records);
    for (const QString& status : ACTIVE_STATUSES()) {
        for (int page = 1;; ++page) {
            Json answer = client.fetch_kanban_column(status, page);
            if (!envelope_success(answer)) {
                qCWarning(lcMainWindow, "Quadro incompleto: coluna %s, página %d: %s",
                          qUtf8Printable(status), page,
                          qUtf8Printable(envelope_error(answer, QStringLiteral("falha sem descrição"))));
                break;
            }
            const bool next = wants_next_page(answer, page);
            const auto page_records = answer.find("orders");
            if (page_records != answer.end()) merge_into(records, seen, *page_records);
            if (!next) break;
        }
    }
    return list_envelope;
}

} // namespace board
