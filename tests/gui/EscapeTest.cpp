// Escape stops a transmission whatever has the keyboard in the main window, the menu bar after
// Alt included: the keys go in through the platform window, as the user's do.

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <ostream>
#include <vector>

#include "GuiSupport.h"
#include "support/Files.h"
#include "transmit/Transmission.h"

namespace pelk::guitest {
namespace {

struct Keys {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

struct EscapeCase {
    const char* name;
    std::vector<Keys> before;  // pressed after the transmission started, before the Escape that stops it
    bool barHoldsKeys;         // the menu bar has the keyboard when that Escape comes
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

class GuiEscape : public ::testing::TestWithParam<EscapeCase> {};

void press(QtProgram& program, const Keys& keys) {
    QTest::keyClick(program.frame()->windowHandle(), keys.key, keys.modifiers);
}

TEST_P(GuiEscape, StopsTheTransmissionAfterMenuNavigation) {
    const EscapeCase& c = GetParam();
    test_support::ScratchFolder scratch;
    std::vector<std::uint8_t> file(600, 0x11);
    file.front() = 0xF0;
    file.back() = 0xF7;
    test_support::writeFile(scratch.file("long.syx"), file);

    QtProgram program;
    program.app.state.settings.speedIndex = 0;  // 8-byte chunks: the file takes many
    program.midi.setAutoCompleteOutput(false);
    std::vector<std::function<void()>> steps;
    steps.emplace_back([&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(program.frame()->windowHandle()));
        ASSERT_TRUE(transmitFileAtPath(program.app.transmit(), program.window(), scratch.file("long.syx")));
        program.midi.completeOutput();
    });
    for (const Keys& keys : c.before) steps.emplace_back([&program, keys] { press(program, keys); });
    steps.emplace_back([&] {
        EXPECT_TRUE(transmissionRunning(program.app.state.transmit)) << "the keys before did not stop it";
        EXPECT_EQ(program.frame()->menuBar()->hasFocus(), c.barHoldsKeys);
        press(program, {Qt::Key_Escape});
    });
    steps.emplace_back([&] {
        EXPECT_FALSE(transmissionRunning(program.app.state.transmit));
        EXPECT_TRUE(transmissionStopping(program.app.state.transmit)) << "the chunk in flight ends the stop";
        program.midi.completeOutput();
    });
    steps.emplace_back([&] {
        EXPECT_TRUE(program.app.state.transmit.lastStop.stopped);
        EXPECT_LT(program.app.state.transmit.lastStop.bytesSent, static_cast<std::int32_t>(file.size()));
        EXPECT_FALSE(program.frame()->menuBar()->hasFocus()) << "Escape gave the keyboard back";
        program.windows.postQuitMessage(0);
    });
    EXPECT_EQ(program.run(std::move(steps)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Navigation, GuiEscape,
    ::testing::Values(EscapeCase{"NoMenu", {}, false},
                      EscapeCase{"AfterAlt", {{Qt::Key_Alt, Qt::AltModifier}}, true},
                      EscapeCase{"AfterAltAndArrows",
                                 {{Qt::Key_Alt, Qt::AltModifier}, {Qt::Key_Right}, {Qt::Key_Right}},
                                 true},
                      // The first Escape closes the menu that F opened; the bar keeps the keyboard.
                      EscapeCase{"AfterAMenuOpenedAndClosed",
                                 {{Qt::Key_Alt, Qt::AltModifier}, {Qt::Key_F}, {Qt::Key_Escape}},
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelk::guitest
