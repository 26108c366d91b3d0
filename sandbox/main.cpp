// korvana-sandbox: a local stand-in for the order service, for demos and
// resilience runs. Listens on 127.0.0.1 only.
#include "sandbox_server.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

void usage(std::ostream& out) {
    out << "Uso: korvana-sandbox [opções]\n"
           "  --port N               porta em 127.0.0.1 (0 = qualquer porta livre; padrão 0)\n"
           "  --email E              e-mail da conta (padrão demo@korvana.local)\n"
           "  --password P           senha da conta (padrão demo1234)\n"
           "  --customer-interval N  um cliente simulado faz um pedido a cada N segundos\n"
           "  --no-seed              começa sem pedidos\n"
           "  --request-log ARQUIVO  acrescenta uma linha JSON por requisição\n"
           "  --login-attempts N     tentativas de login erradas antes de bloquear (0 = sem limite)\n"
           "  --help                 mostra esta ajuda\n";
}

// Accepts a whole number from 0 to 6553500 and leaves out untouched on failure. stol stops at the
// first character it can't use, so comparing used with the length refuses "12abc" (2 of 5 read).
// Text without digits, or past the range of long, throws and ends in the catch.
bool read_int(const std::string& text, int& out) {
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        if (used != text.size() || v < 0 || v > 65535 * 100) return false;
        out = static_cast<int>(v);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    sandbox::Options options;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read the
        // value as an option. A missing value ends the process with status 2, so the branches
        // below need no check.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "korvana-sandbox: falta o valor de " << arg << "\n";
                std::exit(2);
            }
            out = argv[++i];
        };
        auto number = [&](int& out) {
            std::string text;
            value(text);
            if (!read_int(text, out)) {
                std::cerr << "korvana-sandbox: valor inválido para " << arg << ": " << text << "\n";
                std::exit(2);
            }
        };
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--port") {
            number(port);
            // The limit in read_int is shared with the interval and the attempt count, so 70000
            // gets through it and is stopped here.
            if (port > 65535) {
                std::cerr << "korvana-sandbox: porta inválida\n";
                return 2;
            }
        } else if (arg == "--email") {
            value(options.email);
        } else if (arg == "--password") {
            value(options.password);
        } else if (arg == "--customer-interval") {
            number(options.customer_interval_s);
        } else if (arg == "--no-seed") {
            options.seed_orders = false;
        } else if (arg == "--request-log") {
            value(options.request_log_path);
        } else if (arg == "--login-attempts") {
            number(options.login_attempts_limit);
        } else {
            std::cerr << "korvana-sandbox: opção desconhecida: " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // A new thread inherits the mask of the thread that creates it, so this has to come before the
    // server is built and started.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    sandbox::SandboxServer server(options);
    int bound = server.start(port);
    if (bound <= 0) {
        std::cerr << "korvana-sandbox: não foi possível escutar em 127.0.0.1:" << port << "\n";
        return 1;
    }
    // Prints the port that start returned, since a request for port 0 doesn't tell which one was
    // taken. endl flushes, so a program reading through a pipe sees the line at once.
    std::cout << "korvana-sandbox listening on http://127.0.0.1:" << bound << std::endl;

    int received = 0;
    // sigwait takes the signal without running a handler, so stop runs as ordinary code on the
    // main thread.
    sigwait(&stop_signals, &received);
    server.stop();
    std::cout << "korvana-sandbox stopped" << std::endl;
    return 0;
}
