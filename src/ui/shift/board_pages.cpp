/*
 * Fills out an order list that came back full, so a busy board is not cut off.
 * fetch_complete_board passes a failed or short list straight through. Otherwise it collects the
 * ids already held, then reads each active status page by page and appends the records with unseen
 * ids. The set of seen ids lasts across all columns, and the optional digests must stay matched to
 * the records by position.
 */
#include "ui/shift/board_pages.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/board/board_logic.h"
#include "utils/logging.h"

#include <unordered_set>

namespace board {

// Built on the first call and kept until the program ends, so the reference stays valid. This
// order is also the order in which the columns are read and their records appended.
const QStringList& ACTIVE_STATUSES() {
    static const QStringList statuses = {
        QStringLiteral("pending"), QStringLiteral("accepted"), QStringLiteral("preparation"),
        QStringLiteral("ready"),   QStringLiteral("delivery"),
    };
    return statuses;
}

bool list_may_be_cut(const Json& records, int limit) {
    // The limit is checked first because a negative one would become huge in the cast, and zero
    // would make any list look full. With a limit of 50, 49 records are complete and 50 may be
    // cut.
    return records.is_array() && limit > 0 && records.size() >= static_cast<std::size_t>(limit);
}

bool wants_next_page(const Json& page_answer, int page) {
    // Pages count from 1, so after page 19 a twentieth may follow, but after page 20 none does.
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
// With `extra_digests`, the digests of the records taken go to `digests`.
void merge_into(Json& records, std::unordered_set<qint64>& seen, Json& extra, Json* extra_digests = nullptr,
                Json* digests = nullptr) {
    if (!extra.is_array()) return;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        Json& record = extra[i];
        const auto key = merge_key(record);
        // The insert both tests and marks the id, so a repeat within the same page is dropped too.
        // A record without a key skips the test and is appended.
        if (key && !seen.insert(*key).second) continue;
        records.push_back(std::move(record));
        // Uses the record's own index, so the caller must first check that both lists have equal
        // length.
        if (extra_digests && digests) digests->push_back(std::move((*extra_digests)[i]));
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
    // merge_into moves records out of its source, so it works on a copy.
    Json taken = extra;
    merge_into(records, seen, taken);
}

Json fetch_complete_board(ApiClient& client, Json list_envelope) {
    if (!envelope_success(list_envelope)) return list_envelope;
    auto list = list_envelope.find("orders");
    if (list == list_envelope.end() || !list_may_be_cut(*list, ORDER_LIST_LIMIT))
        return list_envelope;

    Json& records = *list;
    // The records' digests, when the list has them, follow the records taken
    // over from the pages; a page without them ends them for the whole list.
    Json* digests = nullptr;
    if (auto t = list_envelope.find(ApiClient::RECORD_DIGESTS); t != list_envelope.end()) {
        if (t->is_array() && t->size() == records.size()) digests = &*t;
        else list_envelope.erase(t);
    }
    auto seen = keys_of(records);
    for (const QString& status : ACTIVE_STATUSES()) {
        for (int page = 1;; ++page) {
            Json answer = client.fetch_kanban_column(status, page, digests != nullptr);
            if (!envelope_success(answer)) {
                qCWarning(lcMainWindow, "Quadro incompleto: coluna %s, página %d: %s",
                          qUtf8Printable(status), page,
                          qUtf8Printable(envelope_error(answer, QStringLiteral("falha sem descrição"))));
                // Ends this status only; the next one is still read.
                break;
            }
            const bool next = wants_next_page(answer, page);
            const auto page_records = answer.find("orders");
            if (page_records != answer.end()) {
                const auto page_digests = answer.find(ApiClient::RECORD_DIGESTS);
                const bool with_digests = digests && page_digests != answer.end() && page_digests->is_array() &&
                                          page_records->is_array() && page_digests->size() == page_records->size();
                // Dropped before merging: 50 digests beside 80 records would no longer match by
                // position.
                if (digests && !with_digests) {
                    list_envelope.erase(ApiClient::RECORD_DIGESTS);
                    digests = nullptr;
                }
                merge_into(records, seen, *page_records, with_digests ? &*page_digests : nullptr, digests);
            }
            if (!next) break;
        }
    }
    return list_envelope;
}

} // namespace board
