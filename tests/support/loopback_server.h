#pragma once

// A scriptable HTTP(S) server on 127.0.0.1 for the service client tests: routes
// by method and path, records every request it sees, answers 404 elsewhere.
// It lives as long as the object; the destructor stops it and joins its thread.

#include <QString>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct Seen {
    std::string method;
    std::string path;
    std::string target; // path and query as sent
    std::string body;
    httplib::Headers headers;
    int remote_port = -1;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string("<absent>") : it->second;
    }
    size_t header_count(const std::string& name) const { return headers.count(name); }
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer() { start(_plain); }
    LoopbackServer(const std::string& cert, const std::string& key)
        : _tls(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
        start(*_tls);
    }
    ~LoopbackServer() {
        server().stop();
        if (_thread.joinable())
            _thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string base() const {
        return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port);
    }
    QString qbase() const { return QString::fromStdString(base()); }

    void on(const std::string& method, const std::string& path, Handler handler) {
        std::lock_guard lock(_mutex);
        _routes[method + " " + path] = std::move(handler);
    }
    // Forgets the routes and the requests seen so far.
    void reset() {
        std::lock_guard lock(_mutex);
        _routes.clear();
        _seen.clear();
    }
    // Requests seen, in order; an empty method or path matches any.
    std::vector<Seen> seen(const std::string& method = {}, const std::string& path = {}) {
        std::lock_guard lock(_mutex);
        std::vector<Seen> out;
        for (const Seen& s : _seen)
            if ((method.empty() || s.method == method) && (path.empty() || s.path == path))
                out.push_back(s);
        return out;
    }

private:
    httplib::Server& server() { return _tls ? *_tls : _plain; }

    void start(httplib::Server& srv) {
        srv.set_keep_alive_max_count(100000);
        srv.set_tcp_nodelay(true); // no 40 ms Nagle stalls between header and body
        srv.set_keep_alive_timeout(30);
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard lock(_mutex);
                _seen.push_back({req.method, req.path, req.target, req.body, req.headers,
                                 req.remote_port});
                auto it = _routes.find(req.method + " " + req.path);
                if (it != _routes.end())
                    handler = it->second;
            }
            if (handler) {
                handler(req, res);
            } else {
                res.status = 404;
                res.set_content("nada aqui", "text/plain");
            }
        };
        srv.Get(".*", dispatch);
        srv.Post(".*", dispatch);
        _port = srv.bind_to_any_port("127.0.0.1");
        _thread = std::thread([&srv] { srv.listen_after_bind(); });
        // stop() is a no-op until the loop runs, so a server destroyed at
        // once would leave its thread listening forever.
        while (!srv.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    httplib::Server _plain;
    std::unique_ptr<httplib::SSLServer> _tls;
    int _port = 0;
    std::thread _thread;
    std::mutex _mutex;
    std::map<std::string, Handler> _routes;
    std::vector<Seen> _seen;
};

// The process's one service, for executables whose main() is
// support/loopback_main.cpp.
inline LoopbackServer* g_server = nullptr;

// A loopback port with nobody listening.
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace loopback
