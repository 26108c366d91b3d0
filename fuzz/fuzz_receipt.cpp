// The receipt layout over any payload and store record: the text is pure
// ASCII with line feeds as its only control bytes, the raw job around it
// holds only the initialise and cut commands, and where every value is short
// every line fits the paper. The kitchen ticket of the same payload alike.

#include "fuzz_support.h"
#include "services/kitchen_ticket.h"
#include "services/receipt.h"
#include "services/win32_spooler.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>

namespace {

// Short texts and small amounts everywhere, containers only where the layout
// expects them: then nothing the layout prints has a reason to pass the width.
bool modest_scalar(const Json& v) {
    if (v.is_structured()) return false;
    if (v.is_number()) return std::fabs(v.get<double>()) <= 9.0 && v.dump().size() <= 4;
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (const auto d = parse_decimal_text(s); d && std::fabs(*d) > 9.0) return false;
        return receipt::fold(QString::fromStdString(s)).size() <= 4;
    }
    return true;
}

bool modest_map(const Json& map, std::initializer_list<const char*> lists) {
    if (!map.is_object()) return modest_scalar(map);
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool is_list_key = false;
        for (const char* key : lists) is_list_key |= it.key() == key;
        if (!is_list_key && !modest_scalar(it.value())) return false;
    }
    return true;
}

bool modest(const Json& payload, const Json& store) {
    if (!payload.is_object() || !modest_map(payload, {"items", "delivery_address"})) return false;
    if (!modest_map(store, {})) return false;
    if (const auto it = payload.find("delivery_address"); it != payload.end() && !modest_map(*it, {}))
        return false;
    if (const auto it = payload.find("items"); it != payload.end()) {
        if (it->is_array()) {
            if (it->size() > 4) return false;
            for (const Json& item : *it) {
                if (!modest_map(item, {"addons"})) return false;
                const auto addons = item.is_object() ? item.find("addons") : item.end();
                if (item.is_object() && addons != item.end()) {
                    if (!addons->is_array()) {
                        if (!modest_scalar(*addons)) return false;
                        continue;
                    }
                    if (addons->size() > 4) return false;
                    for (const Json& addon : *addons)
                        if (!modest_map(addon, {})) return false;
                }
            }
        } else if (!modest_scalar(*it)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::bytes(data, size);
    const int width = (fuzz::take_byte(input) & 1) ? 48 : 32;
    Json value = fuzz::answer(input);
    if (value.is_discarded()) return 0;
    Json payload = value;
    Json store = Json::object();
    if (value.is_array() && value.size() == 2) {
        payload = value[0];
        store = value[1];
    }
    const QDateTime now(QDate(2026, 3, 7), QTime(21, 5, 9));
    // The kitchen reads no amount: it may lay out what the receipt refuses.
    try {
        const QString kitchen = build_kitchen_ticket(payload, store, width, now);
        for (QChar c : kitchen) {
            const char16_t u = c.unicode();
            fuzz::check(u <= 127, "a kitchen ticket character outside ASCII", kitchen.toStdString());
            fuzz::check(u == '\n' || (u >= 0x20 && u != 0x7F) || !fuzz::fold_blanks_controls(),
                        "a control byte in the kitchen ticket", kitchen.toStdString());
        }
        fuzz::check(kitchen.endsWith(QStringLiteral("\n\n\n")), "the kitchen ticket does not end in three feeds");
        if (modest(payload, store))
            for (const QString& line : kitchen.split(QLatin1Char('\n')))
                fuzz::check(line.size() <= width, "a kitchen line wider than the paper", line.toStdString());
    } catch (const ReceiptError&) {
    }
    QString text;
    try {
        text = build_receipt(payload, store, width, now);
    } catch (const ReceiptError&) {
        return 0; // refused as a whole: nothing would be printed
    }

    for (QChar c : text) {
        const char16_t u = c.unicode();
        fuzz::check(u <= 127, "a receipt character outside ASCII", text.toStdString());
        fuzz::check(u == '\n' || (u >= 0x20 && u != 0x7F) || !fuzz::fold_blanks_controls(),
                    "a control byte in the receipt text",
                    text.toStdString());
    }
    fuzz::check(text.endsWith(QStringLiteral("\n\n\n")), "the receipt does not end in three feeds");

    // What a Windows printer receives: only the framing's own commands.
    const std::string job = win32_spooler::raw_job_bytes(text.toStdU16String());
    fuzz::check(job.rfind("\x1b\x40", 0) == 0, "the job does not start with ESC @");
    fuzz::check(job.size() == static_cast<std::size_t>(text.size()) + 8, "the job has extra bytes");
    fuzz::check(job.compare(job.size() - 6, 6, std::string("\n\n\x1d\x56\x42\x00", 6)) == 0,
                "the job does not end with the cut");

    if (modest(payload, store)) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines)
            fuzz::check(line.size() <= width, "a line wider than the paper", line.toStdString());
    }
    return 0;
}
