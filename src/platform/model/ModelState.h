#pragma once
// The model's own state, shared by its parts (queue, timers, main window, menus, dialogs,
// status bar); no one outside src/platform/model includes it.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/model/WindowModel.h"

namespace pelk::model {

inline constexpr WindowHandle kMainWindow = 0x100;

struct Control {
    const resources::DialogControl* source = nullptr;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool redraw = true;
    std::vector<std::string> items;
    int selection = -1;
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    int group = 0;
};

struct Dialog {
    WindowHandle handle = 0;
    std::string name;
    const resources::DialogTemplate* dialogTemplate = nullptr;
    DialogProcedure procedure;
    std::vector<Control> controls;
    bool ended = false;
    std::intptr_t result = 0;
    std::size_t record = 0;  // its place among the screen's dialog records

    Control* find(int id);
    LParam controlHandle(const Control& control) const;
};

using TimerKey = std::pair<WindowHandle, unsigned>;

struct WindowModel::State {
    State(ShellHooks* shellHooks, TimeSource timeSource);

    ShellHooks defaultHooks;
    ShellHooks& hooks;
    TimeSource time;
    Screen screen;

    mutable std::mutex queueMutex;
    mutable std::condition_variable queued;
    std::deque<Message> queue;
    std::optional<int> quit;

    std::map<TimerKey, TimerState> timers;

    std::map<std::string, WindowProcedure, std::less<>> classes;
    WindowProcedure procedure;
    bool paintPending = false;
    std::string painting;

    bool menuFromResource = false;
    std::map<WParam, std::vector<std::string>> handed;  // by hand-over, until taken
    WParam nextHandOver = 1;

    WindowHandle nextStatusBar = 0x300;
    WindowHandle nextProgressBar = 0x400;

    std::map<WindowHandle, std::unique_ptr<Dialog>> openDialogs;
    WindowHandle nextDialog = 0x1000;
    std::vector<WindowHandle> modalOwners;  // one entry per open modal call; 0 for none
    int unscripted = 0;
    int stray = 0;

    // Queue.
    LResult send(const Message& message);
    std::optional<Message> nextQueued();
    bool takePaint();
    void dropQueuedTimer(const TimerKey& key);
    bool timerQueued(const TimerKey& key) const;

    // Modal state.
    bool enabled() const;

    // Menus.
    void resetMenu();
    void addMenuItems(std::span<const resources::MenuItem> items);
    MenuState* menuItem(unsigned command);

    // Dialogs: the control the core addresses; a miss is counted, as the real call would fail.
    Dialog* dialog(WindowHandle handle);
    Control* control(WindowHandle handle, int id);

    // Status bar.
    void destroyChildren();
};

}  // namespace pelk::model
