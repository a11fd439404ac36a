/*
 * Holds the fixed menu items, keyboard shortcuts and status help texts as constant tables and
 * hands out views of them. Menus nest by span: a popup item points at the array of its children.
 * Command numbers tie the tables together, so a command added to a menu needs its own row in the
 * help and shortcut tables if it is to have either.
 */
#include "core/Commands.h"
#include "resources/Resources.h"

namespace pelk::resources {

namespace {

using Kind = MenuItemKind;

constexpr MenuItem kSeparator{Kind::Separator, 0, {}, false, false, {}};

// In the text, & marks the mnemonic letter and what follows the tab is shown as the shortcut. That
// part is display only; the key itself comes from kAccelerators, and the two must be changed
// together.
constexpr MenuItem command(unsigned number, std::string_view text, bool checked = false,
                           bool grayed = false) {
    return MenuItem{Kind::Command, number, text, checked, grayed, {}};
}

// Keeps a view of children, not a copy, so the array must have static lifetime and be defined
// before the menu that uses it.
constexpr MenuItem popup(std::string_view text, std::span<const MenuItem> children) {
    return MenuItem{Kind::Popup, 0, text, false, false, children};
}

// The checked flags here and in the tables below give the starting state: remapping is off, and
// saving happens at the end of the dump.
constexpr MenuItem kRemapItems[] = {
    command(kCommandRemapOn, "&On\tCtrl+N"),
    command(kCommandRemapOff, "O&ff\tCtrl+F", true),
};

constexpr MenuItem kSaveAtItems[] = {
    command(kCommandSaveAtEndOfDump, "&End Of File 0xF7", true),
    command(kCommandSaveOnMenuCommand, "&Menu Command"),
};

// The three grayed commands start out disabled, as at startup there is no transmission to stop and
// no received data to save or view.
constexpr MenuItem kTransmitItems[] = {
    command(kCommandTransmit, "&Transmit SysEx File...\tCtrl+O"),
    command(kCommandStopTransmission, "Sto&p Transmission\tEsc", false, true),
    command(kCommandViewSysExFile, "&View SysEx File..."),
    popup("&Remap On Send", kRemapItems),
    popup("Save &Buffer At", kSaveAtItems),
    command(kCommandSaveReceiveBuffer, "&Save Receive Buffer...", false, true),
    command(kCommandViewReceiveBuffer, "View R&eceive Buffer", false, true),
    kSeparator,
    command(kCommandClearReceiveBuffer, "&Clear Receive Buffer"),
    kSeparator,
    command(kCommandQuit, "&Quit\tCtrl+Q"),
};

constexpr MenuItem kSpecialItems[] = {
    command(kCommandMidiSetup, "&MIDI Setup...\tCtrl+M"), kSeparator, command(kCommandMidiReset, "MIDI &Reset"), kSeparator,
    command(kCommandReloadInstruments, "Reload &Instruments"), kSeparator, command(kCommandAbout, "&About Pelk..."),
};

// The help strings of the commands that are not dump requests; those are the catalogue's.
struct HelpString {
    unsigned command;
    std::string_view text;
};

// The lookup needs an exact number, so each of the recent file commands 40111 to 40117 has its own
// row with the same text.
constexpr HelpString kHelpStrings[] = {
    {40006, "Load and Transmit a SysEx File"},
    {40200, "Stop sending the file after the piece on its way"},
    {40201, "Close Pelk, first asking about bytes not yet saved"},
    {40008, "Save Contents of Input Buffer to Disk"},
    {40009, "Change Which Location a Voice Loads To"},
    {40010, "Do Not Change Location Where Voice Loads"},
    {40050, "Clear the Receive Buffer"},
    {40051, "Save Input Buffer to Disk at End Of File  (Hex F7)"},
    {40052, "Save Input Buffer to Disk at Menu Command"},
    {40024, "Change the MIDI Ports, Number and Size of Buffers, and Speed"},
    {40025, "Send a MIDI Reset Device Message"},
    {40026, "Things Your Mom and Dad Never Told You About Pelk"},
    {40120, "Read the Instrument Descriptions Again, the Built-In Ones and Your Own"},
    {40101, "List the Messages of a SysEx or Standard MIDI File"},
    {40102, "List the Messages Received So Far"},
    {40110, "Transmit the File Most Recently Sent or Saved"},
    {40111, "Transmit This Recently Used File"},
    {40112, "Transmit This Recently Used File"},
    {40113, "Transmit This Recently Used File"},
    {40114, "Transmit This Recently Used File"},
    {40115, "Transmit This Recently Used File"},
    {40116, "Transmit This Recently Used File"},
    {40117, "Transmit This Recently Used File"},
};

// The flag says whether Ctrl is held. 0x1B is the Escape key, which works alone to stop a
// transmission.
constexpr Accelerator kAccelerators[] = {
    {'C', true, 40013}, {'F', true, 40010}, {'M', true, 40024}, {'N', true, 40009}, {'O', true, 40006},
    {0x1B, false, 40200}, {'Q', true, 40201},
};

}  // namespace

std::span<const MenuItem> transmitMenuItems() { return kTransmitItems; }

std::span<const MenuItem> specialMenuItems() { return kSpecialItems; }

std::span<const Accelerator> pelkAccelerators() { return kAccelerators; }

// A command without a row, such as the shortcut's 40013, gives an empty text.
std::string_view ownCommandHelpText(unsigned command) {
    for (const HelpString& help : kHelpStrings) {
        if (help.command == command) return help.text;
    }
    return {};
}

}  // namespace pelk::resources
