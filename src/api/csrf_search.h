#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace csrf {

// Only this much of a page is searched: a token sits in the head or the first
// form, and a hostile page cannot make the search run long.
inline constexpr qsizetype MAX_SEARCHED = 512 * 1024;

struct Found {
    int method = 0; // which of the four forms matched, 1 to 4
    QString token;
};

// The four token forms, tried in order; the first that matches anywhere in
// the searched part gives the token of its leftmost match. Every step runs
// in time linear in the searched part.
std::optional<Found> find_token(QStringView page);

// The same four forms as plain regular expressions over the whole text, for
// checking find_token against on small pages (their cost grows much faster).
std::optional<Found> find_token_by_regex(const QString& page);

} // namespace csrf
