/*
 * Checks that OrderDetailDialog turns an Order into the right texts, rows and sections, and that
 * its static formatting functions cope with odd input. Most tests take a fresh base_order(),
 * change some fields, build the dialog and read its widgets back through the helpers below. Those
 * helpers find widgets by object name and by place in the layout, so renaming a section or
 * reordering its children changes what the tests see. A section that is not there reads back as an
 * empty list, which is how the tests assert its absence. The last test runs the whole path, from a
 * service record through Order::from_dict to the dialog.
 */
#include "ui/dialogs/order_detail_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// A change to the base order and the rows the dialog should then show.
struct OrderCase {
    // Given to SCOPED_TRACE, so a failure inside the loop tells which case it came from.
    const char* name;
    // Runs on a fresh base order before the dialog is built, so one case cannot affect the next.
    std::function<void(Order&)> change;
    Rows expected;
};

// Makes a new order on each call, so a test may change it freely. Notes, address, fees and
// discounts are not set here; a test that wants their rows or sections sets them itself.
OrderPtr base_order() {
    auto o = std::make_shared<Order>();
    o->id = 42;
    o->customer_name = QStringLiteral("Ana Souza");
    o->customer_phone = QStringLiteral("(11) 98888-7777");
    o->payment_method = QStringLiteral("money");
    o->delivery_label = QStringLiteral("Entrega");
    o->order_number = QStringLiteral("K-1042");
    o->created_at = QStringLiteral("2024-03-05 14:07:09");
    o->status = QStringLiteral("accepted");
    o->subtotal = 40.0;
    o->total = 40.0;
    OrderItem item;
    item.quantity = 2;
    item.product_name = QStringLiteral("X-Burger");
    item.total_price = 40.0;
    o->items.push_back(item);
    return o;
}

// Gives an empty string for an empty cell, for an item that is a layout or spacer, and for a
// widget that is not a QLabel: widget() is null for the first kinds of item and the cast passes
// null on.
QString label_text(QLayoutItem* item) {
    if (!item) return {};
    auto* label = qobject_cast<QLabel*>(item->widget());
    return label ? label->text() : QString();
}

// The information grid as the operator reads it: label, value; top to bottom.
Rows grid_rows(const OrderDetailDialog& dialog) {
    Rows rows;
    auto* grid = dialog.findChild<QGridLayout*>(QStringLiteral("info-grid"));
    if (!grid) return rows;
    // Rows are read by position and not filtered, so a gap in the grid would come out as a pair of
    // empty strings and fail the comparison.
    for (int r = 0; r < grid->rowCount(); ++r) {
        rows.emplace_back(label_text(grid->itemAtPosition(r, 0)), label_text(grid->itemAtPosition(r, 1)));
    }
    return rows;
}

// Returns the first row with this label. The marker text keeps a missing row apart from a row
// whose value is empty, which is a valid result for "Tipo" or "Cliente".
QString grid_value(const OrderDetailDialog& dialog, const QString& label) {
    for (const auto& [l, v] : grid_rows(dialog))
        if (l == label) return v;
    return QStringLiteral("<no row>");
}

// Summary rows (label, amount), the total row last.
Rows summary_rows(const OrderDetailDialog& dialog) {
    Rows rows;
    auto* section = dialog.findChild<QFrame*>(QStringLiteral("summary-section"));
    if (!section) return rows;
    auto* layout = section->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Only child layouts count as rows. The section's title is a widget, for which layout() is
        // null, so it is passed over here.
        auto* row = layout->itemAt(i)->layout();
        if (!row) continue;
        // The amount is taken from the last item and not from a fixed index, so a stretch between
        // label and amount makes no difference.
        rows.emplace_back(label_text(row->itemAt(0)), label_text(row->itemAt(row->count() - 1)));
    }
    return rows;
}

// Texts of the labels inside a named section, title first.
QStringList section_texts(const QWidget* section) {
    // findChildren walks the QObject tree, so the order is that in which the labels were given
    // their parent, not their place on screen. Tests that compare whole lists depend on it.
    QStringList texts;
    if (!section) return texts;
    for (auto* label : section->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

QStringList section_texts(const OrderDetailDialog& dialog, const QString& name) {
    // A section that was not built gives a null pointer, which the overload above turns into an
    // empty list.
    return section_texts(dialog.findChild<QFrame*>(name));
}

bool has_label(const OrderDetailDialog& dialog, const QString& text) {
    for (auto* label : dialog.findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

} // namespace

TEST(DetailDialog, WindowTitleHeaderAndBadge) {
    OrderDetailDialog dialog(base_order());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pedido #42 — Ana Souza"));
    EXPECT_GE(dialog.minimumWidth(), 520);
    EXPECT_GE(dialog.minimumHeight(), 600);
    // The dialog opens at 560 by 720, above the minimum checked before it, so there is room to
    // shrink it a little.
    EXPECT_EQ(dialog.size(), QSize(560, 720));
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("detail-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Pedido #42"));
    auto* badge = dialog.findChild<QLabel*>(QStringLiteral("status-badge"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), QStringLiteral("🔥 Em Preparo"));
    // This is the background listed for "accepted" in the next test; here it shows that the badge
    // really receives that style.
    EXPECT_TRUE(badge->styleSheet().contains(QStringLiteral("#1e3a5f")));
}

TEST(DetailDialog, StatusTextAndColours) {
    struct Case {
        const char* status;
        QString text;
        const char* bg;
        const char* fg;
    };
    // "accepted" and "preparation" share text and colours. A status outside the known ones is
    // shown in upper case on the neutral grey pair, and an empty one gives empty text with the
    // same grey.
    const std::vector<Case> cases = {
        {"pending", QStringLiteral("⏳ Pendente"), "#78350f", "#fbbf24"},
        {"accepted", QStringLiteral("🔥 Em Preparo"), "#1e3a5f", "#60a5fa"},
        {"preparation", QStringLiteral("🔥 Em Preparo"), "#1e3a5f", "#60a5fa"},
        {"ready", QStringLiteral("✅ Pronto"), "#064e3b", "#34d399"},
        {"delivery", QStringLiteral("🛵 Em Rota"), "#3b0764", "#a78bfa"},
        {"completed", QStringLiteral("✔️ Concluído"), "#14532d", "#4ade80"},
        {"cancelled", QStringLiteral("❌ Cancelado"), "#7f1d1d", "#fca5a5"},
        {"on_hold", QStringLiteral("ON_HOLD"), "#334155", "#94a3b8"},
        {"", QString(), "#334155", "#94a3b8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(OrderDetailDialog::_get_status_text(QString::fromUtf8(c.status)), c.text);
        const QString style = OrderDetailDialog::_get_status_style(QString::fromUtf8(c.status));
        // Matched as parts of the style sheet, so other rules may be added, but the spacing and
        // the closing semicolon must stay as written here.
        EXPECT_TRUE(style.contains(QStringLiteral("background: %1;").arg(QLatin1String(c.bg)))) << style.toStdString();
        EXPECT_TRUE(style.contains(QStringLiteral("color: %1;").arg(QLatin1String(c.fg)))) << style.toStdString();
        EXPECT_TRUE(style.contains(QStringLiteral("text-transform: uppercase")));
    }
    // A null status does not break the header.
    auto o = base_order();
    o->status.reset();
    OrderDetailDialog dialog(o);
    // An unset status gives an empty badge; the label itself must still exist, since its text is
    // read without a null check.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("status-badge"))->text(), QString());
}

TEST(DetailDialog, InformationGridRows) {
    const QString cliente = QStringLiteral("Cliente"), telefone = QStringLiteral("Telefone"),
                  pagamento = QStringLiteral("Pagamento"), tipo = QStringLiteral("Tipo"),
                  numero = QStringLiteral("Pedido Nº"), data = QStringLiteral("Data");
    // The rows every order shows, for the unchanged base order.
    const Rows base_rows = {{cliente, "Ana Souza"}, {telefone, "(11) 98888-7777"}, {pagamento, "Dinheiro"},
                            {tipo, "Entrega"},      {numero, "K-1042"},                {data, "05/03/2024 14:07"}};
    // Every optional row, with the service's payment text in place of "Dinheiro".
    Rows all_rows = base_rows;
    // Index 2 is the payment row, so this line depends on the order of base_rows.
    all_rows[2].second = QStringLiteral("Cartão na entrega");
    // The optional rows follow the fixed ones in this order, and the pickup code gains a "#": A7
    // is shown as "#A7".
    all_rows.insert(all_rows.end(), {{"Motoboy", "João"}, {"Agendado", "Hoje às 19:30"}, {"Retirada", "#A7"}});
    const std::vector<OrderCase> cases = {
        {"always rows only", [](Order&) {}, base_rows},
        {"empty fallbacks",
         [](Order& o) {
             // An optional text can be unset or hold an empty string, and the cases try both.
             // Phone, payment and date fall back to a dash, the order number falls back to the id
             // as "#42", and the type stays empty.
             o.customer_phone = QString();
             o.payment_method.reset();
             o.delivery_label = QString();
             o.order_number.reset();
             o.created_at.reset();
         },
         {{cliente, "Ana Souza"},
          {telefone, "—"},
          {pagamento, "—"},
          {tipo, ""},
          {numero, "#42"},
          {data, "—"}}},
        {"null texts show as empty",
         [](Order& o) {
             o.customer_name.reset();
             o.customer_phone.reset();
             o.delivery_label.reset();
             // The previous case unset the order number; here it is set but empty, and the
             // fallback to "#42" must be the same.
             o.order_number = QString();
         },
         {{cliente, ""}, {telefone, "—"}, {pagamento, "Dinheiro"}, {tipo, ""}, {numero, "#42"}, {data, "05/03/2024 14:07"}}},
        {"service payment text wins; courier, schedule and pickup rows",
         [](Order& o) {
             // The base order still has "money" as its method, so this shows that the service's
             // text is preferred to the translated code.
             o.payment_formatted = QStringLiteral("Cartão na entrega");
             o.deliveryman_name = QStringLiteral("João");
             o.is_scheduled = true;
             o.scheduled_formatted = QStringLiteral("Hoje às 19:30");
             o.pickup_code = QStringLiteral("A7");
         },
         all_rows},
        {"schedule text without the flag, flag without text, empty courier",
         [](Order& o) {
             // The schedule row needs both the flag and a text. This case has the text alone and
             // the next one the flag with an empty text; neither may add a row. Empty courier and
             // pickup texts add none either.
             o.scheduled_formatted = QStringLiteral("Amanhã 12:00");
             o.deliveryman_name = QString();
             o.pickup_code = QString();
         },
         base_rows},
        {"scheduled flag with empty text",
         [](Order& o) {
             o.is_scheduled = true;
             o.scheduled_formatted = QString();
         },
         base_rows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = base_order();
        c.change(*o);
        OrderDetailDialog dialog(o);
        EXPECT_EQ(grid_rows(dialog), c.expected);
    }
}

TEST(DetailDialog, NullCustomerNameInTitle) {
    auto o = base_order();
    o->id = 7;
    o->customer_name.reset();
    OrderDetailDialog dialog(o);
    // The separator and its trailing space stay when there is no name; the title is not shortened.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pedido #7 — "));
}

TEST(DetailDialog, CustomerTextsAreNotMarkup) {
    auto o = base_order();
    o->customer_name = QStringLiteral("<b>Ana</b> & <i>cia</i>");
    o->notes = QStringLiteral("<img src=x> sem cebola");
    OrderDetailDialog dialog(o);
    for (auto* label : dialog.findChildren<QLabel*>()) {
        // QLabel's default format guesses from the text whether it is rich text, and would render
        // these tags. text() returns the same string in either case, so only the format shows the
        // difference. Looping over the labels also covers the name wherever it appears.
        if (label->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(grid_value(dialog, QStringLiteral("Cliente")), QStringLiteral("<b>Ana</b> & <i>cia</i>"));
}

TEST(DetailDialog, PaymentTranslation) {
    // Listed codes have fixed texts. For the rest, letters after the first of a word are lowered,
    // and any non-letter starts a new word, so "vale2go" gives "Vale2Go" and "vale-refeição" gives
    // "Vale-Refeição". Underscores become spaces one for one without trimming: "__x__" keeps two
    // spaces on each side.
    const std::vector<std::pair<QString, QString>> cases = {
        {"", "—"},
        {"money", "Dinheiro"},
        {"credit", "Crédito"},
        {"debit", "Débito"},
        {"pix", "PIX"},
        {"credit_delivery", "Crédito (Entrega)"},
        {"debit_delivery", "Débito (Entrega)"},
        {"pix_delivery", "PIX (Entrega)"},
        {"online_payment", "Pagamento Online"},
        {"mercado_pago", "Mercado Pago"},
        {"meal_alelo", "VR Alelo"},
        {"meal_sodexo", "VR Sodexo"},
        {"meal_ticket", "VR Ticket"},
        {"meal_vr", "VR"},
        {"meal_ben", "VR Ben"},
        {"meal_caju", "VR Caju"},
        // Unlisted codes: underscores to spaces, each word capitalised.
        {"pix_manual", "Pix Manual"},
        {"PIX_MANUAL", "Pix Manual"},
        {"dinheiro", "Dinheiro"},
        {"cartão_débito", "Cartão Débito"},
        {"vale2go", "Vale2Go"},
        {"vale-refeição", "Vale-Refeição"},
        {"__x__", "  X  "},
    };
    for (const auto& [code, label] : cases) {
        EXPECT_EQ(OrderDetailDialog::_translate_payment(code), label) << code.toStdString();
    }
    auto o = base_order();
    // Goes through the dialog once to show that the grid uses this translation when the order has
    // no payment text from the service.
    o->payment_method = QStringLiteral("pix_delivery");
    OrderDetailDialog dialog(o);
    EXPECT_EQ(grid_value(dialog, QStringLiteral("Pagamento")), QStringLiteral("PIX (Entrega)"));
}

TEST(DetailDialog, FormatDate) {
    // Only a real date and time with a space between them and whole seconds is reformatted; single
    // digits are accepted and padded. Seconds are dropped, not rounded, so 23:59:59 shows 23:59.
    // Text with a "T", a fraction, no seconds, 30 February or hour 25 comes back unchanged, and
    // empty text gives a dash.
    const std::vector<std::pair<QString, QString>> cases = {
        {"2024-03-05 14:07:09", "05/03/2024 14:07"},
        {"2024-12-31 23:59:59", "31/12/2024 23:59"},
        {"2024-3-5 4:07:09", "05/03/2024 04:07"},
        {"", "—"},
        {"2024-03-05T14:07:09", "2024-03-05T14:07:09"},
        {"2024-03-05 14:07:09.123456", "2024-03-05 14:07:09.123456"},
        {"2024-03-05 14:07", "2024-03-05 14:07"},
        {"2024-02-30 10:00:00", "2024-02-30 10:00:00"},
        {"2024-03-05 25:00:00", "2024-03-05 25:00:00"},
        {"ontem à noite", "ontem à noite"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(OrderDetailDialog::_format_date(text), shown) << text.toStdString();
    }
}

TEST(DetailDialog, AddonLines) {
    struct Case {
        const char* addon;
        QString line;
    };
    // A "group" key wins over "group_name" even when it is empty or null; "group_name" counts only
    // when "group" is absent. The quantity is shown from 2 up: the number 2.9 is cut to 2, the
    // text "3" is read, the text "2.5" is not. The price is shown only above zero, with a decimal
    // comma and no thousands dot, so 1234.5 gives "R$ 1234,50". A missing or null name becomes
    // "Adicional".
    const std::vector<Case> cases = {
        {R"({"group":"Molhos","quantity":2,"name":"Barbecue","price":2.5})", "  + Molhos: 2× Barbecue (R$ 2,50)"},
        {R"({"group":"Molhos","quantity":1,"name":"Barbecue","price":0})", "  + Molhos: Barbecue"},
        {R"({"name":"Bacon","price":1234.5})", "  + Bacon (R$ 1234,50)"},
        {R"({"group":"","group_name":"Extras","name":"Ovo"})", "  + Ovo"},
        {R"({"group":null,"group_name":"Extras","name":"Ovo"})", "  + Ovo"},
        {R"({"group_name":"Extras","name":"Ovo"})", "  + Extras: Ovo"},
        {R"({"price":3})", "  + Adicional (R$ 3,00)"},
        {R"({"name":null})", "  + Adicional"},
        {R"({"name":"Queijo","quantity":"3"})", "  + 3× Queijo"},
        {R"({"name":"Queijo","quantity":2.9})", "  + 2× Queijo"},
        {R"({"name":"Queijo","quantity":0})", "  + Queijo"},
        {R"({"name":"Queijo","price":"2.50"})", "  + Queijo (R$ 2,50)"},
        {R"({"name":"Queijo","price":-1})", "  + Queijo"},
        {R"({"name":"Queijo","price":null})", "  + Queijo"},
        {R"({"name":"Queijo","price":false})", "  + Queijo"},
        {R"({"name":"Queijo","price":""})", "  + Queijo"},
        // Unreadable numbers: no quantity part, no price part.
        {R"({"name":"Queijo","quantity":"2.5","price":"2,50"})", "  + Queijo"},
        {R"({"name":"Queijo","quantity":null,"price":[1]})", "  + Queijo"},
        {R"({"name":"Queijo","quantity":"muitos","price":{"v":1}})", "  + Queijo"},
        {R"({"name":"Queijo","price":"nan"})", "  + Queijo"},
        {R"({"name":7,"group":5})", "  + 5: 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrderDetailDialog::addon_line(Json::parse(c.addon)), c.line) << c.addon;
    }

    // Only map elements make lines; anything else in place of a list makes none.
    const Json mixed = Json::parse(R"([{"name":"A"}, "texto", 5, null, [1], {"name":"B"}])");
    // Six elements give two lines, in their original order; the text, number, null and nested list
    // are passed over without ending the walk.
    EXPECT_EQ(OrderDetailDialog::addon_lines(mixed), (QStringList{"  + A", "  + B"}));
    // A single addon object outside a list is not taken as a list of one.
    EXPECT_TRUE(OrderDetailDialog::addon_lines(Json::parse(R"({"name":"A"})")).isEmpty());
    EXPECT_TRUE(OrderDetailDialog::addon_lines(Json("texto")).isEmpty());
    EXPECT_TRUE(OrderDetailDialog::addon_lines(Json()).isEmpty());
}

TEST(DetailDialog, ItemSections) {
    auto o = base_order();
    o->items.clear();
    OrderItem burger;
    burger.quantity = 2;
    burger.product_name = QStringLiteral("X-Burger");
    burger.total_price = 1250.0;
    // The stray "texto" sits between two valid addons to show that it leaves no blank label in the
    // section.
    burger.addons = Json::parse(
        R"([{"group":"Molhos","quantity":2,"name":"Barbecue","price":2.5}, "texto", {"name":"Bacon"}])");
    burger.obs = QStringLiteral("sem cebola");
    OrderItem soda;
    soda.quantity = 1;
    soda.product_name = QStringLiteral("Refrigerante");
    soda.total_price = 6.0;
    // An object in place of the addon list, and an empty remark below, must add no labels: the
    // second section is expected to hold just name and price.
    soda.addons = Json::object();
    soda.obs = QString();
    o->items = {burger, soda};

    OrderDetailDialog dialog(o);
    EXPECT_TRUE(has_label(dialog, QStringLiteral("📋 Itens do Pedido")));
    const auto sections = dialog.findChildren<QFrame*>(QStringLiteral("item-section"));
    ASSERT_EQ(sections.size(), 2);
    // The list comparison fixes the order as well: name, price, addon lines, then the remark. Item
    // prices carry the thousands dot that addon prices lack: 1250.0 gives "R$ 1.250,00".
    EXPECT_EQ(section_texts(sections[0]), (QStringList{"2× X-Burger", "R$ 1.250,00", "  + Molhos: 2× Barbecue (R$ 2,50)",
                                                        "  + Bacon", "  Obs: sem cebola"}));
    EXPECT_EQ(section_texts(sections[1]), (QStringList{"1× Refrigerante", "R$ 6,00"}));
    EXPECT_FALSE(has_label(dialog, QStringLiteral("Nenhum item carregado. Feche e abra novamente os detalhes.")));
}

TEST(DetailDialog, NoItemsLine) {
    auto o = base_order();
    o->items.clear();
    OrderDetailDialog dialog(o);
    EXPECT_TRUE(dialog.findChildren<QFrame*>(QStringLiteral("item-section")).isEmpty());
    // The hint takes the place of the item sections. ItemSections checks the reverse, that it is
    // gone once there are items.
    EXPECT_TRUE(has_label(dialog, QStringLiteral("Nenhum item carregado. Feche e abra novamente os detalhes.")));
}

TEST(DetailDialog, AddressAndNotesSections) {
    auto o = base_order();
    // Built before address and notes are set, so it stands for an order without them; the second
    // dialog is built from the same order afterwards.
    OrderDetailDialog plain(o);
    EXPECT_TRUE(section_texts(plain, QStringLiteral("address-section")).isEmpty());
    EXPECT_TRUE(section_texts(plain, QStringLiteral("notes-section")).isEmpty());

    o->address_formatted = QStringLiteral("Rua das Flores, 12\nBairro: Centro\nSão Paulo/SP");
    o->notes = QStringLiteral("Tocar o interfone");
    OrderDetailDialog full(o);
    // The address stays in one label with its line breaks, so the list has two entries, not four.
    EXPECT_EQ(section_texts(full, QStringLiteral("address-section")),
              (QStringList{"📍 Endereço de Entrega", "Rua das Flores, 12\nBairro: Centro\nSão Paulo/SP"}));
    EXPECT_EQ(section_texts(full, QStringLiteral("notes-section")),
              (QStringList{"📝 Observações do Pedido", "Tocar o interfone"}));
}

TEST(DetailDialog, SummaryRows) {
    const std::vector<OrderCase> cases = {
        {"only subtotal and total",
         [](Order& o) {
             o.subtotal = 40;
             o.total = 40;
         },
         {{"Subtotal Itens", "R$ 40,00"}, {"TOTAL FINAL", "R$ 40,00"}}},
        {"every row",
         [](Order& o) {
             // The amounts agree with each other: 2000 + 7.50 - 1234.50 - 3 = 770. The change
             // amount is only information for the courier's cash and is not part of the sum.
             o.subtotal = 2000;
             o.delivery_fee = 7.5;
             o.discount_amount = 1234.5;
             o.loyalty_discount_amount = 3;
             o.change_for = 1000;
             o.total = 770;
         },
         {{"Subtotal Itens", "R$ 2.000,00"},
          {"Taxa de Entrega", "R$ 7,50"},
          {"Desconto (Cupom)", "- R$ 1.234,50"},
          {"Saldo Fidelidade", "- R$ 3,00"},
          {"Troco para", "R$ 1.000,00"},
          {"TOTAL FINAL", "R$ 770,00"}}},
        {"zero and negative extras make no rows",
         [](Order& o) {
             // Subtotal and total are shown even at zero, while the extras need an amount above
             // zero. A discount of -2 must therefore not appear as a row with two minus signs.
             o.subtotal = 0;
             o.delivery_fee = 0;
             o.discount_amount = -2;
             o.loyalty_discount_amount = 0;
             o.change_for = 0;
             o.total = 0;
         },
         {{"Subtotal Itens", "R$ 0,00"}, {"TOTAL FINAL", "R$ 0,00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = base_order();
        c.change(*o);
        OrderDetailDialog dialog(o);
        EXPECT_EQ(summary_rows(dialog), c.expected);
        // The title is not among the rows summary_rows returns, so it is looked for apart from
        // them.
        EXPECT_TRUE(section_texts(dialog, QStringLiteral("summary-section")).contains(QStringLiteral("💰 Resumo")));
    }
}

TEST(DetailDialog, CancellationSection) {
    struct Case {
        const char* status;
        OptText reason;
        bool shown;
    };
    // The section needs both the cancelled status and a reason that is not empty. The last case
    // keeps the reason but changes the status, so the reason alone must not bring it up.
    const std::vector<Case> cases = {
        {"cancelled", QStringLiteral("Cliente desistiu"), true},
        {"cancelled", QString(), false},
        {"cancelled", std::nullopt, false},
        {"ready", QStringLiteral("Cliente desistiu"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto o = base_order();
        o->status = QString::fromUtf8(c.status);
        o->cancel_reason = c.reason;
        OrderDetailDialog dialog(o);
        const QStringList texts = section_texts(dialog, QStringLiteral("cancel-section"));
        if (c.shown) {
            // The reason may be dereferenced here because the only case with shown set has one.
            EXPECT_EQ(texts, (QStringList{"🚫 Cancelamento", *c.reason}));
        } else {
            EXPECT_TRUE(texts.isEmpty());
        }
    }
}

TEST(DetailDialog, LongTextWrapsWithoutSidewaysScroll) {
    QString words;
    // Gives "palavra0" to "palavra119", ordinary words that can wrap at spaces, as the counterpart
    // to the run without any.
    for (int i = 0; i < 120; ++i) words += QStringLiteral("palavra%1 ").arg(i);
    words = words.trimmed();
    // Text with no spaces at all: a link, a code, a note typed in one run;
    // accents and an emoji sequence must survive the wrapping intact.
    const QString unbroken = QStringLiteral("https://exemplo.com.br/pedido?obs=") + QString(150, QLatin1Char('a')) +
                             QStringLiteral("ção👍🏽") + QString(150, QLatin1Char('b'));
    // 125 characters without a space, used in both cases so that the item row is also under strain
    // when the other texts could wrap by themselves.
    const QString long_product = QStringLiteral("Combo") + QString(120, QLatin1Char('X'));
    struct Case {
        const char* name;
        QString text;
    };
    const std::vector<Case> cases = {{"many words", words}, {"one unbroken run", unbroken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = base_order();
        o->notes = c.text;
        o->address_formatted = QStringLiteral("Rua ") + c.text;
        o->customer_name = c.text;
        o->items[0].product_name = long_product;
        o->items[0].obs = c.text;
        OrderDetailDialog dialog(o);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Sizes are settled only once the window is shown and its pending layout events have run;
        // measured earlier, the widths and heights below would mean nothing.
        QApplication::processEvents();

        auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("detail-scroll"));
        ASSERT_TRUE(scroll);
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_TRUE(scroll->widgetResizable());
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        // With the bar switched off by policy, content that is too wide would be cut off without a
        // sign. The maximum must be 0 as well, which means there is nothing to scroll to.
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        const auto notes = dialog.findChild<QFrame*>(QStringLiteral("notes-section"))->findChildren<QLabel*>();
        // Title and text, in that order, so notes[1] below is the text typed by the customer.
        ASSERT_EQ(notes.size(), 2);
        EXPECT_TRUE(notes[1]->wordWrap());
        EXPECT_LE(notes[1]->width(), scroll->viewport()->width());
        // A height above three text lines shows that the label really grew with the wrapped text,
        // rather than clipping it to one line.
        EXPECT_GT(notes[1]->height(), 3 * notes[1]->fontMetrics().height());
        // What the operator reads is the text itself; only invisible break
        // points may have been added.
        EXPECT_EQ(QString(notes[1]->text()).remove(QChar(0x200B)), c.text);
        EXPECT_EQ(QString(grid_value(dialog, QStringLiteral("Cliente"))).remove(QChar(0x200B)), c.text);
        // No label of the content reaches past the visible width.
        for (auto* label : scroll->widget()->findChildren<QLabel*>()) {
            // The label's right edge is mapped into the viewport's coordinates, so the margins and
            // nesting of the frames around it are counted too. A label narrower than the viewport
            // could still reach past it if it began far enough to the right.
            EXPECT_LE(label->mapTo(scroll->viewport(), QPoint(label->width(), 0)).x(), scroll->viewport()->width())
                << label->text().left(40).toStdString();
        }
    }
}

TEST(DetailDialog, CloseButtonAndEscapeEndTheDialog) {
    OrderDetailDialog dialog(base_order());
    dialog.show();
    auto* close_btn = dialog.findChild<QPushButton*>(QStringLiteral("close-button"));
    ASSERT_TRUE(close_btn);
    EXPECT_EQ(close_btn->text(), QStringLiteral("✕"));
    EXPECT_EQ(close_btn->size(), QSize(32, 32));
    // click() runs the connected slots before it returns, so the visibility can be checked at
    // once.
    close_btn->click();
    EXPECT_FALSE(dialog.isVisible());

    OrderDetailDialog other(base_order());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // QDialog answers Escape by rejecting, which hides it. A second dialog is used because the
    // first is already closed.
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible());
}

TEST(DetailDialog, ShowsTheOrderAsItWasWhenOpened) {
    auto o = base_order();
    OrderDetailDialog dialog(o);
    // The dialog was given this same shared order, so the change reaches the object it was built
    // from. Its texts must still be those taken when it was built.
    o->status = QStringLiteral("ready");
    o->customer_name = QStringLiteral("Outro");
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("status-badge"))->text(), QStringLiteral("🔥 Em Preparo"));
    EXPECT_EQ(grid_value(dialog, QStringLiteral("Cliente")), QStringLiteral("Ana Souza"));
}

TEST(DetailDialog, OrderFromServiceRecord) {
    // Shaped like a service record: the id and amounts are strings, some in Brazilian form
    // ("1.234,50") and some plain ("10", "6.5"), and the address and addons are JSON encoded again
    // inside strings. Order::from_dict has to resolve these before the dialog can show them.
    const Json record = Json::parse(R"({
        "id": "77", "customer_name": "Bruno", "customer_phone": "", "status": "cancelled",
        "payment_method": "meal_caju", "delivery_method": "condominium", "delivery_label": "Condomínio",
        "created_at": "2024-11-20 08:05:59", "subtotal": "1.234,50", "delivery_fee": "0,00",
        "discount_amount": "10", "change_for": null, "total": "1.224,50",
        "cancel_reason": "Endereço fora da área",
        "delivery_address": "{\"condominium_name\": \"Jardins\", \"block\": \"B\", \"apartment\": \"12\", \"leave_at_gate\": 1}",
        "items": [{"id": 1, "product_name": "Pizza", "quantity": 1, "total_price": "1.234,50",
                   "addons_json": "[{\"group_name\": \"Borda\", \"name\": \"Catupiry\", \"price\": \"6.5\"}]",
                   "obs": null}]
    })");
    OrderDetailDialog dialog(std::make_shared<Order>(Order::from_dict(record)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pedido #77 — Bruno"));
    // The record has no order number and an empty phone, so the fallbacks "#77" and the dash are
    // reached from parsed data too.
    EXPECT_EQ(grid_rows(dialog), (Rows{{"Cliente", "Bruno"},
                                       {"Telefone", "—"},
                                       {"Pagamento", "VR Caju"},
                                       {"Tipo", "Condomínio"},
                                       {"Pedido Nº", "#77"},
                                       {"Data", "20/11/2024 08:05"}}));
    // The address text is put together from the parts of the decoded object: name, then block and
    // apartment on one line, then the gate notice from leave_at_gate set to 1.
    EXPECT_EQ(section_texts(dialog, QStringLiteral("address-section")),
              (QStringList{"📍 Endereço de Entrega",
                           "Condomínio: Jardins\nBloco/Apto: B 12\n*** DEIXAR NA PORTARIA ***"}));
    const auto items = dialog.findChildren<QFrame*>(QStringLiteral("item-section"));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(section_texts(items[0]), (QStringList{"1× Pizza", "R$ 1.234,50", "  + Borda: Catupiry (R$ 6,50)"}));
    // The fee "0,00" is read as zero and the change is null, so neither makes a row; the discount
    // "10" is shown as "- R$ 10,00".
    EXPECT_EQ(summary_rows(dialog), (Rows{{"Subtotal Itens", "R$ 1.234,50"},
                                          {"Desconto (Cupom)", "- R$ 10,00"},
                                          {"TOTAL FINAL", "R$ 1.224,50"}}));
    EXPECT_EQ(section_texts(dialog, QStringLiteral("cancel-section")),
              (QStringList{"🚫 Cancelamento", "Endereço fora da área"}));
}
