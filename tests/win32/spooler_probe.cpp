// Small Windows program around win32_spooler, run under wine by the printer
// tests:
//   spooler_probe list                   one line per printer: name TAB port TAB status
//                                        (status "-" when it cannot be read)
//   spooler_probe raw PRINTER TEXTFILE [CODEPAGE]
//                                        the UTF-8 text of TEXTFILE as one raw job,
//                                        in CODEPAGE (ascii, cp860, cp850; default ascii)
//   spooler_probe raw-close-fails ...    the same, with a ClosePrinter that closes
//                                        and then reports a failure
// Output is UTF-8; a spooler failure prints "ERRO: <text>" and exits with 2;
// a note on a printed job prints "AVISO: <text>" before "OK".
#include "services/code_page.h"
#include "services/win32_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::u16string to_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

int close_then_fail(void* printer) {
    ClosePrinter(printer);
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

int usage() {
    out("uso: spooler_probe list | raw|raw-close-fails PRINTER TEXTFILE [ascii|cp860|cp850]\n");
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace win32_spooler;
    _setmode(_fileno(stdout), _O_BINARY); // no CR before LF
    if (argc < 2)
        return usage();
    const std::wstring command = argv[1];
    try {
        if (command == L"list" && argc == 2) {
            for (const auto& p : enum_printers()) {
                const auto status = printer_status(p.name);
                out(to_utf8(p.name) + "\t" + to_utf8(p.port) + "\t" +
                    (status ? std::to_string(*status) : std::string("-")) + "\n");
            }
            return 0;
        }
        if ((command == L"raw" || command == L"raw-close-fails") && (argc == 4 || argc == 5)) {
            const code_page::CodePage page =
                code_page::from_key(argc == 5 ? to_utf8(argv[4]) : std::string("ascii"));
            std::ifstream file(argv[3], std::ios::binary);
            if (!file) {
                out("ERRO: arquivo ilegivel\n");
                return 1;
            }
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const auto note =
                print_raw(argv[2], L"Korvana Recibo", code_page::raw_job_bytes(page, to_u16(from_utf8(text))),
                          command == L"raw" ? nullptr : close_then_fail);
            if (note)
                out("AVISO: " + *note + "\n");
            out("OK\n");
            return 0;
        }
    } catch (const SpoolerError& e) {
        out(std::string("ERRO: ") + e.what() + "\n");
        return 2;
    }
    return usage();
}
