#pragma once

// The Windows print spooler, in plain C++ over <winspool.h>: no Qt here, so
// the same file also builds into the small cross-compiled probe program that
// the tests run under wine against a private CUPS scheduler.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace win32_spooler {

// A failed spooler call; what() is UTF-8, e.g. "OpenPrinter: <system text> (erro 1801)".
class SpoolerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One byte per character: ASCII as itself, anything else (a surrogate pair
// counting as one character) as "?". Portable.
inline std::string ascii_bytes(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            ++i;
        out += '?';
    }
    return out;
}

// ESC/POS framing of a receipt for a raw job: ESC @ (initialise), the text
// as ascii_bytes, two line feeds, then GS V 66 0 (feed to the cutter and cut
// partially). Portable.
inline std::string raw_job_bytes(const std::u16string& text) {
    std::string out = "\x1b\x40";
    out += ascii_bytes(text);
    out += "\n\n";
    out += std::string("\x1d\x56\x42\x00", 4);
    return out;
}

#ifdef _WIN32

struct PrinterEntry {
    std::wstring name;
    std::wstring port;
};

// EnumPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, level 2), in
// the spooler's order. Entries without a name are skipped. Throws SpoolerError.
std::vector<PrinterEntry> enum_printers();

// OpenPrinter, GetPrinter level 2, ClosePrinter: the Status field, or
// nothing when any of these steps fails.
std::optional<unsigned long> printer_status(const std::wstring& name);

// ClosePrinter as the job calls it; nullptr is the spooler's own. The probe
// swaps in one that fails after closing.
using ClosePrinterFn = int (*)(void* printer);

// A job handed over: the id StartDocPrinter gave it, and a note for the log
// when closing the printer failed afterwards.
struct RawJob {
    unsigned long job_id = 0;
    std::optional<std::string> note;
};

// One RAW document: OpenPrinter, StartDocPrinter (level 1, no output file),
// StartPagePrinter, one WritePrinter of all bytes, EndPagePrinter. When the
// page fails the job is aborted; the document is ended once started and the
// printer closed once opened. A failure up to and including EndDocPrinter
// throws SpoolerError. Once EndDocPrinter has handed the job over it will
// print, so a failing ClosePrinter does not fail the job (a retry would print
// it twice): it comes back as a note for the log.
RawJob print_raw(const std::wstring& printer, const std::wstring& document, const std::string& bytes,
                 ClosePrinterFn close = nullptr);

// The spooler calls that read a printer's and a job's state, with the
// spooler's own signatures (HANDLE as void*, DWORD as unsigned long, BOOL as
// int). A probe stands in for the spooler with its own.
struct StateCalls {
    int (*open_printer)(wchar_t* name, void** printer);
    int (*get_printer)(void* printer, unsigned long level, unsigned char* buffer, unsigned long size,
                       unsigned long* needed);
    int (*get_job)(void* printer, unsigned long job_id, unsigned long level, unsigned char* buffer,
                   unsigned long size, unsigned long* needed);
    int (*close_printer)(void* printer);
};
const StateCalls& system_calls();

// The Status and Attributes words of GetPrinter level 2.
struct PrinterState {
    unsigned long status = 0;
    unsigned long attributes = 0;
};
// OpenPrinter, GetPrinter level 2, ClosePrinter; nothing when a step fails.
std::optional<PrinterState> printer_state(const std::wstring& name, const StateCalls& calls = system_calls());

// Why a printer does not print, the most telling first; None while it prints.
enum class StopReason { None, PaperOut, DoorOpen, Offline, Paused, UserIntervention, Error };
StopReason stop_reason(const PrinterState& state);

// Whether the job has left the spooler or printed (GetJob level 1: gone, or
// JOB_STATUS_PRINTED or _DELETED set). Under wine a job leaves at
// EndDocPrinter, so it is finished at once (and wine's GetJob then fails
// without a code). Throws SpoolerError when the
// printer cannot be opened or GetJob fails otherwise.
bool job_finished(const std::wstring& printer, unsigned long job_id, const StateCalls& calls = system_calls());

std::string to_utf8(const std::wstring& text);
std::wstring from_utf8(const std::string& text);

#endif

} // namespace win32_spooler
