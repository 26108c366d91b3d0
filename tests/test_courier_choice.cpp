/*
 * Gives DispatchDialog::_registered_entry a list of couriers, a name and an optional id, and
 * compares the index it returns, which is -1 when nothing matches.
 */
#include "ui/dialogs/dispatch_dialog.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<DispatchDialog::CourierEntry>;

// Which entry of the reloaded courier list is the courier just registered.
TEST(RegisteredCourier, FoundByIdElseByTheNewestOfItsName) {
    const Entries list = {{"Selecionar entregador...", std::nullopt},
                          {"Bia", 3},
                          {"Rafa", 7},
                          {"Rafa", 12},
                          {"Caio (inativo)", 9}};
    struct Case {
        const char* label;
        Entries entries;
        QString name;
        std::optional<qint64> id;
        int want;
    };
    // `want` counts from 0, placeholder included. Id 7 picks the Rafa at 2. Id 40 is not listed,
    // so the name decides between the two Rafas and the one with id 12, at 3, wins.
    const Case cases[] = {
        {"by id", list, "Rafa", 7, 2},
        {"id not listed: by name, newest namesake", list, "Rafa", 40, 3},
        {"no id: by name", list, "Bia", std::nullopt, 1},
        {"name differs from the listed text", list, "Caio", std::nullopt, -1},
        {"not listed at all", list, "Zé", std::nullopt, -1},
        {"the placeholder is never the courier", list, "Selecionar entregador...", std::nullopt, -1},
        {"empty list", {}, "Rafa", 7, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DispatchDialog::_registered_entry(c.entries, c.name, c.id), c.want) << c.label;
}

} // namespace
