/*
 * Checks the text of a printed order receipt: whole receipts against golden files, then the rules
 * of each section, the item lines, the helpers for money, folding and wrapping, and the payload
 * that turns a stored order back into receipt input. Nearly every test writes an order as JSON,
 * lays it out through build() or build_lines() at a width in characters, and looks for exact
 * lines, spaces included. The clock is fixed, so the footer is the same on every run. Two
 * distinctions run through the cases: a missing key takes a default while a present but empty one
 * prints as empty, and an empty number reads as 0 while an unreadable one throws ReceiptError.
 */
#include "api/models.h"
#include "services/receipt.h"
#include "utils/format.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Parses JSON written inside a test. Malformed text throws, so a slip in the test data shows up as
// an error and not as an odd receipt.
Json j(const char* text) { return Json::parse(text); }

// The moment handed to each receipt as its printing time; the footer must show it as 05/03/2024
// 09:07:03.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 7, 3));

// Keeps empty parts, so blank lines count and the index of a line in the list is its line number
// on the paper.
QStringList lines_of(const QString& text) { return text.split(QLatin1Char('\n')); }

QString build(const Json& order, const Json& store, int w) { return build_receipt(order, store, w, kNow); }
// Takes the store last, unlike build(), so that tests which don't care about the shop can leave it
// out and get an empty one.
QStringList build_lines(const Json& order, int w, const Json& store = Json::object()) {
    return lines_of(build(order, store, w));
}

// Read as the client reads the service's answers.
Json load_cases() {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/cases.json"));
    // A file that can't be opened gives an empty array here; the golden test's check on the number
    // of cases turns that into a failure.
    if (!f.open(QIODevice::ReadOnly)) return Json::array();
    return json_read::parse_answer(f.readAll().toStdString());
}

// Loaded on first use and kept for the rest of the run. case_named() hands out references into
// this value, so it must not be reloaded or copied per call.
const Json& cases() {
    static const Json c = load_cases();
    return c;
}

const Json& case_named(const char* name) {
    for (const Json& c : cases())
        if (c.at("name") == name) return c;
    // A mistyped case name ends the test here instead of returning a reference to nothing.
    throw std::runtime_error(std::string("no case ") + name);
}

// ------------------------------------------------------------ golden files

TEST(ReceiptGolden, MatchesHandCheckedFiles) {
    // Without a minimum, an empty or half-read case file would let the loop run over nothing and
    // pass.
    ASSERT_GE(cases().size(), 10u);
    const QString actual_dir = QStringLiteral(KORVANA_BINARY_DIR "/receipts-actual");
    for (const Json& c : cases()) {
        // Each case has one golden file per width, named after the case and the width, as in
        // "delivery_32.txt".
        for (int w : {32, 48}) {
            const QString name = QString::fromStdString(c.at("name").get<std::string>()) +
                                 QStringLiteral("_%1.txt").arg(w);
            QFile golden(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/") + name);
            ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << name.toStdString();
            // Read as raw bytes, one character per byte, so the comparison covers line feeds and
            // trailing spaces too.
            const QString expected = QString::fromLatin1(golden.readAll());
            const QString actual = build(c.at("order"), c.at("store"), w);
            // Without a code page the receipt must be plain ASCII. Checked before the comparison,
            // so a character that escaped folding is reported as such.
            for (QChar ch : actual) ASSERT_LE(ch.unicode(), 127) << name.toStdString();
            if (actual != expected) {
                // Left in the build tree for a diff against the golden file.
                QDir().mkpath(actual_dir);
                QFile out(actual_dir + QLatin1Char('/') + name);
                // Only a convenience: if the file can't be written the test goes on, and the
                // comparison below still decides.
                if (out.open(QIODevice::WriteOnly)) out.write(actual.toLatin1());
            }
            // Compared as std::string because gtest prints a line by line difference for
            // multi-line text.
            EXPECT_EQ(actual.toStdString(), expected.toStdString()) << name.toStdString();
        }
    }
}

// Key lines of the golden cases, spelled out character by character.
TEST(ReceiptGolden, KeyLinesCharacterByCharacter) {
    const Json& delivery = case_named("delivery");
    const QStringList d48 = lines_of(build(delivery.at("order"), delivery.at("store"), 48));
    // (48 - n) spaces split floor-left, rest right.
    EXPECT_TRUE(d48.contains(QString(21, ' ') + "RESUMO" + QString(21, ' ')));          // 6 chars
    EXPECT_TRUE(d48.contains(QString(19, ' ') + "PAGAMENTO" + QString(20, ' ')));       // 9 chars
    EXPECT_TRUE(d48.contains(QString(20, ' ') + "ENTREGA" + QString(21, ' ')));         // 7 chars
    EXPECT_TRUE(d48.contains(QString(17, ' ') + "PEDIDO #000042" + QString(17, ' ')));  // 14 chars
    EXPECT_TRUE(d48.contains(QString(48, '=')));
    EXPECT_TRUE(d48.contains(QString(48, '-')));
    // Label and amount sit at opposite edges and spaces fill the middle: 9 characters, 32 spaces
    // and 7 characters make 48. Discounts carry their minus sign before "R$".
    EXPECT_TRUE(d48.contains("Desconto:" + QString(32, ' ') + "-R$5,00"));
    EXPECT_TRUE(d48.contains("Fidelidade:" + QString(30, ' ') + "-R$2,50"));
    EXPECT_TRUE(d48.contains("TOTAL:" + QString(35, ' ') + "R$73,40"));
    EXPECT_TRUE(d48.contains("Taxa de Entrega:" + QString(26, ' ') + "R$7,00"));

    // An 11-character title: 18 left / 19 right on 48, 10 / 11 on 32.
    const Json& pickup = case_named("pickup");
    EXPECT_TRUE(lines_of(build(pickup.at("order"), pickup.at("store"), 48))
                    .contains(QString(18, ' ') + "Carla Souza" + QString(19, ' ')));
    EXPECT_TRUE(lines_of(build(pickup.at("order"), pickup.at("store"), 32))
                    .contains(QString(10, ' ') + "Carla Souza" + QString(11, ' ')));

    const Json& counter = case_named("counter_change");
    const QStringList c32 = lines_of(build(counter.at("order"), counter.at("store"), 32));
    // The same rule on the narrow paper: 9 + 16 + 7 = 32, and 6 + 19 + 7 = 32 on the next line.
    EXPECT_TRUE(c32.contains("RECEBIDO:" + QString(16, ' ') + "R$50,00"));
    EXPECT_TRUE(c32.contains("TROCO:" + QString(19, ' ') + "R$12,50"));

    const Json& cash = case_named("collect_cash_change");
    const QStringList k32 = lines_of(build(cash.at("order"), cash.at("store"), 32));
    // The 15 characters of the title leave 17 spaces, 8 before and 9 after. The lines around it
    // are then checked by position, because the change notice has to stay together as one block.
    const qsizetype troco = k32.indexOf(QString(8, ' ') + "DEVOLVER TROCO:" + QString(9, ' '));
    // Strictly greater than 0, since the line before it is read next; this also covers -1 for not
    // found.
    ASSERT_GT(troco, 0);
    EXPECT_EQ(k32[troco - 1], QString(32, '-'));
    EXPECT_EQ(k32[troco + 1], QString(12, ' ') + "R$12,50" + QString(13, ' '));
    EXPECT_EQ(k32[troco + 2], QString(2, ' ') + "(Cliente pagara com R$50,00)" + QString(2, ' '));

    // Footer: the injected clock, then three line feeds and nothing more.
    const QString text = build(cash.at("order"), cash.at("store"), 32);
    // The date and time take 19 characters, leaving 13 spaces on 32 columns: 6 before and 7 after.
    EXPECT_TRUE(text.endsWith(QString(6, ' ') + "05/03/2024 09:07:03" + QString(7, ' ') + "\n\n\n"));
    EXPECT_FALSE(text.endsWith("\n\n\n\n"));
}

// ----------------------------------------------------------- section rules

TEST(ReceiptLayout, CentringSplitsOddSpaceToTheRight) {
    // "ABCDEFGHIJK" is 11 characters.
    const QStringList l48 = build_lines({{"customer_name", "ABCDEFGHIJK"}}, 48);
    EXPECT_TRUE(l48.contains(QString(18, ' ') + "ABCDEFGHIJK" + QString(19, ' ')));
    const QStringList l32 = build_lines({{"customer_name", "ABCDEFGHIJK"}}, 32);
    EXPECT_TRUE(l32.contains(QString(10, ' ') + "ABCDEFGHIJK" + QString(11, ' ')));
    // Longer than the line: printed whole.
    const QString longer(40, 'N');
    // 40 characters on 32 columns: a centred line is neither cut nor wrapped.
    EXPECT_TRUE(build_lines({{"customer_name", longer.toStdString()}}, 32).contains(longer));
    // Present but empty: a line of spaces, not the default.
    for (const char* empty : {R"("")", "null", "0", "false"}) {
        const QStringList l = build_lines({{"customer_name", j(empty)}}, 32);
        EXPECT_FALSE(l.join('\n').contains("Consumidor")) << empty;
        // CLIENTE has 7 characters, so its heading is padded with 12 and 13 spaces; the line right
        // below it must be 32 spaces. An empty name keeps its line, so what follows doesn't move
        // up.
        EXPECT_EQ(l[l.indexOf(QString(12, ' ') + "CLIENTE" + QString(13, ' ')) + 1], QString(32, ' ')) << empty;
    }
    // Only a missing key brings in the default name: 10 characters with 11 spaces on either side.
    EXPECT_TRUE(build_lines(Json::object(), 32).contains(QString(11, ' ') + "Consumidor" + QString(11, ' ')));
}

// The shop's name follows the customer's rule: missing gives the default title, empty gives a
// blank line. Phone and address differ, as an empty one takes its whole line away.
TEST(ReceiptLayout, StoreHeader) {
    EXPECT_EQ(build_lines(Json::object(), 32).first(), QString(8, ' ') + "ESTABELECIMENTO" + QString(9, ' '));
    EXPECT_EQ(build_lines(Json::object(), 32, {{"name", ""}}).first(), QString(32, ' '));
    const QStringList l = build_lines(Json::object(), 32, {{"name", "Ótima"}, {"phone", 0}, {"address", "X"}});
    EXPECT_EQ(l[0].trimmed(), "Otima");
    EXPECT_EQ(l[1].trimmed(), "X");      // phone 0 is empty: no "Tel:" line
    EXPECT_EQ(l[2], QString(32, '='));
    // A store that is not a map reads as an empty one.
    EXPECT_EQ(build_lines(Json::object(), 32, nullptr).first().trimmed(), "ESTABELECIMENTO");
}

TEST(ReceiptLayout, AReprintAddsOneCentredLineAfterTheHeadersFirstRule) {
    // Every golden case, both widths: the reprint is the automatic receipt
    // with exactly one more line, right after the rule that closes the
    // shop's header (after the cancellation banner's rule, when there is one).
    for (const Json& c : cases()) {
        for (int w : {32, 48}) {
            const std::string name = c.at("name").get<std::string>() + "_" + std::to_string(w);
            // The automatic receipt is turned into the expected reprint by inserting one line, and
            // then the full lists are compared. Any other difference between the two, anywhere,
            // fails the test.
            QStringList automatic = lines_of(build(c.at("order"), c.at("store"), w));
            const QStringList reprint =
                lines_of(build_receipt(c.at("order"), c.at("store"), w, kNow, code_page::CodePage::ascii,
                                       /*reprint=*/true));
            const QString rule(w, QLatin1Char('='));
            // A missing status reads as null here, which simply counts as not cancelled.
            const bool cancelled = c.at("order").value("status", Json()) == "cancelled";
            const qsizetype first_rule = automatic.indexOf(rule);
            // A cancelled order's banner closes with a rule of its own, so there the shop's header
            // ends at the second rule.
            const qsizetype header_rule = cancelled ? automatic.indexOf(rule, first_rule + 1) : first_rule;
            ASSERT_GE(header_rule, 0) << name;
            // The text has 19 characters. On 32 columns 13 spaces remain, 6 before and 7 after; on
            // 48 there are 29, split 14 and 15.
            const qsizetype pad = (w - 19) / 2;
            automatic.insert(header_rule + 1, QString(pad, ' ') + "*** REIMPRESSAO ***" +
                                                  QString(w - 19 - pad, ' '));
            EXPECT_EQ(reprint, automatic) << name;
        }
    }
}

// The id is filled to six characters and never cut, so seven digits print whole. A sign stays in
// front of the zeros, and an id that isn't a number is filled like any text. In "ß12" three zeros
// are added while ß still counts as a character; ß then folds away and leaves the five characters
// 00012.
TEST(ReceiptLayout, OrderIdIsZeroFilled) {
    const std::pair<const char*, const char*> cases[] = {
        {"42", "PEDIDO #000042"},     {"1234567", "PEDIDO #1234567"}, {R"("42")", "PEDIDO #000042"},
        {"-42", "PEDIDO #-00042"},    {R"("+7")", "PEDIDO #+00007"},  {"0", "PEDIDO #000000"},
        {"null", "PEDIDO #000000"},   {R"("A1")", "PEDIDO #0000A1"},  {"4.5", "PEDIDO #0004.5"},
        // Filled before folding: a character that folds away keeps its place,
        // and an emoji counts as one character.
        {R"("ß12")", "PEDIDO #00012"}, {R"("🍕1")", "PEDIDO #00001"},
    };
    for (const auto& [id, expected] : cases)
        EXPECT_TRUE(build_lines({{"id", j(id)}}, 48).join('\n').contains(expected)) << id;
    EXPECT_TRUE(build_lines(Json::object(), 48).join('\n').contains("PEDIDO #000000"));
}

TEST(ReceiptLayout, DateLine) {
    // The date has no label of its own; it is found as the line right under the order number.
    auto date_line = [](const Json& order) {
        const QStringList l = build_lines(order, 32);
        return l[l.indexOf(QRegularExpression("^ *PEDIDO #.*")) + 1].trimmed();
    };
    EXPECT_EQ(date_line({{"accepted_at_formatted", "05/03 10:00"}, {"created_at", "x"}}), "05/03 10:00");
    EXPECT_EQ(date_line({{"created_at", "2024-01-02 03:04:05"}}), "2024-01-02 03:04:05");
    // The accepted date is present but null, and created_at is still not used: the key's presence
    // decides, not its value.
    EXPECT_EQ(date_line({{"accepted_at_formatted", nullptr}, {"created_at", "x"}}), "");
    EXPECT_EQ(date_line(Json::object()), "");
}

// One order and what its receipt must show. The three flags are independent, since drawer_id and
// is_pos_order switch off different parts.
struct LabelCase {
    // The whole order as JSON text; it doubles as the message when a check fails.
    const char* order;
    const char* label;
    // Whether the "RETIRADA NO LOCAL" block is printed.
    bool pickup_block;
    bool fee_line;
    // Whether "*** COBRAR DO CLIENTE ***" is printed. No case gives a payment method, so only the
    // kind of sale decides.
    bool notice;
};

TEST(ReceiptLayout, LabelAddressFeeAndNoticeByMethod) {
    // A missing method counts as pickup in every respect. A null or unknown one gets the pickup
    // label and block but no notice. A drawer_id removes block and notice, and renames the label
    // only for a real "pickup"; is_pos_order removes just the notice. A delivery keeps its label
    // and fee line even when it has a drawer.
    const LabelCase cases[] = {
        {R"({"delivery_method":"delivery"})", "ENTREGA", false, true, true},
        {R"({"delivery_method":"condominium"})", "ENTREGA EM CONDOMINIO", false, true, true},
        {R"({"delivery_method":"pickup"})", "RETIRADA", true, false, true},
        {R"({})", "RETIRADA", true, false, true},
        {R"({"delivery_method":"pickup","drawer_id":9})", "VENDA BALCAO", false, false, false},
        {R"({"delivery_method":"pickup","is_pos_order":1})", "RETIRADA", true, false, false},
        {R"({"delivery_method":"drone"})", "RETIRADA", true, false, false},
        {R"({"delivery_method":"drone","drawer_id":"1"})", "RETIRADA", false, false, false},
        {R"({"delivery_method":null})", "RETIRADA", true, false, false},
        {R"({"delivery_method":"delivery","drawer_id":1})", "ENTREGA", false, true, false},
    };
    for (const auto& c : cases) {
        const QStringList l = build_lines(j(c.order), 32);
        const QString text = l.join('\n');
        EXPECT_EQ(l[l.indexOf(QString(32, '='), 4) + 1].trimmed(), c.label) << c.order;
        EXPECT_EQ(text.contains("RETIRADA NO LOCAL"), c.pickup_block) << c.order;
        EXPECT_EQ(text.contains("Taxa de Entrega:"), c.fee_line) << c.order;
        EXPECT_EQ(text.contains("*** COBRAR DO CLIENTE ***"), c.notice) << c.order;
    }
    // A fee of 0 is printed as a word in the amount's place: 16 + 10 + 6 = 32 characters, the same
    // columns an amount like R$4,50 takes.
    EXPECT_TRUE(build_lines(j(R"({"delivery_method":"delivery","delivery_fee":0})"), 32)
                    .contains("Taxa de Entrega:" + QString(10, ' ') + "GRATIS"));
    // Amounts may also arrive as text with a decimal point.
    EXPECT_TRUE(build_lines(j(R"({"delivery_method":"delivery","delivery_fee":"4.5"})"), 32)
                    .contains("Taxa de Entrega:" + QString(10, ' ') + "R$4,50"));
}

TEST(ReceiptLayout, DeliveryAddressDefaults) {
    // Values that aren't a map, directly or as JSON inside a string, all read as an address with
    // nothing in it. None of them may throw, and the reference line is left out.
    for (const char* addr : {R"("not json")", R"("[1]")", "[1]", "5", "null", R"({})"}) {
        Json order = {{"delivery_method", "delivery"}, {"delivery_address", j(addr)}};
        const QString text = build_lines(order, 48).join('\n');
        EXPECT_TRUE(text.contains("Rua nao informada, S/N")) << addr;
        EXPECT_TRUE(text.contains("Bairro: -")) << addr;
        EXPECT_FALSE(text.contains("REF:")) << addr;
    }
    // The address may be a string that holds JSON. A street that is present but null prints as
    // nothing, unlike a missing one, which leaves ", 12": 4 characters with 22 spaces on each
    // side.
    const QString text = build_lines(j(R"({"delivery_method":"delivery",
        "delivery_address":"{\"street\":null,\"number\":12,\"complement\":\"Fundos\"}"})"), 48).join('\n');
    EXPECT_TRUE(text.contains(QString(22, ' ') + ", 12" + QString(22, ' ')));
    EXPECT_TRUE(text.contains("REF: Fundos"));
}

TEST(ReceiptLayout, CondominiumGate) {
    // The gate value is read as a whole number and compared with 1. So 1.9 is cut to 1 and counts,
    // while 2 does not, although it isn't zero. Empty values mean delivery to the door.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"true", true}, {R"("1")", true}, {"1.9", true},
        {"0", false}, {"2", false}, {"false", false}, {"null", false}, {R"("")", false},
    };
    for (const auto& [gate, at_gate] : cases) {
        Json order = {{"delivery_method", "condominium"}, {"delivery_address", {{"leave_at_gate", j(gate)}}}};
        const QString text = build_lines(order, 32).join('\n');
        EXPECT_EQ(text.contains("*** DEIXAR NA PORTARIA ***"), at_gate) << gate;
        EXPECT_EQ(text.contains("ENTREGAR NA PORTA DO APTO"), !at_gate) << gate;
    }
    // With no address at all the receipt still prints, with a placeholder for each part and
    // delivery to the door.
    const QString absent = build_lines({{"delivery_method", "condominium"}}, 32).join('\n');
    EXPECT_TRUE(absent.contains("ENTREGAR NA PORTA DO APTO"));
    EXPECT_TRUE(absent.contains("Condominio: Nao informado"));
    EXPECT_TRUE(absent.contains("Bloco/Torre: -"));
    EXPECT_TRUE(absent.contains("Apto/Casa: -"));
}

// One order, the collection notice it must carry and the text that must follow "Forma:".
struct PaymentCase {
    const char* order;
    const char* notice; // nullptr: no notice at all
    // Expected payment text after trimming; an empty string means the line holds only its label
    // and spaces.
    const char* forma;
};

TEST(ReceiptLayout, PaymentAndCollection) {
    // Two rules meet here. The payment text is payment_formatted whenever that key is present,
    // even empty or null; the method's code is used only without the key, and "N/A" when both are
    // missing. For the notice, pix, pix_manual and mercado_pago count as paid already, a paid
    // status does the same for credit, and money, an unknown payment or a pending pix_delivery has
    // to be collected. A point of sale order has no notice.
    const PaymentCase cases[] = {
        {R"({"payment_method":"pix"})", "*** NAO COBRAR ***", "pix"},
        {R"({"payment_method":"pix_delivery","payment_status":"pending"})", "*** COBRAR DO CLIENTE ***", "pix_delivery"},
        {R"({"payment_method":"credit","payment_status":"paid"})", "*** NAO COBRAR ***", "credit"},
        {R"({"payment_method":"mercado_pago","payment_formatted":"Mercado Pago"})", "*** NAO COBRAR ***", "Mercado Pago"},
        {R"({"payment_method":"pix_manual","payment_formatted":""})", "*** NAO COBRAR ***", ""},
        {R"({"payment_method":"money","payment_formatted":null})", "*** COBRAR DO CLIENTE ***", ""},
        {R"({})", "*** COBRAR DO CLIENTE ***", "N/A"},
        {R"({"payment_method":"pix","is_pos_order":true})", nullptr, "pix"},
    };
    for (const auto& c : cases) {
        const QStringList l = build_lines(j(c.order), 32);
        const QString text = l.join('\n');
        const QString forma = l[l.indexOf(QRegularExpression("^Forma:.*"))];
        EXPECT_EQ(forma.mid(6).trimmed(), c.forma) << c.order;
        // The line is padded to the full width, and the 7 is the length of "Forma:" plus a space.
        // A longer payment text would make the line longer instead of being cut.
        EXPECT_EQ(forma.size(), std::max<qsizetype>(32, 7 + qsizetype(strlen(c.forma)))) << c.order;
        // Both notices contain the word COBRAR, so its absence rules out either of them.
        if (c.notice) EXPECT_TRUE(text.contains(c.notice)) << c.order;
        else EXPECT_FALSE(text.contains("COBRAR")) << c.order;
    }
}

TEST(ReceiptLayout, ChangeLines) {
    // Equal amounts: no change lines either way.
    for (const char* extra : {R"({"payment_method":"dinheiro"})", R"({"drawer_id":1})"}) {
        Json order = j(extra);
        // The number 37.5 and the text "37.50" must be compared as amounts; compared in any other
        // way they would look different and print a change line of zero.
        order["total"] = 37.5;
        order["change_for"] = "37.50";
        const QString text = build_lines(order, 32).join('\n');
        EXPECT_FALSE(text.contains("TROCO")) << extra;
        EXPECT_FALSE(text.contains("RECEBIDO")) << extra;
    }
    // Change only for cash methods when collecting.
    Json card = {{"payment_method", "credit"}, {"total", 10}, {"change_for", 50}};
    EXPECT_FALSE(build_lines(card, 32).join('\n').contains("TROCO"));
    // change_for empty counts as 0.
    Json empty = {{"payment_method", "money"}, {"total", 10}, {"change_for", ""}};
    EXPECT_FALSE(build_lines(empty, 32).join('\n').contains("TROCO"));
    // Float residue in the subtraction is rounded away.
    Json residue = {{"drawer_id", 1}, {"total", 0.3}, {"change_for", 0.7}};
    // In binary floating point 0.7 - 0.3 is slightly less than 0.4, so the difference is rounded
    // to cents before it is printed.
    EXPECT_TRUE(build_lines(residue, 32).contains("TROCO:" + QString(20, ' ') + "R$0,40"));
}

// ----------------------------------------------------------------- items

QStringList item_lines(const Json& item, int w) {
    // Lays out an order with this single item and cuts its lines out of the receipt, so the item
    // tests needn't know what surrounds them.
    const QStringList l = build_lines({{"items", Json::array({item})}}, w);
    // Skips the section's heading and the rule beneath it.
    const qsizetype start = l.indexOf(QRegularExpression("^ *ITENS DO PEDIDO *$")) + 2;
    const qsizetype end = l.indexOf(QString(w, '='), start);
    // Stops before the next full rule. The blank line that closes an item is part of the result,
    // which is why expected lists end with an empty string.
    return l.mid(start, end - start);
}

// "Base (total)" is the line's price less its add-ons: base and add-ons add
// up to the price on the name line, whatever the quantity does to the cents.
TEST(ReceiptItems, BaseTotalAddsUpToTheLinePrice) {
    struct Case {
        const char* label;
        const char* item;
        const char* base;    // the "Base (total):" amount
        const char* addons;  // the "Total adicionais:" amount, or "" when there is none
    };
    // For 3 units at 10 with a 1.11 add-on, the add-ons come to 3.33 and the base is 10 - 3.33 =
    // 6.67. Working from a rounded unit price would lose a cent: 10 / 3 gives 3.33, and three
    // times that is 9.99. An add-on's own quantity counts too: (0.5 + 2 x 1.25) x 3 = 9, which
    // leaves 22 of 31.
    const Case cases[] = {
        {"variation only, 3 units", R"({"quantity":3,"total_price":10,"variation_name":"G"})", "R$10,00", ""},
        {"variation only, 7 units", R"({"quantity":7,"total_price":"100.00","variation_name":"G"})",
         "R$100,00", ""},
        {"variation only, 1 unit", R"({"quantity":1,"total_price":12.5,"variation_name":"G"})", "R$12,50", ""},
        {"add-ons, 3 units", R"({"quantity":3,"total_price":10,"addons":[{"name":"Bacon","price":1.11}]})",
         "R$6,67", "R$3,33"},
        {"add-ons and variation, 3 units",
         R"({"quantity":3,"total_price":31,"variation_name":"M","addons":[{"name":"Ovo","price":0.5},
             {"name":"Queijo","price":1.25,"quantity":2}]})",
         "R$22,00", "R$9,00"},
        {"add-ons, 6 units", R"({"quantity":6,"total_price":"50.00","addons":[{"name":"Molho","price":0.35}]})",
         "R$47,90", "R$2,10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList lines = item_lines(j(c.item), 32);
        // Takes the text after the last space of the line with this label. No such line gives an
        // empty string, which matches the cases that expect no add-ons total.
        auto amount_of = [&](const QString& label) {
            for (const QString& l : lines)
                if (l.startsWith(label)) return l.section(' ', -1);
            return QString();
        };
        EXPECT_EQ(amount_of("  Base (total):"), QString::fromLatin1(c.base));
        EXPECT_EQ(amount_of("  Total adicionais:"), QString::fromLatin1(c.addons));
        // And the two add up to the price on the first line, to the cent.
        auto cents = [](QString money) {
            // Compares in whole cents to keep floating point out of the check: "R$6,67" becomes
            // 667, and 667 + 333 must equal 1000. A missing amount counts as 0.
            return money.isEmpty() ? 0 : money.remove("R$").remove(',').toInt();
        };
        EXPECT_EQ(cents(amount_of("  Base (total):")) + cents(amount_of("  Total adicionais:")),
                  cents(lines.first().section(' ', -1)));
    }
}

TEST(ReceiptItems, DefaultsAndVariationOnly) {
    // An item with no keys at all is still a line: one unit, a default name and a zero price, 10 +
    // 16 + 6 = 32 characters.
    EXPECT_EQ(item_lines(Json::object(), 32),
              QStringList({"1x Produto" + QString(16, ' ') + "R$0,00", ""}));
    const QStringList v = item_lines(j(R"({"quantity":3,"product_name":"Pão","total_price":"10.00",
                                           "variation_name":"Integral"})"), 32);
    // A variation alone is enough to bring in the base line, even though without add-ons it
    // repeats the item's price.
    EXPECT_EQ(v, QStringList({"3x Pao" + QString(19, ' ') + "R$10,00", "  (Integral)",
                              "  Base (total):" + QString(10, ' ') + "R$10,00", ""}));
    // Quantity 0: the unit price counts as 0, the price stays.
    EXPECT_EQ(item_lines(j(R"({"quantity":0,"product_name":"X","total_price":5})"), 32).first(),
              "0x X" + QString(22, ' ') + "R$5,00");
}

// Covers widths at which the name, the price or the quantity prefix no longer fits beside the
// others. Padding is a subtraction in each case, so these are the inputs that would turn it
// negative.
TEST(ReceiptItems, PriceMovesBelowWhenTheNameLeavesNoRoom) {
    // The widest price there is (R$999999999,99, 14 characters) after a
    // 17-character quantity prefix leaves no room on 32 columns.
    const QStringList l = item_lines({{"quantity", "100000000000000"}, {"product_name", "Bolo de Rolo"},
                                      {"total_price", 999999999.99}}, 32);
    ASSERT_GE(l.size(), 2);
    // The prefix and the price need 17 + 14 = 31 of the 32 columns, so the name is laid out
    // without the price, which goes right-aligned on the next line: 18 + 14 = 32.
    EXPECT_EQ(l[0], "100000000000000x Bolo de Rolo");
    EXPECT_EQ(l[1], QString(18, ' ') + "R$999999999,99");
    // A price wider than the line stands alone, with no space before it.
    const QStringList wide = item_lines({{"product_name", "Bolo"}, {"total_price", 999999999.99}}, 12);
    // On 12 columns the 14-character price is wider than the paper itself.
    EXPECT_EQ(wide[0], "1x Bolo");
    EXPECT_EQ(wide[1], "R$999999999,99");
    // A prefix as wide as the line still ends.
    const QStringList huge = item_lines({{"quantity", "9223372036854775807"}, {"product_name", "A B C"},
                                         {"total_price", 1}}, 16);
    // The quantity is the largest signed 64-bit number; with "x " it makes a prefix of 21
    // characters on 16 columns. The point is that wrapping comes to an end, so only a non-empty
    // result is asked for.
    EXPECT_FALSE(huge.isEmpty());
}

TEST(ReceiptItems, AddonWrapContinuesAtColumnZero) {
    const QStringList l = item_lines(j(R"({"product_name":"Crepe","total_price":12,
        "addons":[{"group":"Recheios","name":"Chocolate meio amargo com morangos","price":2}],
        "obs":"um dois tres quatro cinco seis sete oito nove dez onze doze treze catorze"})"), 32);
    // The add-on's group is printed in capitals above its add-ons.
    EXPECT_EQ(l[2], "  RECHEIOS:");
    // The first line keeps room for the price: 23 characters, 3 spaces and 6 for R$2,00 make 32.
    // "amargo" would take the name to 30 and run into the price, so it moves down.
    EXPECT_EQ(l[3], "    + 1x Chocolate meio   R$2,00");
    EXPECT_EQ(l[4], "amargo com morangos");
    EXPECT_EQ(l[5], "  Total adicionais:       R$2,00");
    // The indent belongs to the first line only. With it the line is exactly 32 characters long;
    // the next ones start at the left edge and have the full width to themselves.
    EXPECT_EQ(l[6], "  Obs: um dois tres quatro cinco");
    EXPECT_EQ(l[7], "seis sete oito nove dez onze");
    EXPECT_EQ(l[8], "doze treze catorze");
    EXPECT_EQ(l[9], "");
}

TEST(ReceiptItems, UnreadableValuesThrow) {
    // Each entry has one value of the wrong shape or a number that can't be read, and must throw
    // rather than print a made-up amount. A quantity given as text has to be a whole number, so
    // "2.0" fails; an amount with a comma or a currency sign fails as well; "1e999" is beyond what
    // a double can hold. The last entry is an order that isn't a map.
    const char* bad[] = {
        R"({"items":5})",
        R"({"items":"[]"})",
        R"({"items":{"a":1}})",
        R"({"items":[1]})",
        R"({"items":[{"quantity":"2.0"}]})",
        R"({"items":[{"quantity":[1]}]})",
        R"({"items":[{"total_price":"12,50"}]})",
        R"({"items":[{"addons":[{"price":"R$ 1"}]}]})",
        R"({"items":[{"addons":[{"quantity":"muitos"}]}]})",
        R"({"total":"R$ 10,00"})",
        R"({"subtotal":{"v":1}})",
        R"({"total":"1e999"})",
        R"({"delivery_method":"condominium","delivery_address":{"leave_at_gate":"sim"}})",
        R"({"payment_method":"money","total":1,"change_for":"cinquenta"})",
        "[]",
    };
    for (const char* order : bad) {
        EXPECT_THROW(build(j(order), Json::object(), 32), ReceiptError) << order;
    }
    // The error has to say where the problem is. Items are counted from 1, so the bad price in the
    // second one is reported as "item 2" together with the field's name.
    try {
        build(j(R"({"items":[{},{"total_price":"abc"}]})"), Json::object(), 32);
        FAIL() << "no error";
    } catch (const ReceiptError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("item 2"), std::string::npos) << msg;
        EXPECT_NE(msg.find("total_price"), std::string::npos) << msg;
    }
    // A receipt needs at least one column, whereas the word wrapper on its own accepts such a
    // width and treats it as 1.
    EXPECT_THROW(build(Json::object(), Json::object(), 0), ReceiptError);
}

TEST(ReceiptItems, EmptyValuesReadAsZero) {
    // The other side of the previous test: null, an empty string and false all stand for zero and
    // must not throw. A null delivery fee is then printed as free.
    const Json order = j(R"({"items":null,"subtotal":null,"total":"","discount_amount":false,
                            "loyalty_discount_amount":"","delivery_method":"delivery","delivery_fee":null})");
    const QStringList l = build_lines(order, 32);
    EXPECT_TRUE(l.contains("TOTAL:" + QString(20, ' ') + "R$0,00"));
    EXPECT_TRUE(l.contains("Taxa de Entrega:" + QString(10, ' ') + "GRATIS"));
    // An empty items value of any kind lays out an empty items section.
    for (const char* items : {"{}", R"("")", "false", "0"}) {
        // An empty map is accepted as no items, although a map with content throws.
        Json o = {{"items", j(items)}};
        const QStringList e = build_lines(o, 32);
        const qsizetype at = e.indexOf(QString(8, ' ') + "ITENS DO PEDIDO" + QString(9, ' '));
        ASSERT_GT(at, 0) << items;
        // The rule under the heading is followed at once by the rule that ends the section, with
        // no line between them.
        EXPECT_EQ(e[at + 1], QString(32, '=')) << items;
        EXPECT_EQ(e[at + 2], QString(32, '=')) << items;
    }
    // Empty quantities and prices inside items and add-ons only have to be accepted; their layout
    // isn't checked here.
    EXPECT_NO_THROW(build(j(R"({"items":[{"quantity":null,"total_price":null,
                                 "addons":[{"quantity":null,"price":null}]}]})"), Json::object(), 32));
}

// ---------------------------------------------------------------- helpers

TEST(ReceiptHelpers, MoneyFormat) {
    // Rounding follows the exact binary value. 0.125 and 0.375 are true ties and go to the even
    // cent, 0,12 and 0,38. 2.675 is stored slightly below the tie and 5.075 slightly above, hence
    // 2,67 and 5,08. A value that rounds to zero loses its minus sign, and there are no thousands
    // separators however large the number is.
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1234,50"}, {-1.5, "-1,50"},  {0.0, "0,00"},     {12.5, "12,50"},
        {0.125, "0,12"},     {0.375, "0,38"},  {2.675, "2,67"},   {5.075, "5,08"},
        {-0.001, "0,00"},    {-0.005, "-0,01"}, {1e22, "10000000000000000000000,00"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(receipt::amount_text(value), expected) << value;
    EXPECT_EQ(receipt::round2(2.675), 2.67);
    EXPECT_EQ(receipt::round2(0.1 + 0.2), 0.3);
    // Negative zero equals zero in a comparison, so the sign bit has to be looked at directly;
    // otherwise "-0,00" could reach the paper.
    EXPECT_FALSE(std::signbit(receipt::round2(-0.001)));
    // Infinity has no text in cents and must not be printed as anything.
    EXPECT_THROW(receipt::amount_text(std::numeric_limits<double>::infinity()), ReceiptError);
}

TEST(ReceiptHelpers, CardAndTicketShowTheSameCents) {
    // The screen's format has a space after "R$" and dots for thousands, the ticket has neither,
    // but the cents must agree. 999.995 shows the rounding carried through every digit: 1.000,00
    // on screen and 1000,00 on paper.
    const std::tuple<double, const char*, const char*> cases[] = {
        {2.675, "R$ 2,67", "R$2,67"},     {5.075, "R$ 5,08", "R$5,08"},   {0.125, "R$ 0,12", "R$0,12"},
        {1.005, "R$ 1,00", "R$1,00"},     {-0.005, "R$ -0,01", "R$-0,01"}, {-0.001, "R$ 0,00", "R$0,00"},
        {1234.565, "R$ 1.234,57", "R$1234,57"}, {999.995, "R$ 1.000,00", "R$1000,00"},
    };
    for (const auto& [value, card, ticket] : cases) {
        EXPECT_EQ(format::brl(value), QString::fromUtf8(card)) << value;
        EXPECT_EQ(QStringLiteral("R$") + receipt::amount_text(value), QString::fromUtf8(ticket)) << value;
    }
}

TEST(ReceiptHelpers, Folding) {
    // Characters are taken apart by compatibility decomposition and only the ASCII pieces are
    // kept: º gives o, the ellipsis three dots, the ﬁ ligature two letters. Those without such
    // pieces, like ß, the euro sign, the long dash and emoji, vanish, but the spaces around them
    // stay.
    const std::pair<const char*, const char*> cases[] = {
        {"ação", "acao"},         {"1º andar", "1o andar"}, {"espera…", "espera..."},
        {"Straße", "Strae"},      {"€ 5 – ok", " 5  ok"},   {"🍕🍔", ""},
        {"ﬁm", "fim"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(receipt::fold(QString::fromUtf8(in)), out) << in;
    // Values that count as empty fold to no text at all, even the number 0, which is why a
    // customer name of 0 prints as a blank line.
    EXPECT_EQ(receipt::fold(Json(0)), "");
    EXPECT_EQ(receipt::fold(Json(false)), "");
    EXPECT_EQ(receipt::fold(Json(12)), "12");
}

// Customer text never carries printer commands: every control character
// folds to a space, in ASCII and in each code page alike.
TEST(ReceiptHelpers, ControlCharactersFoldToSpaces) {
    using code_page::CodePage;
    // Inputs holding a NUL are built with an explicit length, as the text would otherwise end
    // there. The literal before "d" is split because d is a hexadecimal digit and would become
    // part of the escape. Every control character gives one space, so the length of the text
    // doesn't change.
    const std::pair<QString, QString> cases[] = {
        {QString::fromLatin1("Ana\x1bp\0\x19\xfa", 8), QStringLiteral("Ana p  ")}, // ESC p NUL: drawer
        {QStringLiteral("\x1d!\x11Rua"), QStringLiteral(" ! Rua")},                  // GS !: size
        {QStringLiteral("\x1b""d\x05x"), QStringLiteral(" d x")},                     // ESC d: feed
        {QStringLiteral("a\tb\nc\rd\x7f"), QStringLiteral("a b c d ")},
        {QString::fromLatin1("\0\0", 2), QStringLiteral("  ")},
    };
    for (const auto& [in, out] : cases) {
        for (const CodePage page : {CodePage::ascii, CodePage::cp860, CodePage::cp850}) {
            // The last case's ú stays in the code pages and folds to u in ASCII.
            QString expected = out;
            // The expected text of this one case depends on the page, so its last letter is added
            // here.
            if (in.endsWith(QChar(0xfa))) expected += page == CodePage::ascii ? QStringLiteral("u") : QStringLiteral("ú");
            EXPECT_EQ(receipt::fold(in, page), expected) << in.toStdString();
        }
    }
    EXPECT_EQ(receipt::fold(QStringLiteral("a\x1b\u00e7")), QStringLiteral("a c"));
    // Lines of a receipt built from such text hold no control byte but the layout's line feeds.
    const QString text = build_receipt(j(R"({"customer_name": "Ana\u001bp\u0000\u0019\u00fa",
        "delivery_method": "delivery",
        "delivery_address": {"street": "Rua\u001d!\u0011", "complement": "\u0000fundos"},
        "items": [{"product_name": "X\u001dV\u0000", "variation_name": "\u001bd\u0005", "obs": "a\u0000b",
                   "addons": [{"group": "G\u001b@", "name": "\u001bp"}]}]})"),
                                       j(R"({"name": "Loja\u001bE"})"), 32, kNow, code_page::CodePage::cp860);
    // Checks the finished receipt and not just fold(), so that a field printed without being
    // folded would be caught, whichever of the fields above it was.
    for (QChar c : text) EXPECT_TRUE(c == QLatin1Char('\n') || (c.unicode() >= 32 && c.unicode() != 127)) << static_cast<int>(c.unicode());
    // The two spaces stand for NUL and 0x19, and the accented letter is kept because the page
    // holds it.
    EXPECT_TRUE(text.contains(QStringLiteral("Ana p  ú"))) << text.toStdString();
}

// With a code page, what the page holds stays (NFC first), the rest folds as
// in ASCII; widths count characters as before.
TEST(ReceiptCodePage, FoldKeepsWhatThePageHolds) {
    using code_page::CodePage;
    struct Case {
        const char* in;
        CodePage page;
        const char* out;
    };
    // The same input can differ between the pages: cp850 holds ÿ and cp860 doesn't, while Ÿ is in
    // neither and falls back to Y. The ascii row shows the plain folding of the same letters for
    // comparison.
    const Case cases[] = {
        {"João Conceição", CodePage::cp860, "João Conceição"},
        {"João Conceição", CodePage::cp850, "João Conceição"},
        {"Pa\u0303o", CodePage::cp860, "Pão"},          // a + combining tilde: one character
        {"Açaí 🍧", CodePage::cp850, "Açaí "},           // the emoji folds away
        {"€ 5", CodePage::cp860, " 5"},                  // no euro in either page
        {"€ 5", CodePage::cp850, " 5"},
        {"Straße ½", CodePage::cp850, "Straße ½"},
        {"ẽ ŕ ﬁ …", CodePage::cp860, "e r fi ..."},      // not in the page: NFKD, ASCII kept
        {"ÀÂÃÇÉÊÍÓÔÕÚ", CodePage::cp860, "ÀÂÃÇÉÊÍÓÔÕÚ"},
        {"ÀÂÃÇÉÊÍÓÔÕÚ", CodePage::ascii, "AAACEEIOOOU"},
        {"ÿ Ÿ", CodePage::cp850, "ÿ Y"},
        {"ÿ Ÿ", CodePage::cp860, "y Y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(receipt::fold(QString::fromUtf8(c.in), c.page), QString::fromUtf8(c.out))
            << c.in << " in " << code_page::key(c.page);
    EXPECT_EQ(receipt::fold(Json(false), CodePage::cp860), "");
    // Widths count composed characters: "queijo à" is exactly 8 and stays on one line, though its
    // UTF-8 form has 9 bytes. The decomposed ã of the input is joined before counting.
    EXPECT_EQ(receipt::wrap_text(QString::fromUtf8("Pa\u0303o de queijo à moda"), 8, CodePage::cp860),
              (QStringList{QString::fromUtf8("Pão de"), QString::fromUtf8("queijo à"), "moda"}));
}

// The code page may change letters but never the layout, so the ASCII receipt serves as the
// reference for both pages at both widths.
TEST(ReceiptCodePage, SameLayoutAsAsciiWithTheLettersKept) {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/accents.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json c = Json::parse(f.readAll().toStdString());
    for (const int w : {32, 48}) {
        const QString ascii = build(c.at("order"), c.at("store"), w);
        for (const auto page : {code_page::CodePage::cp860, code_page::CodePage::cp850}) {
            const QString text = build_receipt(c.at("order"), c.at("store"), w, kNow, page);
            // Every kept letter folds to one ASCII letter, so folding the
            // code page receipt gives the ASCII one: same lines, same widths.
            QStringList folded;
            // Folded line by line, because fold() would turn the receipt's own line feeds into
            // spaces.
            for (const QString& line : lines_of(text)) folded << receipt::fold(line);
            EXPECT_EQ(folded, lines_of(ascii)) << w;
            for (const char* kept : {"João Conceição", "Açaí", "Pão de", "Consolação", "Cartão de crédito",
                                     "COMPLEMENTOS", "Paçoca", "(Médio)"})
                EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept << " @" << w << "\n" << text.toStdString();
            // The euro sign is in neither page and must have been dropped.
            EXPECT_FALSE(text.contains(QChar(0x20AC)));
            // Walks whole code points, so a character outside the basic plane is tested as one and
            // not as two surrogate halves.
            for (const char32_t ch : text.toUcs4())
                EXPECT_TRUE(ch < 128 || code_page::holds(page, ch)) << static_cast<unsigned>(ch);
        }
    }
    // A group name whose upper case the page lacks is folded again.
    const QString text = build_receipt(j(R"({"items": [{"product_name": "P", "addons": [{"group": "ÿ ß", "name": "a"}]}]})"),
                                       Json::object(), 32, kNow, code_page::CodePage::cp850);
    // Capitals are made after the first folding and can produce letters the page lacks: ÿ becomes
    // Ÿ, which folds to Y, and ß becomes SS.
    EXPECT_TRUE(text.contains("\n  Y SS:\n")) << text.toStdString();
}

// Input, width and every line expected back, in order.
struct WrapCase {
    const char* text;
    int width;
    QStringList expected;
};

TEST(ReceiptHelpers, WordWrapper) {
    // Leading spaces are kept only if they fit with the first word and one separator. "  ab" needs
    // 2 + 1 + 2 = 5, so it keeps its indent at width 5 and loses it at 4. A word longer than the
    // width first closes the current line and is then cut into pieces. Text with no words still
    // gives one line, the folded text cut to the width, so callers can count on a first line.
    const WrapCase cases[] = {
        {"  Obs: a b", 32, {"  Obs: a b"}},
        {"   abc", 5, {"abc"}},                        // lead does not fit: dropped
        {"   ab", 6, {"   ab"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},     // long word cut into width pieces
        {"aa abcdefgh", 4, {"aa", "abcd", "efgh"}},
        {"x\ny\tz\r\x1fw", 32, {"x y z w"}},
        {"   ", 5, {"   "}},                          // nothing emitted: folded text cut
        {"       ", 3, {"   "}},
        {"", 5, {""}},
        {"🍕", 5, {""}},
        {"a b c", 0, {"a", "b", "c"}},                  // width below 1 taken as 1
        {"abc", -3, {"a", "b", "c"}},
        {"one two", 6, {"one", "two"}},
        {"one two", 7, {"one two"}},
        {"  ab", 4, {"ab"}},                            // separator counted before the first word
        {"  ab", 5, {"  ab"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(receipt::wrap_text(QString::fromUtf8(c.text), c.width), c.expected)
            << c.text << " @" << c.width;
}

// ---------------------------------------------------------- reprint payload

TEST(ReprintPayload, EveryKeyPresentAndDateFallback) {
    // The payload must have exactly these keys in exactly this order. The order is part of the
    // check: the loop below walks the payload and this list side by side.
    const char* keys[] = {"id", "order_number", "customer_name", "customer_phone", "delivery_method",
                          "delivery_label", "payment_method", "payment_formatted", "payment_status",
                          "subtotal", "delivery_fee", "discount_amount", "loyalty_discount_amount",
                          "total", "change_for", "notes", "address_formatted", "delivery_address",
                          "pickup_code", "accepted_at_formatted", "created_at", "status", "drawer_id",
                          "is_pos_order", "items"};
    struct Case {
        const char* record;
        Json date;
    };
    // accepted_at is used unless it is missing, null or empty, and then created_at takes its
    // place. A readable date-time is rewritten as day/month/year with hour and minute, dropping
    // seconds and fractions. Anything else passes through as it came, such as 30 February or a
    // time with a zone offset. With neither date the value is null.
    const Case cases[] = {
        // Written as the automatic receipt writes it.
        {R"({"id":1,"created_at":"2024-03-05 10:00:00"})", "05/03/2024 10:00"},
        {R"({"id":1,"created_at":"c","accepted_at":"2026-12-21 08:53:11"})", "21/12/2026 08:53"},
        {R"({"id":1,"created_at":"c","accepted_at":"2026-12-21T08:53:11.250"})", "21/12/2026 08:53"},
        {R"({"id":1,"created_at":"c","accepted_at":"2026-12-21 08:53"})", "21/12/2026 08:53"},
        // Not a date-time: unchanged.
        {R"({"id":1,"created_at":"c","accepted_at":"2026-02-30 08:53:11"})", "2026-02-30 08:53:11"},
        {R"({"id":1,"created_at":"c","accepted_at":"21/12/2026 08:53"})", "21/12/2026 08:53"},
        {R"({"id":1,"created_at":"c","accepted_at":"2026-12-21 08:53:11-03:00"})", "2026-12-21 08:53:11-03:00"},
        {R"({"id":1,"created_at":"c","accepted_at":""})", "c"},
        {R"({"id":1,"created_at":"c","accepted_at":null})", "c"},
        {R"({"id":1,"created_at":"c","accepted_at":"a"})", "a"},
        {R"({"id":1})", nullptr},
    };
    for (const auto& c : cases) {
        const Json p = reprint_payload(Order::from_dict(j(c.record)));
        // Has to be an ASSERT: with more entries than expected, the loop would read past the end
        // of keys.
        ASSERT_EQ(p.size(), std::size(keys)) << c.record;
        std::size_t k = 0;
        for (auto it = p.begin(); it != p.end(); ++it, ++k) EXPECT_EQ(it.key(), keys[k]);
        EXPECT_EQ(p.at("accepted_at_formatted"), c.date) << c.record;
    }
}

TEST(ReprintPayload, CarriesOrderValuesAndPrints) {
    // A record with its values in loose forms: numbers as text, a comma in the amounts, 0 for
    // false, and the address and add-ons as JSON inside strings. Order::from_dict() reads them,
    // and the payload must come out with proper types.
    const Order o = Order::from_dict(j(R"({
        "id": "77", "customer_name": "", "payment_method": "pix", "payment_formatted": "",
        "delivery_method": "delivery", "status": "accepted", "created_at": "2024-03-05 10:00:00",
        "delivery_address": "{\"street\":\"Rua A\",\"number\":\"5\"}", "change_for": "0",
        "total": "10,50", "drawer_id": null, "is_pos_order": 0,
        "items": [{"quantity": 2, "product_name": "Café", "total_price": "10,50",
                   "addons_json": "[{\"name\":\"Leite\",\"price\":1}]", "obs": null, "variation_name": "Duplo"}]
    })"));
    const Json p = reprint_payload(o);
    EXPECT_EQ(p.at("id"), 77);
    // The comma is dealt with while the order is read. The receipt itself refuses "12,50", so the
    // payload has to carry a number.
    EXPECT_EQ(p.at("total"), 10.5);
    EXPECT_EQ(p.at("is_pos_order"), false);
    EXPECT_TRUE(p.at("drawer_id").is_null());
    // The address stays the string it was, since the receipt can read JSON inside a string; the
    // add-ons below are unpacked into a list under "addons".
    EXPECT_EQ(p.at("delivery_address"), "{\"street\":\"Rua A\",\"number\":\"5\"}");
    EXPECT_EQ(p.at("items"), j(R"([{"quantity":2,"product_name":"Café","total_price":10.5,
        "addons":[{"name":"Leite","price":1}],"obs":null,"variation_name":"Duplo"}])"));

    // The payload goes through the same layout as any order, which proves that its keys and types
    // are the ones the receipt reads.
    const QStringList l = build_lines(p, 32, {{"name", "Loja"}});
    EXPECT_TRUE(l.contains(QString(9, ' ') + "PEDIDO #000077" + QString(9, ' ')));
    // The date line comes from created_at, as the record has no accepted date: 16 characters with
    // 8 spaces on each side.
    EXPECT_TRUE(l.contains(QString(8, ' ') + "05/03/2024 10:00" + QString(8, ' ')));
    EXPECT_TRUE(l.contains("Forma:" + QString(26, ' ')));  // empty payment text, not the code
    EXPECT_TRUE(l.contains(QString(32, ' ')));              // empty customer name
    EXPECT_FALSE(l.join('\n').contains("Consumidor"));
    EXPECT_TRUE(l.contains(QString(12, ' ') + "Rua A, 5" + QString(12, ' ')));
    // The line names the add-on's own quantity, 1, but its amount covers both units of the item: 1
    // x 2 = R$2,00.
    EXPECT_TRUE(l.contains("    + 1x Leite" + QString(12, ' ') + "R$2,00"));
    // The record has no payment status; pix alone is enough for the notice not to collect.
    EXPECT_TRUE(l.contains(QString(7, ' ') + "*** NAO COBRAR ***" + QString(7, ' ')));
}

} // namespace

int main(int argc, char** argv) {
    // The reason for a main() of its own: a QApplication has to exist before the tests run and
    // until they end. It takes Qt's arguments out first, and gtest then reads what is left.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
