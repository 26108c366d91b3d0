// The bounds of a printed receipt, by the cases of data/receipts/bounds.json:
// a value longer than 2,000 characters once folded is cut there with "...",
// an amount beyond ±999.999.999,99 or not finite fails the layout, and so
// does a text over 512 KB.
#include "services/receipt.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>

#include <cmath>
#include <limits>

namespace {

const QDateTime kAt(QDate(2024, 3, 5), QTime(20, 0, 0));

Json load_bounds() {
    QFile f(QStringLiteral(KORVANA_TEST_DATA_DIR "/receipts/bounds.json"));
    if (!f.open(QIODevice::ReadOnly)) return Json::object();
    return Json::parse(f.readAll().toStdString());
}

const Json& bounds() {
    static const Json b = load_bounds();
    return b;
}

// A value of the fixture: {"repeat": TEXT, "times": N} is TEXT written N times.
Json expand(const Json& value) {
    if (!value.is_object() || !value.contains("repeat")) return value;
    std::string text;
    const std::string piece = value.at("repeat");
    const std::size_t times = value.at("times");
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The order and store of the fixture with `value` written at `path`
// ("order" or "store" first, then keys and list indices).
std::pair<Json, Json> with_value(const Json& path, const Json& value) {
    Json order = bounds().at("order");
    Json store = bounds().at("store");
    Json* at = path.at(0) == "order" ? &order : &store;
    for (std::size_t i = 1; i < path.size(); ++i)
        at = path[i].is_number() ? &(*at)[path[i].get<std::size_t>()] : &(*at)[path[i].get<std::string>()];
    *at = expand(value);
    return {order, store};
}

QString layout(const std::pair<Json, Json>& payload, int width = 48) {
    return build_receipt(payload.first, payload.second, width, kAt);
}

// The text without blanks and line breaks: a cut value reads as one run
// however the layout wrapped or centred it.
QString joined(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\n')) out.append(c);
    return out;
}

// How often `letter` is printed, and whether "..." follows its last one.
std::pair<qsizetype, bool> printed(const QString& text, QChar letter) {
    const qsizetype last = text.lastIndexOf(letter);
    return {text.count(letter), last >= 0 && text.mid(last + 1, 3) == QStringLiteral("...")};
}

std::string name_of(const Json& path) { return path.dump(); }

TEST(ReceiptBounds, EveryPrintedValueIsCutAtTwoThousandCharactersOnceFolded) {
    // "Q" folds to itself; "Qã" folds to "Qa" (the accent goes) and the
    // emoji to nothing, so only the folded length counts.
    struct Length {
        Json value;
        qsizetype count;  // how many Q are printed
        bool cut;
    };
    const Length lengths[] = {
        {Json{{"repeat", "Q"}, {"times", 2000}}, 2000, false},
        {Json{{"repeat", "Q"}, {"times", 2001}}, 2000, true},
        {Json{{"repeat", "Q"}, {"times", 8 * 1024 * 1024}}, 2000, true},  // the 8 MB name
        {Json{{"repeat", "Q\xF0\x9F\x8D\x95"}, {"times", 2000}}, 2000, false},
    };
    ASSERT_GE(bounds().at("fields").size(), 10u);
    for (const Json& path : bounds().at("fields")) {
        for (const Length& length : lengths) {
            SCOPED_TRACE(name_of(path) + " x" + std::to_string(length.value.at("times").get<std::size_t>()));
            QString text;
            ASSERT_NO_THROW(text = layout(with_value(path, length.value)));
            const auto [count, dots] = printed(joined(text), QLatin1Char('Q'));
            EXPECT_EQ(count, length.count);
            EXPECT_EQ(dots, length.cut);
            for (QChar c : text) ASSERT_LE(c.unicode(), 127);
        }
    }
}

TEST(ReceiptBounds, AFieldCutOnOneLineReadsAsItsFirstTwoThousandCharactersAndThreeDots) {
    const QString text =
        layout(with_value(Json::array({"order", "customer_name"}), Json{{"repeat", "Ana "}, {"times", 1000}}));
    // Centred lines longer than the paper print whole: the cut name is one line.
    const QString cut = QStringLiteral("Ana ").repeated(500).left(2000) + QStringLiteral("...");
    EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(cut));
}

TEST(ReceiptBounds, AnAmountBeyondNineHundredNinetyNineMillionsFailsTheLayout) {
    for (const Json& c : bounds().at("amounts")) {
        SCOPED_TRACE(name_of(c.at("path")) + " = " + c.at("value").dump());
        const auto payload = with_value(c.at("path"), c.at("value"));
        if (c.contains("prints")) {
            QString text;
            ASSERT_NO_THROW(text = layout(payload));
            EXPECT_TRUE(text.contains(QString::fromStdString(c.at("prints").get<std::string>())));
            continue;
        }
        try {
            layout(payload);
            ADD_FAILURE() << "laid out";
        } catch (const ReceiptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.at("fails").get<std::string>()), std::string::npos) << e.what();
        }
    }
    // JSON has no infinity; a payload built in the program may.
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        auto payload = with_value(Json::array({"order", "total"}), 0);
        payload.first["total"] = v;
        EXPECT_THROW(layout(payload), ReceiptError) << v;
    }
}

TEST(ReceiptBounds, ATextOverHalfAMegabyteFailsTheLayout) {
    // Items of 2,000-character notes: 200 make about 420 KB, 300 about 630 KB.
    const auto with_items = [](int count) {
        auto payload = with_value(Json::array({"order", "items", 0, "obs"}), Json{{"repeat", "Q"}, {"times", 2000}});
        const Json item = payload.first["items"][0];
        for (int i = 1; i < count; ++i) payload.first["items"].push_back(item);
        return payload;
    };
    QString text;
    ASSERT_NO_THROW(text = layout(with_items(200)));
    EXPECT_GT(text.size(), 400 * 1024);
    EXPECT_LE(text.size(), receipt::MAX_JOB_BYTES);
    try {
        layout(with_items(300));
        ADD_FAILURE() << "laid out";
    } catch (const ReceiptError& e) {
        EXPECT_NE(std::string(e.what()).find("512 KB"), std::string::npos) << e.what();
    }
    // However many items: it fails as soon as the text is past the bound.
    EXPECT_THROW(layout(with_items(20000)), ReceiptError);
}

} // namespace
