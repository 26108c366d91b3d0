// The cards as the board shows them, pixel for pixel: each kind of card is
// built in a real column and grabbed, and the grab must equal the reference
// picture in data/card_pixels/, made from the cards as they were drawn when
// each card carried its own style sheet. A card standing alone (no column
// around it) must look the same as one in a column.
//
// KORVANA_WRITE_CARD_PIXELS=DIR writes the grabs to DIR instead of comparing.

#include "ui/board/kanban_column.h"
#include "ui/board/order_age.h"
#include "ui/board/order_card.h"
#include "ui/common/styles.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>

#include <functional>
#include <map>

namespace {

struct CardKind {
    const char* name;
    std::function<void(Order&)> edit;
    std::function<void(OrderCard&)> state;
};

OrderPtr base_order() {
    auto o = std::make_shared<Order>();
    o->id = 1042;
    o->customer_name = QStringLiteral("Maria Souza");
    o->total = 57.9;
    o->created_at = QStringLiteral("2024-03-05 19:07:42");
    o->payment_method = QStringLiteral("money");
    return o;
}

board::AgeView age(const char* text, const QString& color) { return {true, QString::fromUtf8(text), color}; }

const std::vector<CardKind>& kinds() {
    static const std::vector<CardKind> all = {
        {"pending", {}, {}},
        {"pending-age-amber", {}, [](OrderCard& c) { c.set_age(age("7 min", board::AGE_AMBER)); }},
        {"pending-age-red-selected",
         {},
         [](OrderCard& c) {
             c.set_age(age("1 h 05", board::AGE_RED));
             c.set_selected(true);
         }},
        {"verify",
         [](Order& o) {
             o.payment_method = QStringLiteral("online_payment");
             o.payment_status = QStringLiteral("pending");
         },
         {}},
        {"paid-accepted-unprinted",
         [](Order& o) {
             o.status = QStringLiteral("accepted");
             o.payment_status = QStringLiteral("paid");
         },
         [](OrderCard& c) {
             c.set_unprinted(true);
             c.set_age(age("3 min", board::AGE_MUTED));
         }},
        {"scheduled",
         [](Order& o) {
             o.is_scheduled = true;
             o.scheduled_formatted = QStringLiteral("Hoje às 20:30");
             o.delivery_method = QStringLiteral("condominium");
         },
         {}},
        {"ready-dispatch", [](Order& o) { o.status = QStringLiteral("ready"); }, {}},
        {"ready-pickup",
         [](Order& o) {
             o.status = QStringLiteral("ready");
             o.delivery_method = QStringLiteral("pickup");
             o.customer_name = QStringLiteral("Um nome de cliente bem comprido demais");
         },
         {}},
        {"delivery-courier",
         [](Order& o) {
             o.status = QStringLiteral("delivery");
             o.deliveryman_name = QStringLiteral("Carlos 🚀 Silva Santos");
         },
         [](OrderCard& c) { c.set_age(age("42 min", board::AGE_MUTED)); }},
        {"selected-then-not",
         [](Order& o) { o.status = QStringLiteral("preparation"); },
         [](OrderCard& c) {
             c.set_selected(true);
             c.set_age(age("25 min", board::AGE_AMBER));
             c.set_selected(false);
         }},
    };
    return all;
}

OrderPtr order_of(const CardKind& kind) {
    OrderPtr o = base_order();
    if (kind.edit) kind.edit(*o);
    return o;
}

// A widget filled with one colour: the ground a test's parts sit on.
void fill_with(QWidget& widget, const QColor& color) {
    QPalette ground = widget.palette();
    ground.setColor(QPalette::Window, color);
    widget.setPalette(ground);
    widget.setAutoFillBackground(true);
}

QImage grab_of(QWidget* card) {
    return card->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// How many pixels differ, and where the first one is.
std::string difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " against " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    long differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (differing++ == 0) first = QPoint(x, y);
            }
    if (differing == 0) return {};
    return std::to_string(differing) + " pixels differ, the first at " + std::to_string(first.x()) + "," +
           std::to_string(first.y());
}

class CardPixels : public ::testing::Test {
protected:
    void SetUp() override {
        column = std::make_unique<KanbanColumn>(constants::COLUMN_DEFS().front());
        column->resize(340, 2000);
        column->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    }

    // The card of `kind` built by the column, shown, in its state.
    OrderCard* card_in_column(const CardKind& kind) {
        const OrderPtr order = order_of(kind);
        column->_add_card(order);
        OrderCard* card = column->cards.value(order->id);
        card->show();
        if (kind.state) kind.state(*card);
        QApplication::processEvents();
        return card;
    }

    std::unique_ptr<KanbanColumn> column;
};

TEST_F(CardPixels, EveryKindOfCardLooksAsItsReference) {
    const QString out = qEnvironmentVariable("KORVANA_WRITE_CARD_PIXELS");
    if (!out.isEmpty()) QDir().mkpath(out);
    for (const CardKind& kind : kinds()) {
        OrderCard* card = card_in_column(kind);
        const QImage shot = grab_of(card);
        const QString name = QString::fromUtf8(kind.name) + QStringLiteral(".png");
        if (!out.isEmpty()) {
            ASSERT_TRUE(shot.save(out + QLatin1Char('/') + name)) << kind.name;
        } else {
            const QImage reference(QStringLiteral(KORVANA_TEST_DATA_DIR "/card_pixels/") + name);
            ASSERT_FALSE(reference.isNull()) << kind.name << ": no reference picture";
            EXPECT_EQ(difference(shot, reference.convertToFormat(QImage::Format_ARGB32_Premultiplied)), "")
                << kind.name;
        }
        column->_remove_card(card->order->id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CardPixels, ACardStandingAloneLooksAsOneInAColumn) {
    for (const CardKind& kind : kinds()) {
        OrderCard* in_column = card_in_column(kind);
        // In a plain window of its own: no style sheet around it.
        QWidget window;
        window.resize(in_column->size() + QSize(20, 20));
        auto* alone = new OrderCard(order_of(kind), &window);
        alone->setGeometry(QRect(QPoint(10, 10), in_column->size()));
        window.show();
        if (kind.state) kind.state(*alone);
        QApplication::processEvents();
        EXPECT_EQ(difference(grab_of(alone), grab_of(in_column)), "") << kind.name;
        column->_remove_card(in_column->order->id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Whole columns, as the board shows them: the rounded box, the header with
// its dot, title and count, the cards in their places and, on a column too
// short for its cards, the scroll bar. Grabbed against pictures made before
// the cards stopped carrying a style sheet.
TEST(ColumnPixels, ColumnsLookAsTheirReferences) {
    struct Case {
        const char* name;
        std::size_t def;
        int cards;
        QSize size;
    };
    const std::vector<Case> cases = {
        {"column-empty", 0, 0, {320, 260}},
        {"column-two-cards", 2, 2, {340, 420}},
        {"column-scrolled", 3, 6, {300, 480}},
    };
    const QString out = qEnvironmentVariable("KORVANA_WRITE_CARD_PIXELS");
    for (const Case& c : cases) {
        QWidget window;
        window.resize(c.size + QSize(20, 20));
        auto* column = new KanbanColumn(constants::COLUMN_DEFS().at(c.def), &window);
        column->setGeometry(QRect(QPoint(10, 10), c.size));
        // Filled once shown, as the board fills its columns.
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        std::vector<OrderPtr> list;
        for (int i = 0; i < c.cards; ++i) {
            OrderPtr o = order_of(kinds().at(static_cast<std::size_t>(3 + i) % kinds().size()));
            o->id = 2000 + i;
            list.push_back(o);
        }
        column->set_orders(list);
        // Until every layout has settled: the column's, then its scroll
        // area's, each asked for by the one before.
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        const QImage shot = grab_of(&window);
        const QString name = QString::fromUtf8(c.name) + QStringLiteral(".png");
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            ASSERT_TRUE(shot.save(out + QLatin1Char('/') + name)) << c.name;
            continue;
        }
        const QImage reference(QStringLiteral(KORVANA_TEST_DATA_DIR "/card_pixels/") + name);
        ASSERT_FALSE(reference.isNull()) << c.name << ": no reference picture";
        EXPECT_EQ(difference(shot, reference.convertToFormat(QImage::Format_ARGB32_Premultiplied)), "")
            << c.name;
    }
}


// The board's scroll bars get the dark look from one shared style instead of
// a sheet each: side by side with bars that carry the sheet itself, they
// measure, draw and answer the pointer alike, at rest and with the pointer on
// the handle.
TEST(ScrollBarPixels, SharedDarkBarsMatchTheSheetItself) {
    // The board's dark ground, as a palette: no sheet above the bars, as on
    // the board.
    QWidget window;
    fill_with(window, QColor(0x0f, 0x17, 0x2a));
    window.resize(460, 260);
    QScrollArea* areas[2];
    for (int i = 0; i < 2; ++i) {
        auto* area = new QScrollArea(&window);
        area->setGeometry(10 + i * 220, 10, 200, 240);
        area->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget();
        content->setFixedSize(600, 900);
        area->setWidget(content);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        areas[i] = area;
    }
    styles::dark_scroll_bars_on(areas[0]);
    areas[1]->verticalScrollBar()->setStyleSheet(styles::dark_scroll_bars());
    areas[1]->horizontalScrollBar()->setStyleSheet(styles::dark_scroll_bars());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QScrollArea* area : areas) {
        area->verticalScrollBar()->setValue(300);
        area->horizontalScrollBar()->setValue(150);
    }
    QApplication::processEvents();

    for (QScrollBar* (QScrollArea::*bar_of)() const :
         {&QScrollArea::verticalScrollBar, &QScrollArea::horizontalScrollBar}) {
        QScrollBar* shared = (areas[0]->*bar_of)();
        QScrollBar* sheet = (areas[1]->*bar_of)();
        EXPECT_EQ(shared->sizeHint(), sheet->sizeHint());
        EXPECT_EQ(shared->size(), sheet->size());
        QStyleOptionSlider option;
        option.initFrom(shared);
        option.orientation = shared->orientation();
        option.minimum = shared->minimum();
        option.maximum = shared->maximum();
        option.sliderPosition = option.sliderValue = shared->value();
        option.pageStep = shared->pageStep();
        const QRect handle =
            shared->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, shared);
        EXPECT_EQ(handle, sheet->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                                          sheet));
        // As the screen shows them: each bar over its area.
        const QImage at_rest = grab_of(areas[0]);
        EXPECT_EQ(difference(at_rest, grab_of(areas[1])), "") << "at rest";
        // The pointer on the handle lightens it (one pointer: each bar in turn).
        const auto pointed_at = [&handle](QScrollBar* bar, QScrollArea* area) {
            QTest::mouseMove(bar, handle.center());
            QApplication::processEvents();
            const QImage shot = grab_of(area);
            QTest::mouseMove(bar, QPoint(-5, -5));
            QApplication::processEvents();
            return shot;
        };
        const QImage hovered = pointed_at(shared, areas[0]);
        EXPECT_EQ(difference(hovered, pointed_at(sheet, areas[1])), "") << "pointer on the handle";
        EXPECT_NE(difference(hovered, at_rest), "") << "the handle did not lighten";
        // A click on the track past the handle pages on, alike.
        const QPoint past = shared->orientation() == Qt::Vertical ? QPoint(handle.center().x(), handle.bottom() + 10)
                                                                 : QPoint(handle.right() + 10, handle.center().y());
        for (QScrollBar* bar : {shared, sheet}) QTest::mouseClick(bar, Qt::LeftButton, {}, past);
        EXPECT_EQ(shared->value(), sheet->value());
        EXPECT_GT(shared->value(), shared->orientation() == Qt::Vertical ? 300 : 150);
    }
}

// A card's text and a plain-text QLabel of the same font, colour and text,
// each alone in the same layout of the same box: the layout must give them
// the same place (at their own width, in a wider and taller box, and with a
// maximum height under a taller box), and the boxes must look the same (a
// right-to-left name sits at the right, as a label puts it).
class TextBox : public QWidget {
public:
    TextBox(bool label_box, const QString& text, const QFont& font, const QColor& color, int max_height) {
        fill_with(*this, QColor(0x1e, 0x29, 0x3b));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(3, 2, 3, 2);
        if (label_box) {
            label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setFont(font);
            QPalette own = label->palette();
            own.setColor(QPalette::WindowText, color);
            label->setPalette(own);
            label->setText(text);
            if (max_height) label->setMaximumHeight(max_height);
            layout->addWidget(label);
        } else {
            card_text = new CardText(this, layout);
            card_text->setFont(font);
            card_text->set_color(color);
            card_text->setText(text);
            if (max_height) card_text->setMaximumHeight(max_height);
            layout->addItem(card_text);
        }
    }
    QSize hint() const { return label ? label->sizeHint() : card_text->sizeHint(); }
    QSize least() const { return label ? label->minimumSizeHint() : card_text->minimumSizeHint(); }
    QRect place() const { return label ? label->geometry() : card_text->geometry(); }
    CardText* card_text = nullptr;
    QLabel* label = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card_text) return;
        QPainter painter(this);
        card_text->paint(painter);
    }
};

TEST(CardTextPixels, PaintsAndMeasuresAsAPlainLabel) {
    struct Case {
        const char* text;
        int px;
        bool bold;
        const char* color;
        int max_height;
    };
    const Case cases[] = {
        {"#1042", 12, true, "#f1f5f9", 0},
        {"19:07", 10, false, "#64748b", 0},
        {"Conceição Ávila", 11, true, "#cbd5e1", 16},
        {"R$ 1.234.567,89", 13, true, "#f1f5f9", 0},
        {"🛵", 10, true, "#6366f1", 0},
        {"🏍 Carlos 🚀 Silva", 9, true, "#818cf8", 0},
        {"محمد علي", 11, true, "#cbd5e1", 16},
        {"<b>Ana</b> & cia", 11, true, "#cbd5e1", 0},
        {"Hoje às 20:30", 9, false, "#a78bfa", 14},
        {"", 9, false, "#a78bfa", 0},
    };
    for (const Case& c : cases) {
        QFont font;
        font.setPixelSize(c.px);
        font.setBold(c.bold);
        const QString text = QString::fromUtf8(c.text);
        const QColor color(QLatin1String(c.color));
        TextBox painted(false, text, font, color, c.max_height);
        TextBox label(true, text, font, color, c.max_height);
        painted.show();
        label.show();
        EXPECT_EQ(painted.hint(), label.hint()) << c.text;
        EXPECT_EQ(painted.least(), label.least()) << c.text;
        const QSize natural = label.sizeHint();
        for (const QSize size : {natural, QSize(240, 40)}) {
            for (TextBox* box : {&painted, &label}) {
                box->resize(size);
                box->layout()->activate();
            }
            EXPECT_EQ(painted.place(), label.place()) << c.text << " in " << size.width() << " px";
            EXPECT_EQ(difference(grab_of(&painted), grab_of(&label)), "") << c.text << " in " << size.width() << " px";
        }
    }
}

// A screen reader hears a card's texts whole, the customer's name included
// when the card shows only its start; the card's tool tip there tells it too.
TEST(CardTextPixels, TheWholeTextIsReadAndTold) {
    OrderCard card(order_of(kinds()[7]));
    card.resize(220, 130);
    card.show();
    QApplication::processEvents();
    ASSERT_TRUE(card.customer_label->painted_text().endsWith(QStringLiteral("...")));
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(reader, nullptr);
    const QString heard = reader->text(QAccessible::Name);
    for (const QString& said : {QStringLiteral("#1042"), *card.order->customer_name, QStringLiteral("R$ 57,90")})
        EXPECT_TRUE(heard.contains(said)) << heard.toStdString();
    EXPECT_FALSE(heard.contains(QStringLiteral("..."))) << heard.toStdString();
    EXPECT_EQ(card.customer_label->toolTip(), *card.order->customer_name);
}

// A card draws its strip's buttons itself: in every state the pointer gives
// them (none, over, pressed) and disabled (a card whose request runs), each
// must look as a push button that carries the cards' sheet itself, on the
// card's ground.
TEST(CardButtonPixels, DrawnAsTheSheetDrawsThem) {
    struct Kind {
        const char* status;
        const char* payment;
        const char* delivery;
    };
    const Kind kinds[] = {
        {"pending", "money", "delivery"},         // Aceitar, the cancel icon
        {"pending", "online_payment", "pickup"},  // Verificar
        {"accepted", "money", "pickup"},          // Pronto
        {"ready", "money", "delivery"},           // Despachar
        {"ready", "money", "pickup"},             // Concluir
    };
    enum class State { Idle, Over, Pressed, Disabled };
    const std::pair<State, const char*> states[] = {
        {State::Idle, "idle"}, {State::Over, "over"}, {State::Pressed, "pressed"}, {State::Disabled, "disabled"}};
    const auto name_of = [](const CardButton& b) -> const char* {
        static const std::map<QString, const char*> names = {
            {"Detalhes", "card-btn-details"}, {"Verificar", "card-btn-verify"}, {"Aceitar", "card-btn-accept"},
            {"Pronto", "card-btn-neutral"},   {"Concluir", "card-btn-neutral"}, {"Despachar", "card-btn-dispatch"},
        };
        const auto it = names.find(b.text());
        return it == names.end() ? "card-icon-btn" : it->second;
    };
    const QPoint away = QPoint(-50, -50);
    for (const Kind& k : kinds) {
        auto order = base_order();
        order->status = QString::fromUtf8(k.status);
        order->payment_method = QString::fromUtf8(k.payment);
        order->payment_status = QStringLiteral("pending");
        order->delivery_method = QString::fromUtf8(k.delivery);
        OrderCard card(order);
        card.resize(300, 130);
        card.move(40, 40);
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        for (CardButton* button : card.buttons()) {
            for (const auto& [state, state_name] : states) {
                SCOPED_TRACE(button->text().toStdString() + " " + state_name);
                const QPoint centre = button->geometry().center();
                QTest::mouseMove(&card, away);
                if (state == State::Over || state == State::Pressed) QTest::mouseMove(&card, centre);
                if (state == State::Pressed) QTest::mousePress(&card, Qt::LeftButton, {}, centre);
                if (state == State::Disabled) button->setEnabled(false);
                QApplication::processEvents();
                const QImage drawn = grab_of(&card).copy(button->geometry());
                if (state == State::Pressed) QTest::mouseRelease(&card, Qt::LeftButton, {}, away);
                button->setEnabled(true);

                QWidget ground;
                fill_with(ground, QColor(0x1e, 0x29, 0x3b));
                ground.setGeometry(400, 40, 200, 60);
                auto* sheet_host = new QWidget(&ground);
                sheet_host->setStyleSheet(OrderCard::style_sheet());
                sheet_host->setGeometry(0, 0, 200, 60);
                auto* own = new QPushButton(button->text(), sheet_host);
                own->setObjectName(QLatin1String(name_of(*button)));
                own->setGeometry(QRect(QPoint(4, 4), button->geometry().size()));
                own->setEnabled(state != State::Disabled);
                ground.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&ground));
                QTest::mouseMove(own, state == State::Idle || state == State::Disabled ? QPoint(-20, -20)
                                                                                       : own->rect().center());
                if (state == State::Pressed) own->setDown(true);
                QApplication::processEvents();
                const QImage reference = ground.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                EXPECT_EQ(difference(drawn, reference.copy(own->geometry())), "");
            }
        }
    }
}

} // namespace
