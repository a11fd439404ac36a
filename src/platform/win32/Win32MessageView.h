#pragma once
// The message view on user32 and comctl32: a window of its own above the main window with a
// virtual list view of the entries (offset, length, maker, model, kind, whole; problem rows in
// the system's highlight colours), the hex lines of the chosen entry with their ASCII column, the
// totals line and, for a file opened from outside, the instrument and the Send button. A view of
// bytes that grow looks at their count on a timer. Esc and Ctrl+W close it.

#include <functional>
#include <memory>
#include <string_view>

#include "core/WindowSystem.h"
#include "platform/shell/MessageRows.h"
#include "platform/win32/Dpi.h"

struct HWND__;
struct HFONT__;
struct tagMSG;

namespace pelk::win32 {

class MessageViewWindow {
public:
    // The window's class; the control ids of its list, hex pane, totals line and Send button.
    static constexpr wchar_t kClassName[] = L"PelkMessageView";
    enum ControlId : int { kListId = 101, kHexId, kTotalsId, kInstrumentId, kSendId };
    // How often a view that follows its bytes looks at their count.
    static constexpr unsigned kPollMilliseconds = 250;

    // Opens the view over owner; closed is called with it as its window goes (the owner closing
    // it too). nullptr when the window cannot be made.
    static std::unique_ptr<MessageViewWindow> open(HWND__* owner, std::string_view title, MessageViewSource source,
                                                   MessageFonts& fonts, std::function<void(HWND__*)> closed);
    ~MessageViewWindow();
    MessageViewWindow(const MessageViewWindow&) = delete;
    MessageViewWindow& operator=(const MessageViewWindow&) = delete;

    HWND__* window() const { return window_; }
    // A key for the view or one of its controls: Esc and Ctrl+W close it, Tab moves between its
    // controls, the others go to the control. True when the view took the message.
    bool takeKey(tagMSG& message);
    // Lists what the source added since.
    void refresh();

    static std::intptr_t entry(HWND__* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    MessageViewWindow(MessageViewSource source, MessageFonts& fonts, std::function<void(HWND__*)> closed);
    std::intptr_t handle(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void create();
    void layOut();
    void setFonts();
    void showSelected();
    std::intptr_t notified(const void* header);

    MessageViewSource source_;
    shell::MessageRows rows_;
    MessageFonts& fonts_;
    std::function<void(HWND__*)> closed_;
    HWND__* window_ = nullptr;
    HWND__* list_ = nullptr;
    HWND__* hex_ = nullptr;
    HWND__* totals_ = nullptr;
    HWND__* instrument_ = nullptr;
    HWND__* send_ = nullptr;
    HFONT__* fixedFont_ = nullptr;
    unsigned dpi_ = 96;
    long shownRow_ = -1;  // the row whose hex lines are shown
};

}  // namespace pelk::win32
