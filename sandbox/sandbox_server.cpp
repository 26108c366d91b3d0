#include "sandbox_server.h"

// Filled in by the sandbox work.
namespace sandbox {
struct SandboxServer::Impl {
    Options options;
};
SandboxServer::SandboxServer(Options options) : _impl(std::make_unique<Impl>()) {
    _impl->options = std::move(options);
}
SandboxServer::~SandboxServer() = default;
int SandboxServer::start(int, const std::string&) { return -1; }
void SandboxServer::stop() {}
int SandboxServer::port() const { return -1; }
std::string SandboxServer::base_url() const { return {}; }
std::vector<RequestRecord> SandboxServer::requests() const { return {}; }
void SandboxServer::clear_requests() {}
void SandboxServer::inject_status(const std::string&, int, int, std::optional<int>) {}
void SandboxServer::inject_delay(const std::string&, int, int) {}
void SandboxServer::inject_html(const std::string&, int) {}
void SandboxServer::clear_faults() {}
Json SandboxServer::orders() const { return Json::array(); }
void SandboxServer::set_orders(const Json&) {}
Json SandboxServer::add_order(const Json&) { return Json::object(); }
bool SandboxServer::store_open() const { return true; }
void SandboxServer::set_store_open(bool) {}
Json SandboxServer::deliverymen() const { return Json::array(); }
} // namespace sandbox
