// The message view: its rows, hex view and totals for fixed bytes, and a view that keeps up with
// bytes that grow.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <memory>
#include <vector>

#include "GuiSupport.h"
#include "platform/qt/MessageView.h"

namespace pelk::guitest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A Korg M1 program (a short one), a Yamaha message and a Roland one.
const Bytes kThreeMessages = {
    0xF0, 0x42, 0x30, 0x19, 0x40, 0x01, 0x02, 0xF7,  // 8 bytes, Korg M1
    0xF0, 0x43, 0x00, 0x01, 0x02, 0xF7,              // 6 bytes, Yamaha
    0xF0, 0x41, 0x10, 0x16, 0x12, 0x00, 0x01, 0xF7,  // 8 bytes, Roland
    0xF0, 0x41, 0x7F,                                // not yet; see the cases below
};

// Wraps a byte vector as a source for the view. Both functions hold the shared pointer, so the
// bytes live as long as the source, and a test that keeps its own pointer can change them under an
// open view.
MessageViewSource sourceOf(std::shared_ptr<Bytes> bytes, bool follows = false) {
    MessageViewSource source;
    source.size = [bytes] { return bytes->size(); };
    source.read = [bytes](std::size_t offset, std::size_t length) {
        // Must come before the subtraction below, which would wrap round to a huge count for an
        // offset beyond the end.
        if (offset >= bytes->size()) return Bytes{};
        // A read past the end is cut short: with 22 bytes, asking for 100 from offset 14 gives 8.
        const std::size_t count = std::min(length, bytes->size() - offset);
        const auto first = bytes->begin() + static_cast<std::ptrdiff_t>(offset);
        return Bytes(first, first + static_cast<std::ptrdiff_t>(count));
    };
    // Decides how an unfinished last message is shown: as whole while more may arrive, or as
    // missing its F7.
    source.follows = follows;
    return source;
}

// Reads a cell as the table displays it. The tests use columns 0 to 3 for offset, length, maker
// and model, and 5 for whether the message is whole.
QString cell(const qt::MessageView& view, int row, int column) {
    const QAbstractItemModel* model = view.table()->model();
    return model->data(model->index(row, column)).toString();
}

// The cells one line of the table must show, as displayed text. The unnamed namespace keeps this
// type apart from the Row of the menu tests.
struct Row {
    const char* offset;
    const char* length;
    const char* maker;
    const char* whole;
};

void expectRows(const qt::MessageView& view, const std::vector<Row>& rows) {
    // A fatal failure leaves only this function; the calling test goes on with its next check.
    ASSERT_EQ(view.table()->model()->rowCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Row& row = rows[static_cast<std::size_t>(i)];
        EXPECT_EQ(cell(view, i, 0), row.offset) << "row " << i;
        EXPECT_EQ(cell(view, i, 1), row.length) << "row " << i;
        EXPECT_EQ(cell(view, i, 2), row.maker) << "row " << i;
        EXPECT_EQ(cell(view, i, 5), row.whole) << "row " << i;
    }
}

// Goes through the main program's own call, where the tests below mostly build the view directly.
TEST(GuiMessageView, AFileOfThreeMessagesListsThreeRowsWithTheirSizesAndMakers) {
    // Leaves off the last three bytes, the unfinished message, so 22 of the 25 remain.
    auto bytes = std::make_shared<Bytes>(kThreeMessages.begin(), kThreeMessages.end() - 3);
    QtProgram program;
    program.run({[&] {
        program.windows.showMessageView(program.window(), "voices.syx", sourceOf(bytes));
        const std::vector<qt::MessageView*> views = program.windows.messageViews();
        ASSERT_EQ(views.size(), 1u);
        const qt::MessageView& view = *views.front();
        EXPECT_TRUE(view.isVisible());
        EXPECT_EQ(view.windowTitle(), "voices.syx");
        // Each offset is the sum of the lengths before it: 0, then 8, then 8 + 6 = 14.
        expectRows(view, {{"0", "8", "Korg", "yes"}, {"8", "6", "Yamaha", "yes"}, {"14", "8", "Roland", "yes"}});
        EXPECT_EQ(cell(view, 0, 3), "M1") << "the model the catalogue knows";
        EXPECT_EQ(view.totalsLabel()->text(), "3 messages, 22 bytes, 0 problems");

        // The first row is chosen at once; choosing another shows its bytes.
        EXPECT_EQ(view.hexView()->toPlainText(),
                  "00000000  F0 42 30 19 40 01 02 F7                          .B0.@...\n");
        // The hex view must then start at 00000008, the message's place in the source, not at
        // zero.
        view.table()->selectRow(1);
        EXPECT_EQ(view.hexView()->toPlainText(),
                  "00000008  F0 43 00 01 02 F7                                .C....\n");
        program.windows.postQuitMessage(0);
    }});
}

TEST(GuiMessageView, ProblemsAreMarkedAndCounted) {
    // Stray bytes, a whole message, one cut short by a note, the note, one without its end.
    auto bytes = std::make_shared<Bytes>(
        Bytes{0x01, 0x02, 0xF0, 0x43, 0x00, 0xF7, 0xF0, 0x43, 0x00, 0x90, 0x3C, 0x40, 0xF0, 0x42, 0x30});
    // This source doesn't follow, so the F0 42 30 at the end counts as missing its F7.
    qt::MessageView view("odd.syx", sourceOf(bytes), nullptr);
    // The status byte 0x90 at offset 9 isn't data, so it ends the message begun at 6 after three
    // bytes and opens a stretch of stray bytes up to the next F0 at 12.
    expectRows(view, {{"0", "2", "", "stray bytes"},
                      {"2", "4", "Yamaha", "yes"},
                      {"6", "3", "Yamaha", "cut short"},
                      {"9", "3", "", "stray bytes"},
                      {"12", "3", "Korg", "missing F7"}});
    const QAbstractItemModel* model = view.table()->model();
    for (int row = 0; row < 5; ++row) {
        // A background is supplied only for rows with a problem, so a valid value means marked.
        // Row 1 is the only whole message.
        const bool marked = model->data(model->index(row, 1), Qt::BackgroundRole).isValid();
        EXPECT_EQ(marked, row != 1) << "row " << row;
    }

    // In a dark scheme the marked rows take the palette's own colours, as readable as any marked text.
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Highlight, QColor(0x80, 0x30, 0x20));
    dark.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    // Set after the view was built, so the model must take its colours from the current palette
    // each time it's asked.
    view.setPalette(dark);
    const auto colour = [&](int row, Qt::ItemDataRole role) {
        return model->data(model->index(row, 1), role).value<QBrush>().color();
    };
    EXPECT_EQ(colour(0, Qt::BackgroundRole), view.palette().color(QPalette::Highlight));
    EXPECT_EQ(colour(0, Qt::ForegroundRole), view.palette().color(QPalette::HighlightedText));
    EXPECT_FALSE(model->data(model->index(1, 1), Qt::ForegroundRole).isValid()) << "a whole row keeps the text colour";
    // The two stray stretches are problems but not messages: three messages, and two strays plus
    // one cut short plus one missing F7 make four problems. The bytes count all 15.
    EXPECT_EQ(view.totalsLabel()->text(), "3 messages, 15 bytes, 4 problems");
}

// The number of ignored events is handed over by the source; the view only reports it. The total
// also uses the singular for a single message.
TEST(GuiMessageView, AMidiFileViewCountsTheEventsItIgnored) {
    auto bytes = std::make_shared<Bytes>(Bytes{0xF0, 0x43, 0x00, 0xF7});
    MessageViewSource source = sourceOf(bytes);
    source.midiFile = true;
    source.ignoredEvents = 12;
    qt::MessageView view("song.mid", std::move(source), nullptr);
    EXPECT_EQ(view.totalsLabel()->text(), "1 message, 4 bytes, 0 problems; 12 other events of the MIDI file ignored");
}

TEST(GuiMessageView, AFollowingViewListsWhatArrivesAndStartsAgainWhenTheBytesAreCleared) {
    // Eleven bytes: the whole first message and the first three of the second.
    auto bytes = std::make_shared<Bytes>(kThreeMessages.begin(), kThreeMessages.begin() + 11);
    qt::MessageView view("Receive Buffer", sourceOf(bytes, true), nullptr);
    // A message still arriving is not yet a problem.
    expectRows(view, {{"0", "8", "Korg", "yes"}, {"8", "3", "Yamaha", "yes"}});
    EXPECT_EQ(view.totalsLabel()->text(), "2 messages, 11 bytes, 0 problems");

    // Changes the shared vector in place, so the view's source sees the longer content at once.
    bytes->assign(kThreeMessages.begin(), kThreeMessages.end());
    // Called directly, so the test doesn't depend on when the view next polls.
    view.refresh();
    expectRows(view, {{"0", "8", "Korg", "yes"}, {"8", "6", "Yamaha", "yes"}, {"14", "8", "Roland", "yes"},
                      {"22", "3", "Roland", "yes"}});

    bytes->push_back(0x90);  // a status byte cuts the last one short
    view.refresh();
    // A row already listed must be judged again, since later bytes can change the verdict on the
    // last message.
    EXPECT_EQ(cell(view, 3, 5), "cut short");
    EXPECT_EQ(view.table()->model()->rowCount(), 5) << "and the note is listed as stray bytes";

    // The count drops from 26 to 3, which tells the view that the bytes began anew; continuing
    // from the old position would list nothing.
    bytes->assign({0xF0, 0x43, 0xF7});
    view.refresh();
    expectRows(view, {{"0", "3", "Yamaha", "yes"}});
    EXPECT_EQ(view.totalsLabel()->text(), "1 message, 3 bytes, 0 problems");
}

// No refresh() here: the view has to notice the new bytes by itself.
TEST(GuiMessageView, AFollowingViewPollsTheByteCount) {
    auto bytes = std::make_shared<Bytes>();
    qt::MessageView view("Receive Buffer", sourceOf(bytes, true), nullptr);
    EXPECT_EQ(view.table()->model()->rowCount(), 0);
    bytes->assign({0xF0, 0x43, 0xF7});
    // Keeps events running while it waits and returns as soon as the row appears; 5000
    // milliseconds is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.table()->model()->rowCount() == 1; }, 5000));
}

TEST(GuiMessageView, EscapeAndControlWCloseTheView) {
    // Each key gets a view of its own, because the first one closes it.
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
        auto bytes = std::make_shared<Bytes>(kThreeMessages.begin(), kThreeMessages.end() - 3);
        qt::MessageView view("voices.syx", sourceOf(bytes), nullptr);
        view.show();
        view.activateWindow();
        // Key handling depends on the active window, so the test waits for that before it types.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        // The key is sent to the table, where the focus usually is, so closing must work even
        // though a child widget gets the key first.
        view.table()->setFocus();
        QTest::keyClick(view.table(), keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(view.isVisible()) << QKeySequence(keys).toString().toStdString();
    }
}

TEST(GuiMessageView, AViewThatOffersToSendNamesTheOutputAndTheInstrument) {
    auto bytes = std::make_shared<Bytes>(kThreeMessages.begin(), kThreeMessages.begin() + 8);
    MessageViewSource source = sourceOf(bytes);
    // Captured by reference below; it's declared before the view, so it outlives it.
    int sends = 0;
    source.sendText = "Send to Pelk Instrument:in";
    source.instrument = "Korg M1";
    source.send = [&] { ++sends; };
    qt::MessageView view("m1.syx", std::move(source), nullptr);
    ASSERT_NE(view.sendButton(), nullptr);
    EXPECT_EQ(view.sendButton()->text(), "Send to Pelk Instrument:in");
    ASSERT_NE(view.instrumentLabel(), nullptr);
    EXPECT_EQ(view.instrumentLabel()->text(), "Instrument: Korg M1");
    // Building the view must not send anything; only the click does.
    EXPECT_EQ(sends, 0);
    view.sendButton()->click();
    EXPECT_EQ(sends, 1);

    // A source without the send fields gives a view with neither button nor label, and both
    // accessors return nullptr.
    qt::MessageView plain("voices.syx", sourceOf(bytes), nullptr);
    EXPECT_EQ(plain.sendButton(), nullptr) << "a view of the receive buffer or of View SysEx File offers no send";
    EXPECT_EQ(plain.instrumentLabel(), nullptr);
}

TEST(GuiMessageView, HexLinesCarryTheirOffsetAndSixteenBytes) {
    // Eighteen bytes fill one line of sixteen and leave two for the next, whose offset is 0x1F0 +
    // 0x10 = 0x200. The short line is padded so that its text column stays aligned.
    Bytes bytes(18);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(qt::messageHexLines(bytes, 0x1F0),
              "000001F0  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F  ................\n"
              "00000200  10 11                                            ..\n");
    // Printable bytes show as themselves beside their hex; the rest as dots.
    EXPECT_EQ(qt::messageHexLines(Bytes{0xF0, 'K', 'o', 'r', 'g', ' ', '~', 0x7F, 0xF7}, 0),
              "00000000  F0 4B 6F 72 67 20 7E 7F F7                       .Korg ~..\n");
    // No bytes give no line at all, not one with an offset alone.
    EXPECT_EQ(qt::messageHexLines({}, 0), "");
}

}  // namespace
}  // namespace pelk::guitest
