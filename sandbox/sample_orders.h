#pragma once

// The sample shop's orders, as the templates they are built from, and the
// menu and names the simulated customers use.

#include "api/json.h"

#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// How an item carries its add-ons: the service is not consistent about it.
enum class AddonStyle { List, JsonText, TextInAddons };

struct ItemSpec {
    std::string name;
    int quantity = 1;
    double unit_price = 0; // base price of one unit, add-ons excluded
    Json addons = Json::array();
    AddonStyle style = AddonStyle::List;
    std::string obs;
    std::string variation;
    std::optional<int> product_id;
};

// Options of one sample order that are not plain record fields.
struct OrderSpec {
    int id = 0;
    long age_s = 0; // how long ago it was placed
    std::string status = "pending";
    std::string customer;
    std::string phone;
    std::string method = "delivery";
    std::string payment = "money";
    std::string payment_status = "pending";
    Json address; // object, or null for pickup
    std::string service_address; // a formatted address as the service would send it
    std::vector<ItemSpec> items;
    double delivery_fee = 0;
    double discount = 0;
    double loyalty = 0;
    double change_for = 0;
    bool text_amounts = false; // amounts as Brazilian texts
    std::string notes;
    bool scheduled = false;
    long scheduled_in_s = 0;
    std::optional<int> drawer_id;
    std::string courier;
    std::optional<int> courier_id;
    std::string cancel_reason;
    std::optional<int> coupon_id;
    long accepted_age_s = -1;
};

Json addon(const char* group, const char* name, int quantity, double price);
Json street_address(const std::string& street, const std::string& number,
                    const std::string& neighborhood, const std::string& complement,
                    const std::string& city = "São Paulo", const std::string& state = "SP");
Json condo_address(const std::string& name, const std::string& block,
                   const std::string& apartment, const std::string& complement,
                   bool leave_at_gate);

// The orders the sample shop opens with: one of every shape the board shows.
std::vector<OrderSpec> sample_orders();

// The menu the simulated customers order from.
struct MenuEntry {
    const char* name;
    double price;
    std::vector<Json> addons;
    const char* variation;
};

const std::vector<MenuEntry>& menu();
const std::vector<const char*>& customer_names();

} // namespace sandbox
