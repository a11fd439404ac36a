#include "platform/model/ModelState.h"
#include "requests/Menu.h"

namespace pelk::model {

namespace {

constexpr MenuHandle kMenu = 0x200;

}  // namespace

void WindowModel::State::resetMenu() {
    screen.menu.clear();
    const auto items = resources::pelkMenu();
    menuFromResource = !items.empty();
    if (!menuFromResource) {
        screen.menu[40010].checked = true;
        screen.menu[40051].checked = true;
        screen.menu[40008].grayed = true;
        return;
    }
    addMenuItems(items);
}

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

bool WindowModel::chooseMenuCommand(unsigned command) {
    State& model = *state_;
    if (!model.screen.exists || !model.enabled()) return false;
    const MenuState* item = model.menuItem(command);
    if (item == nullptr || item->grayed) return false;
    model.send(Message{kMainWindow, WM_COMMAND, makeWParam(command, 0), 0});
    return true;
}

}  // namespace pelk::model
