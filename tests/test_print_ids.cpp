// The automatic printing takes only order ids the program carries exactly (1
// to 2^53, written as an integer or a plain digit text): any other id (0,
// -5, 2^53 + 1, 2^63, a fraction) is not printed, not confirmed and not kept,
// and each print poll counts them in one warning. A ticket's "PEDIDO #"
// shows the digits its confirmation is sent with. Through the real window,
// a private CUPS queue and the loopback shop.

#include "support/board_shop.h"
#include "support/cups_fixture.h"
#include "support/settle.h"
#include "support/window_test.h"

#include "api/client.h"
#include "api/models.h"
#include "ui/main_window.h"
#include "ui/shift/auto_print.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QFile>

#include <mutex>
#include <set>

namespace {

using board_shop::g_shop;

const QString QUEUE = QStringLiteral("caixa");

std::mutex g_mutex;
QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg) return;
    std::lock_guard lock(g_mutex);
    g_warnings << message;
}

// An order as the accepted-orders answer gives it (a receipt case), with `id`.
const Json& receipt_case() {
    static const Json c = [] {
        QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/cases.json"));
        return f.open(QIODevice::ReadOnly) ? Json::parse(f.readAll().toStdString()).at(0) : Json();
    }();
    return c;
}

Json accepted_with_id(const Json& id) {
    Json record = receipt_case().at("order");
    record["id"] = id;
    return record;
}

TEST(PrintIds, OnlyOrderIdsArePrintedAndConfirmedAndEachPollCountsTheRest) {
    window_test::forget_settings_and_prints();
    CupsFixture cups;
    if (!cups.start() || cups.add_queue(QUEUE).isEmpty()) GTEST_SKIP() << "CUPS: " << cups.last_error().toStdString();
    g_shop->reset();
    {
        auto s = constants::open_settings();
        s->setValue(constants::KEY_PRINTER_NAME, QUEUE);
        s->setValue(constants::KEY_PAPER_WIDTH, QStringLiteral("80mm"));
        s->sync();
    }
    // Good ids among the bad; the shop lists them all at every poll.
    const std::vector<Json> bad = {Json(0), Json(-5), Json(9007199254740993LL), Json(9223372036854775808ULL),
                                   Json(12.5), Json("-7")};
    Json list = Json::array({accepted_with_id(41), accepted_with_id(" 42 "), accepted_with_id(9007199254740992LL)});
    for (const Json& id : bad) list.push_back(accepted_with_id(id));
    g_shop->set_accepted_answer(Json{{"success", true}, {"orders", list}, {"store", receipt_case().at("store")}});

    {
        std::lock_guard lock(g_mutex);
        g_warnings.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    auto w = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window_test::stop_poll_timers(*w);
    settle(*w);
    constexpr int POLLS = 3;
    for (int poll = 0; poll < POLLS; ++poll) {
        w->auto_print().poll();
        settle(*w);
        if (poll == 0) cups.wait_for_jobs(QUEUE, 3);
    }
    settle(*w);
    qInstallMessageHandler(previous);

    // Three tickets, each once, each with the digits of its id.
    const QByteArray printed = cups.wait_for_jobs(QUEUE, 3);
    EXPECT_EQ(cups.job_count(QUEUE), 3) << g_warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(printed.count("PEDIDO #"), 3);
    for (const char* number : {"PEDIDO #000041", "PEDIDO #000042", "PEDIDO #9007199254740992"})
        EXPECT_EQ(printed.count(number), 1) << number << " in:\n" << printed.toStdString();
    EXPECT_FALSE(printed.contains("9007199254740993"));

    // Confirmed: those three, once each, with the same digits.
    std::multiset<std::string> confirmed;
    for (const auto& r : g_shop->requests_starting("/api/kitchen/mark-printed/")) confirmed.insert(r.path);
    EXPECT_EQ(confirmed, (std::multiset<std::string>{"/api/kitchen/mark-printed/41", "/api/kitchen/mark-printed/42",
                                                    "/api/kitchen/mark-printed/9007199254740992"}));

    // Kept: those three only, in the ledger and among the printed ids.
    std::set<qint64> kept;
    for (const auto& r : w->shift().print_ledger.records()) kept.insert(r.order);
    EXPECT_EQ(kept, (std::set<qint64>{41, 42, 9007199254740992LL}));
    EXPECT_EQ(w->shift()._printed_order_ids, (QSet<qint64>{41, 42, 9007199254740992LL}));
    // The bad ids are not a failed print either.
    EXPECT_TRUE(w->shift().print_health.unprinted_ids().isEmpty());

    // One warning per poll, with the count.
    const QString expected = QStringLiteral("Impressão automática: %1 pedido(s) ignorado(s): id que não é um número "
                                            "inteiro de 1 a 9007199254740992")
                                 .arg(bad.size());
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(g_warnings.count(expected), POLLS) << g_warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
