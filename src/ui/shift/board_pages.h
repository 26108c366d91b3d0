#pragma once

#include "api/json.h"

#include <QString>
#include <QStringList>
#include <optional>

class ApiClient;

// The order list answers at most `limit` orders. On a busy night the shop has
// more active orders than that, and a board built from the list alone loses
// the oldest ones, orders out with couriers included. When the list comes
// back full, the board reads every active status column by column, page by
// page, and merges what it finds into the poll's list.
namespace board {

// The limit the board asks the order list for.
constexpr int ORDER_LIST_LIMIT = 50;
// At most this many pages are read for one status in one poll.
constexpr int MAX_COLUMN_PAGES = 20;

// The statuses whose columns complete the board, in board order.
const QStringList& ACTIVE_STATUSES();

// True when the list holds as many records as were asked: more may exist.
bool list_may_be_cut(const Json& records, int limit);

// True when the page just read says another one follows and the budget of
// pages for its status allows it.
bool wants_next_page(const Json& page_answer, int page);

// The id a record is merged by: an integer, or a text holding one. Records
// without such an id are kept as they come (the order model rejects them).
std::optional<qint64> merge_key(const Json& record);

// Appends to `records` (a list) every record of `extra` whose id it does not
// hold yet; records already there keep their place and content.
void merge_records(Json& records, const Json& extra);

// One board read: `list_envelope` is the answer of the order list asked
// with ORDER_LIST_LIMIT. A short list, or a failure, is returned as it came.
// A full one is completed from the status columns; a page that fails ends
// that status's reading, its failure is logged, and the records already
// read stay. Blocks for every page request.
Json fetch_complete_board(ApiClient& client, Json list_envelope);

} // namespace board
