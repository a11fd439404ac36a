/*
 * Shows the messages of a source in a window: a list on top, the selected message's bytes in hex
 * below, and a footer with totals and, if the source can send, a button. The window procedure
 * finds the view through the window's user data and passes messages to handle(). The list stores
 * no text and asks for each cell through notified(), which answers from rows_. refresh(), run once
 * on opening and then by timer for a source that follows, updates rows_ first and the controls
 * after. Closing the window may delete the view, so the order of steps at the end matters.
 */
#include "platform/win32/Win32MessageView.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <utility>

#include "platform/win32/Text.h"

namespace pelk::win32 {

namespace {

struct Column {
    const wchar_t* title;
    int width;  // at 96 dots per inch
    int format;
};

// The position here is the column number everywhere else: cellText() switches on it and create()
// gives it to the list as the subitem. Reordering needs both kept in step. A list view's first
// column is left-aligned whatever it asks for.
constexpr std::array kColumns{
    Column{L"Offset", 80, LVCFMT_LEFT},  Column{L"Length", 70, LVCFMT_RIGHT}, Column{L"Maker", 130, LVCFMT_LEFT},
    Column{L"Model", 120, LVCFMT_LEFT},  Column{L"Kind", 120, LVCFMT_LEFT},   Column{L"Whole", 90, LVCFMT_LEFT},
};

// The window's size and its layout's measures, at 96 dots per inch.
constexpr int kWidth = 680;
constexpr int kHeight = 500;
constexpr int kMargin = 8;
constexpr int kFooterHeight = 25;
constexpr int kButtonWidth = 150;
constexpr int kInstrumentWidth = 200;
constexpr int kFixedPoints = 9;
constexpr UINT_PTR kPollTimer = 1;

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MessageViewWindow::entry(window, message, wParam, lParam);
}

bool registerViewClass() {
    // Registration runs once for the process and its result is kept, so after a failure each later
    // open() returns null.
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.style = CS_HREDRAW | CS_VREDRAW;
        form.lpfnWndProc = viewProcedure;
        form.hInstance = ::GetModuleHandleW(nullptr);
        form.hIcon = ::LoadIconW(form.hInstance, L"PELK");
        if (form.hIcon == nullptr) form.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        form.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // A class brush may be a system colour number plus one, which the system tells apart from
        // a real handle.
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.lpszClassName = MessageViewWindow::kClassName;
        return ::RegisterClassExW(&form) != 0;
    }();
    return registered;
}

// The edit control's lines end with CR LF.
std::wstring editText(std::string_view text) {
    std::wstring lines;
    // UTF-16 needs no more units than UTF-8 has bytes, so the size covers the text and the rest is
    // room for added carriage returns.
    lines.reserve(text.size() + text.size() / 60 + 1);
    for (const wchar_t c : wide(text)) {
        // The input must use a bare LF, as "a\nb" becomes "a\r\nb"; a CR LF already there would
        // get a second CR.
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    return lines;
}

std::wstring cellText(const requests::ListedMessage& row, int column) {
    switch (column) {
    case 0: return std::to_wstring(row.offset);
    case 1: return std::to_wstring(row.length);
    case 2: return wide(row.maker);
    case 3: return wide(row.model);
    case 4: return wide(row.kind);
    case 5: return row.whole() ? std::wstring(L"yes") : wide(requests::problemName(row.problem));
    default: return {};
    }
}

}  // namespace

MessageViewWindow::MessageViewWindow(MessageViewSource source, MessageFonts& fonts, std::function<void(HWND)> closed)
    : source_(std::move(source)), fonts_(fonts), closed_(std::move(closed)) {}

MessageViewWindow::~MessageViewWindow() {
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    // The font goes after the window, since the hex control uses it until then.
    if (fixedFont_ != nullptr) ::DeleteObject(fixedFont_);
}

std::unique_ptr<MessageViewWindow> MessageViewWindow::open(HWND owner, std::string_view title,
                                                           MessageViewSource source, MessageFonts& fonts,
                                                           std::function<void(HWND)> closed) {
    if (!registerViewClass()) return nullptr;
    std::unique_ptr<MessageViewWindow> view(new MessageViewWindow(std::move(source), fonts, std::move(closed)));
    const unsigned dpi = owner != nullptr ? windowDpi(owner) : systemDpi();
    const HWND window = ::CreateWindowExW(0, kClassName, wide(title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                          CW_USEDEFAULT, CW_USEDEFAULT, scaledToDpi(kWidth, dpi),
                                          scaledToDpi(kHeight, dpi), owner, nullptr, ::GetModuleHandleW(nullptr),
                                          view.get());
    // On this return the unique_ptr deletes the view, and its destructor destroys a window that is
    // still there.
    if (window == nullptr || view->list_ == nullptr) return nullptr;
    // The rows are filled in before the window is shown, so it does not first appear empty.
    view->refresh();
    if (view->source_.follows) ::SetTimer(window, kPollTimer, kPollMilliseconds, nullptr);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetFocus(view->list_);
    return view;
}

std::intptr_t MessageViewWindow::entry(HWND window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW. window_ is set here because
    // WM_CREATE needs it before CreateWindowExW returns.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MessageViewWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<MessageViewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no view is attached
    // yet.
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // A null window_ tells the destructor, which closed may set off, that there is no window
        // left to destroy.
        self->window_ = nullptr;
        // This may delete the view: nothing of it is touched after.
        if (const auto closed = std::exchange(self->closed_, nullptr)) closed(window);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

std::intptr_t MessageViewWindow::handle(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
    // Returning -1 makes the system destroy the window and CreateWindowExW return null, which
    // open() checks for.
    case WM_CREATE: create(); return list_ != nullptr ? 0 : -1;
    case WM_SIZE: layOut(); return 0;
    case WM_DPICHANGED: {
        const auto* proposed = reinterpret_cast<const RECT*>(lParam);
        // dpi_ must be new before SetWindowPos below, because the WM_SIZE that a changed size
        // brings lays the controls out by it.
        const unsigned former = std::exchange(dpi_, LOWORD(wParam));
        for (int column = 0; column < static_cast<int>(kColumns.size()); ++column) {
            // The present width is scaled, not the one in kColumns, so a column the user dragged
            // keeps its proportion: 200 pixels going from 96 to 144 dpi become 300.
            const auto width = static_cast<int>(::SendMessageW(list_, LVM_GETCOLUMNWIDTH, column, 0));
            ::SendMessageW(list_, LVM_SETCOLUMNWIDTH, column, ::MulDiv(width, static_cast<int>(dpi_), static_cast<int>(former)));
        }
        setFonts();
        ::SetWindowPos(window_, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                       proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kPollTimer) refresh();
        return 0;
    case WM_NOTIFY: return notified(reinterpret_cast<const void*>(lParam));
    case WM_COMMAND:
        if (LOWORD(wParam) == kSendId && HIWORD(wParam) == BN_CLICKED && source_.send) {
            // The source's call may close this view: a copy runs.
            const std::function<void()> send = source_.send;
            send();
        }
        return 0;
    // WM_NCDESTROY arrives inside DestroyWindow and may delete this view, so no member may be used
    // after the call.
    case WM_CLOSE: ::DestroyWindow(window_); return 0;
    default: return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

void MessageViewWindow::create() {
    // The density comes first: the column widths and fonts below are worked out from it.
    dpi_ = windowDpi(window_);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const auto child = [this, instance](const wchar_t* type, DWORD style, DWORD extended, int id, const wchar_t* text) {
        return ::CreateWindowExW(extended, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    // With LVS_OWNERDATA the list holds only a row count and selection, and requests text as it
    // draws. The children start with no size; layOut() places them on WM_SIZE.
    list_ = child(WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                  WS_EX_CLIENTEDGE, kListId, nullptr);
    if (list_ == nullptr) return;
    ::SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int i = 0; i < static_cast<int>(kColumns.size()); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = kColumns[static_cast<std::size_t>(i)].format;
        column.cx = scaledToDpi(kColumns[static_cast<std::size_t>(i)].width, dpi_);
        // The structure's text pointer is not const because it also serves reading, but inserting
        // a column only reads the title.
        column.pszText = const_cast<wchar_t*>(kColumns[static_cast<std::size_t>(i)].title);
        column.iSubItem = i;
        ::SendMessageW(list_, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    hex_ = child(L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_HSCROLL | WS_VSCROLL |
                              WS_TABSTOP,
                 WS_EX_CLIENTEDGE, kHexId, L"");
    ::SendMessageW(hex_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    totals_ = child(L"STATIC", SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, kTotalsId, L"");
    // Without a send function both controls stay null, and setFonts() and layOut() pass over them.
    if (source_.send) {
        // SS_NOPREFIX shows an ampersand in the instrument's name as it is, not as an underline.
        if (!source_.instrument.empty())
            instrument_ = child(L"STATIC", SS_RIGHT | SS_CENTERIMAGE | SS_NOPREFIX, 0, kInstrumentId,
                                (L"Instrument: " + wide(source_.instrument)).c_str());
        send_ = child(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, kSendId, wide(source_.sendText).c_str());
    }
    setFonts();
}

void MessageViewWindow::setFonts() {
    // This font belongs to fonts_ and is shared, so it is not deleted here, unlike the fixed font
    // made below.
    const HFONT font = fonts_.at(dpi_);
    for (const HWND control : {list_, totals_, instrument_, send_}) {
        if (control != nullptr && font != nullptr) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    LOGFONTW fixed{};
    // A negative height asks for the character height without internal leading: 9 points at 96 dpi
    // is 9 * 96 / 72, so -12 pixels.
    fixed.lfHeight = -::MulDiv(kFixedPoints, static_cast<int>(dpi_), 72);
    fixed.lfWeight = FW_NORMAL;
    fixed.lfCharSet = DEFAULT_CHARSET;
    fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::wcscpy(fixed.lfFaceName, L"Courier New");
    const HFONT made = ::CreateFontIndirectW(&fixed);
    if (made == nullptr) return;
    ::SendMessageW(hex_, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    // The former font is deleted only once the control has the new one; if none could be made, the
    // early return leaves the former in use.
    if (fixedFont_ != nullptr) ::DeleteObject(fixedFont_);
    fixedFont_ = made;
}

void MessageViewWindow::layOut() {
    if (list_ == nullptr) return;
    RECT client{};
    ::GetClientRect(window_, &client);
    const auto scaled = [this](int value) { return scaledToDpi(value, dpi_); };
    const int margin = scaled(kMargin);
    const int footer = scaled(kFooterHeight);
    const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
    // The three margins lie above the list, above the footer and below it. At 96 dpi a client
    // height of 461 leaves 461 - 24 - 25 = 412 for the panes: 247 for the list, a gap of 4 and 161
    // for the hex lines.
    const int panes = std::max(0, static_cast<int>(client.bottom) - 3 * margin - footer);
    // The list takes three fifths of the height, the hex lines the rest.
    const int listHeight = panes * 3 / 5;
    ::MoveWindow(list_, margin, margin, width, listHeight, TRUE);
    ::MoveWindow(hex_, margin, margin + listHeight + margin / 2, width, panes - listHeight - margin / 2, TRUE);
    const int footerTop = static_cast<int>(client.bottom) - margin - footer;
    // The footer fills from the right, and right moves left past each control present. With a
    // client width of 664 it goes from 656 to 498 after the button and 290 after the instrument,
    // leaving the totals 282.
    int right = margin + width;
    if (send_ != nullptr) {
        ::MoveWindow(send_, right - scaled(kButtonWidth), footerTop, scaled(kButtonWidth), footer, TRUE);
        right -= scaled(kButtonWidth) + margin;
    }
    if (instrument_ != nullptr) {
        ::MoveWindow(instrument_, right - scaled(kInstrumentWidth), footerTop, scaled(kInstrumentWidth), footer, TRUE);
        right -= scaled(kInstrumentWidth) + margin;
    }
    ::MoveWindow(totals_, margin, footerTop, std::max(0, right - margin), footer, TRUE);
}

void MessageViewWindow::refresh() {
    std::optional<shell::MessageRows::Change> change = rows_.refresh(source_);
    if (change) {
        const bool restarted = change->restarted;
        // The rows must be in place before the list learns the new count, since it may ask for
        // their text from then on.
        rows_.apply(std::move(*change));
        // After a restart the same row number can mean another message. Forgetting the selection
        // and shownRow_ makes showSelected() fetch the hex text again even when the first row is
        // selected as before.
        if (restarted) {
            LVITEMW none{};
            none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
            shownRow_ = -1;
            ::SetWindowTextW(hex_, L"");
        }
        const auto count = static_cast<WPARAM>(rows_.rows().size());
        ::SendMessageW(list_, LVM_SETITEMCOUNT, count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
        // Only the rows in sight are drawn again (asking for each changed row costs a rectangle
        // each, which a large file's hundred thousand rows would pay for).
        ::InvalidateRect(list_, nullptr, FALSE);
        ::SetWindowTextW(totals_, wide(rows_.totalsText(source_)).c_str());
    }
    // Runs even when nothing changed, so whenever there are rows a refresh puts the selection back
    // on the first one if the user cleared it.
    if (!rows_.rows().empty() && ::SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) < 0) {
        LVITEMW first{};
        first.state = LVIS_SELECTED | LVIS_FOCUSED;
        first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
    }
    // Selecting a row above may already have come here through LVN_ITEMCHANGED; this call then
    // returns at the shownRow_ test.
    showSelected();
}

void MessageViewWindow::showSelected() {
    const auto selected = static_cast<long>(::SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    // The hex text is built only when the selection moves, so polling does not reset the pane's
    // scroll position.
    if (selected == shownRow_) return;
    shownRow_ = selected;
    const std::string text = selected < 0 ? std::string() : rows_.hexText(source_, static_cast<std::size_t>(selected));
    ::SetWindowTextW(hex_, editText(text).c_str());
}

std::intptr_t MessageViewWindow::notified(const void* header) {
    const auto* note = static_cast<const NMHDR*>(header);
    // Only the list's notifications are handled; the casts below rely on its structures.
    if (note->hwndFrom != list_) return 0;
    switch (note->code) {
    case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(note))->item;
        if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) return 0;
        // The list may ask for a row that rows_ does not hold; it gets empty text instead of a
        // read past the end.
        if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows_.rows().size()) {
            item.pszText[0] = L'\0';
            return 0;
        }
        const std::wstring text = cellText(rows_.rows()[static_cast<std::size_t>(item.iItem)], item.iSubItem);
        // The text is copied into the list's own buffer and cut to fit with its terminator: a
        // buffer of 5 takes "1234" of "12345678".
        const std::size_t length = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
        std::copy_n(text.begin(), length, item.pszText);
        item.pszText[length] = L'\0';
        return 0;
    }
    case LVN_ITEMCHANGED:
    // A list without stored items can report a range of changed rows with LVN_ODSTATECHANGED
    // instead of one notification each, so both lead to the same check.
    case LVN_ODSTATECHANGED: showSelected(); return 0;
    case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(note));
        // Without this answer the list would not send the CDDS_ITEMPREPAINT stage, and the rows
        // could not be coloured.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const std::size_t row = draw->nmcd.dwItemSpec;
            // A problem row takes the system's pair for marked text, readable in any scheme.
            if (row < rows_.rows().size() && !rows_.rows()[row].whole()) {
                draw->clrText = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
                draw->clrTextBk = ::GetSysColor(COLOR_HIGHLIGHT);
                return CDRF_NEWFONT;
            }
        }
        return CDRF_DODEFAULT;
    }
    default: return 0;
    }
}

bool MessageViewWindow::takeKey(MSG& message) {
    // For the message loop to call before dispatching; true means the message is used up and must
    // not be dispatched again. The key tests do not look at message.hwnd, so the caller must pass
    // only this view's messages. WM_CLOSE is posted, not sent, so the view is not deleted while
    // this method runs.
    if (message.message == WM_KEYDOWN &&
        (message.wParam == VK_ESCAPE || (message.wParam == 'W' && ::GetKeyState(VK_CONTROL) < 0))) {
        ::PostMessageW(window_, WM_CLOSE, 0, 0);
        return true;
    }
    // Ctrl+W's character would only make the list beep.
    if (message.message == WM_CHAR && (message.wParam == 0x17 || message.wParam == VK_ESCAPE)) return true;
    // This moves the focus with Tab between the WS_TABSTOP children, and dispatches what it
    // handles itself.
    return ::IsDialogMessageW(window_, &message) != FALSE;
}

}  // namespace pelk::win32
