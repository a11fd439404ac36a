/*
 * Plays the part of the windowing system in memory: one main window with its menu, status bar and
 * progress bar, plus modal dialogs, message boxes and file dialogs. Posted messages wait in a
 * queue until pump or getMessage takes them, while modal calls run at once and use up the front
 * entry of their script queue. State lives in Impl, and only the message queue is guarded by a
 * mutex, so postMessage may come from another thread while the rest belongs to one. Timers follow
 * a virtual clock that advanceTime moves. A window class must be registered before
 * createMainWindow, and a progress bar needs a current status bar.
 */
#include "platform/sim/ScriptedWindows.h"
#include "requests/Menu.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

namespace pelk::sim {

using resources::ControlKind;
using resources::DialogControl;
using resources::DialogTemplate;
using resources::MenuItem;
using resources::MenuItemKind;

namespace {

// Separate starting values keep the kinds of handle apart. Status bars count up from 0x300 and
// progress bars from 0x400, so the first 256 status bars cannot be taken for a progress bar.
constexpr WindowHandle kMainWindow = 0x100;
constexpr MenuHandle kMenu = 0x200;
constexpr WindowHandle kFirstStatusBar = 0x300;
constexpr WindowHandle kFirstProgressBar = 0x400;
constexpr WindowHandle kFirstDialog = 0x1000;
constexpr PaintHandle kPaint = 0x77;
// Notification code that Session::type puts in the high word of WM_COMMAND's wParam.
constexpr unsigned EN_CHANGE = 0x0300;

// Fixed sizes reported by clientRect; nothing here resizes a window.
constexpr Rect kMainClient{0, 0, 410, 130};
constexpr Rect kStatusClient{0, 0, 410, 20};

struct MenuState {
    bool checked = false;
    bool grayed = false;
};

// Live state of one dialog control. The source pointer refers into the dialog template, so the
// template must outlive the open dialog.
struct Control {
    const DialogControl* source = nullptr;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool redraw = true;
    std::vector<std::string> items;
    // Index into items, or -1 for none. Code that changes it keeps it within items, and
    // getDlgItemText relies on that when it indexes.
    int selection = -1;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    // Radio buttons with the same number exclude one another; dialogBox assigns the numbers.
    int group = 0;
};

// One open dialog. It lives on the heap from dialogBox's setup until that call returns, so the
// reference held by Session stays valid when nested dialogs are added to the map.
struct Dialog {
    WindowHandle handle = 0;
    std::string name;
    const DialogTemplate* dialogTemplate = nullptr;
    DialogProcedure procedure;
    std::vector<Control> controls;
    // Set by endDialog, which only marks the dialog. The object is removed later, when dialogBox
    // unwinds, so a procedure can end its own dialog while it is running.
    bool ended = false;
    std::intptr_t result = 0;

    Control* find(int id) {
        // Controls that carry kStaticId cannot be addressed. For other ids the first match in
        // template order wins.
        if (id == resources::kStaticId) return nullptr;
        for (Control& control : controls) {
            if (control.source->id == id) return &control;
        }
        return nullptr;
    }
    // Derives a handle from the dialog's handle and the control's 1-based place in controls, so
    // the argument must be an element of that vector. In dialog 0x1000 the first control gets
    // 0x1000001. The low 12 bits leave room for 4095 controls before handles of neighbouring
    // dialogs would meet.
    LParam controlHandle(const Control& control) const {
        return static_cast<LParam>((handle << 12) |
                                   static_cast<WindowHandle>(&control - controls.data() + 1));
    }
};

// Copies a list of NUL-terminated strings that ends with an empty string, reading no further than
// capacity. For "a", "b" and the end mark it stops at index 4, where two NULs meet, and returns 5
// characters including both. An empty list gives a single NUL, and a null pointer gives an empty
// string.
std::string readDoubleNulList(const char* list, std::size_t capacity) {
    if (list == nullptr) return {};
    std::size_t length = 0;
    while (length < capacity && !(list[length] == '\0' && (length == 0 || list[length - 1] == '\0')))
        ++length;
    // Takes in the closing NUL. When capacity ran out first there is no such character to include.
    if (length < capacity) ++length;
    return std::string(list, length);
}

// The capacity bounds the scan, so a buffer without a terminator yields at most that many
// characters. Null and empty text give the same result.
std::string readString(const char* text, std::size_t capacity) {
    if (text == nullptr) return {};
    std::size_t length = 0;
    while (length < capacity && text[length] != '\0') ++length;
    return std::string(text, length);
}

bool isButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
           kind == ControlKind::AutoRadioButton || kind == ControlKind::AutoCheckBox;
}

}  // namespace

// The due time is absolute on the scale of Impl::now, not a remaining delay.
struct VirtualTimer {
    std::chrono::milliseconds period{};
    std::chrono::milliseconds due{};
};

using TimerKey = std::pair<WindowHandle, unsigned>;

// State behind ScriptedWindows. Window procedures and scripts may call back into it while they
// run, so the callers here first copy or move out the function they are about to invoke.
struct ScriptedWindows::Impl {
    explicit Impl(ScriptedWindows& o) : owner(o) {}

    // Virtual time, starting at zero and independent of the real clock.
    std::chrono::milliseconds now{};
    std::map<TimerKey, VirtualTimer> timers;

    // Lets advanceTime keep at most one WM_TIMER per timer waiting, so a slow reader is not
    // flooded with ticks.
    bool timerQueued(const TimerKey& key) const {
        std::lock_guard lock(queueMutex);
        return std::any_of(queue.begin(), queue.end(), [&key](const Message& message) {
            return message.window == key.first && message.message == WM_TIMER && message.wParam == key.second;
        });
    }

    // Removes a tick already posted, so that a timer which was reset or killed does not still fire
    // from its earlier setting.
    void dropQueuedTimer(const TimerKey& key) {
        std::lock_guard lock(queueMutex);
        std::erase_if(queue, [&key](const Message& message) {
            return message.window == key.first && message.message == WM_TIMER && message.wParam == key.second;
        });
    }

    ScriptedWindows& owner;
    // Guards queue and nothing else; mutable so that const queries and waits can lock it.
    mutable std::mutex queueMutex;
    mutable std::condition_variable queued;
    std::deque<Message> queue;
    // Exit code from postQuitMessage. It is not cleared once set, so getMessage keeps reporting
    // the quit whenever the queue is empty.
    std::optional<int> quit;

    std::map<std::string, WindowProcedure, std::less<>> classes;
    bool failRegister = false;
    WindowProcedure procedure;
    // Stays true after the window is destroyed, so mainWindow still returns its handle; exists
    // tells whether the window is alive.
    bool created = false;
    bool exists = false;
    bool shown = false;
    bool everShown = false;
    // A single flag, so several invalidate calls before the next paint lead to one WM_PAINT.
    bool paintPending = false;
    int repaints = 0;
    std::string title;
    // Text gathered since beginPaint. endPaint copies it to painted, which therefore holds the
    // last finished paint.
    std::string painting;
    std::string painted;
    unsigned paintedFormat = 0;
    std::vector<Message> defaults;

    std::map<unsigned, MenuState> menu;
    // False when the resource gives no items; menuItem then creates entries on demand instead of
    // refusing unknown commands.
    bool menuFromResource = false;

    bool failStatus = false;
    WindowHandle statusBar = 0;
    WindowHandle nextStatusBar = kFirstStatusBar;
    // Right edge of each part, with -1 set for the single part of a new bar. statusTexts is kept
    // at the same length.
    std::vector<int> statusEdges;
    std::vector<std::string> statusTexts;
    // No value means the normal parts are showing; an empty string means menu help is showing but
    // has no text.
    std::optional<std::string> menuHelp;

    bool failProgress = false;
    WindowHandle progressBar = 0;
    WindowHandle nextProgressBar = kFirstProgressBar;
    Rect progressPlacement;
    std::vector<int> progressPositions;
    int progressBars = 0;

    std::deque<DialogScript> dialogScripts;
    std::deque<BoxScript> boxScripts;
    std::deque<FileScript> openScripts;
    std::deque<FileScript> saveScripts;
    std::set<std::string, std::less<>> failingDialogs;
    // Pointers only: a template passed to addDialogTemplate must outlive its use here.
    std::vector<const DialogTemplate*> extraTemplates;

    // Added templates are searched first and in order of adding, so they can stand in for a
    // built-in template of the same name.
    const DialogTemplate* findTemplate(std::string_view name) const {
        for (const DialogTemplate* extra : extraTemplates) {
            if (extra->name == name) return extra;
        }
        return resources::findDialogTemplate(name);
    }
    // Counts modal calls that had no script where one was needed, and dialogs that their script
    // left open.
    int unscripted = 0;
    // Counts control calls and user actions that found no suitable control.
    int stray = 0;

    std::vector<BoxRecord> boxes;
    std::vector<DialogRecord> dialogs;
    std::vector<FileDialogRecord> fileDialogs;

    // Held by pointer so that a Dialog keeps its address however the map changes.
    std::map<WindowHandle, std::unique_ptr<Dialog>> openDialogs;
    WindowHandle nextDialog = kFirstDialog;
    std::vector<WindowHandle> modalOwners;  // one entry per open modal call; 0 for none

    // The main window takes input only while no open modal call names it as owner. With one entry
    // per call, closing a nested box leaves the window disabled until the outer one closes too.
    bool enabled() const {
        return std::none_of(modalOwners.begin(), modalOwners.end(),
                            [](WindowHandle owner) { return owner == kMainWindow; });
    }

    // Puts the menu back to its starting state. When the resource is empty, three commands get a
    // fixed state and the others start unchecked and enabled on first use.
    void resetMenu() {
        menu.clear();
        const auto items = resources::pelkMenu();
        menuFromResource = !items.empty();
        if (!menuFromResource) {
            menu[40010].checked = true;
            menu[40051].checked = true;
            menu[40008].grayed = true;
            return;
        }
        addMenuItems(items);
    }

    // Flattens the menu tree into one map keyed by command. Popups contribute only their children,
    // and if a command appears twice the later item's state stands.
    void addMenuItems(std::span<const MenuItem> items) {
        for (const MenuItem& item : items) {
            if (item.kind == MenuItemKind::Popup) addMenuItems(item.children);
            if (item.kind == MenuItemKind::Command) menu[item.command] = MenuState{item.checked, item.grayed};
        }
    }

    // Returns null for a command missing from a menu that came from the resource. Without a
    // resource it adds the command in its default state, so the two read-only menu queries use
    // find instead.
    MenuState* menuItem(unsigned command) {
        const auto found = menu.find(command);
        if (found != menu.end()) return &found->second;
        if (menuFromResource) return nullptr;
        return &menu[command];
    }

    // Calls the window procedure directly. Messages for another window, or arriving after
    // destruction, are dropped with a result of 0.
    LResult send(const Message& message) {
        if (!exists || message.window != kMainWindow || !procedure) return 0;
        // The copy keeps the callee alive if its handler destroys the window and creates another,
        // which assigns procedure anew.
        const WindowProcedure call = procedure;
        return call(message.window, message.message, message.wParam, message.lParam);
    }

    // Copies the message out and releases the lock before delivery, so the handler can post
    // messages without deadlock.
    std::optional<Message> nextQueued() {
        std::lock_guard lock(queueMutex);
        if (queue.empty()) return std::nullopt;
        Message message = queue.front();
        queue.pop_front();
        return message;
    }

    // Uses up the pending paint. For a hidden window the flag is left set, so the paint arrives
    // once the window is shown.
    bool takePaint() {
        if (!paintPending || !exists || !shown) return false;
        paintPending = false;
        return true;
    }

    // Delivers messages until neither a queued message nor a paint is left, including those posted
    // by the handlers themselves. It does not return if a handler posts or invalidates on each
    // delivery. The count includes messages that send drops.
    std::size_t pump() {
        std::size_t count = 0;
        for (;;) {
            if (std::optional<Message> message = nextQueued()) {
                send(*message);
                ++count;
                continue;
            }
            // Paint comes after the queue is drained, as WM_PAINT has the lowest priority on
            // Windows.
            if (!takePaint()) return count;
            send(Message{kMainWindow, WM_PAINT, 0, 0});
            ++count;
        }
    }

    Dialog* dialog(WindowHandle handle) {
        const auto found = openDialogs.find(handle);
        return found == openDialogs.end() ? nullptr : found->second.get();
    }

    // The control the core addresses; a miss is counted, as the real call would fail.
    Control* control(WindowHandle handle, int id) {
        Dialog* open = dialog(handle);
        Control* found = open ? open->find(id) : nullptr;
        if (found == nullptr) ++stray;
        return found;
    }

    // The progress bar and the menu help are both shown on the status bar, so they go with it.
    void destroyChildren() {
        statusBar = 0;
        progressBar = 0;
        menuHelp.reset();
    }
};

namespace {

// Acts as the user of an open dialog on behalf of a script: it changes the control first, then
// sends the dialog procedure the matching WM_COMMAND. Queries for a missing id return empty values
// without counting, while actions on an unsuitable control are counted as stray. It holds
// references, so a script must not keep it after returning.
class Session final : public DialogSession {
public:
    Session(ScriptedWindows& windows, Dialog& dialog, int& stray)
        : windows_(windows), dialog_(dialog), stray_(stray) {}

    std::string_view name() const override { return dialog_.name; }
    const DialogTemplate& dialogTemplate() const override { return *dialog_.dialogTemplate; }
    std::string text(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->text : std::string();
    }
    bool checked(int id) const override {
        const Control* control = dialog_.find(id);
        return control && control->checked;
    }
    bool enabled(int id) const override {
        const Control* control = dialog_.find(id);
        return control && control->enabled;
    }
    std::vector<std::string> items(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->items : std::vector<std::string>();
    }
    int selection(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->selection : -1;
    }
    int sliderPosition(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->position : 0;
    }
    std::pair<int, int> sliderRange(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? std::pair{control->minimum, control->maximum} : std::pair{0, 0};
    }

    // Replaces the whole text and sends one EN_CHANGE, not one for each character.
    void type(int id, std::string_view text) override {
        Control* control = usable(id, ControlKind::Edit);
        if (control == nullptr) return;
        control->text = std::string(text);
        command(id, EN_CHANGE, dialog_.controlHandle(*control));
    }

    void click(int id) override {
        if (dialog_.ended) return;
        Control* control = dialog_.find(id);
        if (control == nullptr) {
            // Enter and Escape give OK and Cancel even without such a button.
            if (id == IDOK || id == IDCANCEL) {
                command(id, BN_CLICKED, 0);
                return;
            }
            ++stray_;
            return;
        }
        // A user could not press a disabled or non-button control, so the attempt is counted and
        // the procedure hears nothing.
        if (!control->enabled || !isButton(control->source->kind)) {
            ++stray_;
            return;
        }
        // The new state is in place before the command goes out, so the handler reads this button
        // as checked and the rest of its group as clear.
        if (control->source->kind == ControlKind::AutoRadioButton) {
            for (Control& other : dialog_.controls) {
                if (other.group == control->group && other.source->kind == ControlKind::AutoRadioButton)
                    other.checked = false;
            }
            control->checked = true;
        }
        if (control->source->kind == ControlKind::AutoCheckBox) control->checked = !control->checked;
        command(id, BN_CLICKED, dialog_.controlHandle(*control));
    }

    // Sends CBN_SELCHANGE even when the index was already selected; an index outside the list is
    // counted as stray and changes nothing.
    void select(int id, int index) override {
        Control* control = usable(id, ControlKind::DropDownList);
        if (control == nullptr) return;
        if (index < 0 || index >= static_cast<int>(control->items.size())) {
            ++stray_;
            return;
        }
        control->selection = index;
        command(id, CBN_SELCHANGE, dialog_.controlHandle(*control));
    }

    // Moves the slider without notifying the dialog procedure, which has to read the position when
    // it needs it. Values beyond the range stop at its ends.
    void slide(int id, int position) override {
        Control* control = usable(id, ControlKind::Trackbar);
        if (control == nullptr) return;
        control->position = std::clamp(position, control->minimum, control->maximum);
    }

    // Delivers messages waiting for the main window while the dialog is still open.
    void pump() override { windows_.pump(); }
    bool ended() const override { return dialog_.ended; }

private:
    // Finds a control of the expected kind that takes input. After the dialog has ended the action
    // is ignored without being counted.
    Control* usable(int id, ControlKind kind) {
        if (dialog_.ended) return nullptr;
        Control* control = dialog_.find(id);
        if (control == nullptr || !control->enabled || control->source->kind != kind) {
            ++stray_;
            return nullptr;
        }
        return control;
    }

    // Packs the control id in the low word and the notification code in the high word, as
    // WM_COMMAND requires.
    void command(int id, unsigned code, LParam control) {
        const DialogProcedure procedure = dialog_.procedure;
        procedure(dialog_.handle, WM_COMMAND, makeWParam(static_cast<unsigned>(id), code), control);
    }

    ScriptedWindows& windows_;
    Dialog& dialog_;
    int& stray_;
};

}  // namespace

ScriptedWindows::ScriptedWindows() : impl_(std::make_unique<Impl>(*this)) { impl_->resetMenu(); }
ScriptedWindows::~ScriptedWindows() = default;

std::size_t ScriptedWindows::pump() { return impl_->pump(); }

std::size_t ScriptedWindows::queuedMessages() const {
    std::lock_guard lock(impl_->queueMutex);
    return impl_->queue.size();
}

// Waits on the real clock, not the virtual one, and leaves the message in the queue. The predicate
// is checked under the lock, so a message posted before the wait began is noticed at once. Returns
// false if the deadline passes with the queue still empty.
bool ScriptedWindows::waitForMessage(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(impl_->queueMutex);
    return impl_->queued.wait_until(lock, deadline, [this] { return !impl_->queue.empty(); });
}

// The key is queued, so it has no effect until the queue is next read.
void ScriptedWindows::pressKey(unsigned virtualKey, LParam modifiers) {
    postMessage(kMainWindow, WM_KEYDOWN, virtualKey, modifiers);
}

// Refuses what a user could not choose: no window, a window disabled by a modal call, or a missing
// or grayed item. Otherwise the command goes straight to the procedure, ahead of anything queued.
// True means it was sent, not that it was handled.
bool ScriptedWindows::chooseMenuCommand(unsigned command) {
    Impl& sim = *impl_;
    if (!sim.exists || !sim.enabled()) return false;
    const MenuState* item = sim.menuItem(command);
    if (item == nullptr || item->grayed) return false;
    sim.send(Message{kMainWindow, WM_COMMAND, makeWParam(command, 0), 0});
    return true;
}

std::optional<int> ScriptedWindows::quitCode() const { return impl_->quit; }

// Steps through the due times in order and posts ticks without delivering them. With timers of 10
// and 25 ms set at time 0, advancing by 30 visits 10, 20, 25 and 30, but queues just two messages,
// because the first timer's tick is still waiting at 20 and 30. A negative step counts as zero.
void ScriptedWindows::advanceTime(std::chrono::milliseconds elapsed) {
    Impl& sim = *impl_;
    const std::chrono::milliseconds target = sim.now + std::max(elapsed, std::chrono::milliseconds(0));
    for (;;) {
        auto next = sim.timers.end();
        for (auto timer = sim.timers.begin(); timer != sim.timers.end(); ++timer) {
            // Picks the earliest timer due at or before the target. The strict comparison settles
            // ties by map order: window first, then id.
            if (timer->second.due <= target &&
                (next == sim.timers.end() || timer->second.due < next->second.due))
                next = timer;
        }
        if (next == sim.timers.end()) break;
        sim.now = next->second.due;
        // Counts from the previous due time rather than from the target, so the period does not
        // drift when time moves in large steps.
        next->second.due += next->second.period;
        if (!sim.timerQueued(next->first)) postMessage(next->first.first, WM_TIMER, next->first.second, 0);
    }
    sim.now = target;
}

std::chrono::milliseconds ScriptedWindows::now() const { return impl_->now; }

std::optional<std::chrono::milliseconds> ScriptedWindows::timerPeriod(WindowHandle window,
                                                                      unsigned id) const {
    const auto found = impl_->timers.find({window, id});
    if (found == impl_->timers.end()) return std::nullopt;
    return found->second.period;
}

std::optional<std::chrono::milliseconds> ScriptedWindows::timeUntilTimer(WindowHandle window,
                                                                         unsigned id) const {
    const auto found = impl_->timers.find({window, id});
    if (found == impl_->timers.end()) return std::nullopt;
    // Above zero, since advanceTime moves each due time past the new clock value.
    return found->second.due - impl_->now;
}

// Setting an existing timer replaces it and restarts a full period from the current virtual time.
void ScriptedWindows::setTimer(WindowHandle window, unsigned id, unsigned milliseconds) {
    Impl& sim = *impl_;
    // A period of 0 would come due again at the same moment for ever.
    const std::chrono::milliseconds period(std::max(milliseconds, 1u));
    sim.timers[{window, id}] = VirtualTimer{period, sim.now + period};
    sim.dropQueuedTimer({window, id});
}

void ScriptedWindows::killTimer(WindowHandle window, unsigned id) {
    impl_->timers.erase({window, id});
    impl_->dropQueuedTimer({window, id});
}
bool ScriptedWindows::mainWindowEnabled() const { return impl_->exists && impl_->enabled(); }
const std::vector<Message>& ScriptedWindows::defaultProcessed() const { return impl_->defaults; }

void ScriptedWindows::scriptDialog(DialogScript script) { impl_->dialogScripts.push_back(std::move(script)); }
void ScriptedWindows::scriptMessageBox(BoxScript script) { impl_->boxScripts.push_back(std::move(script)); }
void ScriptedWindows::scriptOpenFile(FileScript script) { impl_->openScripts.push_back(std::move(script)); }
void ScriptedWindows::scriptSaveFile(FileScript script) { impl_->saveScripts.push_back(std::move(script)); }
void ScriptedWindows::scriptOpenFile(std::string path) {
    scriptOpenFile([path](const FileDialogRecord&) { return std::optional<std::string>(path); });
}
void ScriptedWindows::scriptSaveFile(std::string path) {
    scriptSaveFile([path](const FileDialogRecord&) { return std::optional<std::string>(path); });
}
// Applies to each later dialogBox call with this name. The call fails before a script is taken, so
// queued dialog scripts stay for the next dialog.
void ScriptedWindows::failDialog(std::string_view templateName) {
    impl_->failingDialogs.emplace(templateName);
}
void ScriptedWindows::addDialogTemplate(const resources::DialogTemplate& dialogTemplate) {
    impl_->extraTemplates.push_back(&dialogTemplate);
}
// This fault and the two below have no switch to turn them off again.
void ScriptedWindows::failRegisterClass() { impl_->failRegister = true; }
void ScriptedWindows::failStatusBar() { impl_->failStatus = true; }
void ScriptedWindows::failProgressBar() { impl_->failProgress = true; }
int ScriptedWindows::unscriptedCalls() const { return impl_->unscripted; }
int ScriptedWindows::strayControlCalls() const { return impl_->stray; }

const std::vector<BoxRecord>& ScriptedWindows::boxes() const { return impl_->boxes; }
const std::vector<DialogRecord>& ScriptedWindows::dialogs() const { return impl_->dialogs; }
const std::vector<FileDialogRecord>& ScriptedWindows::fileDialogs() const { return impl_->fileDialogs; }
// Empties the logs but leaves the counters and painted text. Call it only when no dialog is open,
// as dialogBox and runFileDialog complete their record by index when they finish.
void ScriptedWindows::clearRecords() {
    impl_->boxes.clear();
    impl_->dialogs.clear();
    impl_->fileDialogs.clear();
    impl_->defaults.clear();
}

WindowHandle ScriptedWindows::mainWindow() const { return impl_->created ? kMainWindow : 0; }
bool ScriptedWindows::mainWindowExists() const { return impl_->exists; }
bool ScriptedWindows::mainWindowShown() const { return impl_->exists && impl_->shown; }
bool ScriptedWindows::mainWindowEverShown() const { return impl_->everShown; }
int ScriptedWindows::repaintRequests() const { return impl_->repaints; }
std::string ScriptedWindows::paintedText() const { return impl_->painted; }
unsigned ScriptedWindows::paintedFormat() const { return impl_->paintedFormat; }
std::string ScriptedWindows::windowTitle() const { return impl_->title; }

bool ScriptedWindows::menuChecked(unsigned command) const {
    const auto found = impl_->menu.find(command);
    return found != impl_->menu.end() && found->second.checked;
}

bool ScriptedWindows::menuGrayed(unsigned command) const {
    const auto found = impl_->menu.find(command);
    return found != impl_->menu.end() && found->second.grayed;
}

bool ScriptedWindows::statusBarExists() const { return impl_->statusBar != 0; }

std::string ScriptedWindows::statusPart(int part) const {
    const Impl& sim = *impl_;
    if (sim.statusBar == 0 || part < 0 || part >= static_cast<int>(sim.statusTexts.size())) return {};
    return sim.statusTexts[static_cast<std::size_t>(part)];
}

std::vector<int> ScriptedWindows::statusParts() const {
    return impl_->statusBar ? impl_->statusEdges : std::vector<int>{};
}
std::optional<std::string> ScriptedWindows::menuHelpShown() const { return impl_->menuHelp; }
bool ScriptedWindows::progressBarExists() const { return impl_->progressBar != 0; }
// Placement and positions remain readable after the bar is destroyed; the next bar replaces them.
Rect ScriptedWindows::progressBarPlacement() const { return impl_->progressPlacement; }
const std::vector<int>& ScriptedWindows::progressPositions() const { return impl_->progressPositions; }
int ScriptedWindows::progressBarsCreated() const { return impl_->progressBars; }

void ScriptedWindows::postMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    {
        std::lock_guard lock(impl_->queueMutex);
        impl_->queue.push_back(Message{window, message, wParam, lParam});
    }
    // Notifies after the lock is released, so a woken waiter does not have to block on it again.
    impl_->queued.notify_all();
}

bool ScriptedWindows::registerClass(const WindowClass& windowClass) {
    Impl& sim = *impl_;
    if (sim.failRegister || windowClass.className.empty() || !windowClass.procedure) return false;
    // A name that is already registered keeps its first procedure, and the call returns false.
    return sim.classes.emplace(std::string(windowClass.className), windowClass.procedure).second;
}

// Marks the window as existing before sending WM_CREATE, because send drops messages for a window
// that does not exist. If the handler destroys the window, the second look at exists makes the
// call return 0.
WindowHandle ScriptedWindows::createMainWindow(const MainWindowParams& params) {
    Impl& sim = *impl_;
    const auto found = sim.classes.find(params.className);
    if (found == sim.classes.end() || sim.exists) return 0;
    sim.procedure = found->second;
    sim.created = true;
    sim.exists = true;
    sim.shown = false;
    sim.everShown = false;
    sim.title = std::string(params.title);
    sim.resetMenu();
    sim.send(Message{kMainWindow, WM_CREATE, 0, 0});
    return sim.exists ? kMainWindow : 0;
}

void ScriptedWindows::showWindow(WindowHandle window, int showCommand) {
    Impl& sim = *impl_;
    if (window != kMainWindow || !sim.exists) return;
    const bool show = showCommand != 0;
    // Only a change from hidden to shown asks for a paint; showing a visible window again does
    // not.
    if (show && !sim.shown) sim.paintPending = true;
    sim.shown = show;
    sim.everShown = sim.everShown || show;
}

// Paints at once, ahead of queued messages, and does nothing when no paint is pending.
void ScriptedWindows::updateWindow(WindowHandle window) {
    Impl& sim = *impl_;
    if (window != kMainWindow || !sim.takePaint()) return;
    sim.send(Message{kMainWindow, WM_PAINT, 0, 0});
}

void ScriptedWindows::destroyWindow(WindowHandle window) {
    Impl& sim = *impl_;
    if (window == kMainWindow && sim.exists) {
        // Timers go first, so none outlives the window. Ticks already queued need no removal, as
        // send drops them once exists is false.
        std::erase_if(sim.timers, [](const auto& timer) { return timer.first.first == kMainWindow; });
        // Sent while the window still exists, both because send requires it and so that the
        // handler can still reach the status bar.
        sim.send(Message{kMainWindow, WM_DESTROY, 0, 0});
        sim.exists = false;
        sim.shown = false;
        sim.paintPending = false;
        sim.destroyChildren();
        return;
    }
    if (window != 0 && window == sim.progressBar) sim.progressBar = 0;
    // Destroying the status bar takes its progress bar with it.
    if (window != 0 && window == sim.statusBar) sim.destroyChildren();
}

void ScriptedWindows::invalidate(WindowHandle window, bool) {
    Impl& sim = *impl_;
    if (window != kMainWindow || !sim.exists) return;
    // Counts each request, even when several end in a single paint.
    ++sim.repaints;
    sim.paintPending = true;
}

void ScriptedWindows::initCommonControls() {}

// Does not block. Queued messages come first, then the quit, then a pending paint. With nothing to
// deliver it returns false with a default message in place of WM_QUIT, which ends the caller's
// loop where a real one would wait.
bool ScriptedWindows::getMessage(Message& message) {
    Impl& sim = *impl_;
    if (std::optional<Message> next = sim.nextQueued()) {
        message = *next;
        return true;
    }
    if (sim.quit) {
        message = Message{0, WM_QUIT, static_cast<WParam>(*sim.quit), 0};
        return false;
    }
    if (sim.takePaint()) {
        message = Message{kMainWindow, WM_PAINT, 0, 0};
        return true;
    }
    message = Message{};
    return false;
}

LResult ScriptedWindows::dispatchMessage(const Message& message) { return impl_->send(message); }

void ScriptedWindows::postQuitMessage(int exitCode) { impl_->quit = exitCode; }

LResult ScriptedWindows::defWindowProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    // Logged before WM_CLOSE is acted on, so the log shows the close ahead of whatever the
    // destruction causes.
    impl_->defaults.push_back(Message{window, message, wParam, lParam});
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

// Clears the pending flag, so an invalidate made earlier in the same handler does not cause a
// second paint.
PaintHandle ScriptedWindows::beginPaint(WindowHandle) {
    impl_->paintPending = false;
    impl_->painting.clear();
    return kPaint;
}

Rect ScriptedWindows::clientRect(WindowHandle window) {
    if (window == kMainWindow && impl_->exists) return kMainClient;
    if (window != 0 && window == impl_->statusBar) return kStatusClient;
    return Rect{};
}

void ScriptedWindows::drawText(PaintHandle paint, std::string_view text, const Rect&, unsigned format) {
    if (paint != kPaint) return;
    // Several calls within one paint are joined without a separator, while the format kept is that
    // of the last call.
    impl_->painting += text;
    impl_->paintedFormat = format;
}

void ScriptedWindows::endPaint(WindowHandle, PaintHandle paint) {
    if (paint == kPaint) impl_->painted = impl_->painting;
}

int ScriptedWindows::messageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                                unsigned type) {
    Impl& sim = *impl_;
    sim.boxes.push_back(BoxRecord{owner, std::string(text), std::string(caption), type});
    // A copy, because a script may open another box and so move the elements of boxes.
    const BoxRecord record = sim.boxes.back();
    const bool taskModal = (type & MB_TASKMODAL) != 0;
    // A task-modal box disables the main window even when it names no owner.
    sim.modalOwners.push_back(taskModal ? kMainWindow : owner);
    int result = IDOK;
    if (!sim.boxScripts.empty()) {
        BoxScript script = std::move(sim.boxScripts.front());
        // Taken off the queue before it runs, so a box opened from inside the script gets the next
        // one.
        sim.boxScripts.pop_front();
        result = script(record);
    } else if ((type & kMessageBoxButtonMask) == MB_YESNO) {
        ++sim.unscripted;
        result = IDYES;
    } else if ((type & kMessageBoxButtonMask) == MB_YESNOCANCEL) {
        ++sim.unscripted;
        result = IDNO;
    }
    sim.modalOwners.pop_back();
    return result;
}

// Runs a dialog from creation to result: builds the controls, sends WM_INITDIALOG, lets the front
// script act as the user, then removes the dialog. An unknown template, a name set to fail or an
// empty procedure gives -1, which also stays in the record.
std::intptr_t ScriptedWindows::dialogBox(std::string_view templateName, WindowHandle owner,
                                         DialogProcedure procedure) {
    Impl& sim = *impl_;
    const std::size_t record = sim.dialogs.size();
    sim.dialogs.push_back(DialogRecord{std::string(templateName), owner, -1});
    const DialogTemplate* found = sim.findTemplate(templateName);
    if (found == nullptr || sim.failingDialogs.count(templateName) != 0 || !procedure) return -1;

    auto owned = std::make_unique<Dialog>();
    Dialog& dialog = *owned;
    dialog.handle = sim.nextDialog++;
    dialog.name = std::string(templateName);
    dialog.dialogTemplate = found;
    dialog.procedure = std::move(procedure);
    int group = 0;
    bool previousRadio = false;
    for (const DialogControl& source : found->controls) {
        const bool radio = source.kind == ControlKind::AutoRadioButton;
        // A group starts at a control flagged for it, or at a radio button that follows another
        // kind. For an unflagged label, radio A, radio B, check box and radio C the numbers are 0,
        // 1, 1, 1 and 2, so A and B exclude each other and C stands alone.
        if (source.group || (radio && !previousRadio)) ++group;
        previousRadio = radio;
        Control control;
        control.source = &source;
        control.text = std::string(source.text);
        control.group = group;
        dialog.controls.push_back(std::move(control));
    }
    // Registered before WM_INITDIALOG, since the handler fills its controls through calls that
    // look the dialog up by handle.
    sim.openDialogs[dialog.handle] = std::move(owned);
    sim.modalOwners.push_back(owner);

    const DialogProcedure initProcedure = dialog.procedure;
    initProcedure(dialog.handle, WM_INITDIALOG, 0, 0);
    Session session(*this, dialog, sim.stray);
    // A procedure that ends the dialog during WM_INITDIALOG uses up no script.
    if (!dialog.ended) {
        if (sim.dialogScripts.empty()) {
            ++sim.unscripted;
            session.cancel();
        } else {
            DialogScript script = std::move(sim.dialogScripts.front());
            sim.dialogScripts.pop_front();
            script(session);
            if (!dialog.ended) {
                ++sim.unscripted;
                session.cancel();
            }
        }
    }
    // Closes a dialog whose procedure did not react to the cancel, with a result of 0, so the
    // caller gets an answer.
    if (!dialog.ended) {
        dialog.ended = true;
        dialog.result = 0;
    }
    // Read before the erase below frees the dialog.
    const std::intptr_t result = dialog.result;
    sim.modalOwners.pop_back();
    sim.openDialogs.erase(dialog.handle);
    // Written by index, because nested dialogs may have moved the records since this one was
    // added.
    sim.dialogs[record].result = result;
    return result;
}

void ScriptedWindows::endDialog(WindowHandle dialog, std::intptr_t result) {
    Dialog* open = impl_->dialog(dialog);
    // The first result stands; later calls for the same dialog are ignored.
    if (open == nullptr || open->ended) return;
    open->ended = true;
    open->result = result;
}

// Unlike Session::type, a change made by the program sends no EN_CHANGE here.
void ScriptedWindows::setDlgItemText(WindowHandle dialog, int id, std::string_view text) {
    if (Control* control = impl_->control(dialog, id)) control->text = std::string(text);
}

std::string ScriptedWindows::getDlgItemText(WindowHandle dialog, int id) {
    Control* control = impl_->control(dialog, id);
    if (control == nullptr) return {};
    // A drop-down list has the selected item as its text, or none without a selection.
    if (control->source->kind != ControlKind::DropDownList) return control->text;
    if (control->selection < 0) return {};
    return control->items[static_cast<std::size_t>(control->selection)];
}

// Changes this control alone; the rest of a radio group is cleared only by Session::click.
void ScriptedWindows::checkDlgButton(WindowHandle dialog, int id, bool checked) {
    if (Control* control = impl_->control(dialog, id)) control->checked = checked;
}

bool ScriptedWindows::isDlgButtonChecked(WindowHandle dialog, int id) {
    Control* control = impl_->control(dialog, id);
    return control && control->checked;
}

void ScriptedWindows::enableDlgItem(WindowHandle dialog, int id, bool enabled) {
    if (Control* control = impl_->control(dialog, id)) control->enabled = enabled;
}

void ScriptedWindows::setDlgItemRedraw(WindowHandle dialog, int id, bool redraw) {
    if (Control* control = impl_->control(dialog, id)) control->redraw = redraw;
}

void ScriptedWindows::comboInsertString(WindowHandle dialog, int id, int index, std::string_view text) {
    Control* control = impl_->control(dialog, id);
    if (control == nullptr) return;
    auto& items = control->items;
    // A negative index or one past the last item appends.
    const bool atEnd = index < 0 || index >= static_cast<int>(items.size());
    items.insert(atEnd ? items.end() : items.begin() + index, std::string(text));
    // Keeps the same item selected when a new one goes in at or before it. With a and b listed and
    // b selected at 1, inserting at 0 moves the selection to 2, still b.
    if (!atEnd && control->selection >= index) ++control->selection;
}

void ScriptedWindows::comboSetCurSel(WindowHandle dialog, int id, int index) {
    Control* control = impl_->control(dialog, id);
    if (control == nullptr) return;
    const bool inRange = index >= 0 && index < static_cast<int>(control->items.size());
    // An index outside the list clears the selection.
    control->selection = inRange ? index : -1;
}

int ScriptedWindows::comboGetCurSel(WindowHandle dialog, int id) {
    Control* control = impl_->control(dialog, id);
    return control ? control->selection : -1;
}

void ScriptedWindows::trackbarSetRange(WindowHandle dialog, int id, int minimum, int maximum, bool) {
    Control* control = impl_->control(dialog, id);
    if (control == nullptr) return;
    control->minimum = minimum;
    // Keeps the maximum no lower than the minimum, which std::clamp requires. A range of 10 to 5
    // becomes 10 to 10.
    control->maximum = std::max(minimum, maximum);
    control->position = std::clamp(control->position, control->minimum, control->maximum);
}

void ScriptedWindows::trackbarSetPos(WindowHandle dialog, int id, int position, bool) {
    Control* control = impl_->control(dialog, id);
    if (control == nullptr) return;
    control->position = std::clamp(position, control->minimum, control->maximum);
}

int ScriptedWindows::trackbarGetPos(WindowHandle dialog, int id) {
    Control* control = impl_->control(dialog, id);
    return control ? control->position : 0;
}

MenuHandle ScriptedWindows::getMenu(WindowHandle window) {
    return window == kMainWindow && impl_->exists ? kMenu : 0;
}

void ScriptedWindows::checkMenuItem(MenuHandle menu, unsigned command, bool checked) {
    if (menu != kMenu) return;
    if (MenuState* item = impl_->menuItem(command)) item->checked = checked;
}

void ScriptedWindows::enableMenuItem(MenuHandle menu, unsigned command, bool enabled) {
    if (menu != kMenu) return;
    if (MenuState* item = impl_->menuItem(command)) item->grayed = !enabled;
}

WindowHandle ScriptedWindows::createStatusWindow(std::uint32_t, std::string_view text, WindowHandle parent,
                                                 int) {
    Impl& sim = *impl_;
    if (sim.failStatus || parent != kMainWindow || !sim.exists) return 0;
    // A new handle for each bar means that calls made with an old one no longer match.
    sim.statusBar = sim.nextStatusBar++;
    sim.statusEdges = {-1};
    sim.statusTexts = {std::string(text)};
    sim.menuHelp.reset();
    return sim.statusBar;
}

void ScriptedWindows::setStatusParts(WindowHandle statusBar, std::span<const int> rightEdges) {
    Impl& sim = *impl_;
    // An empty list is refused so that part 0 exists whenever there is a bar; setWindowText writes
    // to it unchecked.
    if (statusBar == 0 || statusBar != sim.statusBar || rightEdges.empty()) return;
    sim.statusEdges.assign(rightEdges.begin(), rightEdges.end());
    // Parts that remain keep their text, added ones start empty, and surplus ones are lost.
    sim.statusTexts.resize(rightEdges.size());
}

void ScriptedWindows::setWindowText(WindowHandle window, std::string_view text) {
    Impl& sim = *impl_;
    if (window != 0 && window == sim.statusBar) {
        sim.statusTexts[0] = std::string(text);
        return;
    }
    if (window == kMainWindow && sim.exists) sim.title = std::string(text);
}

void ScriptedWindows::menuHelp(WParam wParam, LParam lParam, WindowHandle statusBar) {
    Impl& sim = *impl_;
    if (statusBar == 0 || statusBar != sim.statusBar) return;
    const unsigned flags = hiWord(wParam);
    // The menu has closed, so the normal parts show again.
    if (flags == kMenuClosed && lParam == 0) {
        sim.menuHelp.reset();
        return;
    }
    // Popups, separators and the system menu have no command to describe, so the help goes blank
    // rather than away.
    if ((flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) != 0) {
        sim.menuHelp = std::string();
        return;
    }
    sim.menuHelp = std::string(resources::commandHelpText(loWord(wParam)));
}

WindowHandle ScriptedWindows::createProgressBar(WindowHandle statusBar, const Rect& placement, std::uint32_t,
                                                int) {
    Impl& sim = *impl_;
    if (sim.failProgress || statusBar == 0 || statusBar != sim.statusBar) return 0;
    sim.progressBar = sim.nextProgressBar++;
    sim.progressPlacement = placement;
    // Positions are logged per bar, while progressBars goes on counting across them.
    sim.progressPositions.clear();
    ++sim.progressBars;
    return sim.progressBar;
}

void ScriptedWindows::setProgressPos(WindowHandle progressBar, int position) {
    Impl& sim = *impl_;
    // Positions for a bar that has been replaced or destroyed are ignored; repeated values are
    // logged as they come.
    if (progressBar != 0 && progressBar == sim.progressBar) sim.progressPositions.push_back(position);
}

namespace {

// Copies what the caller passed, since the pointers are the caller's and runFileDialog later
// overwrites the file buffer. Strings that come without a capacity are read to at most 4096
// characters.
FileDialogRecord recordOf(const OpenFileName& record, bool save) {
    FileDialogRecord seen;
    seen.save = save;
    seen.filter = readDoubleNulList(record.filter, 4096);
    seen.customFilter = readDoubleNulList(record.customFilter, record.customFilterCapacity);
    seen.filterIndex = record.filterIndex;
    seen.initialDir = readString(record.initialDir, 4096);
    seen.fileCapacity = record.fileCapacity;
    seen.customFilterCapacity = record.customFilterCapacity;
    seen.initialFile = readString(record.file, record.fileCapacity);
    seen.defaultExtension = readString(record.defaultExtension, 4096);
    // Kept apart from the text because readString gives the same result for a null and an empty
    // title.
    seen.hasTitle = record.title != nullptr;
    seen.title = readString(record.title, 4096);
    seen.flags = record.flags;
    seen.owner = record.owner;
    return seen;
}

}  // namespace

bool ScriptedWindows::getOpenFileName(OpenFileName& record) { return runFileDialog(record, false); }
bool ScriptedWindows::getSaveFileName(OpenFileName& record) { return runFileDialog(record, true); }

// Records the request, lets the front script choose a path and writes it to the caller's buffer.
// With no script it counts the call and returns false, as if the user had cancelled, leaving the
// buffer untouched.
bool ScriptedWindows::runFileDialog(OpenFileName& record, bool save) {
    Impl& sim = *impl_;
    const std::size_t index = sim.fileDialogs.size();
    sim.fileDialogs.push_back(recordOf(record, save));
    std::deque<FileScript>& scripts = save ? sim.saveScripts : sim.openScripts;
    if (scripts.empty()) {
        ++sim.unscripted;
        return false;
    }
    FileScript script = std::move(scripts.front());
    scripts.pop_front();
    sim.modalOwners.push_back(record.owner);
    // The script gets a copy, as a nested file dialog could move the records.
    const FileDialogRecord seen = sim.fileDialogs[index];
    const std::optional<std::string> chosen = script(seen);
    sim.modalOwners.pop_back();
    // A path that does not fit the caller's buffer fails the dialog, as the real one does.
    if (!chosen || record.file == nullptr || chosen->size() + 1 > record.fileCapacity) return false;
    std::memcpy(record.file, chosen->data(), chosen->size());
    record.file[chosen->size()] = '\0';
    const std::size_t separator = chosen->find_last_of('/');
    // Offset of the file name after the last slash: "/a/b.txt" gives 3, and a path without a slash
    // gives 0.
    record.fileOffset = separator == std::string::npos ? 0 : separator + 1;
    // Reached only when the path fitted, so accepted separates a completed choice from a cancelled
    // or oversized one.
    sim.fileDialogs[index].accepted = true;
    sim.fileDialogs[index].chosen = *chosen;
    return true;
}

}  // namespace pelk::sim
