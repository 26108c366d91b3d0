// The kitchen ticket and the order's note on both tickets.
#include "api/json.h"
#include "api/models.h"
#include "services/code_page.h"
#include "services/kitchen_ticket.h"
#include "services/receipt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

using code_page::CodePage;

// Takes any JSON text, bare scalars such as null or 5 included; a malformed one throws and fails
// the test that gave it.
Json j(const char* text) { return Json::parse(text); }

// A fixed time in place of the clock: golden files and tickets built one after the other can only
// match when the time is the same.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 7, 3));
// The footer time of the accents case's golden files.
const QDateTime kAccentsNow(QDate(2026, 3, 5), QTime(9, 7, 2));

// Empty parts are kept, so blank lines count in the indexes used below, and a text ending in a
// newline gives an empty last entry.
QStringList lines_of(const QString& text) { return text.split(QLatin1Char('\n')); }

// A file that cannot be opened reads as empty, which is why the golden test first asserts that
// each file has content.
QByteArray data_file(const QString& name) {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The time travels with the case because the accents files were made for another moment than the
// rest.
struct Case {
    std::string name;
    Json order;
    Json store;
    QDateTime now;
};

// Every golden receipt case: the list, and the code page case.
std::vector<Case> golden_cases() {
    std::vector<Case> out;
    // Read as the service's answers are, so that big integers keep their digits.
    for (const Json& c : json_read::parse_answer(data_file(QStringLiteral("cases.json")).toStdString()))
        out.push_back({c.at("name").get<std::string>(), c.at("order"), c.at("store"), kNow});
    const Json accents = Json::parse(data_file(QStringLiteral("accents.json")).toStdString());
    out.push_back({"accents", accents.at("order"), accents.at("store"), kAccentsNow});
    return out;
}

QString kitchen(const Case& c, int w, CodePage page = CodePage::ascii, bool reprint = false) {
    return build_kitchen_ticket(c.order, c.store, w, c.now, page, reprint);
}

// Called only on a mismatch, and nothing here deletes the files, so one may remain from an earlier
// run. Failing to write is ignored: the comparison in the test still reports the difference.
void keep_actual(const QString& name, const QByteArray& bytes) {
    // Left in the build tree for a diff against the golden file.
    const QString dir = QStringLiteral(KORVANA_BINARY_DIR "/receipts-actual");
    QDir().mkpath(dir);
    QFile out(dir + QLatin1Char('/') + name);
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
}

// ------------------------------------------------------------ golden files

TEST(KitchenGolden, MatchesHandMadeFilesInAsciiAndCp860) {
    const std::vector<Case> cases = golden_cases();
    // With a short or empty list the loop would check little or nothing and still pass, so the
    // test stops here instead.
    ASSERT_GE(cases.size(), 12u);
    for (const Case& c : cases) {
        for (int w : {32, 48}) {
            // The case name and the width make the file name, as in kitchen_accents_32.txt; a new
            // case needs its .txt and its .bin file at both widths.
            const QString ascii_name = QStringLiteral("kitchen_%1_%2.txt").arg(QString::fromStdString(c.name)).arg(w);
            const QByteArray ascii_golden = data_file(ascii_name);
            ASSERT_FALSE(ascii_golden.isEmpty()) << ascii_name.toStdString();
            const QByteArray ascii = kitchen(c, w).toLatin1();
            if (ascii != ascii_golden) keep_actual(ascii_name, ascii);
            EXPECT_EQ(ascii.toStdString(), ascii_golden.toStdString()) << ascii_name.toStdString();

            // What a CUPS job of the ticket in CP860 holds.
            const QString cp_name = QStringLiteral("kitchen_%1_cp860_%2.bin").arg(QString::fromStdString(c.name)).arg(w);
            const QByteArray cp_golden = data_file(cp_name);
            ASSERT_FALSE(cp_golden.isEmpty()) << cp_name.toStdString();
            // The golden bytes begin with what job_start gives for the page, followed by the
            // encoded text, so a change in either one shows here.
            const QByteArray cp = QByteArray::fromStdString(
                code_page::job_start(CodePage::cp860) +
                code_page::encode(CodePage::cp860, kitchen(c, w, CodePage::cp860).toStdU16String()));
            if (cp != cp_golden) keep_actual(cp_name, cp);
            // Compared as hex, so that a failure prints readable byte values instead of control
            // characters.
            EXPECT_EQ(cp.toHex(' ').toStdString(), cp_golden.toHex(' ').toStdString()) << cp_name.toStdString();
        }
    }
}

// ------------------------------------------------------------ the rules

// Above the items the kitchen reads what the counter reads, its own mark
// after the shop's rule, and no amount anywhere.
TEST(KitchenTicket, ReceiptHeaderWithItsMarkAndNoMoney) {
    for (const Case& c : golden_cases()) {
        for (int w : {32, 48}) {
            for (const bool reprint : {false, true}) {
                SCOPED_TRACE(c.name + " @" + std::to_string(w) + (reprint ? " reprint" : ""));
                const QStringList receipt =
                    lines_of(build_receipt(c.order, c.store, w, c.now, CodePage::ascii, reprint));
                QStringList ticket = lines_of(kitchen(c, w, CodePage::ascii, reprint));
                const QString rule(w, QLatin1Char('='));
                // The default is a null Json and not a string, so an absent status, or one of
                // another type, simply compares unequal instead of failing a conversion.
                const bool cancelled = c.order.value("status", Json()) == "cancelled";
                const qsizetype first_rule = ticket.indexOf(rule);
                // A cancelled order has one more line of = above the shop's rule, so there the
                // second one is wanted. If no rule is found the index stays -1, which the
                // assertion below catches before it is used.
                const qsizetype shop_rule = cancelled ? ticket.indexOf(rule, first_rule + 1) : first_rule;
                ASSERT_GE(shop_rule, 0);
                EXPECT_EQ(ticket[shop_rule + 1].trimmed(), "*** COZINHA ***");
                if (reprint) {
                    EXPECT_EQ(ticket[shop_rule + 2].trimmed(), "*** REIMPRESSAO ***");
                }
                // With the kitchen's own mark taken out, the ticket lines up with the receipt
                // index by index. The reprint mark stays, since the receipt was built with the
                // same flag.
                ticket.removeAt(shop_rule + 1);

                const qsizetype items = receipt.indexOf(QRegularExpression("^ *ITENS DO PEDIDO *$"));
                ASSERT_GT(items, 0);
                // items + 2 takes in the title and the rule under it. The receipt's index serves
                // for both texts, so an extra or missing header line in the ticket fails here.
                EXPECT_EQ(ticket.mid(0, items + 2), receipt.mid(0, items + 2));

                const QString text = ticket.join('\n');
                // The search is case-sensitive and covers the order's own text too: a golden case
                // whose note or product name held "TOTAL" would fail here.
                for (const char* never : {"R$", "RESUMO", "PAGAMENTO", "TOTAL", "Base (total)", "Total adicionais",
                                          "COBRAR", "TROCO", "OBRIGADO!", "Forma:", "Subtotal"})
                    EXPECT_FALSE(text.contains(QLatin1String(never))) << never;
                // The receipt's last line and ending.
                EXPECT_TRUE(ticket.join('\n').endsWith(receipt.mid(receipt.size() - 4).join('\n')));
                // endsWith alone could match from the middle of a line. The rule just before the
                // last four lines shows that the shared ending starts on a line of its own.
                EXPECT_EQ(ticket[ticket.size() - 5], rule);
            }
        }
    }
}

TEST(KitchenTicket, ItemLines) {
    struct ItemCase {
        const char* label;
        const char* item;
        int width;
        QStringList lines;
    };
    // At width 32 the prefix "3x " leaves 29 columns; "Coxinha de frango com catupiry" has 30, so
    // its last word moves to a line indented by 3. At width 16 "10x " leaves 12, and the 25-letter
    // word is cut into 12, 12 and 1. The two equal add-ons, one with no quantity and one with 2,
    // merge into 3x although only one has a price.
    const ItemCase cases[] = {
        {"defaults", "{}", 32, {"1x Produto", ""}},
        {"the name takes the room the price took",
         R"({"quantity":3,"product_name":"Coxinha de frango com catupiry","total_price":"12,50"})", 32,
         {"3x Coxinha de frango com", "   catupiry", ""}},
        {"a word longer than the room is cut",
         R"({"quantity":10,"product_name":"Refrigeranteslatasgeladas","total_price":5})", 16,
         {"10x Refrigerante", "    slatasgelada", "    s", ""}},
        {"add-ons wrap at the whole width, from the margin",
         R"({"product_name":"Crepe","variation_name":"Doce","obs":"sem pressa",
             "addons":[{"group":"Recheios","name":"Chocolate meio amargo com morangos","price":"R$ 2"},
                       {"group":"Recheios","name":"Chocolate meio amargo com morangos","quantity":2}]})", 32,
         {"1x Crepe", "  (Doce)", "  RECHEIOS:", "    + 3x Chocolate meio amargo", "com morangos",
          "  Obs: sem pressa", ""}},
        {"an emoji name leaves the prefix", R"({"product_name":"🍕"})", 32, {"1x ", ""}},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QStringList l = lines_of(build_kitchen_ticket({{"items", Json::array({j(c.item)})}}, Json::object(),
                                                            c.width, kNow));
        // The + 2 skips the title and its rule; the item lines then run up to the next rule of =.
        // These orders carry no note, which would otherwise fall in the same stretch.
        const qsizetype start = l.indexOf(QRegularExpression("^ *ITENS DO PEDIDO *$")) + 2;
        const qsizetype end = l.indexOf(QString(c.width, '='), start);
        EXPECT_EQ(l.mid(start, end - start), c.lines);
    }
}

TEST(KitchenTicket, ReadsNoAmountButFailsOnWhatItPrints) {
    // Amounts the receipt cannot read stop the receipt only.
    for (const char* order : {R"({"total":"R$ 10,00"})", R"({"items":[{"total_price":"12,50"}]})",
                              R"({"items":[{"addons":[{"price":"R$ 1"}]}]})",
                              R"({"payment_method":"money","total":1,"change_for":"cinquenta"})"}) {
        // Each order is tried on both builders, so the pair shows that the fault lies in an amount
        // and not in the rest of the order. EXPECT_THROW also fails on an exception of any other
        // type.
        EXPECT_THROW(build_receipt(j(order), Json::object(), 32, kNow), ReceiptError) << order;
        EXPECT_NO_THROW(build_kitchen_ticket(j(order), Json::object(), 32, kNow)) << order;
    }
    // Here the fault is in what the kitchen does print: a quantity that is not a whole number, an
    // item or a list of the wrong type, or an order that is no object.
    for (const char* order : {R"({"items":[{"quantity":"2.0"}]})", R"({"items":[1]})", R"({"items":5})",
                              R"({"items":[{"addons":[{"quantity":"muitos"}]}]})", "[]"})
        EXPECT_THROW(build_kitchen_ticket(j(order), Json::object(), 32, kNow), ReceiptError) << order;
    // An order without items is no error by itself, as the note tests below build one, so it is
    // the width of 0 that is refused.
    EXPECT_THROW(build_kitchen_ticket(Json::object(), Json::object(), 0, kNow), ReceiptError);
}

TEST(TicketType, SettingsValues) {
    EXPECT_EQ(ticket_key(TicketType::Receipt), "receipt");
    EXPECT_EQ(ticket_key(TicketType::Kitchen), "kitchen");
    EXPECT_EQ(ticket_from_key("kitchen"), TicketType::Kitchen);
    // The key must match exactly: another case, the Portuguese word or an empty setting falls back
    // to the receipt.
    for (const char* other : {"receipt", "", "Kitchen", "cozinha"})
        EXPECT_EQ(ticket_from_key(QString::fromLatin1(other)), TicketType::Receipt) << other;
    const Json order = j(R"({"items":[{"product_name":"X","total_price":2}]})");
    EXPECT_EQ(build_ticket(TicketType::Receipt, order, Json::object(), 32, kNow),
              build_receipt(order, Json::object(), 32, kNow));
    // Passing true for the reprint makes the check count: a build_ticket that lost the flag would
    // leave out the reprint mark and differ.
    EXPECT_EQ(build_ticket(TicketType::Kitchen, order, Json::object(), 32, kNow, CodePage::cp860, true),
              build_kitchen_ticket(order, Json::object(), 32, kNow, CodePage::cp860, true));
}

// ------------------------------------------------------------ the order's note

// The lines between the last item's blank line and what follows it.
QStringList note_block(const QString& text, int w) {
    const QStringList l = lines_of(text);
    const qsizetype start = l.indexOf(QRegularExpression("^ *ITENS DO PEDIDO *$")) + 2;
    const qsizetype end = l.indexOf(QString(w, '='), start);
    QStringList block = l.mid(start, end - start);
    // Drop the items: everything up to the last blank line of theirs.
    const qsizetype dash = block.indexOf(QString(w, '-'));
    // A full line of dashes opens the note's block, so the result is that rule, the title and the
    // note's lines, or nothing when there is no rule. It relies on no item line being a full row
    // of dashes.
    return dash < 0 ? QStringList() : block.mid(dash);
}

TEST(OrderNote, BothTicketsCarryItWhenItIsNotBlank) {
    struct NoteCase {
        const char* notes;
        QStringList lines; // after the rule and the title; empty: no block
    };
    // The title has 21 characters, which leaves 11 of the 32 columns: 5 go to the left and the odd
    // one to the right, making 6.
    const QString title = QString(5, ' ') + "OBSERVACOES DO PEDIDO" + QString(6, ' ');
    // The notes are JSON texts, so types other than strings can be tried: false and 0 count as
    // blank, while 5 is printed. "Portao ao lado da padaria, tocar" fills exactly 32 columns and
    // stays whole; the long single word is cut after its 32nd letter, leaving "usss".
    const NoteCase cases[] = {
        {"null", {}},
        {R"("")", {}},
        {R"("  \n\t ")", {}},
        {R"("🍕🍔")", {}},        // folds to nothing
        {"false", {}},
        {"0", {}},
        {R"("\u001b\u0000")", {}}, // control characters fold to spaces
        {"5", {"5"}},
        {R"("  Sem talheres")", {"Sem talheres"}},  // left-aligned
        {R"("Ligar\nquando\tchegar\u001bp")", {"Ligar quando chegar p"}},
        {R"("Portão ao lado da padaria, tocar o interfone do 12")",
         {"Portao ao lado da padaria, tocar", "o interfone do 12"}},
        {R"("Supercalifragilisticexpialidociousss")", {"Supercalifragilisticexpialidocio", "usss"}},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.notes);
        Json order = j(R"({"items":[{"product_name":"X","total_price":1}]})");
        order["notes"] = j(c.notes);
        for (const bool kitchen_ticket : {false, true}) {
            const QString text = kitchen_ticket ? build_kitchen_ticket(order, Json::object(), 32, kNow)
                                                : build_receipt(order, Json::object(), 32, kNow);
            const QStringList block = note_block(text, 32);
            if (c.lines.isEmpty()) {
                EXPECT_TRUE(block.isEmpty()) << block.join('\n').toStdString();
                // note_block only looks between the items and the next rule; this makes sure that
                // the title was not printed elsewhere either.
                EXPECT_FALSE(text.contains("OBSERVACOES"));
                continue;
            }
            EXPECT_EQ(block, QStringList({QString(32, '-'), title}) + c.lines);
        }
    }
    // Absent: no block, and the receipt is what it was.
    const Json plain = j(R"({"items":[{"product_name":"X","total_price":1}]})");
    Json empty_note = plain;
    empty_note["notes"] = "   ";
    // Comparing the whole texts shows that a blank note adds no line anywhere, not even an empty
    // one.
    EXPECT_EQ(build_receipt(plain, Json::object(), 48, kNow), build_receipt(empty_note, Json::object(), 48, kNow));
}

TEST(OrderNote, RightAfterTheItemsAndInTheCodePage) {
    // No items: right after the items' rule.
    const QStringList l = lines_of(build_receipt(j(R"({"notes":"Sem cebola"})"), Json::object(), 32, kNow));
    const qsizetype items = l.indexOf(QRegularExpression("^ *ITENS DO PEDIDO *$"));
    // With no items there is no blank line of theirs, so the note's dashes follow the items' rule
    // directly. The five lines are that rule, the dashes, the title, the note and the closing
    // rule, which puts RESUMO at items + 6.
    EXPECT_EQ(l.mid(items + 1, 5), QStringList({QString(32, '='), QString(32, '-'),
                                                QString(5, ' ') + "OBSERVACOES DO PEDIDO" + QString(6, ' '),
                                                "Sem cebola", QString(32, '=')}));
    EXPECT_EQ(l[items + 6].trimmed(), "RESUMO");
    // The letters the page holds stay.
    const QString cp = build_kitchen_ticket(j(R"({"notes":"Não tocar a campainha — bebê"})"), Json::object(), 32,
                                            kNow, CodePage::cp860);
    // The newlines on both sides make this a whole line. The long dash is dropped and the spaces
    // around it shrink to one, while ã and ê stay, since CP860 has them.
    EXPECT_TRUE(cp.contains(QString::fromUtf8("\nNão tocar a campainha bebê\n"))) << cp.toStdString();
}

TEST(OrderNote, TheReprintCarriesTheBoardsNote) {
    const Order o = Order::from_dict(j(R"({"id": 9, "notes": "Interfone estragado, ligar quando chegar",
        "items": [{"quantity": 1, "product_name": "Pizza", "total_price": "40,00"}]})"));
    for (const bool kitchen_ticket : {false, true}) {
        // The payload is rebuilt from the Order and not from the original JSON, so a note lost in
        // from_dict or in reprint_payload would be missing from both tickets.
        const Json payload = reprint_payload(o);
        const QString text = kitchen_ticket ? build_kitchen_ticket(payload, Json::object(), 48, kNow, CodePage::ascii, true)
                                            : build_receipt(payload, Json::object(), 48, kNow, CodePage::ascii, true);
        // mid(2) skips the dashes and the title. The note has 40 characters, so at width 48 it
        // stays on one line.
        EXPECT_EQ(note_block(text, 48).mid(2), QStringList({"Interfone estragado, ligar quando chegar"}));
    }
}

} // namespace
