#pragma once

// The character tables a receipt can be printed in. Plain C++ without Qt, so
// the Windows spooler probe cross-compiled with MinGW encodes exactly as the
// program does. The tables come from iconv through
// scripts/gen-code-page-tables (code_page_tables.cpp); no iconv is needed at
// run time, on any platform.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace code_page {

enum class CodePage {
    ascii, // every receipt folded to ASCII; no table selected
    cp860, // PC860, Portuguese
    cp850, // PC850, Multilingual Latin-1
};

// The Unicode code points of bytes 0x80-0xFF; bytes below 0x80 are ASCII.
using UpperHalf = std::array<char32_t, 128>;
const UpperHalf& cp860_upper_half();
const UpperHalf& cp850_upper_half();

// The settings value: "ascii", "cp860", "cp850".
std::string_view key(CodePage page);
// The code page of a settings value; any other value is ascii.
CodePage from_key(std::string_view key);

// n of ESC t n, which selects the printer's character table. Values from the
// Epson ESC/POS command reference, "ESC t n  Select character code table"
// (1B 74 n): page 2 = PC850 [Multilingual], page 3 = PC860 [Portuguese]. The
// table holds until the next ESC @, so it is sent after the initialise.
unsigned char esc_t_number(CodePage page);

// Whether the page prints this character; ASCII (0x00-0x7F) always counts.
bool holds(CodePage page, char32_t c);

// One byte per character: ASCII as itself, a character the page holds as its
// byte, anything else as "?" (a surrogate pair counts as one character). For
// ascii this is the plain ASCII encoding with "?" for everything else.
std::string encode(CodePage page, const std::u16string& text);

// What a job starts with: nothing for ascii, ESC @ ESC t n otherwise.
std::string job_start(CodePage page);

// A raw spooler job: for ascii the plain framing (ESC @, the ASCII text, two
// line feeds, GS V 66 0); for a code page ESC @ ESC t n, the encoded text,
// two line feeds and the same cut.
std::string raw_job_bytes(CodePage page, const std::u16string& text);

} // namespace code_page
