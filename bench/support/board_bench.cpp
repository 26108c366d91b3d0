/*
 * Prepares the environment and the shop for a board bench, then opens the main window and drives
 * its polls by hand. The shop runs either inside the measured process or in a forked child, which
 * talks over two pipes, one line each way per question.
 */
#include "board_bench.h"

#include "api/client.h"

#include <QCoreApplication>
#include <QTimer>

#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace board_bench {

namespace {

// QTemporaryDir deletes its folder when destroyed, so `scratch` must outlive whatever still writes
// there.
void use_scratch(const QTemporaryDir& scratch) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVANA_SOURCE_DIR "/tests/data/offscreen-screen.json");
    qputenv("TMPDIR", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + "/data").toUtf8());
}

} // namespace

Process::Process() {
    use_scratch(scratch);
    prepare_board_process(shop);
}

Process::Process(const std::string& shop_url) {
    use_scratch(scratch);
    prepare_board_process(shop_url);
}

namespace {

// A line without its end; nothing once the other side has closed.
std::optional<std::string> read_line(int fd) {
    std::string line;
    char c;
    // One byte at a time, so nothing past the line end is taken from the pipe and lost to the next
    // call.
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

bool write_line(int fd, const std::string& line) {
    const std::string out = line + "\n";
    return write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
}

} // namespace

ShopApart::ShopApart(const Setup& setup, const Serve& serve) {
    int to_shop[2], from_shop[2];
    if (pipe(to_shop) != 0 || pipe(from_shop) != 0) qFatal("no pipe for the shop");
    _pid = fork();
    if (_pid < 0) qFatal("could not fork the shop");
    if (_pid == 0) {
        // If the child kept this write end, its own read would never see the pipe close.
        close(to_shop[1]);
        close(from_shop[0]);
        BoardShop shop;
        if (shop.start() <= 0) _exit(1);
        if (setup) setup(shop);
        // Sent after the setup, this first line tells the waiting parent that the shop is ready.
        if (!write_line(from_shop[1], shop.base_url())) _exit(1);
        // Until the measured process closes its end, by ending or on purpose.
        while (const auto line = read_line(to_shop[0]))
            if (!write_line(from_shop[1], serve ? serve(shop, *line) : std::string())) _exit(1);
        // Skips the exit handlers and destructors copied from the parent.
        _exit(0);
    }
    close(to_shop[0]);
    close(from_shop[1]);
    _to_shop = to_shop[1];
    _from_shop = from_shop[0];
    // Print programs and helpers started later must not keep the shop alive.
    fcntl(_to_shop, F_SETFD, FD_CLOEXEC);
    fcntl(_from_shop, F_SETFD, FD_CLOEXEC);
    _url = _read_line();
    // A child that exits early closes its pipe, so the read yields an empty address.
    if (_url.empty()) qFatal("the shop did not start");
}

ShopApart::~ShopApart() {
    // Closing comes before waitpid: the closed pipe ends the child's loop, and waiting first would
    // block forever.
    if (_to_shop >= 0) close(_to_shop);
    if (_from_shop >= 0) close(_from_shop);
    if (_pid > 0) waitpid(_pid, nullptr, 0);
}

// `line` must hold no line break, or the shop would answer twice and later answers would be out of
// step. A failed exchange gives an empty string.
std::string ShopApart::ask(const std::string& line) {
    if (!write_line(_to_shop, line)) return {};
    return _read_line();
}

std::string ShopApart::_read_line() { return read_line(_from_shop).value_or(std::string()); }

long rss_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // 25,600 resident pages give 102,400 KiB.
    return resident * 4;
}

std::unique_ptr<MainWindow> open_window() {
    auto window = std::make_unique<MainWindow>(std::make_shared<ApiClient>());
    window->board_poll().timer()->stop();
    window->board_poll().first_timer()->stop();
    window->auto_print().timer()->stop();
    window->show();
    settle();
    return window;
}

void settle() {
    // Sent explicitly because processEvents alone can leave deleteLater objects waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void poll(MainWindow& window) {
    window.board_poll().poll();
    while (!window.is_idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace board_bench
