/*
 * Keeps the main window's menu as a flat table from command number to its checked and grayed
 * state. resetMenu fills the table, while setMenuTail and setMenuPopups swap parts of it and
 * remember what they added so that the next call can take it out. chooseMenuCommand plays the
 * user: it reads the same table and sends WM_COMMAND when the item may be chosen. File lists on
 * their way to the main window and the records of message views are kept here too.
 */
#include "platform/model/ModelState.h"
#include "requests/Menu.h"

namespace pelk::model {

namespace {

// The one menu handle given out. The calls that change the menu ignore other handles, including
// the 0 that getMenu returns when there is no main window.
constexpr MenuHandle kMenu = 0x200;

}  // namespace

void WindowModel::State::resetMenu() {
    screen.menu.clear();
    screen.menuTails.clear();
    screen.menuPopups.clear();
    screen.popupHelp.clear();
    const auto items = resources::pelkMenu();
    menuFromResource = !items.empty();
    // Without a menu resource the table starts with these three entries, and menuItem adds others
    // as they are asked for.
    if (!menuFromResource) {
        screen.menu[40010].checked = true;
        screen.menu[40051].checked = true;
        screen.menu[40008].grayed = true;
        return;
    }
    addMenuItems(items);
}

// Flattens the tree: a popup adds its children and gets no entry itself. If a command occurs
// twice, the later item's state stands.
void WindowModel::State::addMenuItems(std::span<const resources::MenuItem> items) {
    for (const resources::MenuItem& item : items) {
        if (item.kind == resources::MenuItemKind::Popup) addMenuItems(item.children);
        if (item.kind == resources::MenuItemKind::Command)
            screen.menu[item.command] = MenuState{item.checked, item.grayed};
    }
}

MenuState* WindowModel::State::menuItem(unsigned command) {
    const auto found = screen.menu.find(command);
    if (found != screen.menu.end()) return &found->second;
    // With a real menu an unknown command is a miss; without one it gets a default entry, so its
    // state can still be set and read.
    if (menuFromResource) return nullptr;
    return &screen.menu[command];
}

MenuHandle WindowModel::getMenu(WindowHandle window) {
    return window == kMainWindow && state_->screen.exists ? kMenu : 0;
}

void WindowModel::checkMenuItem(MenuHandle menu, unsigned command, bool checked) {
    if (menu != kMenu) return;
    if (MenuState* item = state_->menuItem(command)) item->checked = checked;
}

void WindowModel::enableMenuItem(MenuHandle menu, unsigned command, bool enabled) {
    if (menu != kMenu) return;
    if (MenuState* item = state_->menuItem(command)) item->grayed = !enabled;
}

void WindowModel::setMenuTail(MenuHandle menu, unsigned anchorCommand, unsigned firstCommand,
                              std::span<const std::string> texts) {
    State& model = *state_;
    // The anchor must already be in the table; it is not created on demand as in menuItem.
    if (menu != kMenu || model.screen.menu.find(anchorCommand) == model.screen.menu.end()) return;
    MenuTail& tail = model.screen.menuTails[anchorCommand];
    // The old entries go first, while the tail still holds their first number and count. Going
    // from three texts at 100 to one text at 100 erases 100 to 102 and then adds 100 again.
    for (std::size_t i = 0; i < tail.texts.size(); ++i)
        model.screen.menu.erase(tail.firstCommand + static_cast<unsigned>(i));
    tail.firstCommand = firstCommand;
    tail.texts.assign(texts.begin(), texts.end());
    for (std::size_t i = 0; i < texts.size(); ++i)
        model.screen.menu[firstCommand + static_cast<unsigned>(i)] = MenuState{};
    // Done last, since tail refers to the record being erased.
    if (texts.empty()) model.screen.menuTails.erase(anchorCommand);
}

namespace {

// Visits an entry before its children. An entry with command 0 is skipped, but its children are
// still visited.
void forEachCommand(std::span<const MenuEntry> entries, const std::function<void(const MenuEntry&)>& visit) {
    for (const MenuEntry& entry : entries) {
        if (entry.command != 0) visit(entry);
        forEachCommand(entry.children, visit);
    }
}

}  // namespace

void WindowModel::setMenuPopups(MenuHandle menu, int topIndex, std::span<const MenuEntry> entries) {
    State& model = *state_;
    if (menu != kMenu) return;
    std::vector<MenuEntry>& popups = model.screen.menuPopups[topIndex];
    // Removes the commands and help of the old entries before the list is overwritten, as that
    // list is what tells which ones to remove.
    forEachCommand(popups, [&model](const MenuEntry& entry) {
        model.screen.menu.erase(entry.command);
        model.screen.popupHelp.erase(entry.command);
    });
    popups.assign(entries.begin(), entries.end());
    forEachCommand(popups, [&model](const MenuEntry& entry) {
        model.screen.menu[entry.command] = MenuState{};
        if (!entry.help.empty()) model.screen.popupHelp[entry.command] = entry.help;
    });
    if (entries.empty()) model.screen.menuPopups.erase(topIndex);
}

std::vector<MenuEntry> WindowModel::menuPopups(int topIndex) const {
    const auto found = state_->screen.menuPopups.find(topIndex);
    return found == state_->screen.menuPopups.end() ? std::vector<MenuEntry>{} : found->second;
}

std::vector<std::string> WindowModel::menuTail(unsigned anchorCommand) const {
    const auto found = state_->screen.menuTails.find(anchorCommand);
    return found == state_->screen.menuTails.end() ? std::vector<std::string>{} : found->second.texts;
}

// The message carries just a number; the paths wait under it. They are stored before posting, so
// they are there when the message is handled.
void WindowModel::handFiles(std::vector<std::string> paths, LParam how) {
    const WParam handOver = state_->nextHandOver++;
    state_->handed[handOver] = std::move(paths);
    postMessage(kMainWindow, WM_FILES_HANDED, handOver, how);
}

// Hands each list out once: a second call with the same number, or an unknown number, gives an
// empty list.
std::vector<std::string> WindowModel::takeHandedFiles(WParam handOver) {
    const auto found = state_->handed.find(handOver);
    if (found == state_->handed.end()) return {};
    std::vector<std::string> paths = std::move(found->second);
    state_->handed.erase(found);
    return paths;
}

void WindowModel::showMessageView(WindowHandle owner, std::string_view title, MessageViewSource source) {
    state_->screen.messageViews.push_back(MessageViewRecord{owner, std::string(title), std::move(source)});
}

const std::vector<MessageViewRecord>& WindowModel::messageViews() const { return state_->screen.messageViews; }

// True means that the command was sent, not that it had an effect. It is refused while the window
// is missing or disabled, and for an item that is grayed or not in the menu.
bool WindowModel::chooseMenuCommand(unsigned command) {
    State& model = *state_;
    if (!model.screen.exists || !model.enabled()) return false;
    const MenuState* item = model.menuItem(command);
    if (item == nullptr || item->grayed) return false;
    model.send(Message{kMainWindow, WM_COMMAND, makeWParam(command, 0), 0});
    return true;
}

}  // namespace pelk::model
