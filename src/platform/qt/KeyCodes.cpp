#include "platform/qt/KeyCodes.h"

#include <string_view>

namespace pelk::qt {

namespace {

// The letter rows of a US keyboard, each from the XKB keycode of its first key.
struct LetterRow {
    quint32 firstKeycode;
    std::string_view letters;
};
constexpr LetterRow kLetterRows[] = {
    {24, "QWERTYUIOP"},
    {38, "ASDFGHJKL"},
    {52, "ZXCVBNM"},
};

// The platforms whose native scan code is the XKB keycode; the offscreen platform passes on
// whatever its events were given, and is taken to follow the platforms it stands in for.
constexpr std::string_view kKeycodePlatforms[] = {"xcb", "offscreen"};
constexpr std::string_view kKeycodePlatformFamily = "wayland";

// The virtual-key code of a key's meaning; 0 for keys the program has no code for.
unsigned virtualKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<unsigned>(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70u + static_cast<unsigned>(key - Qt::Key_F1);
    struct KeyCode {
        int key;
        unsigned code;
    };
    static constexpr KeyCode kKeys[] = {
        {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},   {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
        {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22},
        {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},  {Qt::Key_Left, 0x25},   {Qt::Key_Up, 0x26},
        {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},  {Qt::Key_Insert, 0x2D}, {Qt::Key_Delete, 0x2E},
    };
    for (const KeyCode& entry : kKeys) {
        if (entry.key == key) return entry.code;
    }
    return 0;
}

}  // namespace

bool scanCodesTellKeyPlaces(QStringView platformName) {
    const QString name = platformName.toString();
    for (std::string_view known : kKeycodePlatforms) {
        if (name == QLatin1StringView(known.data(), static_cast<qsizetype>(known.size()))) return true;
    }
    return name.startsWith(QLatin1StringView(kKeycodePlatformFamily.data(),
                                             static_cast<qsizetype>(kKeycodePlatformFamily.size())));
}

unsigned letterAtKeycode(quint32 keycode) {
    for (const LetterRow& row : kLetterRows) {
        if (keycode < row.firstKeycode || keycode - row.firstKeycode >= row.letters.size()) continue;
        return static_cast<unsigned char>(row.letters[keycode - row.firstKeycode]);
    }
    return 0;
}

unsigned virtualKeyOf(const QKeyEvent& event, bool byPlace) {
    const int key = event.key();
    const unsigned own = virtualKey(key);
    if (own != 0) return own;
    // An ASCII sign (a Dvorak comma, a French semicolon) keeps its meaning: it is no letter.
    if (!byPlace || (key > 0 && key < 0x80)) return 0;
    return letterAtKeycode(event.nativeScanCode());
}

}  // namespace pelk::qt
