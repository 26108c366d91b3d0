/*
 * Talks to the Windows print spooler: lists printers, sends bytes as one raw job, and reports a
 * printer's state and whether a job is done. print_raw returns the job id that job_finished asks
 * about later. Functions that need a printer handle open and close their own, so none is held
 * between calls. Variable-sized answers take two calls, one for the size and one for the data. The
 * state queries go through a table of functions, which lets a caller supply others than those of
 * system_calls.
 */
#include "services/win32_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <cstdint>

namespace win32_spooler {

// The first call measures and the second writes. The length is passed explicitly, so no terminator
// is counted or stored. Empty text returns early because the API treats a zero length as an error;
// a failed conversion gives an empty string.
std::string to_utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                         0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                            nullptr, nullptr);
    return out;
}

std::wstring from_utf8(const std::string& text) {
    if (text.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

namespace {

// "<call>: <system message> (erro N)", for the log.
SpoolerError last_error(const char* call) {
    // Read before anything else, since the calls below may overwrite the thread's last error. For
    // the same reason last_error has to be called right after the call that failed.
    const DWORD code = GetLastError();
    std::string text = call;
    text += ": ";
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast; LocalFree releases it. IGNORE_INSERTS leaves placeholders such as
    // %1 alone, as there are no arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length > 0 && buffer) {
        std::wstring message(buffer, length);
        // System messages usually end in a full stop and a line break; trimming them lets the
        // error number follow on the same line.
        while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                    message.back() == L' ' || message.back() == L'.'))
            message.pop_back();
        text += to_utf8(message);
    } else {
        text += "falha";
    }
    if (buffer)
        LocalFree(buffer);
    text += " (erro " + std::to_string(code) + ")";
    return SpoolerError(text);
}

// The spooler API takes non-const name pointers.
LPWSTR mutable_name(std::wstring& name) { return name.data(); }

} // namespace

std::vector<PrinterEntry> enum_printers() {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    // With no buffer this is expected to fail with ERROR_INSUFFICIENT_BUFFER and set `needed`;
    // another code is a real failure. When there is nothing to list the call succeeds and `needed`
    // stays 0.
    if (!EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            throw last_error("EnumPrinters");
    }
    if (needed == 0)
        return {};
    // PRINTER_INFO_2 holds pointers: keep the buffer aligned for them.
    std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    // The list can grow between the two calls; the buffer is then too small and this throws
    // instead of returning a partial list.
    if (!EnumPrintersW(flags, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed,
                       &returned))
        throw last_error("EnumPrinters");
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    std::vector<PrinterEntry> out;
    out.reserve(returned);
    for (DWORD i = 0; i < returned; ++i) {
        // An entry without a name is left out; one without a port is kept with an empty port.
        if (!info[i].pPrinterName)
            continue;
        out.push_back({info[i].pPrinterName, info[i].pPortName ? info[i].pPortName : L""});
    }
    return out;
}

// No value means the printer could not be asked, whereas 0 is an answer: no status flag is set.
std::optional<unsigned long> printer_status(const std::wstring& name) {
    std::wstring copy = name;
    HANDLE handle = nullptr;
    if (!OpenPrinterW(mutable_name(copy), &handle, nullptr))
        return std::nullopt;
    std::optional<unsigned long> status;
    DWORD needed = 0;
    // The result is ignored because this call fails even when all is well; only `needed` tells,
    // and it stays 0 if the query itself was refused.
    GetPrinterW(handle, 2, nullptr, 0, &needed);
    if (needed > 0) {
        // Rounds up to whole 8-byte elements: 20 bytes need (20 + 7) / 8 = 3 elements, or 24
        // bytes.
        std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        if (GetPrinterW(handle, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed))
            status = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->Status;
    }
    // A probe that cannot even close the printer has failed as a whole.
    if (!ClosePrinter(handle))
        return std::nullopt;
    return status;
}

// Runs open, start document, start page, write, end page, end document and close, in the order the
// spooler requires. After the document has started, the first failure is kept and thrown only at
// the end, so the document and the handle are closed on that path too. A null `close` means the
// system's ClosePrinter.
RawJob print_raw(const std::wstring& printer, const std::wstring& document, const std::string& bytes,
                 ClosePrinterFn close) {
    const auto close_printer = [close](HANDLE handle) {
        return close ? close(handle) != 0 : ClosePrinter(handle) != 0;
    };
    std::wstring name = printer;
    HANDLE handle = nullptr;
    if (!OpenPrinterW(mutable_name(name), &handle, nullptr))
        throw last_error("OpenPrinter");

    std::wstring doc_name = document;
    // RAW hands the bytes to the printer as they are, without the driver rendering them, so
    // printer commands inside them still work.
    std::wstring data_type = L"RAW";
    DOC_INFO_1W doc{};
    doc.pDocName = doc_name.data();
    doc.pOutputFile = nullptr;
    doc.pDatatype = data_type.data();
    // Level 1 goes with DOC_INFO_1W. The names it points to are local strings that live until the
    // function returns.
    const DWORD job_id = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&doc));
    if (job_id == 0) {
        // Built before the handle is closed, because closing may change the last error.
        const SpoolerError error = last_error("StartDocPrinter");
        close_printer(handle);
        throw error;
    }

    std::optional<SpoolerError> failure;
    if (!StartPagePrinter(handle)) {
        failure = last_error("StartPagePrinter");
    } else {
        DWORD written = 0;
        const BOOL ok = WritePrinter(handle, const_cast<char*>(bytes.data()),
                                     static_cast<DWORD>(bytes.size()), &written);
        // A successful call can still write less than asked, so the count is compared too: 300 of
        // 512 bytes is a failure. The page is ended only after a full write.
        if (!ok)
            failure = last_error("WritePrinter");
        else if (written != bytes.size())
            failure = SpoolerError("WritePrinter: " + std::to_string(written) + " de " +
                                   std::to_string(bytes.size()) + " bytes gravados");
        else if (!EndPagePrinter(handle))
            failure = last_error("EndPagePrinter");
    }
    // Aborting deletes the spooled job, so a failed write does not leave part of a document in the
    // queue.
    if (failure)
        AbortPrinter(handle); // its own failure changes nothing
    // Ending the document is what hands the job over; after an abort its
    // result no longer matters.
    if (!EndDocPrinter(handle) && !failure)
        failure = last_error("EndDocPrinter");
    RawJob job;
    job.job_id = job_id;
    // By now the job has been handed over, so a failed close is no reason to report the print as
    // failed: it goes into the job's note. If an earlier step failed, that error is the one thrown
    // and this one is dropped.
    if (!close_printer(handle)) {
        const SpoolerError closing = last_error("ClosePrinter");
        if (!failure)
            job.note = closing.what();
    }
    if (failure)
        throw *failure;
    return job;
}

namespace {

// These wrappers give the spooler calls the built-in parameter types StateCalls uses, and return 0
// on failure as the system does.
int real_open_printer(wchar_t* name, void** printer) { return OpenPrinterW(name, printer, nullptr); }
int real_get_printer(void* printer, unsigned long level, unsigned char* buffer, unsigned long size,
                     unsigned long* needed) {
    return GetPrinterW(printer, level, buffer, size, needed);
}
int real_get_job(void* printer, unsigned long job_id, unsigned long level, unsigned char* buffer,
                 unsigned long size, unsigned long* needed) {
    return GetJobW(printer, job_id, level, buffer, size, needed);
}
int real_close_printer(void* printer) { return ClosePrinter(printer); }

// One open printer for the state calls, closed on every way out.
class OpenedPrinter {
public:
    // Keeps its own copy of the name because the call wants a writable one. `calls` is held by
    // reference and must outlive the object. Resetting the handle after a failed open keeps the
    // destructor from closing something that was never opened.
    OpenedPrinter(const std::wstring& name, const StateCalls& calls) : _calls(calls), _name(name) {
        if (!_calls.open_printer(_name.data(), &_handle))
            _handle = nullptr;
    }
    ~OpenedPrinter() {
        if (_handle)
            _calls.close_printer(_handle);
    }
    // A copy would close the same handle a second time.
    OpenedPrinter(const OpenedPrinter&) = delete;
    OpenedPrinter& operator=(const OpenedPrinter&) = delete;
    void* handle() const { return _handle; }

private:
    const StateCalls& _calls;
    std::wstring _name;
    void* _handle = nullptr;
};

} // namespace

const StateCalls& system_calls() {
    // Built on first use and kept until the program ends, so the returned reference can be held by
    // an OpenedPrinter.
    static const StateCalls calls{real_open_printer, real_get_printer, real_get_job, real_close_printer};
    return calls;
}

// Gives no value when the printer cannot be opened or queried, so the caller can tell "unknown"
// from a printer with no flags set.
std::optional<PrinterState> printer_state(const std::wstring& name, const StateCalls& calls) {
    OpenedPrinter printer(name, calls);
    if (!printer.handle())
        return std::nullopt;
    unsigned long needed = 0;
    calls.get_printer(printer.handle(), 2, nullptr, 0, &needed);
    // Covers both a failed size query, which leaves 0, and an answer too short to be read as the
    // structure below.
    if (needed < sizeof(PRINTER_INFO_2W))
        return std::nullopt;
    std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!calls.get_printer(printer.handle(), 2, reinterpret_cast<unsigned char*>(buffer.data()), needed, &needed))
        return std::nullopt;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    return PrinterState{info->Status, info->Attributes};
}

// Several flags can be set at once and the first match wins, so the order is the priority: paper
// out together with the general error flag gives PaperOut. The general error comes last because it
// says least about what to do.
StopReason stop_reason(const PrinterState& state) {
    const unsigned long s = state.status;
    if (s & PRINTER_STATUS_PAPER_OUT)
        return StopReason::PaperOut;
    if (s & PRINTER_STATUS_DOOR_OPEN)
        return StopReason::DoorOpen;
    // Offline has two sources: the status reported for the printer, and the attribute Windows sets
    // when a user chooses to use it offline.
    if ((s & PRINTER_STATUS_OFFLINE) || (state.attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE))
        return StopReason::Offline;
    if (s & PRINTER_STATUS_PAUSED)
        return StopReason::Paused;
    if (s & PRINTER_STATUS_USER_INTERVENTION)
        return StopReason::UserIntervention;
    if (s & PRINTER_STATUS_ERROR)
        return StopReason::Error;
    return StopReason::None;
}

// True means the job needs no more waiting, not that it was printed: a deleted job counts as well.
// Failing to open the printer throws, because then nothing is known about the job.
bool job_finished(const std::wstring& printer_name, unsigned long job_id, const StateCalls& calls) {
    OpenedPrinter printer(printer_name, calls);
    if (!printer.handle())
        throw last_error("OpenPrinter");
    unsigned long needed = 0;
    // Cleared so that a failure that sets no code reads as ERROR_SUCCESS below and not as a
    // leftover from an earlier call.
    SetLastError(ERROR_SUCCESS);
    if (!calls.get_job(printer.handle(), job_id, 1, nullptr, 0, &needed)) {
        const DWORD code = GetLastError();
        // The spooler no longer knows the job: it printed, or was removed.
        // Windows says so with ERROR_INVALID_PARAMETER; wine gives no code.
        if (code == ERROR_INVALID_PARAMETER || code == ERROR_SUCCESS)
            return true;
        if (code != ERROR_INSUFFICIENT_BUFFER)
            throw last_error("GetJob");
    }
    // Also reached when the size query succeeds without a buffer, in which case `needed` may be 0.
    if (needed < sizeof(JOB_INFO_1W))
        throw SpoolerError("GetJob: resposta de " + std::to_string(needed) + " bytes");
    std::vector<std::uint64_t> buffer((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!calls.get_job(printer.handle(), job_id, 1, reinterpret_cast<unsigned char*>(buffer.data()), needed,
                       &needed)) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_PARAMETER || code == ERROR_SUCCESS)
            return true; // gone in between
        throw last_error("GetJob");
    }
    const unsigned long status = reinterpret_cast<const JOB_INFO_1W*>(buffer.data())->Status;
    // Either bit is enough. A job still spooling, printing or paused has neither and gives false,
    // so the caller can ask again.
    return (status & (JOB_STATUS_PRINTED | JOB_STATUS_DELETED)) != 0;
}

} // namespace win32_spooler
