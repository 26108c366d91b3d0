// Small Windows program around win32_spooler, run under wine by the printer
// tests:
//   spooler_probe list                   one line per printer: name TAB port TAB status
//                                        (status "-" when it cannot be read)
//   spooler_probe raw PRINTER TEXTFILE [CODEPAGE]
//                                        the UTF-8 text of TEXTFILE as one raw job,
//                                        in CODEPAGE (ascii, cp860, cp850; default ascii)
//   spooler_probe raw-close-fails ...    the same, with a ClosePrinter that closes
//                                        and then reports a failure
//   spooler_probe state PRINTER          the printer's Status and Attributes words and
//                                        why it does not print ("-" when unreadable)
//   spooler_probe job PRINTER ID         "finished" or "unfinished"
//   spooler_probe net ADDRESS TEXTFILE [CODEPAGE [COPIES]]
//                                        the text framed once per copy, to the network
//                                        printer at ADDRESS (host:port) through Winsock;
//                                        "PAPEL <state>" then "OK", or "ERRO: <text>"
//   spooler_probe double CASE...         the same readings against a stand-in spooler,
//                                        one line per case:
//                                          printer:STATUS:ATTRIBUTES  (hex words)
//                                          job:STATUS | job:gone | job:silent | job:denied
//                                        (gone: ERROR_INVALID_PARAMETER, as Windows says it;
//                                        silent: no code, as wine says it)
// Output is UTF-8; a spooler failure prints "ERRO: <text>" and exits with 2;
// a note on a printed job prints "AVISO: <text>", then the job's id
// "TRABALHO <id>", before "OK".
#include "services/code_page.h"
#include "services/net_printer.h"
#include "services/win32_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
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
    out("uso: spooler_probe list | raw|raw-close-fails PRINTER TEXTFILE [ascii|cp860|cp850] | state PRINTER |"
        " job PRINTER ID | net ADDRESS TEXTFILE [CODEPAGE [COPIES]] | double CASE...\n");
    return 1;
}

const char* reason_name(win32_spooler::StopReason reason) {
    using win32_spooler::StopReason;
    switch (reason) {
    case StopReason::None: return "imprimindo";
    case StopReason::PaperOut: return "sem-papel";
    case StopReason::DoorOpen: return "tampa-aberta";
    case StopReason::Offline: return "desconectada";
    case StopReason::Paused: return "pausada";
    case StopReason::UserIntervention: return "intervencao";
    case StopReason::Error: return "erro";
    }
    return "?";
}

// ---- the stand-in spooler: one printer and one job, as the current case says

PRINTER_INFO_2W g_printer_info{};
JOB_INFO_1W g_job_info{};
enum class JobCase { Present, Gone, Silent, Denied } g_job_case = JobCase::Present;
int g_open_handles = 0;

int double_open(wchar_t*, void** printer) {
    static int token;
    *printer = &token;
    ++g_open_handles;
    return 1;
}

// The spooler's two-call protocol: the size first, then the data.
int give(const void* data, unsigned long size, unsigned char* buffer, unsigned long capacity,
         unsigned long* needed) {
    *needed = size;
    if (!buffer || capacity < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, data, size);
    return 1;
}

int double_get_printer(void*, unsigned long level, unsigned char* buffer, unsigned long size, unsigned long* needed) {
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    return give(&g_printer_info, sizeof g_printer_info, buffer, size, needed);
}

int double_get_job(void*, unsigned long, unsigned long level, unsigned char* buffer, unsigned long size,
                   unsigned long* needed) {
    if (g_job_case == JobCase::Gone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (g_job_case == JobCase::Silent)
        return 0;
    if (g_job_case == JobCase::Denied) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    return give(&g_job_info, sizeof g_job_info, buffer, size, needed);
}

int double_close(void*) {
    --g_open_handles;
    return 1;
}

const win32_spooler::StateCalls kDouble{double_open, double_get_printer, double_get_job, double_close};

// One line per case; a case it cannot read is a usage error.
int run_double(int argc, wchar_t** argv) {
    using namespace win32_spooler;
    for (int i = 2; i < argc; ++i) {
        const std::string c = to_utf8(argv[i]);
        std::string line = c + " ";
        if (c.rfind("printer:", 0) == 0) {
            unsigned long status = 0, attributes = 0;
            if (std::sscanf(c.c_str(), "printer:%lx:%lx", &status, &attributes) != 2)
                return usage();
            g_printer_info = PRINTER_INFO_2W{};
            g_printer_info.Status = status;
            g_printer_info.Attributes = attributes;
            const auto state = printer_state(L"balcao", kDouble);
            line += state ? reason_name(stop_reason(*state)) : "-";
        } else if (c.rfind("job:", 0) == 0) {
            const std::string what = c.substr(4);
            g_job_info = JOB_INFO_1W{};
            g_job_info.JobId = 7;
            g_job_case = what == "gone"     ? JobCase::Gone
                         : what == "silent" ? JobCase::Silent
                         : what == "denied" ? JobCase::Denied
                                            : JobCase::Present;
            if (g_job_case == JobCase::Present)
                g_job_info.Status = std::stoul(what, nullptr, 16);
            try {
                line += job_finished(L"balcao", 7, kDouble) ? "finished" : "unfinished";
            } catch (const SpoolerError& e) {
                line += std::string("ERRO ") + e.what();
            }
        } else {
            return usage();
        }
        out(line + (g_open_handles == 0 ? "\n" : " (impressora aberta)\n"));
    }
    return 0;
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
            const RawJob job =
                print_raw(argv[2], L"Korvana Recibo", code_page::raw_job_bytes(page, to_u16(from_utf8(text))),
                          command == L"raw" ? nullptr : close_then_fail);
            if (job.note)
                out("AVISO: " + *job.note + "\n");
            out("TRABALHO " + std::to_string(job.job_id) + "\n");
            out("OK\n");
            return 0;
        }
        if (command == L"net" && argc >= 4 && argc <= 6) {
            const auto address = net_printer::parse_address(to_utf8(argv[2]));
            if (!address)
                return usage();
            const code_page::CodePage page =
                code_page::from_key(argc >= 5 ? to_utf8(argv[4]) : std::string("ascii"));
            const int copies = argc == 6 ? std::stoi(to_utf8(argv[5])) : 1;
            std::ifstream file(argv[3], std::ios::binary);
            if (!file) {
                out("ERRO: arquivo ilegivel\n");
                return 1;
            }
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::string job;
            for (int i = 0; i < copies; ++i) job += code_page::raw_job_bytes(page, to_u16(from_utf8(text)));
            const net_printer::Result r = net_printer::print(*address, job);
            static const char* const papers[] = {"desconhecido", "presente", "acabando", "sem-papel"};
            out(std::string("PAPEL ") + papers[static_cast<int>(r.paper)] + "\n");
            if (!r.printed) {
                out("ERRO: " + r.error + "\n");
                return 2;
            }
            out("OK\n");
            return 0;
        }
        if (command == L"state" && argc == 3) {
            const auto state = printer_state(argv[2]);
            if (!state) {
                out("-\n");
                return 0;
            }
            out("STATUS " + std::to_string(state->status) + " ATRIBUTOS " + std::to_string(state->attributes) +
                " " + reason_name(stop_reason(*state)) + "\n");
            return 0;
        }
        if (command == L"job" && argc == 4) {
            out(job_finished(argv[2], std::wcstoul(argv[3], nullptr, 10)) ? "finished\n" : "unfinished\n");
            return 0;
        }
        if (command == L"double")
            return run_double(argc, argv);
    } catch (const SpoolerError& e) {
        out(std::string("ERRO: ") + e.what() + "\n");
        return 2;
    }
    return usage();
}
