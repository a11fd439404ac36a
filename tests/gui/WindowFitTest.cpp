// The main window may be resized and never cuts its texts: every menu shows on the menu bar,
// the device lines fit the client area, and the status bar's texts show whole (the window grows
// for them) or, past all reason, shortened in the middle with the whole text as the tooltip.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <string>

#include "GuiSupport.h"
#include "app/MidiLoss.h"
#include "app/StatusBar.h"
#include "transmit/Transmission.h"

namespace pelk::guitest {
namespace {

// Sets the application's font for as long as it lives.
class FontScope {
public:
    // The old font is read before it is replaced, so the destructor puts back exactly that one. A
    // test declares its scope before its QtProgram: the widgets are then built with the new font,
    // and they are destroyed before the old one returns.
    explicit FontScope(int pointSize) : before_(QApplication::font()) {
        QFont font = before_;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    ~FontScope() { QApplication::setFont(before_); }
    // The destructor of a copy would put the old font back while the first scope still lives.
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    QFont before_;
};

// QMenuBar moves the menus it has no room for behind a button, found here by the object name Qt
// gives it. A bar without that button passes. The geometry of each action is checked as well,
// since an action that is not laid out has an empty rectangle.
void expectEveryMenuShown(const QMenuBar* bar) {
    const auto* extension = bar->findChild<QToolButton*>("qt_menubar_ext_button");
    EXPECT_TRUE(extension == nullptr || !extension->isVisible()) << "no menu folded behind the extension";
    for (QAction* action : bar->actions()) {
        const QRect place = bar->actionGeometry(action);
        EXPECT_FALSE(place.isEmpty()) << action->text().toStdString();
        EXPECT_TRUE(bar->rect().contains(place)) << action->text().toStdString();
    }
}

// With flags 0 the metrics honour line breaks, so the size is that of the widest line by the
// height of all lines. The tests repaint the client area and process events in an earlier step, so
// that the window has settled before it is measured.
void expectClientTextWhole(QtProgram& program) {
    qt::MainFrame* frame = program.frame();
    const QSize text = frame->fontMetrics().size(0, QString::fromStdString(program.app.state.clientText.text()));
    EXPECT_LE(text.width(), frame->clientArea()->width());
    EXPECT_LE(text.height(), frame->clientArea()->height());
}

// The parameter is the font's point size.
class GuiWindowFit : public ::testing::TestWithParam<int> {};

TEST_P(GuiWindowFit, EveryMenuAndTheDeviceLinesShowWholeAtThisFontSize) {
    const FontScope font(GetParam());
    QtProgram program;
    // A long device name, set before the run, makes the client text wide enough to put the
    // window's width to the test.
    program.midi.setOutputDevices({"Pelk Instrument:in, the synthesiser in the far corner"});
    program.run({[&] {
                     ASSERT_TRUE(QTest::qWaitForWindowExposed(program.frame()->windowHandle()));
                     program.frame()->clientArea()->repaint();
                     processEvents();
                 },
                 [&] {
                     expectEveryMenuShown(program.frame()->menuBar());
                     expectClientTextWhole(program);
                     program.windows.postQuitMessage(0);
                 }});
}

// The suffix is the point size, such as "14pt". Test names must be unique and alphanumeric, so no
// size may be listed twice.
INSTANTIATE_TEST_SUITE_P(FontSizes, GuiWindowFit, ::testing::Values(9, 14, 20),
                         [](const auto& info) { return std::to_string(info.param) + "pt"; });

TEST(GuiWindowSize, TheUserResizesTheWindowButNotBelowWhatItsContentNeeds) {
    QtProgram program;
    program.run({[&] {
                     ASSERT_TRUE(QTest::qWaitForWindowExposed(program.frame()->windowHandle()));
                     program.frame()->clientArea()->repaint();
                     processEvents();
                 },
                 [&] {
                     qt::MainFrame* frame = program.frame();
                     const QSize start = frame->size();
                     // Growing has no limit here: the frame must take exactly the size asked for.
                     frame->resize(start + QSize(300, 200));
                     EXPECT_EQ(frame->size(), start + QSize(300, 200));
                     // Far below the minimum. Qt raises such a request to the minimum size, so the
                     // frame must end up larger than 40 by 30.
                     frame->resize(40, 30);
                     EXPECT_GE(frame->width(), frame->menuBar()->sizeHint().width());
                     EXPECT_GE(frame->height(), frame->minimumSize().height());
                     // Without this the check above would prove little: with a minimum height of
                     // 0, a frame 30 high would pass it.
                     EXPECT_GT(frame->minimumSize().height(), 30);
                     processEvents();
                     expectEveryMenuShown(frame->menuBar());
                     expectClientTextWhole(program);
                     program.windows.postQuitMessage(0);
                 }});
}

// The port news names the port and says whether it is gone or back, whole.
TEST(GuiWindowSize, ThePortNewsShowsWholeWithTheCount) {
    QtProgram program;
    program.run({[&] {
                     const WindowHandle bar = program.app.state.statusBar;
                     // The text comes from the program's own function, so the test compares what
                     // is shown with what was set and does not depend on the wording.
                     const std::string gone = portsGoneText(program.app, kMidiLostOutput);
                     program.windows.setStatusPartText(bar, 1, gone);
                     processEvents();
                     qt::StatusBarWidget* widget = program.statusBar();
                     EXPECT_EQ(widget->shownPartText(1).toStdString(), gone);
                     // The first part must not pay for the room the second one takes.
                     EXPECT_EQ(widget->shownPartText(0), "Bytes Received 0");
                     // A part has a tooltip only when its text is shortened, so an empty one
                     // confirms that the text is whole.
                     EXPECT_TRUE(widget->toolTipAt(widget->partRect(1).center()).isEmpty()) << "nothing is cut";

                     const std::string back = portsBackText(program.app, kMidiLostOutput);
                     program.windows.setStatusPartText(bar, 1, back);
                     processEvents();
                     EXPECT_EQ(widget->shownPartText(1).toStdString(), back);
                     program.windows.postQuitMessage(0);
                 }});
}

// A name past all reason: the window stops growing, the text is shortened in its middle so that
// its end (gone or back) shows, and the tooltip holds it whole.
TEST(GuiWindowSize, AnOverlongPortNameIsShortenedInTheMiddleWithTheWholeTextAsTooltip) {
    QtProgram program;
    program.run({[&] {
                     program.app.state.ports.outputName = std::string(300, 'x');
                     const std::string gone = portsGoneText(program.app, kMidiLostOutput);
                     program.windows.setStatusPartText(program.app.state.statusBar, 1, gone);
                     processEvents();
                     qt::StatusBarWidget* widget = program.statusBar();
                     const QString shown = widget->shownPartText(1);
                     // The three checks together place the cut inside the name: the text differs
                     // from the whole one, yet both its start and its end are there.
                     EXPECT_NE(shown.toStdString(), gone);
                     EXPECT_TRUE(shown.startsWith("MIDI Out: xxx")) << shown.toStdString();
                     EXPECT_TRUE(shown.endsWith(" is gone; Pelk reconnects when it returns")) << shown.toStdString();
                     EXPECT_EQ(widget->toolTipAt(widget->partRect(1).center()).toStdString(), gone);
                     // A window grown for the whole name would be about this wide or wider. With
                     // an average character of 7 pixels, for example, the frame must stay below
                     // 2100.
                     EXPECT_LT(program.frame()->width(), 300 * widget->fontMetrics().averageCharWidth());
                     program.windows.postQuitMessage(0);
                 }});
}

// A long outcome keeps the first part whole, and a progress bar keeps to the part after it.
// (At a size where both texts fit a screen as small as the offscreen one.)
TEST(GuiWindowSize, ALongOutcomeShowsWholeBesideTheProgressBar) {
    const FontScope font(7);
    QtProgram program;
    program.run({[&] {
                     const std::string saved = "Saved 45 807 bytes to Korg Prophecy All Data 2027-01-04.syx";
                     showOutcome(program.app, saved);
                     // The bar is created while the second part has no news, and stays through all
                     // the changes below.
                     const WindowHandle progress = createProgressBar(program.app.windows, program.app.state.statusBar);
                     processEvents();
                     qt::StatusBarWidget* widget = program.statusBar();
                     EXPECT_EQ(widget->shownPartText(0).toStdString(), saved);
                     const std::string gone = portsGoneText(program.app, kMidiLostOutput);
                     program.windows.setStatusPartText(program.app.state.statusBar, 1, gone);
                     processEvents();
                     EXPECT_EQ(widget->shownPartText(0).toStdString(), saved) << "both texts whole at once";
                     EXPECT_EQ(widget->shownPartText(1).toStdString(), gone);
                     // With the news gone the bar has the whole last part to itself, so its left
                     // edge is compared with the end of the first part.
                     program.windows.setStatusPartText(program.app.state.statusBar, 1, "");
                     processEvents();
                     // The cast gives null if the handle belongs to another kind of widget.
                     auto* bar = qobject_cast<QProgressBar*>(program.windows.widget(progress));
                     ASSERT_NE(bar, nullptr);
                     EXPECT_GT(bar->x(), widget->partRect(0).right()) << "the bar covers none of the text";
                     // QRect::right() is the last pixel inside the rectangle, hence width() - 1
                     // for a bar that reaches the edge.
                     EXPECT_EQ(bar->geometry().right(), widget->width() - 1);
                     EXPECT_GT(bar->width(), 0);

                     program.frame()->resize(program.frame()->width() + 200, program.frame()->height());
                     processEvents();
                     EXPECT_EQ(bar->geometry().right(), widget->width() - 1) << "the bar follows the window";

                     // The port news and the bar share the last part, both seen.
                     const std::string back = portsBackText(program.app, kMidiLostOutput);
                     program.windows.setStatusPartText(program.app.state.statusBar, 1, back);
                     processEvents();
                     EXPECT_EQ(widget->shownPartText(1).toStdString(), back);
                     // The bar now lies within the part that holds the news, so the part's own
                     // right edge tells nothing. The end of the text is worked out instead: a part
                     // starting at 400 with a text 250 wide ends at 650, and the bar must start
                     // beyond that.
                     const int textEnd = widget->partRect(1).left() +
                                         widget->fontMetrics().horizontalAdvance(QString::fromStdString(back));
                     EXPECT_GT(bar->x(), textEnd) << "the bar covers none of the news";
                     EXPECT_EQ(bar->geometry().right(), widget->width() - 1);
                     program.windows.postQuitMessage(0);
                 }});
}

}  // namespace
}  // namespace pelk::guitest
