#pragma once

#include "api/json.h"

#include <string>

namespace sandbox {

class Shop;

// The HTML pages of the shop's web panel, as the desktop program reads them.
std::string html_escape(const std::string& text);
std::string login_page(const std::string& csrf_token, const std::string& error_code);
std::string dashboard_page(const std::string& csrf_token, const Shop& shop);
std::string orders_page(const std::string& csrf_token, const Shop& shop);
std::string print_page(const Json& payload, const Json& store);
std::string error_page(int status);
// What a JSON endpoint answers while the site is behind a maintenance page.
std::string maintenance_page();

} // namespace sandbox
