// pelk-probe.exe: looks at a running pelk.exe from outside, through user32, for the Wine tests.
//   pelk-probe box TITLE           waits for the message box TITLE, prints its text, presses OK
//   pelk-probe demo SYNC-FOLDER    checks the demo's main window and menu, opens MIDI Setup and a
//                                  request dialog, checks every control against its template,
//                                  and closes the program; before closing each dialog it writes
//                                  SYNC-FOLDER\<name>.ready and waits until that file is gone
//   pelk-probe layout              waits for the main window and prints its size, its client area
//                                  and its status bar in screen pixels, the rows of its menu bar and
//                                  the density; exit 1 when the size is not 416x176 at that density
//   pelk-probe resources EXE       prints the program's resources as Windows reads them: the
//                                  icon's sizes, the version strings and the manifest
//   pelk-probe view TITLE          waits for the message view TITLE, prints its columns, its row
//                                  count, its first and last rows, the hex pane's first line and
//                                  the totals line, then closes it with Esc (or Ctrl+W with
//                                  "view TITLE ctrl-w") and waits until it has gone
//   pelk-probe drop FILE           drops FILE on the main window (WM_DROPFILES)
//   pelk-probe follow              saves on the menu command, opens the demo's receive buffer in a
//                                  message view, requests a Prophecy voice (its dialog answered
//                                  with OK) and prints the view's row count and totals before and
//                                  once the dump is listed
//   pelk-probe windows             prints how many main windows there are
//   pelk-probe close               closes the main window
//   pelk-probe dialog COMMAND      gives the main window the menu command and waits for its dialog
//   pelk-probe cancel              cancels the dialog open over the main window, waits until it has gone
// Exit code 0 when everything was as expected; 1 with a line on stderr otherwise.

#include "core/Commands.h"
#include "requests/Catalogue.h"
#include "resources/Resources.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Watches another process through its windows and reports by exit code. Both modes wait for a
// window by polling every 100 ms, up to this limit. The demo mode then opens dialogs one after the
// other by posting menu commands, finds each one's template by its caption, compares the controls
// with it, and holds the dialog open until the script outside has removed a marker file. Checks
// return 0 or the result of fail(), and the first result that is not 0 ends the run.
constexpr DWORD kWaitMilliseconds = 60000;
constexpr unsigned kProphecyCurrentVoice = 40013;

// The explicit length means that the text needs no terminator and that none is counted in the
// result. Empty text gives a length of 0 and so an empty string.
std::wstring wide(std::string_view text) {
    std::wstring result;
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    result.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

std::string narrow(std::wstring_view text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                          nullptr);
    return result;
}

std::string windowText(HWND window) {
    // Longer text is cut to 1023 characters plus the terminator.
    wchar_t text[1024] = {};
    ::GetWindowTextW(window, text, 1024);
    return narrow(text);
}

std::string className(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return narrow(name);
}

// Gives back the exit code, so a check can report and leave in one statement.
int fail(const std::string& why) {
    std::fprintf(stderr, "pelk-probe: %s\n", why.c_str());
    return 1;
}

// An empty title matches a window with any title. A window that exists but is not visible yet does
// not count, and the wait goes on; after the limit the result is null.
HWND waitForWindow(const wchar_t* windowClass, const std::wstring& title) {
    for (DWORD waited = 0; waited < kWaitMilliseconds; waited += 100) {
        if (HWND found = ::FindWindowW(windowClass, title.empty() ? nullptr : title.c_str())) {
            if (::IsWindowVisible(found)) return found;
        }
        ::Sleep(100);
    }
    return nullptr;
}

// Creates the marker and returns once someone else has deleted it. When the time runs out it
// returns as well, without an error, so a marker left in place delays the run but does not fail
// it.
void waitUntilSeen(const std::string& folder, const std::string& name) {
    const std::wstring marker = wide(folder + "\\" + name + ".ready");
    const HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The handle must be closed before the wait: the file is opened without sharing, and nobody
    // could delete it while the handle is open.
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    for (DWORD waited = 0; waited < kWaitMilliseconds; waited += 100) {
        if (::GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES) return;
        ::Sleep(100);
    }
}

const char* expectedClass(pelk::resources::ControlKind kind) {
    using pelk::resources::ControlKind;
    switch (kind) {
    case ControlKind::Label: return "Static";
    case ControlKind::Edit: return "Edit";
    case ControlKind::DropDownList: return "ComboBox";
    case ControlKind::Trackbar: return "msctls_trackbar32";
    // Push buttons, check boxes, radio buttons and group boxes all have the window class Button.
    default: return "Button";
    }
}

// Every control of the template is there, of its class, at its place in dialog units.
int checkDialog(HWND dialog, const pelk::resources::DialogTemplate& form) {
    std::vector<HWND> children;
    // Siblings come in z-order, which for a dialog's controls is the order of creation and so that
    // of the template. This lets child i be compared with control i below.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    if (children.size() != form.controls.size())
        return fail(std::string(form.name) + ": " + std::to_string(children.size()) + " controls, the template has " +
                    std::to_string(form.controls.size()));
    // The dialog's base units, found from its size: MapDialogRect does not reach another process's
    // dialog under Wine.
    RECT client{};
    ::GetClientRect(dialog, &client);
    int baseX = 0;
    int baseY = 0;
    // Tries each base unit until the template's width gives the client width. A width of 200 units
    // and a client area 300 pixels wide give 6, as 200 * 6 / 4 = 300. A base of 0 afterwards means
    // that none fitted.
    for (int x = 1; x < 64 && baseX == 0; ++x)
        if (::MulDiv(form.width, x, 4) == client.right) baseX = x;
    for (int y = 1; y < 96 && baseY == 0; ++y)
        if (::MulDiv(form.height, y, 8) == client.bottom) baseY = y;
    if (baseX == 0 || baseY == 0)
        return fail(std::string(form.name) + ": client area " + std::to_string(client.right) + "x" +
                    std::to_string(client.bottom) + " is no whole number of dialog units");
    // The far edges are converted from x + width, not by adding two rounded lengths. With base 6,
    // x = 7 and width = 7 the right edge is 14 * 6 / 4 = 21, while rounding 10.5 up twice would
    // give 22.
    const auto mapped = [baseX, baseY](const pelk::resources::DialogRect& rect) {
        return RECT{::MulDiv(rect.x, baseX, 4), ::MulDiv(rect.y, baseY, 8), ::MulDiv(rect.x + rect.width, baseX, 4),
                    ::MulDiv(rect.y + rect.height, baseY, 8)};
    };
    for (std::size_t i = 0; i < children.size(); ++i) {
        const pelk::resources::DialogControl& control = form.controls[i];
        HWND child = children[i];
        if (className(child) != expectedClass(control.kind))
            return fail(std::string(form.name) + ": control " + std::to_string(i) + " is a " + className(child));
        const RECT expected = mapped(control.rect);
        // Arrives in screen coordinates. Mapping its two corners from the desktop into the dialog
        // makes it comparable with the expected rectangle.
        RECT actual{};
        ::GetWindowRect(child, &actual);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        // The template height of a drop-down list includes the opened list, while the window has
        // the height of the closed box, so its bottom edge cannot be compared.
        const bool dropDown = control.kind == pelk::resources::ControlKind::DropDownList;
        // One pixel of difference is allowed for rounding.
        const auto close = [](LONG a, LONG b) { return std::abs(a - b) <= 1; };
        if (!close(actual.left, expected.left) || !close(actual.top, expected.top) ||
            !close(actual.right, expected.right) || (!dropDown && !close(actual.bottom, expected.bottom)))
            return fail(std::string(form.name) + ": control " + std::to_string(i) + " (" + std::string(control.text) +
                        ") is at " + std::to_string(actual.left) + "," + std::to_string(actual.top) + "-" +
                        std::to_string(actual.right) + "," + std::to_string(actual.bottom) + ", not at " +
                        std::to_string(expected.left) + "," + std::to_string(expected.top) + "-" +
                        std::to_string(expected.right) + "," + std::to_string(expected.bottom));
        // Lists, trackbars and edit fields carry no fixed caption, so only the remaining kinds are
        // compared with the template's text.
        if (control.kind != pelk::resources::ControlKind::DropDownList &&
            control.kind != pelk::resources::ControlKind::Trackbar &&
            control.kind != pelk::resources::ControlKind::Edit && windowText(child) != control.text)
            return fail(std::string(form.name) + ": control " + std::to_string(i) + " reads \"" + windowText(child) +
                        "\"");
    }
    std::printf("%.*s: %zu controls in place\n", static_cast<int>(form.name.size()), form.name.data(), children.size());
    return 0;
}

const pelk::resources::DialogTemplate* templateCaptioned(const std::string& caption) {
    for (const pelk::resources::DialogTemplate* form : pelk::resources::allDialogTemplates()) {
        if (form->caption == caption) return form;
    }
    return nullptr;
}

HWND waitForDialogOf(HWND owner) {
    for (DWORD waited = 0; waited < kWaitMilliseconds; waited += 100) {
        // Without an open popup this call returns the owner itself, so that case has to be ruled
        // out. "#32770" is the system's window class for dialogs.
        HWND popup = ::GetLastActivePopup(owner);
        if (popup != nullptr && popup != owner && className(popup) == "#32770" && ::IsWindowVisible(popup)) return popup;
        ::Sleep(100);
    }
    return nullptr;
}

std::string_view requestTemplate(unsigned command) {
    const pelk::RequestRowInfo* row = pelk::findRequestRow(command);
    return row != nullptr ? row->dialog : std::string_view{};
}

// templateName: the dialog's template, for a dialog titled otherwise (a request's is titled with
// its instrument and menu item); empty: the template of the dialog's caption.
int openAndCheck(HWND main, unsigned command, const std::string& sync, const std::string& step,
                 std::string_view templateName = {}) {
    ::PostMessageW(main, WM_COMMAND, command, 0);
    HWND dialog = waitForDialogOf(main);
    if (dialog == nullptr) return fail(step + ": no dialog opened");
    ::Sleep(500);
    const pelk::resources::DialogTemplate* form = templateName.empty() ? templateCaptioned(windowText(dialog))
                                                                       : pelk::resources::findDialogTemplate(templateName);
    if (form == nullptr) return fail(step + ": no template is captioned \"" + windowText(dialog) + "\"");
    if (const int result = checkDialog(dialog, *form); result != 0) return result;
    waitUntilSeen(sync, step);
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    for (DWORD waited = 0; waited < kWaitMilliseconds && ::IsWindow(dialog); waited += 100) ::Sleep(100);
    return ::IsWindow(dialog) ? fail(step + ": the dialog did not close") : 0;
}

int probeDemo(const std::string& sync) {
    HWND main = waitForWindow(L"Pelk", L"Pelk");
    if (main == nullptr) return fail("the main window did not appear");
    RECT frame{};
    ::GetWindowRect(main, &frame);
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    if (frame.right - frame.left != ::MulDiv(416, dpi, 96) || frame.bottom - frame.top != ::MulDiv(176, dpi, 96))
        return fail("the main window is " + std::to_string(frame.right - frame.left) + "x" +
                    std::to_string(frame.bottom - frame.top) + " at " + std::to_string(dpi) + " dpi");
    // Menus belong to their process under Wine: only whether there is one can be seen from here.
    if (::GetMenu(main) == nullptr) return fail("the main window has no menu");
    std::printf("main window %ldx%ld with its menu at %d dpi\n", frame.right - frame.left, frame.bottom - frame.top, dpi);
    ::Sleep(1000);
    waitUntilSeen(sync, "main");
    if (const int result = openAndCheck(main, pelk::kCommandMidiSetup, sync, "midi-setup"); result != 0) return result;
    if (const int result = openAndCheck(main, kProphecyCurrentVoice, sync, "request",
                                           requestTemplate(kProphecyCurrentVoice)); result != 0) return result;
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
}

int probeLayout() {
    HWND main = waitForWindow(L"Pelk", L"Pelk");
    if (main == nullptr) return fail("the main window did not appear");
    ::Sleep(1000);
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    RECT frame{};
    RECT client{};
    ::GetWindowRect(main, &frame);
    ::GetClientRect(main, &client);
    POINT origin{0, 0};
    ::ClientToScreen(main, &origin);
    RECT status{};
    HWND bar = ::FindWindowExW(main, nullptr, L"msctls_statusbar32", nullptr);
    if (bar != nullptr) ::GetWindowRect(bar, &status);
    // Above the client area: the caption, the frame's top and the menu bar's rows.
    const int menuHeight = origin.y - frame.top - ::GetSystemMetrics(SM_CYCAPTION) - ::GetSystemMetrics(SM_CYFIXEDFRAME);
    const int menuRows = (menuHeight + ::GetSystemMetrics(SM_CYMENU) / 2) / ::GetSystemMetrics(SM_CYMENU);
    std::printf("dpi %d\nwindow %ldx%ld\nclient %ld %ld %ld %ld\nstatus %ld %ld %ld %ld\nmenu rows %d\n", dpi,
                frame.right - frame.left, frame.bottom - frame.top, origin.x, origin.y, origin.x + client.right,
                origin.y + client.bottom, status.left, status.top, status.right, status.bottom, menuRows);
    std::fflush(stdout);
    const long width = ::MulDiv(416, dpi, 96);
    const long height = ::MulDiv(176, dpi, 96);
    if (frame.right - frame.left != width || frame.bottom - frame.top != height)
        return fail("the main window is not " + std::to_string(width) + "x" + std::to_string(height));
    return 0;
}

int probeBox(const std::string& title) {
    // No class is given, so the title alone decides which window is taken.
    HWND box = waitForWindow(nullptr, wide(title));
    if (box == nullptr) return fail("no window titled \"" + title + "\"");
    // 0xFFFF is the id a message box gives to its text control.
    std::printf("%s\n", windowText(::GetDlgItem(box, 0xFFFF)).c_str());
    // Pushes the text out before OK is posted, so a reader has it by the time the box closes.
    std::fflush(stdout);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

// The sizes of the program's icon (the first icon group, as Explorer shows it), as "icon 16 32 ...".
bool printIconSizes(HMODULE module) {
    HRSRC found = nullptr;
    ::EnumResourceNamesW(
        module, MAKEINTRESOURCEW(14),  // RT_GROUP_ICON
        [](HMODULE from, LPCWSTR type, LPWSTR name, LONG_PTR result) -> BOOL {
            *reinterpret_cast<HRSRC*>(result) = ::FindResourceW(from, name, type);
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    if (found == nullptr) return false;
    const auto* group = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)));
    const DWORD size = ::SizeofResource(module, found);
    if (group == nullptr || size < 6) return false;
    const unsigned count = group[4] | (group[5] << 8);
    if (size < 6 + 14 * count) return false;
    std::printf("icon");
    for (unsigned i = 0; i < count; ++i) {
        const unsigned width = group[6 + 14 * i];
        std::printf(" %u", width == 0 ? 256 : width);
        const unsigned id = group[6 + 14 * i + 12] | (group[6 + 14 * i + 13] << 8);
        HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));  // RT_ICON
        if (image == nullptr || ::CreateIconFromResourceEx(
                                    static_cast<PBYTE>(::LockResource(::LoadResource(module, image))),
                                    ::SizeofResource(module, image), TRUE, 0x00030000, 0, 0, 0) == nullptr) {
            std::printf("(unreadable)");
        }
    }
    std::printf("\n");
    return true;
}

void printVersionStrings(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> data(size);
    if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return;
    for (const wchar_t* name : {L"CompanyName", L"ProductName", L"FileDescription", L"FileVersion",
                                L"ProductVersion", L"OriginalFilename"}) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        if (::VerQueryValueW(data.data(), key.c_str(), &value, &length) && length > 0) {
            std::printf("%s=%s\n", narrow(name).c_str(), narrow(static_cast<const wchar_t*>(value)).c_str());
        }
    }
}

int probeResources(const std::string& program) {
    const std::wstring path = wide(program);
    HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return fail("cannot open " + program);
    if (!printIconSizes(module)) std::printf("no icon\n");
    printVersionStrings(path);
    if (HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {  // RT_MANIFEST
        const auto* text = static_cast<const char*>(::LockResource(::LoadResource(module, manifest)));
        std::fwrite(text, 1, ::SizeofResource(module, manifest), stdout);
        std::printf("\n");
    } else {
        std::printf("no manifest\n");
    }
    ::FreeLibrary(module);
    return 0;
}

// Memory in another process, freed with this.
class RemoteMemory {
public:
    RemoteMemory(HANDLE process, std::size_t size)
        : process_(process), at_(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
    ~RemoteMemory() {
        if (at_ != nullptr) ::VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;
    void* at() const { return at_; }
    bool write(std::size_t offset, const void* bytes, std::size_t size) const {
        return ::WriteProcessMemory(process_, static_cast<char*>(at_) + offset, bytes, size, nullptr) != FALSE;
    }
    bool read(std::size_t offset, void* bytes, std::size_t size) const {
        return ::ReadProcessMemory(process_, static_cast<char*>(at_) + offset, bytes, size, nullptr) != FALSE;
    }

private:
    HANDLE process_;
    void* at_;
};

HANDLE processOf(HWND window) {
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    return ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
}

constexpr int kTextRoom = 512;

// A cell of another process's list view.
std::string cellText(HWND list, const RemoteMemory& memory, int row, int column) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory.at()) + sizeof item);
    item.cchTextMax = kTextRoom;
    if (!memory.write(0, &item, sizeof item)) return "(unwritable)";
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory.at()));
    wchar_t text[kTextRoom] = {};
    memory.read(sizeof item, text, sizeof text - sizeof(wchar_t));
    return narrow(text);
}

std::string headerText(HWND header, const RemoteMemory& memory, int column) {
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory.at()) + sizeof item);
    item.cchTextMax = kTextRoom;
    if (!memory.write(0, &item, sizeof item)) return "(unwritable)";
    ::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory.at()));
    wchar_t text[kTextRoom] = {};
    memory.read(sizeof item, text, sizeof text - sizeof(wchar_t));
    return narrow(text);
}

std::string rowText(HWND list, const RemoteMemory& memory, int row, int columns) {
    std::string text;
    for (int column = 0; column < columns; ++column) text += (column == 0 ? "" : "|") + cellText(list, memory, row, column);
    return text;
}

int probeView(const std::string& title, bool controlW) {
    HWND view = waitForWindow(L"PelkMessageView", wide(title));
    if (view == nullptr) return fail("no message view titled \"" + title + "\"");
    ::Sleep(500);
    HWND list = ::FindWindowExW(view, nullptr, L"SysListView32", nullptr);
    HWND hex = ::FindWindowExW(view, nullptr, L"Edit", nullptr);
    if (list == nullptr || hex == nullptr) return fail("the view has no list or no hex pane");
    const HANDLE process = processOf(view);
    if (process == nullptr) return fail("cannot open the view's process");
    {
        const RemoteMemory memory(process, 4096);
        HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
        const int columns = header != nullptr ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        std::printf("columns");
        for (int column = 0; column < columns; ++column) std::printf(" %s", headerText(header, memory, column).c_str());
        const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        std::printf("\nrows %d\nselected %d\n", rows,
                    static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
        if (rows > 0) {
            std::printf("first %s\n", rowText(list, memory, 0, columns).c_str());
            std::printf("last %s\n", rowText(list, memory, rows - 1, columns).c_str());
        }
    }
    ::CloseHandle(process);
    // An edit control's text is its own, not its caption: asked for with WM_GETTEXT, which the
    // system carries across processes.
    const auto length = static_cast<std::size_t>(::SendMessageW(hex, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::SendMessageW(hex, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    const std::string hexLines = narrow(text);
    std::printf("hex %s\n", hexLines.substr(0, hexLines.find('\r')).c_str());
    std::printf("totals %s\n", windowText(::GetDlgItem(view, 103)).c_str());
    std::fflush(stdout);
    if (controlW) {
        // Typed, so that the view's thread sees Ctrl held.
        ::SetForegroundWindow(view);
        ::Sleep(300);
        INPUT keys[4] = {};
        for (INPUT& key : keys) key.type = INPUT_KEYBOARD;
        keys[0].ki.wVk = VK_CONTROL;
        keys[1].ki.wVk = 'W';
        keys[2].ki.wVk = 'W';
        keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
        keys[3].ki.wVk = VK_CONTROL;
        keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
        ::SendInput(4, keys, sizeof(INPUT));
    } else {
        ::PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    for (DWORD waited = 0; waited < kWaitMilliseconds && ::IsWindow(view); waited += 100) ::Sleep(100);
    if (::IsWindow(view)) return fail("the view did not close on " + std::string(controlW ? "Ctrl+W" : "Esc"));
    std::printf("closed\n");
    return 0;
}

int probeFollow() {
    HWND main = waitForWindow(L"Pelk", L"Pelk");
    if (main == nullptr) return fail("the main window did not appear");
    // The dump stays in the receive buffer, with no save dialog at its end.
    ::PostMessageW(main, WM_COMMAND, pelk::kCommandSaveOnMenuCommand, 0);
    ::PostMessageW(main, WM_COMMAND, pelk::kCommandViewReceiveBuffer, 0);
    HWND view = waitForWindow(L"PelkMessageView", L"Receive Buffer");
    if (view == nullptr) return fail("the receive buffer's view did not open");
    HWND list = ::FindWindowExW(view, nullptr, L"SysListView32", nullptr);
    const auto rows = [list] { return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); };
    std::printf("before: rows %d, totals %s\n", rows(), windowText(::GetDlgItem(view, 103)).c_str());
    ::PostMessageW(main, WM_COMMAND, kProphecyCurrentVoice, 0);
    HWND dialog = waitForDialogOf(main);
    if (dialog == nullptr) return fail("the request dialog did not open");
    ::Sleep(300);
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    for (DWORD waited = 0; waited < kWaitMilliseconds && rows() == 0; waited += 100) ::Sleep(100);
    // The dump is listed whole once its last byte is in.
    const std::string before = windowText(::GetDlgItem(view, 103));
    for (DWORD waited = 0; waited < kWaitMilliseconds; waited += 250) {
        ::Sleep(250);
        if (windowText(::GetDlgItem(view, 103)) == before) break;
    }
    std::printf("after: rows %d, totals %s\n", rows(), windowText(::GetDlgItem(view, 103)).c_str());
    return rows() > 0 ? 0 : fail("the view did not follow the receive buffer");
}

// The file as a drop: a DROPFILES record with its wide name, placed in the window's process.
int probeDrop(const std::string& file) {
    HWND main = waitForWindow(L"Pelk", L"Pelk");
    if (main == nullptr) return fail("the main window did not appear");
    const std::wstring name = wide(file);
    std::vector<char> record(sizeof(DROPFILES) + (name.size() + 2) * sizeof(wchar_t), 0);
    auto* drop = reinterpret_cast<DROPFILES*>(record.data());
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(record.data() + sizeof(DROPFILES), name.c_str(), name.size() * sizeof(wchar_t));
    const HANDLE process = processOf(main);
    if (process == nullptr) return fail("cannot open the window's process");
    // Left to the window, which frees it with DragFinish.
    void* at = ::VirtualAllocEx(process, nullptr, record.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const bool written = at != nullptr && ::WriteProcessMemory(process, at, record.data(), record.size(), nullptr);
    ::CloseHandle(process);
    if (!written) return fail("cannot place the drop in the window's process");
    ::PostMessageW(main, WM_DROPFILES, reinterpret_cast<WPARAM>(at), 0);
    std::printf("dropped %s\n", file.c_str());
    return 0;
}

int probeWindows() {
    if (waitForWindow(L"Pelk", L"Pelk") == nullptr) return fail("the main window did not appear");
    int count = 0;
    for (HWND window = ::FindWindowW(L"Pelk", nullptr); window != nullptr;
         window = ::FindWindowExW(nullptr, window, L"Pelk", nullptr))
        ++count;
    std::printf("main windows %d\n", count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The probe measures in the screen's own pixels, as the programs it looks at draw in them.
    ::SetProcessDPIAware();
    if (argc == 2 && std::string_view(argv[1]) == "layout") return probeLayout();
    if (argc == 3 && std::string_view(argv[1]) == "box") return probeBox(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "demo") return probeDemo(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "resources") return probeResources(argv[2]);
    if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "view")
        return probeView(argv[2], argc == 4 && std::string_view(argv[3]) == "ctrl-w");
    if (argc == 3 && std::string_view(argv[1]) == "drop") return probeDrop(argv[2]);
    if (argc == 2 && std::string_view(argv[1]) == "windows") return probeWindows();
    if (argc == 2 && std::string_view(argv[1]) == "follow") return probeFollow();
    if ((argc == 3 && std::string_view(argv[1]) == "dialog") || (argc == 2 && std::string_view(argv[1]) == "cancel")) {
        HWND main = waitForWindow(L"Pelk", L"Pelk");
        if (main == nullptr) return fail("the main window did not appear");
        if (argc == 3) ::PostMessageW(main, WM_COMMAND, static_cast<WPARAM>(std::strtoul(argv[2], nullptr, 10)), 0);
        HWND dialog = waitForDialogOf(main);
        if (dialog == nullptr) return fail("no dialog is open");
        std::printf("dialog %s\n", windowText(dialog).c_str());
        if (argc == 3) return 0;
        ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        for (DWORD waited = 0; waited < kWaitMilliseconds && ::IsWindow(dialog); waited += 100) ::Sleep(100);
        return ::IsWindow(dialog) ? fail("the dialog did not close") : 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "close") {
        HWND main = waitForWindow(L"Pelk", L"Pelk");
        if (main == nullptr) return fail("the main window did not appear");
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
    }
    return fail("usage: pelk-probe box TITLE | demo SYNC-FOLDER | layout | resources EXE | view TITLE [ctrl-w] | follow | drop FILE | windows | close | dialog COMMAND | cancel");
}
