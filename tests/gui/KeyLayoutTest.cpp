// The accelerators under any keyboard layout: a key press carries the key's place (its XKB
// keycode, the evdev code + 8, as X11 and Wayland report it) as well as its meaning; a letter of
// a non-Latin layout is taken by its place, a Latin letter by its meaning.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <string_view>

#include "GuiSupport.h"
#include "platform/qt/KeyCodes.h"
#include "resources/Resources.h"

namespace pelk::guitest {
namespace {

constexpr quint32 kControlMask = 0x4;  // the X11 modifier state of Ctrl

// A key as the platform reports it: its meaning (Qt key and text), its place and its keysym.
struct NativeKey {
    int key = 0;
    QString text;
    quint32 keycode = 0;
    quint32 keysym = 0;
};

// The letter rows of a US keyboard and of the Russian layout over them, from their first keycode.
struct LayoutRow {
    quint32 firstKeycode;
    std::string_view latin;
    std::u16string_view russian;
};
constexpr LayoutRow kRussianRows[] = {
    {24, "QWERTYUIOP", u"ЙЦУКЕНГШЩЗ"},
    {38, "ASDFGHJKL", u"ФЫВАПРОЛД"},
    {52, "ZXCVBNM", u"ЯЧСМИТЬ"},
};

// The key a Russian layout puts where a US keyboard has the Latin letter; key 0 when there is none.
NativeKey russianKeyAt(char latin) {
    for (const LayoutRow& row : kRussianRows) {
        const std::size_t column = row.latin.find(latin);
        if (column == std::string_view::npos) continue;
        const QChar upper(row.russian[column]);
        const QChar lower = upper.toLower();
        // Qt names a letter key by its capital; the keysym is the Unicode form X11 accepts for any letter.
        return {upper.unicode(), QString(lower), row.firstKeycode + static_cast<quint32>(column),
                0x01000000u + lower.unicode()};
    }
    return {};
}

// Sends a press and release to the main window's platform window, where real input arrives: the
// window hands it to the focus widget, and a modal window blocks it.
void pressNative(QtProgram& program, const NativeKey& key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = program.frame()->windowHandle();
    ASSERT_NE(window, nullptr);
    const quint32 state = modifiers.testFlag(Qt::ControlModifier) ? kControlMask : 0;
    QKeyEvent press(QEvent::KeyPress, key.key, modifiers, key.keycode, key.keysym, state, key.text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key, modifiers, key.keycode, key.keysym, state, key.text);
    QCoreApplication::sendEvent(window, &release);
}

TEST(GuiKeyLayout, ControlAndTheKeyMarkedMOnARussianLayoutOpensMidiSetup) {
    QtProgram program;
    ModalWatcher watcher;
    std::vector<QString> modals;
    watcher.otherwise([&](QWidget* modal) {
        modals.push_back(modal->windowTitle());
        closeModals();
    });
    // The soft sign: Qt key U+042C, text "ь", keysym Cyrillic_softsign, on the key of M (evdev 50).
    const NativeKey softSign{0x042C, QString::fromUtf8("ь"), 58, 0x06D8};
    program.run({
        [&] { pressNative(program, softSign, Qt::ControlModifier); },
        [&] {
            EXPECT_EQ(modals, std::vector<QString>{"MIDI I/O Control"});
            EXPECT_EQ(program.windows.keysTaken(),
                      (std::vector<std::pair<WParam, LParam>>{{'M', kKeyControl}}));
            EXPECT_EQ(program.windows.dispatchedCount(WM_KEYDOWN), 0u) << "an accelerator is not dispatched";
            program.windows.postQuitMessage(0);
        },
    });
}

// Every accelerator of the table, pressed with Ctrl on a Russian layout, starts one command.
TEST(GuiKeyLayout, EveryAcceleratorWorksWithTheRussianLetterAtItsPlace) {
    QtProgram program;
    ModalWatcher watcher;
    watcher.otherwise([](QWidget*) { closeModals(); });
    std::vector<std::function<void()>> steps;
    int fetchesBefore = 0;
    std::size_t pressed = 0;
    std::size_t withControl = 0;
    for (const resources::Accelerator& accelerator : resources::pelkAccelerators()) {
        if (!accelerator.control) continue;  // Escape has no letter and no layout of its own
        ++withControl;
        const NativeKey key = russianKeyAt(static_cast<char>(accelerator.virtualKey));
        ASSERT_NE(key.key, 0) << "no letter key for accelerator " << accelerator.virtualKey;
        steps.emplace_back([&, key] {
            fetchesBefore = program.windows.menuFetches;
            pressNative(program, key, Qt::ControlModifier);
        });
        steps.emplace_back([&, accelerator, key] {
            ++pressed;
            const auto keys = program.windows.keysTaken();
            ASSERT_EQ(keys.size(), pressed);
            EXPECT_EQ(keys.back(), (std::pair<WParam, LParam>{accelerator.virtualKey, kKeyControl}))
                << key.text.toStdString();
            EXPECT_EQ(program.windows.menuFetches, fetchesBefore + 1)
                << key.text.toStdString() << " started no command";
        });
    }
    steps.emplace_back([&] {
        EXPECT_EQ(pressed, withControl);
        EXPECT_EQ(program.windows.dispatchedCount(WM_KEYDOWN), 0u);
        program.windows.postQuitMessage(0);
    });
    program.run(std::move(steps));
}

// Dvorak puts Latin letters where QWERTY has others: the letter the user sees wins over its place.
TEST(GuiKeyLayout, ALatinLetterWinsOverItsPlace) {
    QtProgram program;
    ModalWatcher watcher;
    std::vector<QString> modals;
    watcher.otherwise([&](QWidget* modal) {
        modals.push_back(modal->windowTitle());
        closeModals();
    });
    const NativeKey dvorakR{Qt::Key_R, "r", 32, 'r'};  // on the key of O
    const NativeKey dvorakO{Qt::Key_O, "o", 39, 'o'};  // on the key of S
    program.run({
        [&] { pressNative(program, dvorakR, Qt::ControlModifier); },
        [&] {
            EXPECT_EQ(program.windows.menuFetches, 0) << "Ctrl+R has no accelerator";
            EXPECT_TRUE(modals.empty());
            pressNative(program, dvorakO, Qt::ControlModifier);
        },
        [&] {
            EXPECT_EQ(modals, std::vector<QString>{"Transmit SysEx File"}) << "Ctrl+O asks for a file to transmit";
            EXPECT_EQ(program.windows.keysTaken(),
                      (std::vector<std::pair<WParam, LParam>>{{'R', kKeyControl}, {'O', kKeyControl}}));
            ASSERT_EQ(program.windows.dispatchedCount(WM_KEYDOWN), 1u);
            program.windows.postQuitMessage(0);
        },
    });
}

// How a single key press becomes a virtual key, for the cases the layouts above do not reach.
TEST(GuiKeyLayout, VirtualKeyOfAPressByMeaningAndByPlace) {
    struct Case {
        const char* name;
        int key;
        quint32 keycode;
        bool byPlace;
        unsigned expected;
    };
    const Case cases[] = {
        {"Cyrillic letter by its place", 0x0421, 54, true, 'C'},
        {"Greek letter by its place", 0x039D, 57, true, 'N'},
        {"no place on this platform", 0x0421, 54, false, 0},
        {"Cyrillic letter off the letter keys", 0x0425, 34, true, 0},
        {"a Dvorak comma on the key of W", Qt::Key_Comma, 25, true, 0},
        {"Escape keeps its code", Qt::Key_Escape, 9, true, 0x1B},
        {"a digit keeps its code", Qt::Key_7, 16, true, '7'},
        {"a Latin letter whatever its place", Qt::Key_F, 58, true, 'F'},
        {"Ctrl itself", Qt::Key_Control, 37, true, 0},
        {"a key Qt has no name for on the key of O", Qt::Key_unknown, 32, true, 'O'},
        {"the last letter of each row", 0x0417, 33, true, 'P'},
        {"past the end of the bottom row", 0x0411, 59, true, 0},
    };
    for (const Case& entry : cases) {
        const QKeyEvent event(QEvent::KeyPress, entry.key, Qt::ControlModifier, entry.keycode, 0,
                              kControlMask);
        EXPECT_EQ(qt::virtualKeyOf(event, entry.byPlace), entry.expected) << entry.name;
    }
}

TEST(GuiKeyLayout, PlacesAreReadOnThePlatformsThatReportKeycodes) {
    EXPECT_TRUE(qt::scanCodesTellKeyPlaces(u"xcb"));
    EXPECT_TRUE(qt::scanCodesTellKeyPlaces(u"wayland"));
    EXPECT_TRUE(qt::scanCodesTellKeyPlaces(u"wayland-egl"));
    EXPECT_TRUE(qt::scanCodesTellKeyPlaces(u"offscreen"));
    EXPECT_FALSE(qt::scanCodesTellKeyPlaces(u"windows"));
    EXPECT_FALSE(qt::scanCodesTellKeyPlaces(u"cocoa"));
    EXPECT_FALSE(qt::scanCodesTellKeyPlaces(u""));
}

}  // namespace
}  // namespace pelk::guitest
