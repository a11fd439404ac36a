/*
 * Runs the program's windows, message loop, dialogs, menus and file choosers on user32, turning
 * the core's UTF-8 text and integer handles into UTF-16 and system handles. A window gets its
 * object and procedure in WM_NCCREATE; after that windowEntry handles sizes, density, drops and
 * queued work itself and passes chosen messages to the program. getMessage and dispatchMessage
 * work as a pair through taken_ and takenAs_. Modal windows announce themselves through modalOpens
 * and are counted in modalDepth_. Maps keyed by handle hold per-window state, so entries must go
 * when a window does. registerClass has to precede createMainWindow; runOnLoop hands work in from
 * other threads.
 */
#include "platform/win32/Win32Windows.h"
#include "requests/Menu.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/win32/Text.h"
#include "platform/win32/Win32MessageView.h"

namespace pelk::win32 {

namespace {

HWND asWindow(WindowHandle window) { return reinterpret_cast<HWND>(window); }
WindowHandle handleOf(HWND window) { return reinterpret_cast<WindowHandle>(window); }
HMENU asMenu(MenuHandle menu) { return reinterpret_cast<HMENU>(menu); }

// The trackbar has no predefined class number in dialog templates, unlike the four classes below,
// so dialogTemplateBytes writes this name out in full.
constexpr wchar_t kTrackbarClass[] = L"msctls_trackbar32";
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kComboBoxAtom = 0x0085;
// The part index that addresses a status bar's text in simple mode; menuHelp writes there, so the
// texts of the ordinary parts stay untouched.
constexpr WPARAM kSimplePart = 255;

// Counts a modal loop for as long as it runs.
class ModalCount {
public:
    // The counter is held by reference and must outlive this object. Counting in the constructor
    // and destructor keeps the depth right on early returns and exceptions, and nested modal loops
    // simply add up.
    explicit ModalCount(int& depth) : depth_(depth) { ++depth_; }
    ~ModalCount() { --depth_; }
    ModalCount(const ModalCount&) = delete;
    ModalCount& operator=(const ModalCount&) = delete;

private:
    int& depth_;
};

// Messages the program's window procedure takes; the others go to the system's default.
bool programMessage(UINT message) {
    switch (message) {
    case WM_CREATE:
    case WM_DESTROY:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_COMMAND:
    case WM_MENUSELECT:
    case WM_TIMER:
        return true;
    // The range takes in the multimedia messages from MM_MIM_OPEN on. Registered messages start at
    // 0xC000 and so lie above WM_APP too, which is why windowEntry has to pick out runWorkMessage
    // before it asks here. Messages from WM_USER up to WM_APP go to the default.
    default: return (message >= MM_MIM_OPEN && message <= 0x03CF) || message >= WM_APP;
    }
}

// The message that runs the work other threads gave the loop.
UINT runWorkMessage() {
    // Registered once, on first use, and the same for the life of the process. Registration yields
    // 0 on failure, which is also WM_NULL, so windowEntry tests for 0 as well.
    static const UINT message = ::RegisterWindowMessageW(L"PelkRunOnLoop");
    return message;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Win32Windows::windowEntry(window, message, wParam, lParam);
}

INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Win32Windows::dialogEntry(window, message, wParam, lParam);
}

void appendEntries(HMENU menu, std::span<const MenuEntry> entries) {
    for (const MenuEntry& entry : entries) {
        // A command of 0 marks an entry as a popup, whose children are appended by recursion. Once
        // appended, the popup belongs to menu and is destroyed with it.
        if (entry.command != 0) {
            ::AppendMenuW(menu, MF_STRING, entry.command, wide(entry.text).c_str());
            continue;
        }
        const HMENU popup = ::CreatePopupMenu();
        if (popup == nullptr) continue;
        appendEntries(popup, entry.children);
        ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), wide(entry.text).c_str());
    }
}

HMENU buildMenu(std::span<const resources::MenuItem> items, bool bar) {
    // Only the outermost call may make a bar; the recursion for nested items passes false, since
    // submenus have to be popup menus. The caller owns the returned menu until a window takes it,
    // while the popups inside belong to their parent menu.
    HMENU menu = bar ? ::CreateMenu() : ::CreatePopupMenu();
    if (menu == nullptr) return nullptr;
    for (const resources::MenuItem& item : items) {
        switch (item.kind) {
        case resources::MenuItemKind::Separator: ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
        case resources::MenuItemKind::Popup: {
            HMENU popup = buildMenu(item.children, false);
            ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), wide(item.text).c_str());
            break;
        }
        case resources::MenuItemKind::Command: {
            const UINT flags = MF_STRING | (item.checked ? MF_CHECKED : 0u) | (item.grayed ? MF_GRAYED : 0u);
            ::AppendMenuW(menu, flags, item.command, wide(item.text).c_str());
            break;
        }
        }
    }
    return menu;
}

Win32Windows* owningWindows(HWND window) {
    // Null until WM_NCCREATE has stored the pointer. The system sends a few messages before that
    // one, such as WM_GETMINMAXINFO, so windowEntry has to cope with null.
    return reinterpret_cast<Win32Windows*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// What dialogEntry needs to know about the dialog being opened. It lives on the stack of
// dialogBox, which does not return before the modal loop has ended, so its pointers hold for as
// long as the dialog can receive messages.
struct DialogContext {
    Win32Windows* windows;
    DialogProcedure* procedure;
    bool centred;
    const resources::DialogTemplate* form;
};

void appendText(std::vector<std::uint16_t>& words, std::string_view text) {
    // Strings in a template are UTF-16 with a closing zero. An empty text becomes a single zero
    // word, which the template format reads as no text.
    const std::wstring converted = wide(text);
    words.insert(words.end(), converted.begin(), converted.end());
    words.push_back(0);
}

void appendDword(std::vector<std::uint16_t>& words, DWORD value) {
    // Low word first, as a little-endian DWORD lies in memory: 0x12345678 is stored as 0x5678,
    // 0x1234.
    words.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
    words.push_back(static_cast<std::uint16_t>(value >> 16));
}

void alignDword(std::vector<std::uint16_t>& words) {
    // The system expects each control's record on a four-byte boundary. The count is in 16-bit
    // words from the start of the template, so an odd count needs one word of padding: 27 becomes
    // 28, and 28 stays.
    if (words.size() % 2 != 0) words.push_back(0);
}

struct ControlForm {
    DWORD style;
    WORD atom;  // 0: the class is named
};

// Gives the class and the class-specific style bits of a control; dialogTemplateBytes adds the
// child, visible and group bits. Radio buttons get no WS_TABSTOP here because that depends on
// their neighbours, which only the caller knows.
ControlForm controlForm(const resources::DialogControl& control) {
    using resources::ControlKind;
    switch (control.kind) {
    case ControlKind::Label: return {SS_LEFT, kStaticAtom};
    case ControlKind::Edit: return {ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kEditAtom};
    case ControlKind::PushButton: return {BS_PUSHBUTTON | WS_TABSTOP, kButtonAtom};
    case ControlKind::DefaultPushButton: return {BS_DEFPUSHBUTTON | WS_TABSTOP, kButtonAtom};
    case ControlKind::AutoRadioButton: return {BS_AUTORADIOBUTTON, kButtonAtom};
    case ControlKind::AutoCheckBox: return {BS_AUTOCHECKBOX | WS_TABSTOP, kButtonAtom};
    case ControlKind::DropDownList: return {CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kComboBoxAtom};
    case ControlKind::Trackbar:
        // Atom 0 tells the caller to write the class by name. Tick marks are asked for only where
        // the template wants them.
        return {TBS_HORZ | TBS_BOTTOM | WS_TABSTOP | (control.ticks ? static_cast<DWORD>(TBS_AUTOTICKS) : 0u), 0};
    }
    // Reached only by a kind outside the cases above, which then becomes a plain static control.
    return {0, kStaticAtom};
}

void centreOver(HWND dialog, HWND owner) {
    RECT area{};
    // A hidden or absent owner offers no sensible place, so the dialog is centred in the work
    // area, the screen without the taskbar.
    if (owner != nullptr && ::IsWindowVisible(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT own{};
    ::GetWindowRect(dialog, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Half of the space left over goes before the dialog: an area from 100 to 900 and a dialog 300
    // wide give 100 + (800 - 300) / 2 = 350. A dialog wider than the area gets a negative offset
    // and sticks out equally on both sides.
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A double-NUL list of UTF-8 strings as UTF-16.
std::wstring wideList(const char* list) {
    std::wstring result;
    // Null gives an empty string. An empty list still gets its closing NUL below, and c_str()
    // supplies the second one. The input must end in two NULs, because the loop stops only at an
    // empty string.
    if (list == nullptr) return result;
    while (*list != '\0') {
        const std::size_t length = std::strlen(list);
        result += wide(std::string_view(list, length));
        result.push_back(L'\0');
        list += length + 1;
    }
    result.push_back(L'\0');
    return result;
}

// Copies a UTF-16 double-NUL list back as UTF-8 into a buffer of capacity bytes, cut to fit.
void narrowList(const wchar_t* list, char* out, std::size_t capacity) {
    // Fewer than two bytes cannot hold the two closing NULs of a list, so nothing is written.
    if (out == nullptr || capacity < 2) return;
    std::string result;
    while (*list != L'\0') {
        const std::size_t length = std::wcslen(list);
        result += narrow(std::wstring_view(list, length));
        result.push_back('\0');
        list += length + 1;
    }
    result.push_back('\0');
    // The size counts UTF-8 bytes with the terminators. A list that does not fit is not copied at
    // all, and out keeps what it held, so a filter is never split in the middle of a pair.
    if (result.size() > capacity) return;
    std::memcpy(out, result.data(), result.size());
}

}  // namespace

// A label whose text is wider than its place in the dialog's font (a system font wider than the
// template's) widens the dialog's horizontal unit until every label fits, as the Qt shell does:
// the whole dialog grows in proportion and nothing is cut.
// Returns how many pixels it grew.
int widenToLabels(HWND dialog, const resources::DialogTemplate& form) {
    // Four horizontal dialog units make up one base unit, so mapping this rectangle yields the
    // base width in pixels of the font the dialog really uses. The scaling below is expressed in
    // that unit.
    RECT unit{0, 0, 4, 8};
    ::MapDialogRect(dialog, &unit);
    const int baseX = unit.right;
    if (baseX <= 0) return 0;
    HDC context = ::GetDC(dialog);
    if (context == nullptr) return 0;
    // Text is measured in the font of the device context, so the dialog's own font has to be
    // selected first. The former one is put back before the context is released.
    const HGDIOBJ former = ::SelectObject(context, reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(context, &metrics);
    int wanted = baseX;
    for (const resources::DialogControl& control : form.controls) {
        // Only labels with a text and a positive width are measured; the width is a divisor
        // further down.
        if (control.kind != resources::ControlKind::Label || control.rect.width <= 0 || control.text.empty()) continue;
        RECT place{0, 0, control.rect.width, control.rect.height};
        ::MapDialogRect(dialog, &place);
        if (place.bottom >= 2 * metrics.tmHeight) continue;  // room for a second line: it wraps
        std::wstring text = wide(control.text);
        // The mnemonic marker is not drawn as a character, so measuring it would make the label
        // seem wider than it is.
        std::erase(text, L'&');
        SIZE extent{};
        ::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &extent);
        // The smallest base unit at which the text fits, rounded up. A text of 130 pixels in a
        // place 60 units wide gives (130 * 4 + 59) / 60 = 9, and 60 units then cover 60 * 9 / 4 =
        // 135 pixels; at 8 they would cover only 120.
        wanted = std::max(wanted, static_cast<int>((extent.cx * 4 + control.rect.width - 1) / control.rect.width));
    }
    ::SelectObject(context, former);
    ::ReleaseDC(dialog, context);
    if (wanted == baseX) return 0;
    // Turns horizontal template units into pixels at the new base unit. Positions are computed
    // from the template again, not from the present pixels, so no rounding adds up.
    const auto across = [wanted](int units) { return ::MulDiv(units, wanted, 4); };
    // The dialog's children stand in the order in which the template lists them, so walking the
    // siblings and form.controls side by side pairs each window with its description. Inserting or
    // reordering children before this point would break the pairing.
    HWND child = ::GetWindow(dialog, GW_CHILD);
    for (const resources::DialogControl& control : form.controls) {
        if (child == nullptr) break;
        RECT actual{};
        ::GetWindowRect(child, &actual);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        ::SetWindowPos(child, nullptr, across(control.rect.x), actual.top,
                       across(control.rect.x + control.rect.width) - across(control.rect.x), actual.bottom - actual.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        // Each width above is the difference of two scaled edges, so controls that share an edge
        // in the template still share it. Top and height are kept as they are, since only the
        // horizontal unit grows.
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    RECT client{};
    ::GetClientRect(dialog, &client);
    RECT frame{};
    ::GetWindowRect(dialog, &frame);
    // The template's width describes the client area. The growth is therefore measured there and
    // added to the outer frame, which leaves borders and caption at their size.
    const int grown = across(form.width) - client.right;
    ::SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + grown, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return grown;
}

// Lays out a dialog template in memory as DialogBoxIndirectParamW reads it: header, menu, class,
// caption, font, then one record per control. The order and width of the fields are fixed by that
// format, so a word missing or added shifts whatever follows.
std::vector<std::uint16_t> dialogTemplateBytes(const resources::DialogTemplate& dialogTemplate) {
    std::vector<std::uint16_t> words;
    // DS_SETFONT promises a point size and a font name after the caption; both are written below
    // and must stay as long as this flag does.
    const DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT |
                        (dialogTemplate.systemMenu ? static_cast<DWORD>(WS_SYSMENU) : 0u) |
                        (dialogTemplate.centred ? static_cast<DWORD>(DS_CENTER) : 0u) |
                        (dialogTemplate.systemModal ? static_cast<DWORD>(DS_SYSMODAL) : 0u);
    appendDword(words, style);
    appendDword(words, 0);
    // The system reads exactly this many control records, so the loop below must write one for
    // each control without skipping any.
    words.push_back(static_cast<std::uint16_t>(dialogTemplate.controls.size()));
    for (const int value : {0, 0, dialogTemplate.width, dialogTemplate.height})
        words.push_back(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    words.push_back(0);  // no menu
    words.push_back(0);  // the dialog class
    appendText(words, dialogTemplate.caption);
    words.push_back(static_cast<std::uint16_t>(dialogTemplate.fontPointSize));
    appendText(words, dialogTemplate.fontName);

    bool previousWasRadio = false;
    // Writes the records in template order, which also becomes the tab order and the order
    // widenToLabels relies on.
    for (const resources::DialogControl& control : dialogTemplate.controls) {
        alignDword(words);
        const bool radio = control.kind == resources::ControlKind::AutoRadioButton;
        const ControlForm form = controlForm(control);
        DWORD controlStyle = WS_CHILD | WS_VISIBLE | form.style;
        // A group starts where the template says, and where a run of radio buttons starts or ends.
        if (control.group || radio != previousWasRadio) controlStyle |= WS_GROUP;
        // Only the first radio button of a group takes a tab stop; the arrow keys move within the
        // group. For label, radio, radio, button, the first radio gets a group and a tab stop, the
        // second gets neither, and the button starts the next group, so the radio group ends
        // before it.
        if (radio && (control.group || !previousWasRadio)) controlStyle |= WS_TABSTOP;
        previousWasRadio = radio;
        appendDword(words, controlStyle);
        appendDword(words, 0);
        for (const int value : {control.rect.x, control.rect.y, control.rect.width, control.rect.height})
            words.push_back(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
        words.push_back(static_cast<std::uint16_t>(control.id));
        if (form.atom != 0) {
            // 0xFFFF announces that a class number follows instead of a name.
            words.push_back(0xFFFF);
            words.push_back(form.atom);
        } else {
            // The end of the array lies behind its closing NUL, so the name is copied with its
            // terminator.
            words.insert(words.end(), std::begin(kTrackbarClass), std::end(kTrackbarClass));
        }
        appendText(words, control.text);
        words.push_back(0);  // no creation data
    }
    return words;
}

Win32Windows::Win32Windows(DialogTemplateLookup lookup)
    : lookup_(std::move(lookup)), taken_(std::make_unique<MSG>()) {}

// The views go first (each without telling this), while the fonts they use are still there.
Win32Windows::~Win32Windows() { views_.clear(); }

std::intptr_t Win32Windows::windowEntry(void* handle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    const HWND window = static_cast<HWND>(handle);
    // The first message that carries the creation parameter. Storing the object here, before
    // WM_CREATE arrives, is what lets the messages that follow find it.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Windows*>(creation->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // creating_ is set only while createMainWindow is inside CreateWindowExW. Entering the
        // procedure now means that WM_CREATE, sent before that call returns, already reaches the
        // program.
        if (self != nullptr && self->creating_ != nullptr) self->procedures_[handleOf(window)] = *self->creating_;
        // A window that may be resized keeps at least the size it was made with.
        if (self != nullptr && (creation->style & WS_THICKFRAME) != 0)
            self->leastSizes_[handleOf(window)] = {creation->cx, creation->cy};
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    Win32Windows* self = owningWindows(window);
    // Messages sent before WM_NCCREATE find no object and get the system's default treatment.
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_GETMINMAXINFO) {
        if (const auto least = self->leastSizes_.find(handleOf(window)); least != self->leastSizes_.end()) {
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{least->second.first, least->second.second};
            return 0;
        }
    }
    // The message is not used up here: WM_DESTROY goes on to the program's procedure below.
    if (message == WM_DESTROY) self->leastSizes_.erase(handleOf(window));
    // A status bar places itself along its parent's bottom edge when it receives WM_SIZE, whatever
    // the parameters say, so it has to be told of every change of the parent's size. The message
    // then goes on to the default handling.
    if (message == WM_SIZE) {
        if (const auto bar = self->statusBars_.find(handleOf(window)); bar != self->statusBars_.end())
            ::SendMessageW(asWindow(bar->second), WM_SIZE, 0, 0);
    }
    if (message == WM_DPICHANGED) {
        // The system proposes the window's new place and size for the new density.
        const auto* proposed = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                       proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // Runs after the window has taken its new size, so that the bar is laid out against the
        // new client area.
        self->followDpi(handleOf(window));
        return 0;
    }
    // The check for 0 matters because handFiles posts WM_NULL, which is 0, and that must not be
    // taken for queued work if the registration failed.
    if (message == runWorkMessage() && message != 0) {
        self->runQueuedWork();
        return 0;
    }
    if (message == WM_DROPFILES) {
        self->takeDroppedFiles(handleOf(window), reinterpret_cast<void*>(wParam));
        return 0;
    }
    // The last message a window receives. Everything kept under its handle is dropped here,
    // because the system may give the same handle to a later window.
    if (message == WM_NCDESTROY) {
        if (self->mainWindow_ == handleOf(window)) {
            self->mainWindow_ = 0;
            // Other threads read workWindow_ in runOnLoop, hence the lock. From here on new work
            // only collects in work_, until createMainWindow sets a main window again.
            const std::lock_guard<std::mutex> lock(self->workLock_);
            self->workWindow_ = nullptr;
        }
        self->procedures_.erase(handleOf(window));
        if (const auto bar = self->statusBars_.find(handleOf(window)); bar != self->statusBars_.end()) {
            // The edges and the progress bars' places are found through the bar's handle, so they
            // must go before the statusBars_ entry that supplies it.
            self->statusEdges_.erase(bar->second);
            std::erase_if(self->progressPlaces_, [&bar](const auto& place) { return place.second.first == bar->second; });
            self->statusBars_.erase(bar);
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (!programMessage(message)) return ::DefWindowProcW(window, message, wParam, lParam);
    return self->callProcedure(handleOf(window), message, wParam, lParam);
}

std::intptr_t Win32Windows::dialogEntry(void* handle, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    const HWND dialog = static_cast<HWND>(handle);
    if (message == WM_INITDIALOG) {
        auto* context = reinterpret_cast<DialogContext*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Records the dialog together with the address of its procedure; dialogBox uses that
        // address to take the entry out again.
        context->windows->dialogs_.push_back(OpenDialog{handleOf(dialog), context->procedure});
        // Widening comes before placing, because the final position depends on the final width.
        const int grown = widenToLabels(dialog, *context->form);
        // The system centred this dialog at its template width, and widening moved only the right
        // edge. Shifting it left by half the growth centres it again: 40 pixels wider means 20 to
        // the left.
        if (context->centred && grown > 0) {
            RECT frame{};
            ::GetWindowRect(dialog, &frame);
            ::SetWindowPos(dialog, nullptr, frame.left - grown / 2, frame.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (!context->centred) centreOver(dialog, ::GetWindow(dialog, GW_OWNER));
        // The answer goes back to the system, where nonzero lets it set the focus to the first
        // control and zero means that the procedure has set it.
        return (*context->procedure)(handleOf(dialog), WM_INITDIALOG, wParam, 0);
    }
    auto* context = reinterpret_cast<DialogContext*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    // The context is null for messages that come before WM_INITDIALOG, such as WM_SETFONT. After
    // that the program's procedure sees only WM_COMMAND; FALSE leaves the rest to the system's
    // dialog handling.
    if (context == nullptr || message != WM_COMMAND) return FALSE;
    return (*context->procedure)(handleOf(dialog), WM_COMMAND, wParam, lParam);
}

LResult Win32Windows::callProcedure(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    const auto found = procedures_.find(window);
    // A window that the program gave no procedure, or whose entry is already erased, gets the
    // default treatment.
    if (found == procedures_.end()) return static_cast<LResult>(::DefWindowProcW(asWindow(window), message, wParam, lParam));
    // A copy, so that a procedure that destroys its own window keeps running.
    const WindowProcedure procedure = found->second;
    return procedure(window, message, wParam, lParam);
}

// The queue and the loop.

void Win32Windows::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    ::PostMessageW(asWindow(window), message, wParam, lParam);
}

void Win32Windows::postQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

bool Win32Windows::getMessage(Message& message) {
    // Only here, between the main loop's other messages: never inside a modal window.
    if (handOvers_.takeHeld(message, [](WindowHandle window) { return ::IsWindow(asWindow(window)) != FALSE; })) {
        // Forgets the last message taken from the system, so that dispatchMessage cannot mistake a
        // hand-over for it.
        takenAs_ = Message{};
        return true;
    }
    // The raw message stays in taken_ after the return, because dispatchMessage needs it
    // unchanged. The next call overwrites it.
    MSG& raw = *taken_;
    for (;;) {
        const BOOL got = ::GetMessageW(&raw, nullptr, 0, 0);
        // GetMessageW gives 0 for WM_QUIT and -1 for an error. Both end the loop; the exit code
        // comes from WM_QUIT and is 0 after an error.
        if (got == 0 || got == -1) {
            message = Message{0, WM_QUIT, got == 0 ? static_cast<WParam>(raw.wParam) : 0, 0};
            return false;
        }
        // Keys in a message view are the view's own, never the main window's accelerators.
        if (raw.hwnd == nullptr || raw.message < WM_KEYFIRST || raw.message > WM_KEYLAST) break;
        // The focus is usually on a control inside the view, so the top-level window above the
        // key's target is looked up. If the view takes the key, the loop fetches the next message;
        // otherwise the key goes on like any other message.
        const auto view = views_.find(handleOf(::GetAncestor(raw.hwnd, GA_ROOT)));
        if (view == views_.end() || !view->second->takeKey(raw)) break;
    }
    LParam lParam = raw.lParam;
    // The program gets the state of Ctrl, Shift and Alt in place of the system's repeat count and
    // scan code. Only WM_KEYDOWN is rewritten; the original value remains in taken_ for
    // TranslateMessage.
    if (raw.message == WM_KEYDOWN) {
        lParam = 0;
        if (::GetKeyState(VK_CONTROL) < 0) lParam |= kKeyControl;
        if (::GetKeyState(VK_SHIFT) < 0) lParam |= kKeyShift;
        if (::GetKeyState(VK_MENU) < 0) lParam |= kKeyAlt;
    }
    message = Message{handleOf(raw.hwnd), raw.message, raw.wParam, lParam};
    // Remembers the message as the caller sees it, with the rewritten lParam, so that
    // dispatchMessage can tell whether it comes back unchanged.
    takenAs_ = message;
    return true;
}

LResult Win32Windows::dispatchMessage(const Message& message) {
    // A hand-over goes straight to the window's procedure, with handOvers_ around the call. It
    // does not pass through the system's dispatcher.
    if (handOvers_.isHandOver(message)) {
        return handOvers_.dispatch(message, [this, &message] {
            return callProcedure(message.window, message.message, message.wParam, message.lParam);
        });
    }
    // If the four fields match what getMessage returned last, the original system message in
    // taken_ can be dispatched in place of the simplified copy.
    const bool taken = message.window == takenAs_.window && message.message == takenAs_.message &&
                       message.wParam == takenAs_.wParam && message.lParam == takenAs_.lParam;
    if (taken) {
        // Cleared before dispatching, since the procedure may run a loop of its own.
        // TranslateMessage needs the original key data to produce WM_CHAR, which is why the
        // rewritten message would not do.
        takenAs_ = Message{};
        ::TranslateMessage(taken_.get());
        return static_cast<LResult>(::DispatchMessageW(taken_.get()));
    }
    // A message that the caller made up or altered is built anew from its fields. It is not
    // translated, so a key sent this way produces no character message.
    MSG raw{};
    raw.hwnd = asWindow(message.window);
    raw.message = message.message;
    raw.wParam = message.wParam;
    raw.lParam = message.lParam;
    raw.time = ::GetMessageTime();
    return static_cast<LResult>(::DispatchMessageW(&raw));
}

LResult Win32Windows::defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return static_cast<LResult>(::DefWindowProcW(asWindow(window), message, wParam, lParam));
}

void Win32Windows::setTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
    // A tick of an earlier timer with the same id may still be queued and would arrive ahead of
    // the new period. A period of 0 is raised to 1 below.
    dropQueuedTimer(window, id);
    ::SetTimer(asWindow(window), id, std::max(milliseconds, 1u), nullptr);
}

void Win32Windows::killTimer(WindowHandle window, unsigned id) {
    ::KillTimer(asWindow(window), id);
    // KillTimer leaves ticks that are already queued in place. They are removed after the timer
    // has stopped; in the other order one more could arrive in between.
    dropQueuedTimer(window, id);
}

void Win32Windows::dropQueuedTimer(WindowHandle window, unsigned id) {
    std::vector<MSG> others;
    MSG raw{};
    // PeekMessageW can filter by message but not by timer id, so the window's queued ticks are all
    // taken out and those of other timers are kept aside.
    while (::PeekMessageW(&raw, asWindow(window), WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)) {
        if (raw.wParam != id) others.push_back(raw);
    }
    // Posted back only after the loop has ended; posting inside it would let the loop find the
    // same ticks again and never finish.
    for (const MSG& other : others) ::PostMessageW(other.hwnd, other.message, other.wParam, other.lParam);
}

// The main window.

bool Win32Windows::registerClass(const WindowClass& windowClass) {
    // A class needs a name and a procedure, and a name can be registered once. False for any of
    // these, or when the system refuses, and then nothing is recorded.
    if (windowClass.className.empty() || !windowClass.procedure) return false;
    std::wstring name = wide(windowClass.className);
    if (classes_.count(name) != 0) return false;
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.style = CS_HREDRAW | CS_VREDRAW;
    form.lpfnWndProc = windowProcedure;
    form.hInstance = ::GetModuleHandleW(nullptr);
    form.hIcon = ::LoadIconW(form.hInstance, wide(windowClass.icon).c_str());
    // Falls back to the system's standard icon when the program's resources have none of that
    // name.
    if (form.hIcon == nullptr) form.hIcon = ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    form.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The system takes a colour index plus one in place of a brush; the offset keeps index 0 apart
    // from no brush.
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    form.lpszClassName = name.c_str();
    if (::RegisterClassExW(&form) == 0) return false;
    classes_.emplace(std::move(name), windowClass.procedure);
    // The name was moved into classes_ on the line before, so the key is converted afresh here.
    menuNames_[wide(windowClass.className)] = std::string(windowClass.menu);
    return true;
}

WindowHandle Win32Windows::createMainWindow(const MainWindowParams& params) {
    const std::wstring className = wide(params.className);
    const auto found = classes_.find(className);
    if (found == classes_.end()) return 0;
    // A menu is built only for a class registered with the known menu name; other windows open
    // without one.
    HMENU menu = menuNames_[className] == resources::kMenuName ? buildMenu(resources::pelkMenu(), true) : nullptr;
    // windowEntry reads this during CreateWindowExW to find the new window's procedure. It points
    // into classes_ and is reset right after the call, so a window created by other means does not
    // inherit it.
    creating_ = &found->second;
    // The size is given at 96 dots per inch; the window opens at the system's density.
    const unsigned dpi = systemDpi();
    const HWND window = ::CreateWindowExW(0, className.c_str(), wide(params.title).c_str(), params.style, params.x,
                                          params.y, scaledToDpi(params.width, dpi), scaledToDpi(params.height, dpi),
                                          nullptr, menu, ::GetModuleHandleW(nullptr), this);
    creating_ = nullptr;
    if (window == nullptr) {
        // A window that fails late may already have taken the menu and destroyed it along with
        // itself, so IsMenu is asked first.
        if (menu != nullptr && ::IsMenu(menu)) ::DestroyMenu(menu);
        return 0;
    }
    ::DragAcceptFiles(window, TRUE);
    // The first window created becomes the main one, the target for work from other threads.
    if (mainWindow_ == 0) {
        mainWindow_ = handleOf(window);
        const std::lock_guard<std::mutex> lock(workLock_);
        workWindow_ = window;
        // Work given before there was a window got no message of its own; a single one now covers
        // all of it, since runQueuedWork empties the queue.
        if (!work_.empty()) ::PostMessageW(window, runWorkMessage(), 0, 0);
    }
    // On a monitor of another density than the system's, the window takes that one's.
    if (const unsigned own = windowDpi(window); own != dpi) {
        ::SetWindowPos(window, nullptr, 0, 0, scaledToDpi(params.width, own), scaledToDpi(params.height, own),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return handleOf(window);
}

void Win32Windows::followDpi(WindowHandle mainWindow) {
    // The status bar needs a new font and new edges. The client area is repainted as a whole,
    // because beginPaint picks the font by the window's density.
    if (const auto bar = statusBars_.find(mainWindow); bar != statusBars_.end()) placeStatusBar(bar->second);
    ::InvalidateRect(asWindow(mainWindow), nullptr, TRUE);
}

// Applies the density in a fixed order: font, the bar's own height, part edges, then progress
// bars. Edges and places are kept at 96 dots per inch and scaled afresh on each call, so moving
// between monitors adds up no rounding.
void Win32Windows::placeStatusBar(WindowHandle statusBar) {
    const HWND bar = asWindow(statusBar);
    const unsigned dpi = windowDpi(bar);
    if (HFONT font = fonts_.at(dpi)) ::SendMessageW(bar, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The bar takes its height from its font.
    ::SendMessageW(bar, WM_SIZE, 0, 0);
    if (const auto edges = statusEdges_.find(statusBar); edges != statusEdges_.end()) {
        std::vector<int> scaled;
        // A negative edge means that the part reaches to the bar's right end; it is a mark, not a
        // distance, and must not be scaled.
        for (const int edge : edges->second) scaled.push_back(edge < 0 ? edge : scaledToDpi(edge, dpi));
        ::SendMessageW(bar, SB_SETPARTS, scaled.size(), reinterpret_cast<LPARAM>(scaled.data()));
    }
    for (const auto& [progress, place] : progressPlaces_) {
        if (place.first != statusBar) continue;
        const Rect& at = place.second;
        ::SetWindowPos(asWindow(progress), nullptr, scaledToDpi(at.left, dpi), scaledToDpi(at.top, dpi),
                       scaledToDpi(at.right - at.left, dpi), scaledToDpi(at.bottom - at.top, dpi),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32Windows::showWindow(WindowHandle window, int showCommand) {
    ::ShowWindow(asWindow(window), showCommand);
    // Only a window with a program procedure sets off the callbacks, not a control or another
    // window that happens to be shown.
    if (procedures_.count(window) == 0 || afterShown_.empty()) return;
    // The list is emptied before the callbacks run, so each runs once, and a callback that shows
    // the window again or registers another one does not disturb this loop.
    for (const auto& callback : std::exchange(afterShown_, {})) callback(window);
}

void Win32Windows::afterMainWindowShown(std::function<void(WindowHandle)> callback) {
    afterShown_.push_back(std::move(callback));
}

void Win32Windows::runOnLoop(std::function<void()> work) {
    // May be called from another thread. The lock covers both the queue and workWindow_, which
    // windowEntry clears when the main window goes.
    const std::lock_guard<std::mutex> lock(workLock_);
    work_.push_back(std::move(work));
    // Only the first piece posts a message: if three pieces arrive before the loop looks, one
    // message runs them all. Without a window nothing is posted, and createMainWindow makes up for
    // it.
    if (workWindow_ != nullptr && work_.size() == 1) ::PostMessageW(static_cast<HWND>(workWindow_), runWorkMessage(), 0, 0);
}

void Win32Windows::runQueuedWork() {
    std::vector<std::function<void()>> work;
    {
        const std::lock_guard<std::mutex> lock(workLock_);
        // Takes the whole queue under the lock and runs it outside. A piece that calls runOnLoop
        // would otherwise wait for a lock its own thread holds. Its new work finds work_ empty and
        // so posts a fresh message.
        work.swap(work_);
    }
    for (const auto& piece : work) piece();
}

// Hand-overs.

void Win32Windows::handFiles(WindowHandle window, std::vector<std::string> paths, LParam how, HandOverTalk talk) {
    handOvers_.hand(window, std::move(paths), how, std::move(talk), modalDepth_ > 0);
    // The main loop takes it the next time it looks.
    ::PostMessageW(asWindow(window), WM_NULL, 0, 0);
}

// Has to be called before the ModalCount of the window being opened: the depth then tells whether
// another modal window was already open, not that this one is.
void Win32Windows::modalOpens(const std::string* boxWords) { handOvers_.modalOpens(boxWords, modalDepth_ > 0); }

std::vector<std::string> Win32Windows::takeHandedFiles(WParam handOver) { return handOvers_.take(handOver); }

void Win32Windows::takeDroppedFiles(WindowHandle window, void* drop) {
    const auto dropped = static_cast<HDROP>(drop);
    std::vector<std::string> paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = ::DragQueryFileW(dropped, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length asked for leaves out the NUL, so one more character is reserved, and the
        // string is cut to the length actually copied. Names that come back empty are skipped.
        std::wstring path(::DragQueryFileW(dropped, i, nullptr, 0) + 1, L'\0');
        const UINT length = ::DragQueryFileW(dropped, i, path.data(), static_cast<UINT>(path.size()));
        path.resize(length);
        if (!path.empty()) paths.push_back(narrow(path));
    }
    ::DragFinish(dropped);
    // The paths are copies by now, so the drop could be released first. From here dropped files
    // take the same route as files handed over in other ways.
    if (!paths.empty()) handFiles(window, std::move(paths));
}

void Win32Windows::updateWindow(WindowHandle window) { ::UpdateWindow(asWindow(window)); }

void Win32Windows::destroyWindow(WindowHandle window) {
    // These two maps are keyed by the handles of controls, whose own end does not pass through
    // windowEntry, so their entries are dropped here.
    progressPlaces_.erase(window);
    statusEdges_.erase(window);
    ::DestroyWindow(asWindow(window));
}

void Win32Windows::invalidate(WindowHandle window, bool eraseBackground) {
    ::InvalidateRect(asWindow(window), nullptr, eraseBackground ? TRUE : FALSE);
}

void Win32Windows::initCommonControls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    // The system has to know these classes before a control of theirs is made: trackbars and
    // status bars, progress bars and list views.
    controls.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES;
    ::InitCommonControlsEx(&controls);
}

// Painting.

PaintHandle Win32Windows::beginPaint(WindowHandle window) {
    auto paint = std::make_unique<PAINTSTRUCT>();
    HDC context = ::BeginPaint(asWindow(window), paint.get());
    // Without a context 0 is returned and nothing is stored; drawText and endPaint then do nothing
    // for that handle.
    if (context == nullptr) return 0;
    const auto handle = reinterpret_cast<PaintHandle>(context);
    // EndPaint needs the very structure that BeginPaint filled, so it is kept under the context's
    // handle until endPaint. The font selected before ours is kept the same way.
    paints_[handle] = std::move(paint);
    // The client text in the message font the system reports, at the window's density.
    if (HFONT font = fonts_.at(windowDpi(asWindow(window)))) paintFonts_[handle] = ::SelectObject(context, font);
    return handle;
}

Rect Win32Windows::clientRect(WindowHandle window) {
    RECT client{};
    ::GetClientRect(asWindow(window), &client);
    return Rect{client.left, client.top, client.right, client.bottom};
}

void Win32Windows::drawText(PaintHandle paint, std::string_view text, const Rect& rect, unsigned format) {
    if (paint == 0) return;
    HDC context = reinterpret_cast<HDC>(paint);
    // A copy, because DrawTextW may change the rectangle for some formats. DT_NOPREFIX keeps
    // ampersands in the text visible.
    RECT area{rect.left, rect.top, rect.right, rect.bottom};
    const std::wstring converted = wide(text);
    ::SetBkMode(context, TRANSPARENT);
    ::DrawTextW(context, converted.c_str(), static_cast<int>(converted.size()), &area, format | DT_NOPREFIX);
}

void Win32Windows::endPaint(WindowHandle window, PaintHandle paint) {
    const auto found = paints_.find(paint);
    if (found == paints_.end()) return;
    // The former font goes back into the context before EndPaint releases it; our font belongs to
    // fonts_ and must not stay selected.
    if (const auto font = paintFonts_.find(paint); font != paintFonts_.end()) {
        ::SelectObject(reinterpret_cast<HDC>(paint), static_cast<HGDIOBJ>(font->second));
        paintFonts_.erase(font);
    }
    ::EndPaint(asWindow(window), found->second.get());
    paints_.erase(found);
}

// Message boxes and dialogs.

namespace {

// The labels the message box being opened on this thread gives its three buttons, and the hook
// that sets them as the box is activated; a box opened from inside another keeps its own.
thread_local const ButtonLabels* labelsForNextBox = nullptr;

LRESULT CALLBACK labelBoxButtons(int code, WPARAM wParam, LPARAM lParam) {
    // At activation the box's buttons exist but the user has not seen them yet, so the new words
    // appear from the start.
    if (code == HCBT_ACTIVATE && labelsForNextBox != nullptr) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        ::SetDlgItemTextW(box, IDYES, wide(labelsForNextBox->yes).c_str());
        ::SetDlgItemTextW(box, IDNO, wide(labelsForNextBox->no).c_str());
        ::SetDlgItemTextW(box, IDCANCEL, wide(labelsForNextBox->cancel).c_str());
        // Cleared after the first window, so that others activated while the hook is in place keep
        // their own texts.
        labelsForNextBox = nullptr;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int Win32Windows::messageBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned type) {
    // Caption and text in one line go to the hand-overs, while dialogs and file choosers pass
    // null, having no words of this kind.
    const std::string words = std::string(caption) + ": " + std::string(text);
    modalOpens(&words);
    const ModalCount counted(modalDepth_);
    return showBox(owner, text, caption, type);
}

int Win32Windows::showBox(WindowHandle owner, std::string_view text, std::string_view caption, unsigned type) {
    const unsigned buttons = type & kMessageBoxButtonMask;
    const ButtonLabels* labels = buttons == MB_SAVEDISCARDKEEP ? &kSaveDiscardKeepLabels
                                 : buttons == MB_YESNOCANCEL  ? &kSaveDiscardCancelLabels
                                                              : nullptr;
    // Boxes with one of the system's own button sets need no hook and are shown directly.
    if (labels == nullptr) return ::MessageBoxW(asWindow(owner), wide(text).c_str(), wide(caption).c_str(), type);
    // The system's box has Yes, No and Cancel: they are given the question's own words.
    const unsigned shown = (type & ~kMessageBoxButtonMask) | MB_YESNOCANCEL;
    // Remembers the labels of a box that may still be opening further out; they are put back at
    // the end.
    const ButtonLabels* outer = std::exchange(labelsForNextBox, labels);
    // The hook watches this thread only and lasts for this one box. If it cannot be set, the box
    // still appears, with the system's Yes, No and Cancel; the result is IDYES, IDNO or IDCANCEL
    // either way.
    const HHOOK hook = ::SetWindowsHookExW(WH_CBT, labelBoxButtons, nullptr, ::GetCurrentThreadId());
    const int result = ::MessageBoxW(asWindow(owner), wide(text).c_str(), wide(caption).c_str(), shown);
    if (hook != nullptr) ::UnhookWindowsHookEx(hook);
    labelsForNextBox = outer;
    return result;
}

std::intptr_t Win32Windows::dialogBox(std::string_view templateName, WindowHandle owner, DialogProcedure procedure) {
    const resources::DialogTemplate* dialogTemplate = lookup_ ? lookup_(templateName) : nullptr;
    // An unknown template or an empty procedure gives -1 without anything being opened.
    if (dialogTemplate == nullptr || !procedure) return -1;
    const std::vector<std::uint16_t> bytes = dialogTemplateBytes(*dialogTemplate);
    // The context, the template bytes and the procedure all live in this call, which lasts as long
    // as the dialog because DialogBoxIndirectParamW returns only after endDialog.
    DialogContext context{this, &procedure, dialogTemplate->centred, dialogTemplate};
    modalOpens(nullptr);
    const ModalCount counted(modalDepth_);
    const INT_PTR result = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), asWindow(owner),
        dialogProcedure, reinterpret_cast<LPARAM>(&context));
    // The address of this call's own parameter identifies the entry, so a nested dialog that runs
    // the same function does not lose its record.
    std::erase_if(dialogs_, [&procedure](const OpenDialog& open) { return open.procedure == &procedure; });
    return result;
}

void Win32Windows::endDialog(WindowHandle dialog, std::intptr_t result) { ::EndDialog(asWindow(dialog), result); }

void Win32Windows::setDlgItemText(WindowHandle dialog, int id, std::string_view text) {
    ::SetDlgItemTextW(asWindow(dialog), id, wide(text).c_str());
}

std::string Win32Windows::getDlgItemText(WindowHandle dialog, int id) {
    const HWND item = ::GetDlgItem(asWindow(dialog), id);
    if (item == nullptr) return {};
    // One character more than the reported length, for the NUL. The reported length can be larger
    // than the real text, so the string is then cut to what was copied.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(item)) + 1, L'\0');
    const int length = ::GetWindowTextW(item, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return narrow(text);
}

void Win32Windows::checkDlgButton(WindowHandle dialog, int id, bool checked) {
    ::CheckDlgButton(asWindow(dialog), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Win32Windows::isDlgButtonChecked(WindowHandle dialog, int id) {
    return ::IsDlgButtonChecked(asWindow(dialog), id) == BST_CHECKED;
}

void Win32Windows::enableDlgItem(WindowHandle dialog, int id, bool enabled) {
    if (const HWND item = ::GetDlgItem(asWindow(dialog), id)) ::EnableWindow(item, enabled ? TRUE : FALSE);
}

void Win32Windows::setDlgItemRedraw(WindowHandle dialog, int id, bool redraw) {
    const HWND item = ::GetDlgItem(asWindow(dialog), id);
    if (item == nullptr) return;
    ::SendMessageW(item, WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
    // While redrawing is off the control paints nothing, and switching it on again does not make
    // up for that by itself, so the whole control is invalidated.
    if (redraw) ::InvalidateRect(item, nullptr, TRUE);
}

void Win32Windows::comboInsertString(WindowHandle dialog, int id, int index, std::string_view text) {
    const HWND item = ::GetDlgItem(asWindow(dialog), id);
    if (item == nullptr) return;
    const auto count = static_cast<int>(::SendMessageW(item, CB_GETCOUNT, 0, 0));
    // Position -1 tells the combo box to append. With three entries, 0 to 3 are used as given,
    // while 4 or -2 append at the end.
    const int at = index < 0 || index > count ? -1 : index;
    const std::wstring entry = wide(text);
    ::SendMessageW(item, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(entry.c_str()));
}

void Win32Windows::comboSetCurSel(WindowHandle dialog, int id, int index) {
    ::SendDlgItemMessageW(asWindow(dialog), id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32Windows::comboGetCurSel(WindowHandle dialog, int id) {
    // Gives -1 when nothing is selected.
    return static_cast<int>(::SendDlgItemMessageW(asWindow(dialog), id, CB_GETCURSEL, 0, 0));
}

// Both ends are set separately, and only the second message may redraw, so the trackbar is not
// drawn with half of its new range.
void Win32Windows::trackbarSetRange(WindowHandle dialog, int id, int minimum, int maximum, bool redraw) {
    ::SendDlgItemMessageW(asWindow(dialog), id, TBM_SETRANGEMIN, FALSE, minimum);
    ::SendDlgItemMessageW(asWindow(dialog), id, TBM_SETRANGEMAX, redraw ? TRUE : FALSE, maximum);
}

void Win32Windows::trackbarSetPos(WindowHandle dialog, int id, int position, bool redraw) {
    ::SendDlgItemMessageW(asWindow(dialog), id, TBM_SETPOS, redraw ? TRUE : FALSE, position);
}

int Win32Windows::trackbarGetPos(WindowHandle dialog, int id) {
    return static_cast<int>(::SendDlgItemMessageW(asWindow(dialog), id, TBM_GETPOS, 0, 0));
}

// Menus.

MenuHandle Win32Windows::getMenu(WindowHandle window) {
    return reinterpret_cast<MenuHandle>(::GetMenu(asWindow(window)));
}

// Looking up by command also searches the submenus, so the menu bar's handle is enough. The same
// holds for enableMenuItem.
void Win32Windows::checkMenuItem(MenuHandle menu, unsigned command, bool checked) {
    ::CheckMenuItem(asMenu(menu), command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void Win32Windows::enableMenuItem(MenuHandle menu, unsigned command, bool enabled) {
    ::EnableMenuItem(asMenu(menu), command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The status bar and the progress bar.

WindowHandle Win32Windows::createStatusWindow(std::uint32_t style, std::string_view text, WindowHandle parent, int id) {
    // With tooltips: a part whose text is cut shows it whole under the pointer.
    const HWND bar = ::CreateStatusWindowW(static_cast<LONG>(style | SBARS_TOOLTIPS), wide(text).c_str(),
                                           asWindow(parent), static_cast<UINT>(id));
    if (bar == nullptr) return 0;
    // Kept under the parent's handle, one bar for each parent: that is how windowEntry and
    // followDpi reach the bar from the window that changed.
    statusBars_[parent] = handleOf(bar);
    placeStatusBar(handleOf(bar));
    return handleOf(bar);
}

void Win32Windows::setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) {
    // The edges are stored as given, at 96 dots per inch, and placeStatusBar scales them. New
    // edges replace the former ones entirely.
    statusEdges_[statusBar].assign(rightEdges.begin(), rightEdges.end());
    placeStatusBar(statusBar);
}

void Win32Windows::setStatusPartText(WindowHandle statusBar, int part, std::string_view text) {
    // A negative part would become a huge index once converted to WPARAM.
    if (part < 0) return;
    const std::wstring wideText = wide(text);
    ::SendMessageW(asWindow(statusBar), SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(wideText.c_str()));
    ::SendMessageW(asWindow(statusBar), SB_SETTIPTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(wideText.c_str()));
}

void Win32Windows::setWindowText(WindowHandle window, std::string_view text) {
    const std::wstring wideText = wide(text);
    ::SetWindowTextW(asWindow(window), wideText.c_str());
    // A status bar's first part: its tooltip says it whole where it is cut.
    if (std::any_of(statusBars_.begin(), statusBars_.end(), [window](const auto& bar) { return bar.second == window; }))
        ::SendMessageW(asWindow(window), SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(wideText.c_str()));
}

// Follows the highlighted menu item by way of WM_MENUSELECT's parameters. The bar is put into
// simple mode, which covers its parts with a single text, and returned to them when the menu
// closes.
void Win32Windows::menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) {
    const HWND bar = asWindow(statusBar);
    if (bar == nullptr) return;
    const unsigned flags = hiWord(wParam);
    // Both conditions together mean that the menu was closed; the parts then reappear with the
    // texts they had.
    if (flags == kMenuClosed && lParam == 0) {
        ::SendMessageW(bar, SB_SIMPLE, FALSE, 0);
        return;
    }
    ::SendMessageW(bar, SB_SIMPLE, TRUE, 0);
    std::wstring help;
    // For a popup the low word is a position, not a command, and separators have none, so these
    // clear the line instead of showing a wrong text.
    if ((flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) == 0) {
        // Help given with setMenuPopups comes before the built-in text for the same command.
        const auto own = popupHelp_.find(loWord(wParam));
        help = wide(own != popupHelp_.end() ? std::string_view(own->second) : resources::commandHelpText(loWord(wParam)));
    }
    ::SendMessageW(bar, SB_SETTEXTW, kSimplePart, reinterpret_cast<LPARAM>(help.c_str()));
}

WindowHandle Win32Windows::createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t style, int id) {
    const unsigned dpi = windowDpi(asWindow(statusBar));
    const HWND bar = ::CreateWindowExW(0, PROGRESS_CLASSW, nullptr, style | WS_CHILD, scaledToDpi(placement.left, dpi),
                                       scaledToDpi(placement.top, dpi), scaledToDpi(placement.right - placement.left, dpi),
                                       scaledToDpi(placement.bottom - placement.top, dpi), asWindow(statusBar),
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr),
                                       nullptr);
    if (bar == nullptr) return 0;
    // The unscaled place is kept with its status bar, so that placeStatusBar can position the
    // progress bar again at another density.
    progressPlaces_[handleOf(bar)] = {statusBar, placement};
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    return handleOf(bar);
}

void Win32Windows::setProgressPos(WindowHandle progressBar, int position) {
    ::SendMessageW(asWindow(progressBar), PBM_SETPOS, static_cast<WPARAM>(std::clamp(position, 0, 100)), 0);
}

// File dialogs.

bool Win32Windows::getOpenFileName(OpenFileName& record) { return runFileDialog(record, false); }

bool Win32Windows::getSaveFileName(OpenFileName& record) { return runFileDialog(record, true); }

bool Win32Windows::runFileDialog(OpenFileName& record, bool save) {
    // Without a buffer there is nowhere to put the path, so no dialog is opened.
    if (record.file == nullptr || record.fileCapacity == 0) return false;
    const std::wstring filter = wideList(record.filter);
    // The file dialog asks for at least 40 characters here, whatever the record's capacity. The
    // copy below stops one short of the end, which keeps a closing NUL.
    std::wstring customFilter(std::max<std::size_t>(record.customFilterCapacity, 40), L'\0');
    if (record.customFilter != nullptr) {
        const std::wstring given = wideList(record.customFilter);
        std::copy_n(given.begin(), std::min(given.size(), customFilter.size() - 1), customFilter.begin());
    }
    // At least MAX_PATH characters, even if the record holds fewer, so the dialog itself does not
    // fail on an ordinary path. Whether the result fits the record is checked afterwards.
    std::wstring file(std::max<std::size_t>(record.fileCapacity, MAX_PATH), L'\0');
    // strnlen stops at the capacity, so a buffer without a closing NUL is not read past its end.
    const std::wstring initialName = wide(std::string_view(record.file, strnlen(record.file, record.fileCapacity)));
    std::copy_n(initialName.begin(), std::min(initialName.size(), file.size() - 1), file.begin());
    const std::wstring initialDir = record.initialDir != nullptr ? wide(record.initialDir) : std::wstring();
    const std::wstring title = record.title != nullptr ? wide(record.title) : std::wstring();
    const std::wstring extension = record.defaultExtension != nullptr ? wide(record.defaultExtension) : std::wstring();

    OPENFILENAMEW form{};
    form.lStructSize = sizeof form;
    form.hwndOwner = asWindow(record.owner);
    form.lpstrFilter = record.filter != nullptr ? filter.c_str() : nullptr;
    form.lpstrCustomFilter = record.customFilter != nullptr ? customFilter.data() : nullptr;
    form.nMaxCustFilter = static_cast<DWORD>(customFilter.size());
    form.nFilterIndex = record.filterIndex;
    form.lpstrFile = file.data();
    form.nMaxFile = static_cast<DWORD>(file.size());
    form.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    form.lpstrTitle = title.empty() ? nullptr : title.c_str();
    form.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    form.Flags = record.flags | OFN_EXPLORER;
    modalOpens(nullptr);
    BOOL chosen = FALSE;
    {
        // The inner scope ends the count as soon as the dialog is gone, so the message boxes below
        // are not reported as opened inside it.
        const ModalCount counted(modalDepth_);
        chosen = save ? ::GetSaveFileNameW(&form) : ::GetOpenFileNameW(&form);
    }
    if (!chosen) {
        const DWORD error = ::CommDlgExtendedError();
        // Zero means that the user cancelled, which calls for no message; other values are
        // failures of the dialog.
        if (error != 0) {
            messageBox(record.owner,
                       "The file dialog could not be shown (common dialog error " + std::to_string(error) + ").",
                       "File Error", MB_OK | MB_ICONERROR);
        }
        return false;
    }
    const std::wstring_view chosenPath(file.c_str());
    const std::string path = narrow(chosenPath);
    // The record's capacity is in UTF-8 bytes with the NUL. With a capacity of 260 a path of 259
    // bytes fits and one of 260 is refused, leaving record.file as it was.
    if (path.size() + 1 > record.fileCapacity) {
        messageBox(record.owner, "The chosen path is longer than the " + std::to_string(record.fileCapacity - 1) +
                                     " bytes the program can hold.",
                   "File Error", MB_OK | MB_ICONERROR);
        return false;
    }
    std::memcpy(record.file, path.c_str(), path.size() + 1);
    // The dialog counts the offset of the file name in UTF-16 units, but the record needs UTF-8
    // bytes, so the part before the name is converted and measured. For C:\é\a.mid the offset 5
    // becomes 6, since é takes two bytes.
    record.fileOffset = narrow(chosenPath.substr(0, std::min<std::size_t>(form.nFileOffset, chosenPath.size()))).size();
    record.filterIndex = form.nFilterIndex;
    if (record.customFilter != nullptr) narrowList(customFilter.c_str(), record.customFilter, record.customFilterCapacity);
    return true;
}

// The message view and the menu's changing part.

namespace {

// The popup that holds command, and the command's place in it; nullptr when none does.
HMENU popupOf(HMENU menu, unsigned command, int& place) {
    // Searches depth first, and place is set only when the command is found. An invalid menu has a
    // count of -1, so the loop does not run. Separators carry the id 0, so command should not be
    // 0.
    const int count = ::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (const HMENU sub = ::GetSubMenu(menu, i)) {
            if (const HMENU found = popupOf(sub, command, place)) return found;
            continue;
        }
        if (::GetMenuItemID(menu, i) == command) {
            place = i;
            return menu;
        }
    }
    return nullptr;
}

}  // namespace

void Win32Windows::showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) {
    // The callback runs as the view's window goes; erasing the entry from views_ then destroys the
    // view object, so a view needs no other owner.
    std::unique_ptr<MessageViewWindow> view = MessageViewWindow::open(
        asWindow(owner), title, std::move(source), fonts_, [this](HWND window) { views_.erase(handleOf(window)); });
    if (!view) {
        messageBox(owner, "The message view could not be opened: " + systemMessage(::GetLastError()), "Pelk",
                   MB_OK | MB_ICONERROR);
        return;
    }
    const HWND window = view->window();
    // From here on getMessage finds the view by its window and offers it the keys typed there.
    // Several views may be open side by side.
    views_[handleOf(window)] = std::move(view);
}

void Win32Windows::setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                               std::span<const std::string> texts) {
    int place = 0;
    const HMENU popup = popupOf(asMenu(menu), anchorCommand, place);
    if (popup == nullptr) return;
    // Counts what the last call put in for this anchor, separator included; 0 the first time.
    int& added = menuTails_[anchorCommand];
    // Each deletion moves the rest up, so the same position, right after the anchor, is deleted
    // again and again.
    for (; added > 0; --added) ::DeleteMenu(popup, static_cast<UINT>(place + 1), MF_BYPOSITION);
    // With no texts the separator is left out too, and the menu ends up without a tail.
    if (texts.empty()) return;
    ::InsertMenuW(popup, static_cast<UINT>(place + 1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    // With the anchor at place 4 and two texts, the separator goes to 5, the first text to 6 with
    // firstCommand, and the second to 7 with firstCommand + 1. added is then 3, which is what the
    // next call removes from position 5.
    added = 1;
    for (const std::string& text : texts) {
        ::InsertMenuW(popup, static_cast<UINT>(place + 1 + added), MF_BYPOSITION | MF_STRING,
                      firstCommand + static_cast<unsigned>(added - 1), wide(text).c_str());
        ++added;
    }
}

void Win32Windows::setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) {
    const HMENU popup = ::GetSubMenu(asMenu(menu), topIndex);
    if (popup == nullptr) return;
    // Counts the entries added to this menu by the last call. They are removed from the end, so
    // they must still be the menu's last items when this runs again.
    int& added = menuPopups_[topIndex];
    // DeleteMenu destroys the popups it removes with their items.
    for (; added > 0; --added) ::DeleteMenu(popup, static_cast<UINT>(::GetMenuItemCount(popup) - 1), MF_BYPOSITION);
    appendEntries(popup, entries);
    // Only the top level is counted, since nested entries go with their popups.
    added = static_cast<int>(entries.size());
    // The help texts are replaced as a whole, so commands that are no longer in the menu leave
    // none behind.
    popupHelp_.clear();
    // A std::function, because the lambda has to call itself for the children. It captures itself
    // by reference and is used only within this call. Commands without a help text are left out,
    // and menuHelp then falls back on the built-in one.
    const std::function<void(std::span<const MenuEntry>)> keep = [this, &keep](std::span<const MenuEntry> items) {
        for (const MenuEntry& entry : items) {
            if (entry.command != 0 && !entry.help.empty()) popupHelp_[entry.command] = entry.help;
            keep(entry.children);
        }
    };
    keep(entries);
}

}  // namespace pelk::win32
