/*
 * Lists the workstation's printers, lays out receipts and test pages as text, and hands that text
 * to the Windows spooler, to lp, or to a network printer's TCP port. A print starts in print_order
 * or print_test, which build the text, and passes through _send_to_printer, which clears the last
 * result and picks the one path for the selected printer. Each path turns exceptions or exit codes
 * into false plus _last_error, and the spooler paths may leave a job id in _last_job. That id,
 * with the printer's name, is what job_state later asks about. A printer must be selected first,
 * as the print steps refuse to work without one.
 */
#include "services/printer.h"

#include "services/code_page.h"
#include "services/kitchen_ticket.h"
#include "services/net_printer.h"
#include "services/printer_platform.h"
#include "services/receipt.h"
#include "services/win32_spooler.h"
#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// Limits in milliseconds for PrinterPlatform::run. The lpstat one covers three uses: listing the
// queues, following a job and reading a queue's state.
constexpr int POWERSHELL_TIMEOUT_MS = 15000;
constexpr int LPSTAT_TIMEOUT_MS = 5000;
constexpr int LP_TIMEOUT_MS = 10000;
constexpr int PRINT_TIMEOUT_MS = 30000;

// The platform's own errors carry their text as a QString; any other exception only has what(),
// read here as UTF-8. The pointer form of dynamic_cast gives null for those others instead of
// throwing.
QString error_text(const std::exception& e) {
    if (const auto* p = dynamic_cast<const PrinterPlatformError*>(&e))
        return p->message();
    return QString::fromUtf8(e.what());
}

// Program output: UTF-8 when it is valid UTF-8, the system's 8-bit code page
// otherwise (Windows consoles).
QString decode_output(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The QString type matters: the decoder converts only when its result is turned into a string,
    // and hasError() means something only after that. With `auto` here the check below would run
    // before any byte was decoded.
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLocal8Bit(bytes);
    // A byte order mark left in front would stick to the first word, and a first line "printer
    // NAME ..." would no longer be recognised by _list_unix_printers.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// A text field of a PowerShell entry: nothing when missing or null.
std::optional<QString> text_field(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    // One field of the wrong type ends the whole PowerShell listing: the caller's catch logs it
    // and returns an empty list, not the entries read so far.
    if (!it->is_string())
        throw PrinterPlatformError(QStringLiteral("campo %1 não é texto: %2")
                                       .arg(QLatin1String(key), QString::fromStdString(it->dump())));
    return QString::fromStdString(it->get<std::string>());
}

// Counts code points, not QChars: a character outside the basic plane takes two QChars in a
// QString but counts as 1 here, so widths are not overstated.
qsizetype char_count(const QString& text) {
    return static_cast<qsizetype>(text.toUcs4().size());
}

// The first `width` characters.
QString cut(const QString& text, int width) {
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= width)
        return text;
    // Cutting the code points rather than the QString keeps a surrogate pair whole at the edge.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), width);
}

// floor(m / 2) spaces on the left, the rest on the right; longer texts unchanged.
QString center(const QString& text, int width) {
    const qsizetype missing = width - char_count(text);
    if (missing <= 0)
        return text;
    // "Largura: 80mm" has 13 characters; on 48 columns 35 are missing, so 17 spaces go left and 18
    // right.
    const qsizetype left = missing / 2;
    return QString(left, QLatin1Char(' ')) + text + QString(missing - left, QLatin1Char(' '));
}

} // namespace

// Characters per line for each paper. Every call returns the same map, which set_paper_width
// needs: it compares an iterator from one call with the end taken from another.
const QMap<QString, int>& ThermalPrinter::PAPER_WIDTHS() {
    static const QMap<QString, int> widths = {{QStringLiteral("58mm"), 32}, {QStringLiteral("80mm"), 48}};
    return widths;
}

const QString ThermalPrinter::DOCUMENT_NAME = QStringLiteral("Korvana Recibo");
// Lets through only printers with status 0, the same filter that _list_windows_printers applies to
// the spooler's list.
const QString ThermalPrinter::POWERSHELL_LISTING = QStringLiteral(
    "Get-Printer | Where-Object { $_.PrinterStatus -eq 0 } | Select-Object Name, DriverName, PortName | "
    "ConvertTo-Json");

// set_code_page does not consult this list; code_page::from_key decides. A value added here has to
// be known there as well, or selecting it will not have the effect the list promises.
const QStringList& ThermalPrinter::CODE_PAGES() {
    static const QStringList pages = {QStringLiteral("ascii"), QStringLiteral("cp860"), QStringLiteral("cp850")};
    return pages;
}

ThermalPrinter::ThermalPrinter() : ThermalPrinter(make_system_printer_platform(), system_is_windows()) {}

ThermalPrinter::ThermalPrinter(std::shared_ptr<PrinterPlatform> platform, bool is_windows, Clock clock)
    : _platform(std::move(platform)), _is_windows(is_windows) {
    // Goes through set_clock so that an empty clock is replaced before anything calls it.
    set_clock(std::move(clock));
}

ThermalPrinter::~ThermalPrinter() = default;

// The two change together because the flag decides which operations and programs the platform is
// asked for. Copies of this object made earlier keep the platform they had, as each holds its own
// shared pointer.
void ThermalPrinter::set_platform(std::shared_ptr<PrinterPlatform> platform, bool is_windows) {
    _platform = std::move(platform);
    _is_windows = is_windows;
}

void ThermalPrinter::set_clock(Clock clock) {
    // _clock is called without a check elsewhere, and calling an empty std::function throws; this
    // line keeps it callable.
    _clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
}

// ---- selection ----------------------------------------------------------

bool ThermalPrinter::select_printer(const QString& name) {
    // The name is taken as it is, without asking the system for it. An empty one makes
    // is_configured() true while _has_printer() stays false, so prints are still refused.
    _printer_name = name;
    _network = false;
    qCInfo(lcPrinter).noquote() << QStringLiteral("Impressora selecionada: %1").arg(name);
    return true;
}

bool ThermalPrinter::select_network_printer(const QString& address) {
    const auto parsed = net_printer::parse_address(address.toStdString());
    if (!parsed) return false;
    // The address is stored in its rewritten form, not as typed. _print_network parses it again
    // from the name, and queue_state recognises the network printer by comparing names, so callers
    // should pass back printer_name() and not their own spelling.
    _printer_name = QString::fromStdString(net_printer::address_text(*parsed));
    _network = true;
    qCInfo(lcPrinter).noquote() << QStringLiteral("Impressora selecionada: %1").arg(*_printer_name);
    return true;
}

// 0 becomes 1 and 9 becomes 5, so print_order can pass _copies on without checking it.
void ThermalPrinter::set_copies(int copies) { _copies = std::clamp(copies, 1, MAX_COPIES); }

void ThermalPrinter::set_paper_width(const QString& width) {
    // An unknown width changes nothing, so _paper_width and _chars_per_line keep matching: "58mm"
    // goes with 32, "80mm" with 48.
    const auto it = PAPER_WIDTHS().constFind(width);
    if (it == PAPER_WIDTHS().constEnd())
        return;
    _paper_width = width;
    _chars_per_line = it.value();
}

void ThermalPrinter::set_code_page(const QString& code_page) {
    _code_page = code_page::from_key(code_page.toStdString());
}

QString ThermalPrinter::code_page() const {
    // A string_view need not end in a null character, so its size is passed along with the data.
    const std::string_view key = code_page::key(_code_page);
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

// Guesses from parts of words in the lowercased name or port. One hit is enough: a printer on port
// COM3 counts as thermal through "com", whatever its name is. In the listings the answer only
// marks the record; no printer is dropped for it.
bool ThermalPrinter::_is_thermal_printer(const QString& name, const QString& port) {
    static const QStringList keywords = {
        QStringLiteral("termica"), QStringLiteral("térmica"), QStringLiteral("thermal"),
        QStringLiteral("pos"),     QStringLiteral("recibo"),  QStringLiteral("elgin"),
        QStringLiteral("epson"),   QStringLiteral("bematech"), QStringLiteral("daruma"),
        QStringLiteral("diebold"), QStringLiteral("usb"),     QStringLiteral("com"),
        QStringLiteral("lpt")};
    const QString lower_name = name.toLower();
    const QString lower_port = port.toLower();
    for (const QString& keyword : keywords) {
        if (lower_name.contains(keyword) || lower_port.contains(keyword))
            return true;
    }
    return false;
}

// ---- listing ------------------------------------------------------------

std::vector<PrinterRecord> ThermalPrinter::get_available_printers() {
    return _is_windows ? _list_windows_printers() : _list_unix_printers();
}

// Asks the spooler first and turns to PowerShell when there is no spooler or when enumerating
// fails. A spooler that answers with no printers is believed: the empty list is returned without a
// second try.
std::vector<PrinterRecord> ThermalPrinter::_list_windows_printers() {
    if (!_platform->has_spooler())
        return _list_windows_printers_powershell();
    try {
        std::vector<PrinterRecord> records;
        for (const SpoolerPrinter& printer : _platform->enum_printers()) {
            std::optional<unsigned long> status;
            try {
                status = _platform->printer_status(printer.name);
            } catch (const std::exception&) {
                // An unreadable status keeps the printer in the list.
            }
            // Only a status that was read and is not 0 removes the printer. The inner try above
            // keeps one printer's failure from reaching the outer catch, which would throw away
            // the whole list.
            if (status && *status != 0)
                continue;
            records.push_back({printer.name, printer.port, QString(),
                               _is_thermal_printer(printer.name, printer.port), printer.name});
        }
        return records;
    } catch (const std::exception& e) {
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro ao listar impressoras: %1").arg(error_text(e));
        return _list_windows_printers_powershell();
    }
}

std::vector<PrinterRecord> ThermalPrinter::_list_windows_printers_powershell() {
    try {
        const ProcessResult result =
            _platform->run(QStringLiteral("powershell"), {QStringLiteral("-Command"), POWERSHELL_LISTING}, {},
                           POWERSHELL_TIMEOUT_MS);
        if (result.exit_code != 0)
            return {};
        const QString output = decode_output(result.standard_output);
        // Empty output is not JSON and would make the parser throw. It means no printer here, so
        // it returns without an error in the log.
        if (output.trimmed().isEmpty())
            return {};
        Json answer = Json::parse(output.toStdString());
        // ConvertTo-Json writes a single printer as a bare object and several as an array.
        // Wrapping the object lets the loop below handle both.
        if (answer.is_object())
            answer = Json::array({answer});
        if (!answer.is_array())
            throw PrinterPlatformError(QStringLiteral("resposta inesperada: %1")
                                           .arg(QString::fromStdString(answer.dump())));
        std::vector<PrinterRecord> records;
        for (const Json& entry : answer) {
            if (!entry.is_object())
                throw PrinterPlatformError(QStringLiteral("entrada inesperada: %1")
                                               .arg(QString::fromStdString(entry.dump())));
            const std::optional<QString> name = text_field(entry, "Name");
            const QString port = text_field(entry, "PortName").value_or(QString());
            const QString driver = text_field(entry, "DriverName").value_or(QString());
            // A printer without a name is shown as "Desconhecida", but its system_name stays
            // empty. Were that selected, _has_printer() would be false, so the placeholder never
            // becomes a print target.
            records.push_back({name.value_or(QStringLiteral("Desconhecida")), port, driver,
                               _is_thermal_printer(name.value_or(QString()), port), name.value_or(QString())});
        }
        return records;
    } catch (const std::exception& e) {
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro no PowerShell: %1").arg(error_text(e));
        return {};
    }
}

std::vector<PrinterRecord> ThermalPrinter::_list_unix_printers() {
    try {
        // lpstat translates its output; only the C locale gives the
        // "printer NAME ..." record lines that are parsed below.
        const ProcessResult result = _platform->run(QStringLiteral("lpstat"), {QStringLiteral("-p")}, {},
                                                    LPSTAT_TIMEOUT_MS, {{QStringLiteral("LC_ALL"), QStringLiteral("C")}});
        if (result.exit_code != 0)
            return {};
        static const QRegularExpression spaces(QStringLiteral("\\s+"));
        std::vector<PrinterRecord> records;
        const QStringList lines = decode_output(result.standard_output).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            // Indented lines carry a printer's state message, which may
            // mention "printer" too; records start at the first column.
            if (line.isEmpty() || line.front().isSpace())
                continue;
            const QStringList words = line.split(spaces, Qt::SkipEmptyParts);
            if (words.isEmpty() || words.front().compare(QStringLiteral("printer"), Qt::CaseInsensitive) != 0)
                continue;
            if (words.size() < 2)
                throw PrinterPlatformError(QStringLiteral("linha sem nome de impressora: %1").arg(line));
            // From "printer cozinha is idle." the second word, "cozinha", becomes both the shown
            // and the system name. The line is not searched for port or driver, so they stay
            // empty, and each queue is marked thermal without going through _is_thermal_printer.
            records.push_back({words[1], QString(), QString(), true, words[1]});
        }
        return records;
    } catch (const std::exception& e) {
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro ao listar impressoras Unix: %1").arg(error_text(e));
        return {};
    }
}

// ---- printing -----------------------------------------------------------

QString ThermalPrinter::_build_receipt(const Json& order, const Json& store, bool reprint) const {
    return build_ticket(_ticket, order, store, _chars_per_line, _clock(), _code_page, reprint);
}

bool ThermalPrinter::print_order(const Json& order, const Json& store, bool reprint) {
    // Checked before the layout, so a missing printer is reported without building the ticket
    // first.
    if (!_has_printer()) {
        _last_error = QStringLiteral("nenhuma impressora selecionada");
        return false;
    }
    // The time is read once and shared by both layouts. The ASCII one may be built later, after a
    // spooler failure, and must still show the same time as the first.
    const QDateTime now = _clock();
    const int w = _chars_per_line;
    const QString text = build_ticket(_ticket, order, store, w, now, _code_page, reprint);
    // The lambda holds references to locals and arguments. That works because _send_to_printer
    // calls it, if at all, before returning; it must not be stored for later. The text itself was
    // built outside _send_to_printer's try, which is why a ReceiptError from it reaches the
    // caller.
    return _send_to_printer(
        text, [&] { return build_ticket(_ticket, order, store, w, now, code_page::CodePage::ascii, reprint); },
        _copies);
}

QString ThermalPrinter::_build_test_page() const { return _test_page(_code_page, _clock()); }

QString ThermalPrinter::_test_page(code_page::CodePage page, const QDateTime& now) const {
    const int w = _chars_per_line;
    const QString rule(w, QLatin1Char('='));
    // The order counts: the accent line is inserted at index 5, with the empty first line as 0,
    // which places it between "Largura" and "Caracteres". Lines that may exceed the paper go
    // through cut, since center leaves long text as it is. On 32 columns the alphabet line ends
    // after the digit 5.
    QStringList lines = {
        QString(),
        rule,
        center(QStringLiteral("TESTE DE IMPRESSAO"), w),
        cut(QStringLiteral("Impressora: %1").arg(_has_printer() ? *_printer_name : QStringLiteral("N/A")), w),
        center(QStringLiteral("Largura: %1").arg(_paper_width), w),
        center(QStringLiteral("Caracteres: %1").arg(w), w),
        rule,
        QString(),
        cut(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), w),
        cut(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), w),
        QString(),
        cut(QStringLiteral("aeiou ca aaoo uu AAEEIIOOOUU CC AAOO AAEEOO UU"), w),
        QString(),
        cut(QStringLiteral("!@#$%&*()_+-=[]{}|;:',.<>?/"), w),
        QString(),
        rule,
        center(QStringLiteral("Korvana - Reruzu ru Rizerar"), w),
        center(now.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), w),
        rule,
        QString(),
        QString(),
        QString(),
    };
    // Under the width line, so the operator sees at once whether the printer
    // has the chosen code page.
    if (page != code_page::CodePage::ascii)
        lines.insert(5, center(QStringLiteral("Acentuação: ÁÉÍÓÚ âêô ãõ ç"), w));
    // The three empty strings at the end become three line feeds after the last rule.
    return lines.join(QLatin1Char('\n'));
}

bool ThermalPrinter::print_test() {
    const QDateTime now = _clock();
    return _send_to_printer(_test_page(_code_page, now),
                            [&] { return _test_page(code_page::CodePage::ascii, now); });
}

bool ThermalPrinter::_send_to_printer(const QString& text, const AsciiText& ascii_text, int copies) {
    // Cleared before anything can fail, so that after a failed print the job id and queue state
    // cannot be those of an earlier one.
    _last_error.clear();
    _last_job.clear();
    _last_queue.reset();
    if (!_has_printer()) {
        _last_error = QStringLiteral("nenhuma impressora selecionada");
        return false;
    }
    try {
        // Tested before the system, because _is_windows keeps its value when a network printer is
        // selected. The ASCII layout is passed only to the Windows path, the one with a print
        // command to fall back on.
        if (_network) return _print_network(text, copies);
        return _is_windows ? _print_windows_raw(text, ascii_text, copies) : _print_unix(text, copies);
    } catch (const std::exception& e) {
        // Reached by what the steps do not catch themselves: _print_network has no try of its own,
        // and laying out the ASCII text for the fallback may throw too.
        _last_error = error_text(e);
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro ao imprimir: %1").arg(_last_error);
        return false;
    }
}

static QString failure_of(const QString& program, const ProcessResult& result) {
    // The tool's own words when it gave any (its last line says why).
    const QStringList lines = QString::fromLocal8Bit(result.standard_error)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The split drops empty lines, so a final line feed does not hide the last message. A last
    // line of blanks alone still gets through, and the exit code is reported instead, as in "lp
    // terminou com código 1".
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
        return lines.last().trimmed();
    return QStringLiteral("%1 terminou com código %2").arg(program).arg(result.exit_code);
}

bool ThermalPrinter::_print_windows_raw(const QString& text, const AsciiText& ascii_text, int copies) {
    // The print steps can be called directly, and each dereferences _printer_name, so each checks
    // for itself.
    if (!_has_printer())
        return false;
    // The print command sends plain text: no ESC t, so no code page either.
    const auto fallback = [&] {
        // In the ASCII setting the text was already laid out for ASCII, so it needs neither a
        // second layout nor the warning.
        if (_code_page == code_page::CodePage::ascii)
            return _print_windows_fallback(text.repeated(copies));
        qCWarning(lcPrinter).noquote()
            << QStringLiteral("Fallback pelo comando print: impresso sem acentos (o comando não seleciona a "
                              "página de código %1)")
                   .arg(code_page());
        if (ascii_text)
            return _print_windows_fallback(ascii_text().repeated(copies));
        // Folded line by line: the folding turns line feeds into spaces.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = receipt::fold(line);
        return _print_windows_fallback(lines.join(QLatin1Char('\n')).repeated(copies));
    };
    if (!_platform->has_spooler())
        return fallback();
    try {
        // Each copy framed on its own, so each ends in its cut.
        const QByteArray bytes =
            QByteArray::fromStdString(code_page::raw_job_bytes(_code_page, text.toStdU16String())).repeated(copies);
        // Assigned only when raw_job returns. After a fallback print it keeps the empty value set
        // by _send_to_printer, and job_state answers Finished for an empty id.
        _last_job = _platform->raw_job(*_printer_name, DOCUMENT_NAME, bytes);
        qCInfo(lcPrinter).noquote() << QStringLiteral("Recibo enviado: %1").arg(*_printer_name);
        return true;
    } catch (const std::exception& e) {
        // Logged but not put into _last_error: the fallback sets that if it fails as well, and if
        // it prints, the job counts as a success with no error left behind.
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro impressao Windows: %1").arg(error_text(e));
        return fallback();
    }
}

bool ThermalPrinter::_print_windows_fallback(const QString& text) {
    if (!_has_printer())
        return false;
    QString path;
    try {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/korvana-XXXXXX.txt"));
        // Deletion is done by hand instead, right after the command returns and in the catch
        // below, so a new way out of this block has to remove the file too.
        file.setAutoRemove(false);
        if (!file.open())
            throw PrinterPlatformError(
                QStringLiteral("não foi possível criar o arquivo temporário: %1").arg(file.errorString()));
        // Kept outside the try for the catch: an empty path there means that no file was created
        // and there is nothing to remove.
        path = file.fileName();
        QByteArray content = QByteArray::fromStdString(win32_spooler::ascii_bytes(text.toStdU16String()));
        // Expects bare line feeds, as the layouts join their lines with them. A text that already
        // had "\r\n" would end up with "\r\r\n".
        content.replace("\n", "\r\n");
        // write() may only fill the buffer, so a full disk can show up as late as flush(); both
        // are checked before the file is handed to the command.
        if (file.write(content) != content.size() || !file.flush())
            throw PrinterPlatformError(
                QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString()));
        file.close();

        // The path is given in native form because the Windows `print` command reads a slash as
        // the start of an option, as in /D: itself.
        const ProcessResult result =
            _platform->run(QStringLiteral("print"),
                           {QStringLiteral("/D:") + *_printer_name, QDir::toNativeSeparators(path)}, {},
                           PRINT_TIMEOUT_MS);
        QFile::remove(path);
        if (result.exit_code != 0)
            _last_error = failure_of(QStringLiteral("print"), result);
        return result.exit_code == 0;
    } catch (const std::exception& e) {
        // The copy is of no use once the print failed.
        if (!path.isEmpty())
            QFile::remove(path);
        _last_error = error_text(e);
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro fallback: %1").arg(_last_error);
        return false;
    }
}

// lp takes the job from standard input, which is what the final "-" says, and "-o raw" has CUPS
// pass the bytes on unfiltered, so that printer commands and encoded characters arrive unchanged.
// Here there is no second way to print: a non-zero exit or an exception is the final answer.
bool ThermalPrinter::_print_unix(const QString& text, int copies) {
    if (!_has_printer())
        return false;
    try {
        // An ASCII job goes as it always did; a code page job starts by
        // selecting its table and is encoded in it. Copies one after the
        // other, each with its own start.
        const QByteArray input =
            (_code_page == code_page::CodePage::ascii
                 ? text.toUtf8()
                 : QByteArray::fromStdString(code_page::job_start(_code_page) +
                                             code_page::encode(_code_page, text.toStdU16String())))
                .repeated(copies);
        // The C locale, for the "request id is" line that names the job.
        const ProcessResult result = _platform->run(
            QStringLiteral("lp"),
            {QStringLiteral("-d"), *_printer_name, QStringLiteral("-o"), QStringLiteral("raw"), QStringLiteral("-")},
            input, LP_TIMEOUT_MS, {{QStringLiteral("LC_ALL"), QStringLiteral("C")}});
        if (result.exit_code != 0) {
            _last_error = failure_of(QStringLiteral("lp"), result);
            return false;
        }
        // An answer without a recognisable id leaves this empty and the print still succeeds; the
        // job then cannot be followed, and job_state reports it as Finished.
        _last_job = print_queue::job_id_from_lp(decode_output(result.standard_output), *_printer_name);
        return true;
    } catch (const std::exception& e) {
        _last_error = error_text(e);
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro impressao Unix: %1").arg(_last_error);
        return false;
    }
}

namespace {

// What a network printer's status answer says of it; nothing when it gave none.
std::optional<print_queue::QueueState> queue_of(net_printer::Paper paper) {
    using net_printer::Paper;
    print_queue::QueueState q;
    // Paper::Present changes nothing further: a known state that is neither stopped nor low on
    // paper.
    q.known = true;
    switch (paper) {
    case Paper::Unknown: return std::nullopt;
    case Paper::Present: break;
    case Paper::NearEnd: q.paper_low = true; break;
    case Paper::Out:
        q.stopped = true;
        q.reason = print_queue::Reason::PaperOut;
        break;
    }
    return q;
}

} // namespace

bool ThermalPrinter::_print_network(const QString& text, int copies) {
    if (!_has_printer())
        return false;
    // The name is the only place the address is kept, so it is parsed again for each job. It fails
    // for a name that select_printer stored and that does not read as an address.
    const auto address = net_printer::parse_address(_printer_name->toStdString());
    if (!address) {
        _last_error = QStringLiteral("endereço inválido: %1").arg(*_printer_name);
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro impressao rede: %1").arg(_last_error);
        return false;
    }
    // The spooler's framing, once per copy: each copy ends in its cut.
    const std::string frame = code_page::raw_job_bytes(_code_page, text.toStdU16String());
    std::string job;
    // Needs copies to be 0 or more: the cast would turn a negative count into an enormous size.
    // With 3 copies of a 400-byte frame, 1200 bytes are reserved and sent in a single print call.
    job.reserve(frame.size() * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i) job += frame;
    const net_printer::Result result = net_printer::print(*address, job);
    // Stored before the result is checked, so that a failed print can still tell the caller that
    // the paper is out.
    _last_queue = queue_of(result.paper);
    if (!result.printed) {
        _last_error = QString::fromStdString(result.error);
        qCCritical(lcPrinter).noquote() << QStringLiteral("Erro impressao rede: %1 (%2)").arg(_last_error, *_printer_name);
        return false;
    }
    qCInfo(lcPrinter).noquote() << QStringLiteral("Recibo enviado: %1").arg(*_printer_name);
    return true;
}

// ---- following a job ------------------------------------------------------

print_queue::JobState ThermalPrinter::job_state(const QString& printer, const QString& job) {
    using print_queue::JobState;
    // Covers network prints and those made through the print command, as neither leaves an id to
    // ask about.
    if (job.isEmpty())
        return JobState::Finished;
    if (_is_windows)
        return _platform->has_spooler() ? _platform->job_state(printer, job) : JobState::Finished;
    try {
        // Only this queue's uncompleted jobs are requested, so a job's absence from the list is
        // the sign that it is done.
        const ProcessResult result = _platform->run(
            QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("not-completed"), QStringLiteral("-o"), printer},
            {}, LPSTAT_TIMEOUT_MS, {{QStringLiteral("LC_ALL"), QStringLiteral("C")}});
        if (result.exit_code != 0) {
            const QString error = decode_output(result.standard_error);
            // A queue removed meanwhile took its jobs along.
            if (print_queue::is_unknown_destination(error))
                return JobState::Finished;
            qCWarning(lcPrinter).noquote()
                << QStringLiteral("Estado do trabalho %1 em %2 ilegível: %3").arg(job, printer, error.trimmed());
            // Not Finished: a failed query must not pass for a printed job.
            return JobState::Unknown;
        }
        return print_queue::lists_job(decode_output(result.standard_output), job) ? JobState::Unfinished
                                                                                  : JobState::Finished;
    } catch (const std::exception& e) {
        qCWarning(lcPrinter).noquote()
            << QStringLiteral("Estado do trabalho %1 em %2 ilegível: %3").arg(job, printer, error_text(e));
        return JobState::Unknown;
    }
}

print_queue::QueueState ThermalPrinter::queue_state(const QString& printer) {
    if (printer.isEmpty())
        return {};
    // Only the network printer selected in this object is asked over the network; any other name
    // is treated as a queue of the operating system. With nothing selected, the comparison with
    // the empty optional is false.
    if (_network && printer == _printer_name) {
        const auto address = net_printer::parse_address(printer.toStdString());
        std::string error;
        const auto state = address ? queue_of(net_printer::status(*address, {}, &error)) : std::nullopt;
        if (!error.empty())
            qCWarning(lcPrinter).noquote()
                << QStringLiteral("Estado da impressora %1 ilegível: %2").arg(printer, QString::fromStdString(error));
        // An unreadable address, or a printer that tells nothing of its paper, gives the default
        // state, whose `known` is false. Callers must look at `known` first, as its `stopped` is
        // false too.
        return state.value_or(print_queue::QueueState{});
    }
    if (_is_windows)
        return _platform->has_spooler() ? _platform->queue_state(printer) : print_queue::QueueState{};
    try {
        const ProcessResult result =
            _platform->run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), printer}, {},
                           LPSTAT_TIMEOUT_MS, {{QStringLiteral("LC_ALL"), QStringLiteral("C")}});
        // Also an unknown state rather than an error, and unlike an exception it is not logged.
        if (result.exit_code != 0)
            return {};
        return print_queue::queue_state_from_lpstat(decode_output(result.standard_output));
    } catch (const std::exception& e) {
        qCWarning(lcPrinter).noquote()
            << QStringLiteral("Estado da fila %1 ilegível: %2").arg(printer, error_text(e));
        return {};
    }
}
