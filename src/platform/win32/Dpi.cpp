/*
 * Finds the pixel density of the system or a window, scales lengths to it and keeps one message
 * font for each density. Newer system calls are looked up at run time, and older ones take over
 * where they are absent.
 */
#include "platform/win32/Dpi.h"

#include <windows.h>

namespace pelk::win32 {

namespace {

constexpr unsigned kBaseDpi = 96;

// The per-monitor calls come with Windows 10; on an older system the system's density holds.
template <typename Function>
Function userCall(const char* name) {
    // user32 is already loaded in a process with windows, and GetModuleHandleW takes no reference,
    // so there is nothing to free.
    HMODULE user = ::GetModuleHandleW(L"user32.dll");
    if (user == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user, name)));
}

}  // namespace

unsigned systemDpi() {
    using GetDpiForSystemCall = UINT(WINAPI*)();
    static const auto forSystem = userCall<GetDpiForSystemCall>("GetDpiForSystem");
    if (forSystem != nullptr) return forSystem();
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

unsigned windowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    static const auto forWindow = userCall<GetDpiForWindowCall>("GetDpiForWindow");
    // A null window, a missing call and a call that answers 0 all end at the system's density.
    const unsigned dpi = forWindow != nullptr && window != nullptr ? forWindow(window) : 0;
    return dpi != 0 ? dpi : systemDpi();
}

// MulDiv forms the product in 64 bits and rounds to the nearest: 25 at 120 dpi is 31.25, so 31.
int scaledToDpi(int value, unsigned dpi) { return ::MulDiv(value, static_cast<int>(dpi), kBaseDpi); }

MessageFonts::~MessageFonts() {
    for (const auto& [dpi, font] : fonts_) ::DeleteObject(font);
}

HFONT MessageFonts::at(unsigned dpi) {
    // The map owns the fonts, so callers must not delete them or use them after this object is
    // gone. A failure is not stored, and the next request tries again.
    if (const auto found = fonts_.find(dpi); found != fonts_.end()) return found->second;
    using ForDpiCall = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi = userCall<ForDpiCall>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    bool read = forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != 0;
    // Only this fallback scales the height, since the call above already answers for dpi. A height
    // of -12 on a 96 dpi system becomes -18 at 144.
    if (!read && ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != 0) {
        // The system's metrics are at its own density.
        metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                                  static_cast<int>(systemDpi()));
        read = true;
    }
    if (!read) return nullptr;
    HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    if (font != nullptr) fonts_[dpi] = font;
    return font;
}

}  // namespace pelk::win32
