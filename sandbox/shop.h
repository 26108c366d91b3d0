#pragma once

#include "api/json.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sandbox {

// "YYYY-mm-dd HH:MM:SS" in local time, `offset_s` seconds from now.
std::string server_time_text(long offset_s = 0);

// Reads an amount as the shop stores it: a number, or a Brazilian text
// ("1.234,56") or a plain one ("12.50"). Anything else reads as 0.
double read_amount(const Json& value);

// "1.234,56"
std::string brl_text(double amount);

// The shop behind the sandbox: its orders, couriers and store record. Not
// thread-safe by itself; the server guards it with its mutex.
class Shop {
public:
    explicit Shop(bool seed);

    // Every order record, newest first.
    Json orders() const;
    void set_orders(const Json& records);
    // A new pending order built from a realistic template, with `fields`
    // written over it. Returns the stored record.
    Json add_order(const Json& fields = Json::object());
    // A new pending order as a random customer would place it.
    Json add_random_order(std::mt19937& rng);
    const Json* find(int id) const;

    // Answers of the endpoints, as JSON bodies.
    Json list(const std::string& status, int limit) const;
    Json kanban_column(const std::string& status, int page) const;
    Json accepted_orders() const;
    Json mark_printed(int id);
    Json update_status(int id, const std::string& status, std::optional<long> deliveryman_id,
                       const std::string& cancel_reason_code,
                       const std::string& custom_cancel_reason);
    Json verify_payment(int id);
    Json details(int id) const;
    Json add_deliveryman(const std::string& name, const std::string& phone, bool receives_fee,
                         bool temporary);
    Json deliverymen() const;
    Json print_payload(const Json& record) const;

    bool open() const { return _open; }
    void set_open(bool open) { _open = open; }
    const Json& store() const { return _store; }
    bool printed(int id) const;

private:
    struct Entry {
        Json record;
        bool printed = false;
    };
    Entry* _entry(int id);
    const Entry* _entry(int id) const;
    Json _store_order(Json record, bool printed);
    void _seed();

    std::vector<Entry> _orders;
    Json _couriers = Json::array();
    Json _store;
    bool _open = true;
    int _next_id = 1;
    int _next_item_id = 1;
    int _next_courier_id = 1;
};

} // namespace sandbox
