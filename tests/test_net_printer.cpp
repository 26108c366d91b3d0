// A network printer on its raw port, through a loopback printer that
// records the bytes and answers the status request as each case says.
#include "services/code_page.h"
#include "services/kitchen_ticket.h"
#include "services/net_printer.h"
#include "services/printer.h"
#include "support/fake_net_printer.h"
#include "support/printer_doubles.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using namespace printer_doubles;
using net_printer::Paper;
using Answer = FakeNetPrinter::Answer;
using Mode = FakeNetPrinter::Mode;

// The request each recorded connection has to open with. The tests compare raw received bytes
// against it, so a changed request shows up in all of them.
const QByteArray kStatus("\x10\x04\x04", 3);
// The length is given because the last byte is zero: built from the literal alone, the array would
// stop before it and hold five bytes instead of six.
const QByteArray kCut("\x0a\x0a\x1d\x56\x42\x00", 6);

// Reads one expected output as raw bytes. A file that cannot be opened gives an empty array rather
// than an error, so a missing golden shows up as a byte mismatch in the comparison that uses it.
QByteArray golden(const QString& name) {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The port comes from the fake printer, so the address is asked for after start(), as the tests
// here do.
net_printer::Address loopback(const FakeNetPrinter& p) { return {"127.0.0.1", p.port()}; }

// Each text is parsed, and what was accepted is written back. The written form always carries the
// port, and puts brackets around an IPv6 host, so that its colons cannot be mistaken for the one
// before the port.
TEST(NetPrinterAddress, ReadAndWritten) {
    using net_printer::Address;
    // No address means that the text must be refused; the written form is then left empty and is
    // not compared.
    struct Case {
        const char* text;
        std::optional<Address> address;
        const char* written;
    };
    // Without a port 9100 is filled in, and spaces around the text are dropped. A bare "::1" is
    // all host, not a host with port 1. Refused are an empty host, an empty port, ports outside 1
    // to 65535 (0 and 65536 are the first on either side), the letter O in place of a zero, a
    // space inside, an unclosed bracket, and a port after the bracket without its colon.
    const Case cases[] = {
        {"192.168.0.50", Address{"192.168.0.50", 9100}, "192.168.0.50:9100"},
        {" 192.168.0.50:9101 ", Address{"192.168.0.50", 9101}, "192.168.0.50:9101"},
        {"cozinha.local:9100", Address{"cozinha.local", 9100}, "cozinha.local:9100"},
        {"[fe80::1]:9100", Address{"fe80::1", 9100}, "[fe80::1]:9100"},
        {"[::1]", Address{"::1", 9100}, "[::1]:9100"},
        {"::1", Address{"::1", 9100}, "[::1]:9100"},
        {"", std::nullopt, ""},
        {":9100", std::nullopt, ""},
        {"host:0", std::nullopt, ""},
        {"host:65536", std::nullopt, ""},
        {"host:91OO", std::nullopt, ""},
        {"host:", std::nullopt, ""},
        {"minha impressora", std::nullopt, ""},
        {"[::1", std::nullopt, ""},
        {"[::1]9100", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = net_printer::parse_address(c.text);
        EXPECT_EQ(parsed, c.address) << c.text;
        // A refused text has no address to write, and dereferencing the empty optional would be
        // undefined.
        if (parsed) {
            EXPECT_EQ(net_printer::address_text(*parsed), c.written) << c.text;
        }
    }
}

TEST(NetPrinterStatus, TheAnswerByte) {
    // 0x12 is the plain answer: bits 1 and 4 set, bits 0 and 7 clear. A byte that breaks this
    // pattern is Unknown, as 0x13 (bit 0 set) and 0x92 (bit 7 set) are. Near end needs bits 2 and
    // 3 together (0x12 + 0x0C = 0x1E), and out needs bits 5 and 6 together (0x12 + 0x60 = 0x72).
    const std::pair<unsigned char, Paper> cases[] = {
        {0x12, Paper::Present}, {0x1E, Paper::NearEnd}, {0x72, Paper::Out},
        {0x7E, Paper::Out},     // out wins over near end
        {0x16, Paper::Present}, // one near-end bit alone says nothing
        {0x32, Paper::Present}, // one end bit alone neither
        {0x00, Paper::Unknown}, {0xFF, Paper::Unknown}, {0x13, Paper::Unknown}, {0x92, Paper::Unknown},
        {0x02, Paper::Unknown}, // fixed bit 4 missing: not a status byte
    };
    // The cast makes a failure print the byte as a number; an unsigned char would be streamed as a
    // character.
    for (const auto& [byte, paper] : cases)
        EXPECT_EQ(net_printer::paper_of(byte), paper) << static_cast<int>(byte);
}

// One job per answer and mode: what the printer received and what the job says.
TEST(NetPrinterJob, StatusFirstThenTheJobUnlessThePaperIsOut) {
    // Sent and printed are kept apart because they can differ: in the dropped case the job was on
    // its way, yet it must not be reported as printed.
    struct Case {
        const char* what;
        Answer answer;
        Mode mode;
        bool printed;
        Paper paper;
        bool job_sent;
        const char* error; // part of the error, when not printed
    };
    // Only an answer of paper out holds the job back. A silent printer still gets it, with the
    // paper reported as Unknown.
    const Case cases[] = {
        {"paper present", Answer::Present, Mode::Accept, true, Paper::Present, true, ""},
        {"paper near its end: sent all the same", Answer::NearEnd, Mode::Accept, true, Paper::NearEnd, true, ""},
        {"paper out: nothing more sent", Answer::Out, Mode::Accept, false, Paper::Out, false, "sem papel"},
        {"no answer: sent", Answer::Silent, Mode::Accept, true, Paper::Unknown, true, ""},
        {"dropped half-way", Answer::Present, Mode::Drop, false, Paper::Present, true, "interrompida"},
    };
    // The tail is built with its length so that its final zero byte stays in the job. The whole is
    // 12 + 4000 + 6 = 4018 bytes, and the comparison below covers the zero too.
    const std::string job = "\x1b\x40Pedido 42\n" + std::string(4000, 'x') + std::string("\n\n\x1d\x56\x42\x00", 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new printer for each case, so that the first connection and the count below belong to
        // this case alone.
        FakeNetPrinter printer;
        ASSERT_TRUE(printer.start());
        printer.set_answer(c.answer);
        printer.set_mode(c.mode);
        const net_printer::Result r = net_printer::print(loopback(printer), job);
        EXPECT_EQ(r.printed, c.printed) << r.error;
        EXPECT_EQ(r.paper, c.paper);
        // The error is matched by a part of its text, which leaves the wording around it free.
        if (!c.printed) {
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
        // The received bytes are read only after the wait has succeeded; without it at(0) could
        // ask for a connection that is not recorded yet.
        ASSERT_TRUE(printer.wait_for_connections(1));
        const QByteArray got = printer.connections().at(0);
        EXPECT_TRUE(got.startsWith(kStatus));
        // With paper out the status request is the whole traffic. After a drop the number of bytes
        // that arrived is not fixed, so that case is held only to the opening bytes checked above.
        if (!c.job_sent) {
            EXPECT_EQ(got, kStatus);
        } else if (c.mode == Mode::Accept) {
            EXPECT_EQ(got, kStatus + QByteArray::fromStdString(job));
        }
        // The status request and the job share one connection; a second one would mean that they
        // were sent apart.
        EXPECT_EQ(printer.connection_count(), 1);
    }
}

// One printer goes through refusing, stalling and accepting in turn, so the later steps also show
// that an earlier failure does not block the next job.
TEST(NetPrinterJob, RefusedOrStalledFailsAndNothingIsLeftOpen) {
    FakeNetPrinter printer;
    ASSERT_TRUE(printer.start());
    printer.set_mode(Mode::Refuse);
    net_printer::Result r = net_printer::print(loopback(printer), "x");
    EXPECT_FALSE(r.printed);
    EXPECT_NE(r.error.find("recusada"), std::string::npos) << r.error;
    // A bare status query has no result object: a failure to connect comes back as Unknown, and
    // the reason goes into the string passed in.
    std::string why;
    EXPECT_EQ(net_printer::status(loopback(printer), {}, &why), Paper::Unknown);
    EXPECT_NE(why.find("recusada"), std::string::npos) << why;

    // A printer that stops reading: the whole send is bounded.
    printer.set_mode(Mode::Stall);
    // Only the send limit is shortened; the other timeouts keep their defaults.
    net_printer::Timeouts quick;
    quick.send_ms = 300;
    // 32 << 20 is 33,554,432 bytes, far more than socket buffers usually take in, so the send has
    // to wait for a reader that never comes and runs into the 300 ms limit.
    r = net_printer::print(loopback(printer), std::string(32 << 20, 'x'), quick);
    EXPECT_FALSE(r.printed);
    EXPECT_NE(r.error.find("tempo esgotado ao enviar"), std::string::npos) << r.error;
    // The stalled connection is waited for here so that it is number one, and the next job is
    // known to be the second.
    printer.set_mode(Mode::Accept);
    ASSERT_TRUE(printer.wait_for_connections(1));

    // Back again: it takes jobs.
    r = net_printer::print(loopback(printer), "ok");
    EXPECT_TRUE(r.printed) << r.error;
    ASSERT_TRUE(printer.wait_for_connections(2));
    // Index 1, because the stalled connection holds index 0. The job is compared without the
    // status request in front of it, which connections() would include.
    EXPECT_EQ(printer.jobs().at(1), "ok");

    // An unknown host.
    r = net_printer::print({"nao-existe.invalid", 9100}, "x");
    // The .invalid top-level domain is reserved and never resolves, so the failure comes from the
    // name lookup and not from a connection.
    EXPECT_FALSE(r.printed);
    EXPECT_NE(r.error.find("não encontrado"), std::string::npos) << r.error;
}

TEST(NetPrinterJob, StatusOnItsOwnConnection) {
    // The four answers map to the same paper states as in a print job, silence again giving
    // Unknown.
    for (const auto& [answer, paper] : {std::pair{Answer::Present, Paper::Present},
                                        std::pair{Answer::NearEnd, Paper::NearEnd},
                                        std::pair{Answer::Out, Paper::Out}, std::pair{Answer::Silent, Paper::Unknown}}) {
        FakeNetPrinter printer;
        ASSERT_TRUE(printer.start());
        printer.set_answer(answer);
        EXPECT_EQ(net_printer::status(loopback(printer)), paper);
        ASSERT_TRUE(printer.wait_for_connections(1));
        // Equality and not just a prefix: a status query must send nothing after the request, or
        // the printer would put it on paper.
        EXPECT_EQ(printer.connections().at(0), kStatus);
    }
}

// ------------------------------------------------------------ through ThermalPrinter

Json golden_case(const char* name, Json* store) {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/cases.json"));
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // Finds the case by name, hands its store out through the pointer and returns its order. For a
    // name that is not there the result is a null Json and the store is left untouched.
    for (const Json& c : Json::parse(f.readAll().toStdString()))
        if (c.at("name") == name) {
            *store = c.at("store");
            return c.at("order");
        }
    return Json();
}

// Given to the printer wherever its output is compared with a golden file, so that the time of the
// test run cannot get into the bytes.
QDateTime golden_clock() { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3)); }

TEST(NetworkThermalPrinter, FramedTicketOncePerCopy) {
    FakeNetPrinter printer;
    ASSERT_TRUE(printer.start());
    // A network printer bypasses the system's own printing, so both platform settings must produce
    // the same bytes.
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows" : "Unix");
        // Forgets the connections of the round before; otherwise the wait below would be satisfied
        // by them and at(0) would read the old job.
        printer.clear();
        auto platform = std::make_shared<FakePlatform>();
        ThermalPrinter thermal(platform, windows, golden_clock);
        ASSERT_TRUE(thermal.select_network_printer(printer.address()));
        EXPECT_TRUE(thermal.is_network());
        EXPECT_EQ(thermal.printer_name(), printer.address());
        thermal.set_paper_width(QStringLiteral("58mm"));
        thermal.set_code_page(QStringLiteral("cp860"));
        thermal.set_ticket(TicketType::Kitchen);
        thermal.set_copies(2);
        Json store;
        const Json order = golden_case("order_note", &store);
        ASSERT_TRUE(thermal.print_order(order, store)) << thermal.last_error().toStdString();
        ASSERT_TRUE(printer.wait_for_connections(1));
        // The cp860 golden is compared without anything added in front, so the file itself holds
        // the start bytes. The cut is not in it and is appended here.
        const QByteArray copy = golden(QStringLiteral("kitchen_order_note_cp860_32.bin")) + kCut;
        // Two copies are one job with the framed ticket twice, each with its cut. Comparing as hex
        // text makes a mismatch readable, control bytes included.
        EXPECT_EQ(printer.jobs().at(0).toHex(' ').toStdString(), (copy + copy).toHex(' ').toStdString());
        // Neither the spooler nor lp took part, and the job has no id to follow.
        EXPECT_TRUE(platform->raw_jobs.empty());
        EXPECT_TRUE(platform->runs.empty());
        EXPECT_TRUE(thermal.last_job().isEmpty());
        // With no job id there is nothing to look up, and the state must be Finished, not one that
        // leaves a caller waiting.
        EXPECT_EQ(thermal.job_state(*thermal.printer_name(), thermal.last_job()), print_queue::JobState::Finished);
        ASSERT_TRUE(thermal.last_queue());
        EXPECT_TRUE(thermal.last_queue()->known);
        EXPECT_FALSE(thermal.last_queue()->stopped);
    }

    // The ASCII receipt, one copy: the spooler's framing of the golden text.
    printer.clear();
    // Width, code page, ticket and copies are left at their defaults, which must give the 48
    // column ASCII receipt once. Unlike the cp860 golden, this text file lacks the start bytes, so
    // they are put in front below.
    ThermalPrinter thermal(std::make_shared<FakePlatform>(), false, golden_clock);
    ASSERT_TRUE(thermal.select_network_printer(printer.address()));
    Json store;
    const Json order = golden_case("delivery", &store);
    ASSERT_TRUE(thermal.print_order(order, store));
    ASSERT_TRUE(printer.wait_for_connections(1));
    EXPECT_EQ(printer.jobs().at(0), QByteArray("\x1b\x40") + golden(QStringLiteral("delivery_48.txt")) + kCut);
}

TEST(NetworkThermalPrinter, PaperOutAndNearEndReachTheQueueState) {
    FakeNetPrinter printer;
    ASSERT_TRUE(printer.start());
    ThermalPrinter thermal(std::make_shared<FakePlatform>(), false, fixed_clock);
    ASSERT_TRUE(thermal.select_network_printer(printer.address()));

    // The same ThermalPrinter is kept through all the answers, so each step also checks that the
    // state of the one before does not linger.
    printer.set_answer(Answer::Out);
    LogCapture log;
    EXPECT_FALSE(thermal.print_order(sample_order(), sample_store()));
    EXPECT_EQ(thermal.last_error(), QStringLiteral("sem papel"));
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(thermal.last_queue());
    EXPECT_TRUE(thermal.last_queue()->stopped);
    EXPECT_EQ(thermal.last_queue()->reason, print_queue::Reason::PaperOut);
    EXPECT_EQ(print_queue::reason_text(*thermal.last_queue()), QStringLiteral("sem papel"));
    EXPECT_TRUE(log.has_prefix(QStringLiteral("Erro impressao rede: sem papel")));
    ASSERT_TRUE(printer.wait_for_connections(1));
    EXPECT_EQ(printer.connections().at(0), kStatus);
    // The queue as the automatic printing reads it while it was seen stopped.
    EXPECT_TRUE(thermal.queue_state(*thermal.printer_name()).stopped);

    // The job goes through, which has to clear the stop seen before; low paper is only a warning
    // and does not stop the queue.
    printer.set_answer(Answer::NearEnd);
    EXPECT_TRUE(thermal.print_order(sample_order(), sample_store()));
    ASSERT_TRUE(thermal.last_queue());
    EXPECT_TRUE(thermal.last_queue()->paper_low);
    EXPECT_FALSE(thermal.last_queue()->stopped);
    EXPECT_TRUE(thermal.queue_state(*thermal.printer_name()).paper_low);

    // No answer means that nothing is known: the job is still printed, but the low paper of the
    // step before must not be reported again.
    printer.set_answer(Answer::Silent);
    EXPECT_TRUE(thermal.print_order(sample_order(), sample_store()));
    EXPECT_FALSE(thermal.last_queue());
    EXPECT_FALSE(thermal.queue_state(*thermal.printer_name()).known);

    // A refused connection says nothing about the paper, so there is an error text but no queue
    // state.
    printer.set_mode(Mode::Refuse);
    EXPECT_FALSE(thermal.print_order(sample_order(), sample_store()));
    EXPECT_TRUE(thermal.last_error().contains(QStringLiteral("recusada"))) << thermal.last_error().toStdString();
    EXPECT_FALSE(thermal.last_queue());

    // A system printer chosen after it is a system printer again.
    thermal.select_printer(QStringLiteral("balcao"));
    EXPECT_FALSE(thermal.is_network());
    // An address with an empty port is refused, and the refusal must leave the printer chosen
    // before in place.
    EXPECT_FALSE(thermal.select_network_printer(QStringLiteral("sem porta:")));
    EXPECT_EQ(thermal.printer_name(), QStringLiteral("balcao"));
}

// The number of copies applies to orders and not to the test page: with three copies set, the
// page's title still occurs once.
TEST(NetworkThermalPrinter, TestPagePrintsOnce) {
    FakeNetPrinter printer;
    ASSERT_TRUE(printer.start());
    ThermalPrinter thermal(std::make_shared<FakePlatform>(), false, fixed_clock);
    ASSERT_TRUE(thermal.select_network_printer(printer.address()));
    thermal.set_copies(3);
    ASSERT_TRUE(thermal.print_test());
    ASSERT_TRUE(printer.wait_for_connections(1));
    const QByteArray job = printer.jobs().at(0);
    EXPECT_EQ(job.count("TESTE DE IMPRESSAO"), 1);
    EXPECT_TRUE(job.contains(("Impressora: " + printer.address()).toLatin1()));
    EXPECT_TRUE(job.endsWith(kCut));
}

// ------------------------------------------------------------ copies on the other paths

TEST(Copies, OneJobHoldingTheTicketOncePerCopy) {
    const Json order = sample_order();
    for (const QString& page : {QStringLiteral("ascii"), QStringLiteral("cp860")}) {
        SCOPED_TRACE(page.toStdString());
        // CUPS: the text once per copy, each copy with its own start.
        auto unix_platform = std::make_shared<FakePlatform>();
        // The reply has the form lp gives when it accepts a job.
        unix_platform->run_handler = [](const RunCall&) { return answer(0, "request id is balcao-7 (1 file(s))\n"); };
        ThermalPrinter cups(unix_platform, false, fixed_clock);
        cups.select_printer(QStringLiteral("balcao"));
        cups.set_code_page(page);
        ASSERT_TRUE(cups.print_order(order, sample_store()));
        // Taken with the default of one copy, this is the unit that the three-copy job is measured
        // against.
        const QByteArray one = unix_platform->runs.at(0).input;
        cups.set_copies(3);
        ASSERT_TRUE(cups.print_order(order, sample_store()));
        // Two runs for two orders: the three copies went out in a single run.
        ASSERT_EQ(unix_platform->runs.size(), 2u);
        EXPECT_EQ(unix_platform->runs.at(1).input, one + one + one);
        EXPECT_EQ(unix_platform->runs.at(1).input.count("PEDIDO #000042"), 3);
        // On a code page the text opens with the bytes that reset the printer and select the page.
        // As the job is this text repeated, the selection comes again with each copy.
        if (page != QLatin1String("ascii")) {
            EXPECT_TRUE(one.startsWith("\x1b\x40\x1b\x74\x03"));
        }

        // The spooler: the framed ticket once per copy, each ending in its cut.
        WindowsPrinter w;
        w.printer.select_printer(QStringLiteral("balcao"));
        w.printer.set_code_page(page);
        ASSERT_TRUE(w.printer.print_order(order, sample_store()));
        w.printer.set_copies(2);
        ASSERT_TRUE(w.printer.print_order(order, sample_store()));
        // Again one job per order, so the second entry holds both copies.
        ASSERT_EQ(w.platform->raw_jobs.size(), 2u);
        const QByteArray framed = w.platform->raw_jobs.at(0).second;
        EXPECT_TRUE(framed.endsWith(kCut));
        EXPECT_EQ(w.platform->raw_jobs.at(1).second, framed + framed);
    }
}

TEST(Copies, TheKitchenTicketAndTheRange) {
    ThermalPrinter p(std::make_shared<FakePlatform>(), false, fixed_clock);
    EXPECT_EQ(p.copies(), 1);
    EXPECT_EQ(p.ticket(), TicketType::Receipt);
    // Values outside 1 to 5 move to the nearer end and are not refused: 0 and -3 become 1, 9
    // becomes 5.
    for (const auto& [asked, kept] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{5, 5}, std::pair{9, 5}, std::pair{2, 2}}) {
        p.set_copies(asked);
        EXPECT_EQ(p.copies(), kept) << asked;
    }
    // The print command fallback prints the text once per copy too.
    auto platform = std::make_shared<FakePlatform>();
    // Makes the raw job fail, which sends the ticket down the print command path.
    platform->raw_failure = QStringLiteral("StartDocPrinter: negado");
    QByteArray printed;
    // The file handed to the command is read during the call, so the test does not depend on it
    // still being there afterwards.
    platform->run_handler = [&](const RunCall& call) {
        printed = read_file(call.arguments.at(1));
        return answer(0, {});
    };
    ThermalPrinter w(platform, true, fixed_clock);
    w.select_printer(QStringLiteral("balcao"));
    w.set_ticket(TicketType::Kitchen);
    w.set_copies(2);
    ASSERT_TRUE(w.print_order(sample_order(), sample_store()));
    EXPECT_EQ(printed.count("*** COZINHA ***"), 2);
    // The kitchen ticket carries no amounts, on the fallback path either.
    EXPECT_FALSE(printed.contains("R$"));
}

} // namespace
