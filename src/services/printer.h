#pragma once

#include "api/json.h"
#include "services/code_page.h"
#include "services/kitchen_ticket.h"
#include "services/print_queue.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PrinterPlatform;

// One installed printer as listed for the operator.
struct PrinterRecord {
    QString name;
    QString port;
    QString driver;
    bool is_thermal = false;
    QString system_name; // what is selected, printed to and saved
};

// The receipt printer service: lists the workstation's printers, keeps the
// chosen printer and paper width, and prints receipts and the test page.
// On Windows through the print spooler (raw ESC/POS job, `print` as the
// fallback), elsewhere through the CUPS tools lpstat and lp; a network
// printer on any system through its raw TCP port. A value: each job prints
// on a copy, and a station's several printers are several of these.
class ThermalPrinter {
public:
    using Clock = std::function<QDateTime()>;

    static const QMap<QString, int>& PAPER_WIDTHS();
    // The spooler document name of every job.
    static const QString DOCUMENT_NAME;
    // The fixed PowerShell listing command.
    static const QString POWERSHELL_LISTING;
    // The character tables a receipt can be printed in, by settings value;
    // "ascii" (the default) folds every receipt to ASCII.
    static const QStringList& CODE_PAGES();
    static constexpr int MAX_COPIES = 5;

    // The real platform of the OS this program was built for, the system clock.
    ThermalPrinter();
    // `platform` in place of the real one; `is_windows` chooses the Windows
    // or the Unix branch of every operation. An empty clock is the system clock.
    ThermalPrinter(std::shared_ptr<PrinterPlatform> platform, bool is_windows, Clock clock = {});
    ~ThermalPrinter();

    void set_platform(std::shared_ptr<PrinterPlatform> platform, bool is_windows);
    void set_clock(Clock clock);

    std::vector<PrinterRecord> get_available_printers();
    static bool _is_thermal_printer(const QString& name, const QString& port);

    // A printer of the operating system, by its system name.
    bool select_printer(const QString& name);
    // A network printer at "host:port" (the port 9100 when left out); its
    // name is then that address, written as "host:port". False, with nothing
    // changed, when the address cannot be read.
    bool select_network_printer(const QString& address);
    bool is_network() const { return _network; }
    void set_paper_width(const QString& width);
    bool is_configured() const { return _printer_name.has_value(); }
    std::optional<QString> printer_name() const { return _printer_name; }
    QString paper_width() const { return _paper_width; }
    int chars_per_line() const { return _chars_per_line; }
    // A value of CODE_PAGES(); any other text (an old or hand-edited setting)
    // selects "ascii".
    void set_code_page(const QString& code_page);
    QString code_page() const;
    // Copies of each order, 1 to MAX_COPIES (other values are brought into
    // that range); the test page prints once.
    void set_copies(int copies);
    int copies() const { return _copies; }
    // What each order prints as: the whole receipt or the kitchen's ticket.
    void set_ticket(TicketType ticket) { _ticket = ticket; }
    TicketType ticket() const { return _ticket; }

    // Throws ReceiptError when the receipt cannot be laid out.
    // `reprint`: an operator's copy, marked as such on the receipt.
    bool print_order(const Json& order, const Json& store, bool reprint = false);
    bool print_test();
    // Why the last print or test page failed, in a few words; empty after
    // one that worked.
    QString last_error() const { return _last_error; }
    // The spooler's id of the job the last print handed over ("cozinha-12"
    // from lp, the StartDocPrinter id on Windows); empty when it has none, as
    // through the print command, whose job is done when the command is.
    QString last_job() const { return _last_job; }
    // What the last print learnt of the printer on the way (a network
    // printer's status answer); nothing when it learnt nothing.
    std::optional<print_queue::QueueState> last_queue() const { return _last_queue; }

    // Following a job once handed over: unfinished while the spooler holds it
    // unprinted (lpstat -W not-completed -o; GetJob), finished once printed
    // or gone. A job without an id is finished.
    print_queue::JobState job_state(const QString& printer, const QString& job);
    // The queue's state (lpstat -l -p; GetPrinter level 2; a network
    // printer's status answer).
    print_queue::QueueState queue_state(const QString& printer);

    // The steps behind the operations above. The print steps give false
    // without a printer, as _send_to_printer does.
    std::vector<PrinterRecord> _list_windows_printers();
    std::vector<PrinterRecord> _list_windows_printers_powershell();
    std::vector<PrinterRecord> _list_unix_printers();
    QString _build_receipt(const Json& order, const Json& store, bool reprint = false) const;
    QString _build_test_page() const;
    // `ascii_text` lays the same job out in ASCII for the print command,
    // which cannot select a code page; without it the text is folded.
    using AsciiText = std::function<QString()>;
    // `copies`: the text once per copy, in one job.
    bool _send_to_printer(const QString& text, const AsciiText& ascii_text = {}, int copies = 1);
    bool _print_windows_raw(const QString& text, const AsciiText& ascii_text = {}, int copies = 1);
    bool _print_windows_fallback(const QString& text);
    bool _print_unix(const QString& text, int copies = 1);
    bool _print_network(const QString& text, int copies = 1);

private:
    bool _has_printer() const { return _printer_name.has_value() && !_printer_name->isEmpty(); }
    QString _test_page(code_page::CodePage page, const QDateTime& now) const;

    QString _paper_width = QStringLiteral("80mm");
    int _chars_per_line = 48;
    std::optional<QString> _printer_name;
    code_page::CodePage _code_page = code_page::CodePage::ascii;
    bool _network = false;
    int _copies = 1;
    TicketType _ticket = TicketType::Receipt;
    QString _last_error;
    QString _last_job;
    std::optional<print_queue::QueueState> _last_queue;

    std::shared_ptr<PrinterPlatform> _platform;
    bool _is_windows = false;
    Clock _clock;
};
