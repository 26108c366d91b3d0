#include "services/printer_platform.h"

#include <QProcess>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

// Unix-like systems print through the CUPS command-line tools only.
std::shared_ptr<PrinterPlatform> make_system_printer_platform() {
    return std::make_shared<QtProcessPlatform>();
}

bool system_is_windows() { return false; }

#if defined(Q_OS_LINUX)
// An lp left behind would hand its job over after the program died, and the
// restarted program, which finds the order only on its way, would print it
// again. The kernel kills the child when the thread that started it ends;
// that thread waits for it, so this is when the program ends. A program
// that died before the child got here is checked for by its pid.
void bind_child_to_this_program(QProcess& process) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Only async-signal-safe calls here: this runs between fork and exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    });
}
#else
// No parent-death signal here (macOS): the program's own exit ends its
// children (end_running_print_programs); one that is killed leaves them.
void bind_child_to_this_program(QProcess&) {}
#endif
