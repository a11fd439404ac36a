// The window's choice of MIDI at start: without MIDI it says so and ends; with --demo (or
// PELK_DEMO=1) it runs on the virtual instrument and says so in its client text.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "GuiSupport.h"
#include "Platform.h"
#include "app/MainWindow.h"
#include "app/Settings.h"

namespace pelk::guitest {
namespace {

using gui::Options;
using gui::PlatformChoice;

constexpr int kShowNormal = 1;

// Finds no MIDI and reports no problem either, the plain case of a machine without devices.
driver::MidiChoice noMidi(MessageQueue&) { return {}; }

// The program as apps/pelk puts it together, on the platform the choice gives.
struct ChosenProgram {
    explicit ChosenProgram(const Options& options, const gui::RealMidi& real = noMidi)
        : choice(gui::choosePlatform(options, windows, real)) {}

    // Queues the steps for the message loop, then starts the program as a user would and returns
    // winMain's exit code. A step has to post the quit message unless the start-up ends by itself.
    int run(std::vector<std::function<void()>> steps) {
        QTimer guard;
        guard.setSingleShot(true);
        // Turns a hang into a failure after 20 seconds. Open modals are closed first, because a
        // modal loop would otherwise keep winMain from returning.
        QObject::connect(&guard, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the program did not end by itself";
            closeModals();
            windows.postQuitMessage(-1);
        });
        guard.start(20000);
        for (std::function<void()>& step : steps) windows.idleSteps.push_back(std::move(step));
        // Must come before winMain: a problem with the MIDI system is reported ahead of the
        // start-up's own box.
        gui::prepareStart(app, choice);
        return winMain(app, kShowNormal);
    }

    // Members are built in this order whatever the initialiser list says. choosePlatform needs
    // windows, and app takes references to the members above it, so app has to stay last.
    RecordingWindows windows;
    PlatformChoice choice;
    sim::MemoryRegistry registry;
    UnlimitedMemory memory;
    // The choice is dereferenced even when no MIDI was found, so it must hold a MIDI object in
    // that case too.
    App app{*choice.midi, windows, registry, memory, "/home/pelk"};
};

// Answers the next modal with OK after checking that it is this box.
void expectBox(ModalWatcher& watcher, const std::string& text, const std::string& caption) {
    // Text and caption are captured by value, because the box appears only after this helper has
    // returned and its arguments may be gone.
    watcher.then([text, caption](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), text);
        EXPECT_EQ(box->windowTitle().toStdString(), caption);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
    });
}

TEST(GuiPlatformChoice, WithoutMidiAndWithoutTheDemoTheStartUpSaysNoneIsInstalled) {
    ChosenProgram program(Options{});
    EXPECT_FALSE(program.choice.demo);
    ModalWatcher watcher;
    expectBox(watcher, "No MIDI output device found.", "Not Installed?");
    // No steps are needed: the start-up ends with code 0 once the box is answered.
    EXPECT_EQ(program.run({}), 0);
    EXPECT_EQ(watcher.seen(), 1);
    EXPECT_EQ(program.windows.shows, 0) << "the window never appears";
}

TEST(GuiPlatformChoice, AMidiSystemThatCannotBeOpenedSaysWhyBeforeTheStartUpEnds) {
    const gui::RealMidi broken = [](MessageQueue&) {
        driver::MidiChoice choice;
        choice.problem = "the ALSA sequencer /dev/snd/seq cannot be opened: Permission denied";
        return choice;
    };
    ChosenProgram program(Options{}, broken);
    ModalWatcher watcher;
    expectBox(watcher,
              "The MIDI system cannot be used: the ALSA sequencer /dev/snd/seq cannot be opened: "
              "Permission denied.",
              "Not Installed?");
    // Answers are used in the order they are registered, so this also fixes the sequence: first
    // the reason, then the general box.
    expectBox(watcher, "No MIDI output device found.", "Not Installed?");
    EXPECT_EQ(program.run({}), 0);
    EXPECT_EQ(watcher.seen(), 2);
    EXPECT_EQ(program.windows.shows, 0);
}

TEST(GuiPlatformChoice, TheDemoShowsItsNoticeAndNeverTriesRealMidi) {
    bool tried = false;
    const gui::RealMidi real = [&tried](MessageQueue&) {
        tried = true;
        return driver::MidiChoice{};
    };
    ChosenProgram program(Options{true, false}, real);
    EXPECT_TRUE(program.choice.demo);
    // Can be checked before the run, because the choice is already made in the constructor.
    EXPECT_FALSE(tried);
    ModalWatcher watcher;
    program.run({[&] {
        // Emptying the record first makes sure that the text found below comes from the paint that
        // grab() forces at once.
        program.windows.drawn.clear();
        program.windows.mainFrame(program.app.state.mainWindow)->clientArea()->grab();
        // Posted ahead of the ASSERT, which would leave the step on failure and so skip the quit.
        program.windows.postQuitMessage(0);
        ASSERT_FALSE(program.windows.drawn.empty());
        const std::string& painted = program.windows.drawn.back().text;
        EXPECT_NE(painted.find(std::string(gui::kDemoNotice)), std::string::npos) << painted;
        EXPECT_NE(painted.find(sim::kSimInputName), std::string::npos) << painted;
        EXPECT_NE(painted.find(sim::kSimOutputName), std::string::npos) << painted;
    }});
    EXPECT_EQ(watcher.seen(), 0) << "the demo starts without a box";
}

// In the window the rack's own thread brings the answer, no sooner than a cable would: the
// Matrix 6's 479 bytes of master data take 153 ms after the request's 7.
TEST(GuiPlatformChoice, TheDemoAnswersARequestInTheWindowAtTheCablesPace) {
    ChosenProgram program(Options{true, false});
    constexpr unsigned kSaveOnMenuCommand = 40052;
    constexpr unsigned kMatrix6MasterData = 40043;
    QElapsedTimer elapsed;
    QTimer poll;
    program.run({[&] {
        program.windows.postMessage(program.app.state.mainWindow, WM_COMMAND, kSaveOnMenuCommand, 0);
        program.windows.postMessage(program.app.state.mainWindow, WM_COMMAND, kMatrix6MasterData, 0);
        // The commands above are only queued until this step returns, so the clock covers the
        // whole exchange.
        elapsed.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The answer comes in on another thread's schedule, so a timer looks every 5 ms until
            // all 479 bytes are counted.
            if (program.app.state.capture.bytesReceived < 479) return;
            poll.stop();
            program.windows.postQuitMessage(0);
        });
        poll.start(5);
    }});
    EXPECT_EQ(program.app.state.capture.bytesReceived, 479);
    // At 320 microseconds a byte, 486 * 320 / 1000 gives 155 ms in whole numbers. It is a lower
    // limit only; a slow machine may take longer.
    EXPECT_GE(elapsed.elapsed(), (479 + 7) * 320 / 1000);
}

TEST(GuiPlatformChoice, TheFlagsAreTakenOutAndQtsArgumentsLeftInOrder) {
    std::string words[] = {"pelk",         "-platform", "offscreen", "--demo",
                           "--probe-midi", "-style",    "fusion",    "--version"};
    // One element more than the eight words, so that the array ends with a null pointer as a real
    // argv does.
    char* argv[9] = {};
    for (int i = 0; i < 8; ++i) argv[i] = words[i].data();
    int argc = 8;
    const Options options = gui::takeOptions(argc, argv, nullptr);
    EXPECT_TRUE(options.demo);
    EXPECT_TRUE(options.probeMidi);
    EXPECT_TRUE(options.version);
    // Three of the eight words are the program's own flags. The other five close up, with the
    // program name still first.
    ASSERT_EQ(argc, 5);
    EXPECT_STREQ(argv[1], "-platform");
    EXPECT_STREQ(argv[2], "offscreen");
    EXPECT_STREQ(argv[3], "-style");
    EXPECT_STREQ(argv[4], "fusion");
    // The shortened list has to end in a null pointer again, right after its last word.
    EXPECT_EQ(argv[5], nullptr);

    struct Case {
        const char* variable;
        bool demo;
    };
    // Without a flag the variable decides, and of these four values only "1" turns the demo on;
    // set but empty counts as off.
    for (const Case& c : {Case{nullptr, false}, Case{"1", true}, Case{"0", false}, Case{"", false}}) {
        char name[] = "pelk";
        char* plain[] = {name, nullptr};
        int count = 1;
        EXPECT_EQ(gui::takeOptions(count, plain, c.variable).demo, c.demo) << (c.variable ? c.variable : "unset");
        EXPECT_EQ(count, 1);
    }
}

// The demo's virtual devices must never replace the ports a user chose: its settings last for
// its run, and the real store's file stays as it was.
TEST(GuiPlatformChoice, TheDemoLeavesTheStoredSettingsAlone) {
    // The process number in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("pelk-demo-store-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer
    // serves only to tell set from unset.
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    Options demo;
    demo.demo = true;
    {
        // The inner block destroys the store before the check below, so a file written as late as
        // the destructor would be noticed too.
        const std::unique_ptr<Registry> store = gui::makeSettingsStore(demo);
        RegistryKey key = 0;
        ASSERT_EQ(store->createKey(kSettingsKey, key), ERROR_SUCCESS);
        const std::uint8_t value[2] = {1, 0};
        EXPECT_EQ(store->setValue(key, "Default Out", REG_BINARY, value, 2), ERROR_SUCCESS);
        store->closeKey(key);
    }
    EXPECT_FALSE(std::filesystem::exists(home / "pelk")) << "the demo wrote the real settings";
    Options real;
    {
        // The counterpart to the demo: creating the key alone must leave a file under the same
        // folder, which proves that the check above looked in the right place.
        const std::unique_ptr<Registry> store = gui::makeSettingsStore(real);
        RegistryKey key = 0;
        ASSERT_EQ(store->createKey(kSettingsKey, key), ERROR_SUCCESS);
        store->closeKey(key);
    }
    EXPECT_TRUE(std::filesystem::exists(home / "pelk" / "settings.reg")) << "the window keeps its settings";
    if (before != nullptr) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    // A variable that was not set before has to be removed again, since an empty value is not the
    // same as none.
    if (before == nullptr) ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace pelk::guitest
