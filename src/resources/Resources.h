#pragma once
// Resource data: dialog templates, the menu, the accelerators and the string table.
// Tables live in the resources/ and requests/ sources; the shells render them and the tests read them.

#include <cstdint>
#include <span>
#include <string_view>

namespace pelk::resources {

enum class ControlKind {
    Label,
    Edit,
    PushButton,
    DefaultPushButton,
    AutoRadioButton,
    AutoCheckBox,
    DropDownList,
    Trackbar,
};

// Dialog units, as in the templates: x, y, width, height.
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kStaticId = -1;  // id of labels

struct DialogControl {
    ControlKind kind = ControlKind::Label;
    int id = kStaticId;
    std::string_view text;
    DialogRect rect;
    bool ticks = false;  // trackbar: a tick at every position
    bool group = false;  // starts a new group (radio buttons check within their group)
};

struct DialogTemplate {
    std::string_view name;  // resource name, e.g. "IDD_SYSCH_DIALOG"
    std::string_view caption;
    int width = 0;  // dialog units
    int height = 0;
    int fontPointSize = 8;
    std::string_view fontName = "MS Sans Serif";
    bool systemMenu = false;   // caption carries a system menu with a close box
    bool centred = false;      // centred on the screen
    bool systemModal = false;
    std::span<const DialogControl> controls;
};

// Every dialog template of the program; nullptr for an unknown name.
const DialogTemplate* findDialogTemplate(std::string_view name);
std::span<const DialogTemplate* const> allDialogTemplates();

// The menu resource IDR_PELKMENU is a tree of these.
enum class MenuItemKind { Command, Popup, Separator };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Command;
    unsigned command = 0;        // Command only
    std::string_view text;       // with its '&' mnemonic, trailing spaces and "\t" key name
    bool checked = false;        // initial state
    bool grayed = false;         // initial state
    std::span<const MenuItem> children;  // Popup only
};

// The menus of the program's own commands; the Dump Request menu between them is built from the
// request catalogue (pelkMenu() in requests/Menu.h puts the tree together).
std::span<const MenuItem> transmitMenuItems();
std::span<const MenuItem> specialMenuItems();
inline constexpr std::string_view kTransmitMenuText = "Transmit &File       ";
inline constexpr std::string_view kDumpRequestMenuText = "&Dump Request        ";
inline constexpr std::string_view kSpecialMenuText = "&Special    ";

// The accelerator table IDR_MACCELERATOR: a virtual key, with Ctrl or without, gives a command.
struct Accelerator {
    unsigned virtualKey = 0;  // 'C', 'F', ..., 0x1B for Escape
    bool control = true;      // false: the key alone, no modifier held
    unsigned command = 0;
};

std::span<const Accelerator> pelkAccelerators();

// The help string of one of the program's own commands; empty for any other number. The dump
// requests' help strings are the catalogue's (commandHelpText() in requests/Menu.h).
std::string_view ownCommandHelpText(unsigned command);

inline constexpr std::string_view kMenuName = "IDR_PELKMENU";
inline constexpr std::string_view kAcceleratorsName = "IDR_MACCELERATOR";
inline constexpr std::string_view kIconName = "IDI_ICON1";

}  // namespace pelk::resources
