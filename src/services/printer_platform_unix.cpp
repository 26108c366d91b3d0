#include "services/printer_platform.h"

// Unix-like systems print through the CUPS command-line tools only.
std::shared_ptr<PrinterPlatform> make_system_printer_platform() {
    return std::make_shared<QtProcessPlatform>();
}

bool system_is_windows() { return false; }
