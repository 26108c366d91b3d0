#pragma once

// What the board benches share: the process they run in, against the scripted
// order service on loopback, and the main window they poll.

#include "../../tests/support/board_shop.h"

#include "ui/main_window.h"
#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/shift/auto_print.h"
#include "ui/shift/board_poll.h"
#include "ui/shift/card_actions.h"
#include "ui/shift/print_status.h"
#include "ui/shift/repeat_chime.h"
#include "ui/shift/session_recovery.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

namespace board_bench {

// Made before the QApplication. A 1920 x 1080 counter screen unless the caller
// chose a platform, so the window opens at its usual size; settings, data, the
// chime's cache and a silent recording player all live in a scratch folder, so
// the run touches nothing of the workstation's; the shop listens on loopback.
struct Process {
    Process();
    // The same, on a shop listening elsewhere: `shop` stays unused.
    explicit Process(const std::string& shop_url);

    QTemporaryDir scratch;
    BoardShop shop;
};

// The scripted shop in a process of its own, so that what the measured
// process holds is the program's alone: the shop's threads, buffers and
// compression stay out of it. `setup` runs there once, before the first
// request; then each line sent by `ask` is answered there by `serve`. Made
// before anything starts a thread; the shop ends with this object, or with
// this process.
class ShopApart {
public:
    using Setup = std::function<void(BoardShop&)>;
    using Serve = std::function<std::string(BoardShop&, const std::string& line)>;
    explicit ShopApart(const Setup& setup, const Serve& serve = {});
    ~ShopApart();
    ShopApart(const ShopApart&) = delete;
    ShopApart& operator=(const ShopApart&) = delete;

    const std::string& base_url() const { return _url; }
    // One line to the shop and its answer, without the line ends.
    std::string ask(const std::string& line);

private:
    std::string _read_line();

    int _pid = -1;
    int _to_shop = -1;
    int _from_shop = -1;
    std::string _url;
};

// This process's resident memory, in KiB (4 KiB pages, as on x86-64 Linux).
long rss_kib();

// After the QApplication: the main window on the shop with its timers stopped,
// shown and settled.
std::unique_ptr<MainWindow> open_window();

// The deferred deletions and the events pending, painting included, as the
// event loop would run them.
void settle();

// One poll from the request to its answer on the board: the request runs on
// the poll lane, the answer is carried out when the event loop delivers it.
void poll(MainWindow& window);

} // namespace board_bench
