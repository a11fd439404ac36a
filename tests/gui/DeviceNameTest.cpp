// Device names in the Qt shell: whole in the MIDI Setup lists (popup, entry tooltips) and in the
// main window, and a stored device that is gone leading to MIDI Setup before the window shows.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include "GuiSupport.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/MidiSetup.h"
#include "platform/qt/ControlText.h"
#include "platform/qt/DialogWindow.h"

namespace pelk::guitest {
namespace {

// Runs the Qt shell against simulated MIDI devices and follows device names from the lists to the
// settings and the drawn text. In the first test the names picked in MIDI Setup reach the settings
// on OK, and the main window is then painted from them. In the second a stored name matches no
// device, so a message box and MIDI Setup come before the window. Modal windows block the code
// that opens them, so the watcher's steps answer them, while the steps given to run drive the main
// window. The last of those posts the quit message that ends the run.
const std::string kLongIn = "a2j:Scarlett 2i2 USB [24] (capture): S 1";
// At 61 characters this is meant to be wider than the closed list and than one line of the window,
// which the first test relies on.
const std::string kLongOut = "a2j:Scarlett 2i2 USB [24] (playback): Scarlett 2i2 USB MIDI 1";

// Splits at each newline and keeps empty lines. For "a\nb" the first find gives 1, so "a" is taken
// and start becomes 2; the next find gives npos and the rest, "b", ends the list. An empty text
// yields one empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Checks that every entry of a list is whole: its text, its tooltip, and room for it in the popup.
void expectWholeEntries(QComboBox* list, const std::vector<std::string>& names) {
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), static_cast<int>(names.size()));
    // The rows and the viewport get their final geometry only once the popup is shown, so the
    // widths below are measured after it opens.
    list->showPopup();
    processEvents();
    QAbstractItemView* view = list->view();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->textElideMode(), Qt::ElideNone);
    for (int i = 0; i < list->count(); ++i) {
        const QString name = qt::toQString(names[static_cast<std::size_t>(i)]);
        SCOPED_TRACE(names[static_cast<std::size_t>(i)]);
        EXPECT_EQ(list->itemText(i), name);
        EXPECT_EQ(list->itemData(i, Qt::ToolTipRole).toString(), name);
        const int needed = view->fontMetrics().horizontalAdvance(name);
        // Both widths matter: a row can be wide enough and still be cut by a narrower viewport.
        EXPECT_GE(view->visualRect(view->model()->index(i, 0)).width(), needed);
        EXPECT_GE(view->viewport()->width(), needed);
    }
    list->hidePopup();
    processEvents();
}

// Qt emits activated only when the user chooses an entry, not for setCurrentIndex, so the signal
// is raised by hand to imitate a real choice.
void pick(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
}

TEST(GuiDeviceNames, LongNamesAreWholeInMidiSetupAndInTheWindow) {
    QtProgram program;
    program.midi.setInputDevices({"Pelk Virtual In", kLongIn});
    program.midi.setOutputDevices({"Pelk Virtual Out", kLongOut});
    ModalWatcher watcher;
    bool dialogSeen = false;
    watcher.then([&](QWidget* modal) {
        auto* dialog = dynamic_cast<qt::DialogWindow*>(modal);
        ASSERT_NE(dialog, nullptr);
        // An assertion that fails in this lambda leaves only the lambda, so the flag tells the
        // later step that the dialog was really reached.
        dialogSeen = true;
        auto* inList = qobject_cast<QComboBox*>(dialog->control(kSetupInDeviceList));
        auto* outList = qobject_cast<QComboBox*>(dialog->control(kSetupOutDeviceList));
        expectWholeEntries(inList, {"Pelk Virtual In", kLongIn});
        expectWholeEntries(outList, {"Pelk Virtual Out", kLongOut});
        EXPECT_LT(outList->width(), outList->view()->fontMetrics().horizontalAdvance(qt::toQString(kLongOut)))
            << "the list itself is narrower than the name, so only the popup shows it whole";
        pick(inList, 1);
        pick(outList, 1);
        EXPECT_EQ(inList->toolTip(), qt::toQString(kLongIn)) << "the chosen entry's whole name";
        EXPECT_EQ(outList->toolTip(), qt::toQString(kLongOut));
        qobject_cast<QPushButton*>(dialog->control(IDOK))->click();
    });
    // The first step only posts the menu command; by the second, MIDI Setup has been opened and
    // answered.
    program.run({
        [&] { program.windows.postMessage(program.window(), WM_COMMAND, makeWParam(kCommandMidiSetup, 0), 0); },
        [&] {
            ASSERT_TRUE(dialogSeen);
            EXPECT_EQ(program.app.state.settings.inDeviceName, kLongIn);
            EXPECT_EQ(program.app.state.settings.outDeviceName, kLongOut);
            QWidget* client = program.frame()->clientArea();
            // Earlier paints are dropped so that grab, which renders the widget at once, leaves
            // exactly one record to examine.
            program.windows.drawn.clear();
            client->grab();
            ASSERT_EQ(program.windows.drawn.size(), 1u);
            const std::string& drawn = program.windows.drawn.front().text;
            EXPECT_NE(drawn.find(" In Device = " + kLongIn), std::string::npos) << drawn;
            // The output name is looked for in two pieces because the window breaks it after
            // "(playback): ".
            EXPECT_NE(drawn.find("Out Device = a2j:Scarlett 2i2 USB [24] (playback): "), std::string::npos);
            EXPECT_NE(drawn.find("Scarlett 2i2 USB MIDI 1"), std::string::npos) << "the rest on the next line";
            const QFontMetrics metrics = client->fontMetrics();
            const std::vector<std::string> lines = linesOf(drawn);
            for (const std::string& line : lines) {
                EXPECT_LE(metrics.horizontalAdvance(qt::toQString(line)), client->width())
                    << "\"" << line << "\" is cut at the window's edges";
            }
            // Height is checked as well as width, since breaking long names adds lines that could
            // run off the bottom.
            EXPECT_LE(static_cast<int>(lines.size()) * metrics.lineSpacing(), client->height())
                << "every line is inside the client area";
            program.windows.postQuitMessage(0);
        },
    });
}

TEST(GuiDeviceNames, AStoredDeviceThatIsGoneIsNamedThenMidiSetupOpensBeforeTheWindow) {
    QtProgram program;
    program.midi.setOutputDevices({"Pelk Virtual Out", "Synth B"});
    const std::string gone = "Gone Synth";
    std::vector<std::uint8_t> name(gone.begin(), gone.end());
    // A REG_SZ value is stored with its terminating null, so the ten characters take eleven bytes.
    name.push_back(0);
    program.registry.put(std::string(kSettingsKey), "Default Out Name", REG_SZ, name);
    ModalWatcher watcher;
    watcher.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Not Installed?");
        EXPECT_EQ(box->text(), "The MIDI output device \"Gone Synth\" is not connected.\n"
                               "Choose the device to use in MIDI Setup.");
        // No show has been counted yet, which proves that the box precedes the main window.
        EXPECT_EQ(program.windows.shows, 0);
        box->button(QMessageBox::Ok)->click();
    });
    watcher.then([&](QWidget* modal) {
        auto* dialog = dynamic_cast<qt::DialogWindow*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        auto* outList = qobject_cast<QComboBox*>(dialog->control(kSetupOutDeviceList));
        ASSERT_NE(outList, nullptr);
        // The stored name matches neither entry, so nothing may be preselected; -1 is Qt's index
        // for no selection.
        EXPECT_EQ(outList->currentIndex(), -1);
        // Index 1 is "Synth B", the same index that the opened output device is compared with
        // below.
        pick(outList, 1);
        qobject_cast<QPushButton*>(dialog->control(IDOK))->click();
    });
    const int exitCode = program.run({[&] {
        EXPECT_EQ(program.windows.shows, 1);
        EXPECT_EQ(program.midi.openedOutputDevice(), 1u);
        EXPECT_EQ(program.app.state.clientText.outputName(), "Synth B");
        program.windows.postQuitMessage(0);
    }});
    EXPECT_EQ(exitCode, 0);
    // Exactly two modal windows: once a present device is chosen, no further complaint may follow.
    EXPECT_EQ(watcher.seen(), 2);
}

}  // namespace
}  // namespace pelk::guitest
