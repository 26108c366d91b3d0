// The order model over any answer: the order list as the service could send
// it, every record through from_dict, every embedded text through its reader.

#include "api/models.h"
#include "fuzz_support.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);

    // Repairing gives valid UTF-8, and repairing that changes nothing.
    bool replaced = false;
    const std::string repaired = json_read::repair_utf8(input, &replaced);
    bool again = true;
    fuzz::check(json_read::repair_utf8(repaired, &again) == repaired && !again,
                "repaired UTF-8 is not stable");
    fuzz::check(replaced == (repaired != input), "repair reports the wrong thing");
    fuzz::check(QString::fromUtf8(repaired.data(), static_cast<qsizetype>(repaired.size())).toUtf8() ==
                    QByteArray(repaired.data(), static_cast<qsizetype>(repaired.size())),
                "repaired bytes are not valid UTF-8");

    std::vector<std::string> dropped;
    Json answer = json_read::parse_answer(repaired, &dropped);
    if (!answer.is_discarded()) {
        fuzz::check(fuzz::depth_of(answer) <= json_read::MAX_DEPTH, "an answer kept a value too deep");
        // Copies, dumps and comparisons of what was kept stay within the stack.
        const Json copy = answer;
        fuzz::check(copy == answer, "a copy differs");
        (void)json_read::brief(answer, 200);
    }

    const Json embedded = json_read::parse_embedded(repaired);
    if (!embedded.is_discarded()) {
        fuzz::check(fuzz::depth_of(embedded) <= json_read::MAX_DEPTH, "an embedded text kept depth");
        fuzz::check(dropped.empty(), "an embedded text read although the answer lost values");
    }

    const Json* records = &answer;
    if (answer.is_object() && answer.contains("orders")) records = &answer["orders"];
    if (records->is_array()) {
        for (const Json& record : *records) {
            try {
                const Order order = Order::from_dict(record);
                (void)order.address_formatted;
            } catch (const OrderError&) {
                // The board skips such a record.
            }
        }
    } else if (records->is_object()) {
        try {
            (void)Order::from_dict(*records);
        } catch (const OrderError&) {
        }
    }

    // The input itself as an embedded address and add-ons text.
    const Json text = repaired;
    (void)Order::_format_address(text, Json("delivery"));
    (void)Order::_format_address(text, Json("condominium"));
    Json line = Json::object();
    line["addons"] = repaired;
    try {
        const Order order = Order::from_dict(Json{{"id", 1}, {"items", Json::array({line})}});
        fuzz::check(order.items.size() == 1, "one line in, one line out");
    } catch (const OrderError&) {
        fuzz::fail("a line with an add-ons text failed the record");
    }
    return 0;
}
