// Free of Qt: compiled into the program and, with MinGW alone, into the
// desktop probe the wine tests run.
#include "ui/desktop/win32_desktop.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <vector>
#include <windows.h>

namespace win32_desktop {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"KorvanaRuvaraInstance";
// A message number from the range Windows leaves to applications; instance_proc and knock() must
// use the same one.
constexpr UINT KNOCK = WM_APP + 0x4B;

// Turns a system error code into one line of text, or "erro 5" for code 5 when Windows has no text
// for it. Windows allocates the buffer, so it goes back through LocalFree after the copy, and the
// line break that ends system messages is trimmed.
std::wstring system_text(LONG code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring out = n && text ? std::wstring(text, n) : L"erro " + std::to_wstring(code);
    if (text)
        LocalFree(text);
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' '))
        out.pop_back();
    return out;
}

struct Listener {
    void (*on_knock)(void*) = nullptr;
    void* context = nullptr;
};

LRESULT CALLBACK instance_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == KNOCK) {
        // Null until listen() has stored the listener, which happens after the window is created.
        auto* listener = reinterpret_cast<Listener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (listener && listener->on_knock)
            listener->on_knock(listener->context);
        return 1;
    }
    return DefWindowProcW(window, message, w, l);
}

} // namespace

std::wstring run_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring out;
    // The first query asks only for type and size; anything but a string, or an empty value,
    // leaves the result empty.
    if (RegQueryValueExW(key, RUN_VALUE, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
        // A stored string may lack its final zero, so the buffer has one wchar_t more than the
        // data. With 2-byte characters, 10 bytes give 6 elements, the last staying zero, and the
        // assign below stops at the first zero.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, RUN_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &bytes) == ERROR_SUCCESS)
            out.assign(buffer.data());
    }
    RegCloseKey(key);
    return out;
}

bool set_run_value(const std::wstring& command, std::wstring* error) {
    HKEY key = nullptr;
    // Opens the key or creates it when missing, so the first write needs no preparation.
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        if (command.empty()) {
            // Deleting a value that is not there counts as success, so switching off twice is no
            // error.
            rc = RegDeleteValueW(key, RUN_VALUE);
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS; // already off
        } else {
            // The size is in bytes and includes the final zero: a command of 4 characters is
            // written as 10 bytes.
            rc = RegSetValueExW(key, RUN_VALUE, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
    if (rc != ERROR_SUCCESS && error)
        *error = system_text(rc);
    return rc == ERROR_SUCCESS;
}

bool flash_until_active(void* window) {
    const HWND hwnd = static_cast<HWND>(window);
    if (!hwnd || !IsWindow(hwnd))
        return false;
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = hwnd;
    // TIMERNOFG keeps the button flashing until the window comes to the foreground, so no count is
    // needed; a timeout of 0 takes the system's default rate.
    info.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    info.uCount = 0;
    info.dwTimeout = 0;
    // The return value tells the window's state before the call, not success, so it is not used.
    FlashWindowEx(&info);
    return true;
}

// Also true when the mutex already existed, so the result does not tell who came first. Nobody
// owns the mutex; its existence is the whole message.
bool hold_mutex(const std::wstring& name) {
    // Never closed: Windows lets it go when the process ends, however it ends.
    return CreateMutexW(nullptr, FALSE, name.c_str()) != nullptr;
}

bool mutex_exists(const std::wstring& name) {
    const HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!handle)
        return false;
    // Closed at once, or this check would itself keep the name alive.
    CloseHandle(handle);
    return true;
}

bool listen(const std::wstring& name, void (*on_knock)(void*), void* context) {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = instance_proc;
    cls.hInstance = module;
    cls.lpszClassName = WINDOW_CLASS;
    // A second listen() in the same process finds the class registered, which is fine.
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    // The window's title is the name knock() searches for; under HWND_MESSAGE it never shows on
    // screen.
    const HWND window = CreateWindowExW(0, WINDOW_CLASS, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, module, nullptr);
    if (!window)
        return false;
    // Lives as long as the window, which lives as long as the process.
    auto* listener = new Listener{on_knock, context};
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(listener));
    return true;
}

bool knock(const std::wstring& name) {
    // Message-only windows are found only when HWND_MESSAGE is given as the parent; class and
    // title must both match.
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, WINDOW_CLASS, name.c_str());
    if (!window)
        return false;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // A program started by the operator may hand its right to the foreground
    // on; without it Windows only flashes the first copy's button.
    if (pid)
        AllowSetForegroundWindow(pid);
    // True means the message was queued, not that the other copy has acted on it.
    return PostMessageW(window, KNOCK, 0, 0) != FALSE;
}

} // namespace win32_desktop
