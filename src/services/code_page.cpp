/*
 * Turns UTF-16 text into the single bytes a receipt printer reads and frames them as a raw job.
 * The tables run from byte to code point, so they are inverted on first use and then searched by
 * character; job_start and encode supply the two halves of raw_job_bytes. The ascii page has no
 * table: its encoding and framing are handed to win32_spooler.
 */
#include "services/code_page.h"

#include "services/win32_spooler.h"

#include <map>

namespace code_page {

namespace {

// Null for ascii, so a caller must rule that page out before dereferencing.
const UpperHalf* upper_half(CodePage page) {
    switch (page) {
    case CodePage::cp860: return &cp860_upper_half();
    case CodePage::cp850: return &cp850_upper_half();
    case CodePage::ascii: break;
    }
    return nullptr;
}

// Code point -> byte, built once per page from its table.
const std::map<char32_t, unsigned char>& reverse(CodePage page) {
    static const auto build = [](CodePage p) {
        std::map<char32_t, unsigned char> out;
        const UpperHalf& table = *upper_half(p);
        // Entry i belongs to byte 0x80 + i: entry 5 maps back to 0x85. Should a code point occur
        // twice, emplace keeps the lower byte.
        for (std::size_t i = 0; i < table.size(); ++i)
            out.emplace(table[i], static_cast<unsigned char>(0x80 + i));
        return out;
    };
    // Both maps are built on the first call, whichever page is asked for; the language makes this
    // initialisation thread-safe.
    static const std::map<char32_t, unsigned char> cp860 = build(CodePage::cp860);
    static const std::map<char32_t, unsigned char> cp850 = build(CodePage::cp850);
    return page == CodePage::cp860 ? cp860 : cp850;
}

std::optional<unsigned char> byte_for(CodePage page, char32_t c) {
    if (c < 0x80) return static_cast<unsigned char>(c);
    // Has to precede reverse(), which would answer ascii with the cp850 map.
    if (page == CodePage::ascii) return std::nullopt;
    const auto& map = reverse(page);
    const auto it = map.find(c);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

} // namespace

std::string_view key(CodePage page) {
    switch (page) {
    case CodePage::cp860: return "cp860";
    case CodePage::cp850: return "cp850";
    case CodePage::ascii: break;
    }
    return "ascii";
}

CodePage from_key(std::string_view text) {
    if (text == "cp860") return CodePage::cp860;
    if (text == "cp850") return CodePage::cp850;
    return CodePage::ascii;
}

unsigned char esc_t_number(CodePage page) {
    switch (page) {
    case CodePage::cp860: return 3;
    case CodePage::cp850: return 2;
    case CodePage::ascii: break;
    }
    return 0;
}

bool holds(CodePage page, char32_t c) { return byte_for(page, c).has_value(); }

std::string encode(CodePage page, const std::u16string& text) {
    if (page == CodePage::ascii) return win32_spooler::ascii_bytes(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A valid pair is joined and its second half skipped, so it yields one byte: D83D DE00
        // becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const auto byte = byte_for(page, c);
        out += byte ? static_cast<char>(*byte) : '?';
    }
    return out;
}

std::string job_start(CodePage page) {
    if (page == CodePage::ascii) return {};
    return std::string("\x1b\x40\x1b\x74", 4) + static_cast<char>(esc_t_number(page));
}

std::string raw_job_bytes(CodePage page, const std::u16string& text) {
    if (page == CodePage::ascii) return win32_spooler::raw_job_bytes(text);
    std::string out = job_start(page);
    out += encode(page, text);
    out += "\n\n";
    // The explicit length keeps the final zero byte, where a plain C string would end.
    out += std::string("\x1d\x56\x42\x00", 4);
    return out;
}

} // namespace code_page
