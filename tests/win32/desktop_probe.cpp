// Small Windows program around win32_desktop, run under wine by the desktop
// tests:
//   desktop_probe run-set COMMAND    writes the Run value
//   desktop_probe run-clear          deletes it
//   desktop_probe run-get            prints the Run value ("-" when none)
//   desktop_probe flash              flashes a window of its own
//   desktop_probe mutex NAME         holds the mutex, says so on another probe's
//                                    "exists NAME", and ends after two seconds
//   desktop_probe exists NAME        "yes" or "no"
//   desktop_probe listen NAME        waits (10 s at most) for a knock: "knocked"
//   desktop_probe knock NAME         knocks; exit 0 when a window was there
// Output is UTF-8; a failure prints "ERRO: <text>" and exits with 2.
#include "ui/desktop/win32_desktop.h"

#include <cstdio>
#include <string>
#include <windows.h>

namespace {

void out(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n,
                        nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

bool g_knocked = false;

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        out(L"uso: desktop_probe run-set|run-clear|run-get|flash|mutex|exists|listen|knock ...\n");
        return 1;
    }
    const std::wstring what = argv[1];
    const std::wstring arg = argc > 2 ? argv[2] : L"";
    if (what == L"run-set" || what == L"run-clear") {
        std::wstring error;
        if (!win32_desktop::set_run_value(what == L"run-set" ? arg : L"", &error)) {
            out(L"ERRO: " + error + L"\n");
            return 2;
        }
        out(L"OK\n");
        return 0;
    }
    if (what == L"run-get") {
        const std::wstring value = win32_desktop::run_value();
        out((value.empty() ? L"-" : value) + L"\n");
        return 0;
    }
    if (what == L"flash") {
        const HWND window =
            CreateWindowExW(0, L"STATIC", L"Korvana Ruvara", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window || !win32_desktop::flash_until_active(window)) {
            out(L"ERRO: FlashWindowEx\n");
            return 2;
        }
        out(L"FlashWindowEx OK\n");
        DestroyWindow(window);
        return 0;
    }
    if (what == L"mutex") {
        if (!win32_desktop::hold_mutex(arg)) {
            out(L"ERRO: mutex\n");
            return 2;
        }
        out(L"held\n");
        Sleep(2000);
        return 0;
    }
    if (what == L"exists") {
        out(win32_desktop::mutex_exists(arg) ? L"yes\n" : L"no\n");
        return 0;
    }
    if (what == L"listen") {
        if (!win32_desktop::listen(
                arg, [](void*) { g_knocked = true; }, nullptr)) {
            out(L"ERRO: listen\n");
            return 2;
        }
        out(L"listening\n");
        const DWORD until = GetTickCount() + 10000;
        MSG msg;
        while (!g_knocked && GetTickCount() < until) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
        out(g_knocked ? L"knocked\n" : L"no knock\n");
        return g_knocked ? 0 : 2;
    }
    if (what == L"knock")
        return win32_desktop::knock(arg) ? 0 : 2;
    return 1;
}
