// The CSRF token search over any page: it agrees with the four plain
// regular expressions it replaces, and a token it finds has its form's shape.

#include "api/csrf_search.h"
#include "fuzz_support.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    const QString page = QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size()));
    const std::optional<csrf::Found> found = csrf::find_token(page);
    if (found) {
        fuzz::check(found->method >= 1 && found->method <= 4, "no such form");
        fuzz::check(!found->token.isEmpty(), "an empty token");
        if (found->method == 1 || found->method == 4)
            fuzz::check(found->token.size() == 64, "a hexadecimal token of another length");
    }
    // The plain expressions cost far more on hostile pages: compare on small ones.
    if (page.size() <= 4096) {
        const std::optional<csrf::Found> expected = csrf::find_token_by_regex(page);
        fuzz::check(found.has_value() == expected.has_value(), "found by one search only",
                    page.toStdString());
        if (found)
            fuzz::check(found->method == expected->method && found->token == expected->token,
                        "the searches disagree",
                        page.toStdString() + "\n-> " + found->token.toStdString() + " / " +
                            expected->token.toStdString());
    }
    return 0;
}
