// Files reached the desktop's way: handed over (a drop, `pelk FILE`), Standard MIDI Files, the
// recent files at the foot of the Transmit File menu, and the message views.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Commands.h"
#include "files/StandardMidiFile.h"
#include "support/SimProgram.h"
#include "transmit_fixture.h"

namespace pelk::transmit_test {
namespace {

// Runs the simulated program with real files in a scratch folder and checks what reaches the MIDI
// output, which boxes and message views appear, and what the recent list holds. A test writes a
// file, then hands it over or scripts a dialog and runs a command; the message queue is pumped
// before results are read. Scripts have to be in place before the command that opens the dialog.
// Records add up within a program, so tests that count boxes or views a second time clear them
// first. Tests about restarting build a second program and fill its registry before starting it.
constexpr std::string_view kSettings = "Software\\Brantmoor Audio\\Pelk\\Settings";

// A format-0 file: a note, an F0 event, a tempo, an F7 escape event, a note off, End of Track.
Bytes midiFileWithNotes() {
    // Two SysEx messages sit among three other events and the End of Track. An F0 event leaves its
    // opening F0 out of the counted data, so length 5 covers 43 10 01 02 F7. An F7 escape event
    // counts every byte it carries, so its F0 is inside the length of 4.
    const Bytes track = {
        0x00, 0x90, 0x3C, 0x40,                                // note on
        0x00, 0xF0, 0x05, 0x43, 0x10, 0x01, 0x02, 0xF7,        // F0 43 10 01 02 F7
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,              // tempo
        0x10, 0xF7, 0x04, 0xF0, 0x42, 0x30, 0xF7,              // escape: F0 42 30 F7
        0x10, 0x80, 0x3C, 0x00,                                // note off
        0x00, 0xFF, 0x2F, 0x00,                                // End of Track
    };
    // The track length goes into the last byte of a four-byte big-endian field. That holds only
    // while the track stays under 256 bytes; here it is 34, which makes the whole file 22 + 34 =
    // 56 bytes.
    const std::uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                   static_cast<std::uint8_t>(track.size())};
    Bytes file(sizeof header + track.size());
    std::copy(std::begin(header), std::end(header), file.begin());
    std::copy(track.begin(), track.end(), file.begin() + static_cast<std::ptrdiff_t>(sizeof header));
    return file;
}

// What is left of midiFileWithNotes once delta times, event lengths and other events are gone: six
// bytes from the F0 event, then four from the escape event. Change the two together.
const Bytes kSysExOfTheMidiFile = {0xF0, 0x43, 0x10, 0x01, 0x02, 0xF7, 0xF0, 0x42, 0x30, 0xF7};

class AppDesktopFiles : public TransmitFixture {
protected:
    // The name is the caller's to choose because tests check it as a view's title or need a
    // certain extension. The stream closes on return, so the bytes are on disk before the program
    // opens the path.
    std::string writeNamed(const std::string& name, const Bytes& bytes) {
        const std::filesystem::path path = folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    // As `pelk FILE` and a drop hand files over: shown first.
    void hand(std::vector<std::string> paths) {
        windows().handFiles(std::move(paths));
        windows().pump();
    }
    // As `pelk --send FILE` hands them over: sent at once.
    void handToSend(std::vector<std::string> paths) {
        // The flag is the one difference from hand: with it the file goes to the output without a
        // view.
        windows().handFiles(std::move(paths), kHandOverSend);
        windows().pump();
    }
    // Reads the entries that follow Clear Receive Buffer in the menu, newest first, each with its
    // number as the access key: "&1 " and the path. An empty result means no recent files.
    std::vector<std::string> recentTexts() { return windows().menuTail(kCommandClearReceiveBuffer); }
    // Output may be split over several long messages. Joining them lets a test compare content and
    // order without depending on where the splits fall.
    Bytes joinedSent() {
        Bytes all;
        for (const Bytes& message : sent()) all.insert(all.end(), message.begin(), message.end());
        return all;
    }
};

TEST_F(AppDesktopFiles, AFileHandedToSendIsSentByteExactAndListedFirstAmongTheRecentFiles) {
    const Bytes file = patternFile(300);
    const std::string path = writeFile(file);
    handToSend({path});
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_TRUE(windows().messageViews().empty()) << "sent at once, not shown";
    EXPECT_EQ(joinedSent(), file);
    // Comparing the whole list also proves that the file was entered once and that nothing else is
    // on it.
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"&1 " + path});
}

TEST_F(AppDesktopFiles, AHandedFileIsShownAndSentOnlyFromItsView) {
    // A Korg M1 program dump: the view names the instrument.
    const Bytes file = {0xF0, 0x42, 0x30, 0x19, 0x40, 0x01, 0x02, 0xF7, 0xF0, 0x42, 0x30, 0x19, 0x40, 0x03, 0xF7};
    const std::string path = writeNamed("m1.syx", file);
    hand({path});
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_TRUE(sent().empty()) << "opening a file from outside sends nothing by itself";
    EXPECT_TRUE(recentTexts().empty()) << "nor is a file only shown recent";
    ASSERT_EQ(windows().messageViews().size(), 1u);
    const MessageViewSource& view = windows().messageViews()[0].source;
    EXPECT_EQ(windows().messageViews()[0].title, "m1.syx");
    EXPECT_EQ(view.sendText, "Send to " + std::string(program.app.state.clientText.outputName()));
    // Without this check the line above would also pass if the output's name were empty, since
    // both sides would then be "Send to ".
    EXPECT_NE(view.sendText, "Send to ") << "the output's name";
    EXPECT_EQ(view.instrument, "Korg M1");
    EXPECT_EQ(view.read(0, view.size()), file);

    // The test stops here if the view has no send action, because the next line calls it.
    ASSERT_TRUE(view.send);
    view.send();
    windows().pump();
    EXPECT_EQ(joinedSent(), file);
    // The path enters the recent list through the view's send, although the same file left no
    // trace there when it was only shown.
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"&1 " + path});
}

TEST_F(AppDesktopFiles, AViewOfAFileOfSeveralInstrumentsOrAnUnknownOneNamesNone) {
    // The first file holds one message each from two known instruments, the second is test data
    // that belongs to none. Both have to end with an empty name, not with the first instrument
    // found.
    const std::vector<Bytes> files = {
        {0xF0, 0x42, 0x30, 0x19, 0x40, 0xF7, 0xF0, 0x43, 0x75, 0x00, 0x00, 0x01, 0x00, 0xF7},  // M1 and FB-01
        patternFile(40),
    };
    for (const Bytes& file : files) {
        // Each pass expects exactly one view, so the view from the pass before has to be
        // forgotten.
        windows().clearRecords();
        hand({writeFile(file)});
        ASSERT_EQ(windows().messageViews().size(), 1u);
        EXPECT_EQ(windows().messageViews()[0].source.instrument, "");
        EXPECT_TRUE(windows().messageViews()[0].source.send) << "it can still be sent";
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(AppDesktopFiles, TwoFilesHandedAtOnceAreRefusedAndNothingIsSent) {
    // Both ways of handing over are tried, since a refusal made only on the showing path would let
    // --send through.
    for (const LParam how : {LParam{0}, kHandOverSend}) {
        windows().clearRecords();
        windows().handFiles({writeFile(patternFile(20)), writeFile(patternFile(30))}, how);
        windows().pump();
        ASSERT_EQ(windows().boxes().size(), 1u);
        EXPECT_EQ(windows().boxes()[0].text, "Pelk sends one file at a time: drop a single file to send it.");
        EXPECT_TRUE(windows().messageViews().empty());
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(recentTexts().empty());
}

TEST_F(AppDesktopFiles, AWindowThatIsClosingTakesNoFilesAndSaysSoWithoutABox) {
    // The state is set directly, so the window still exists and can receive the files while the
    // program counts as quitting.
    program.app.state.ports.portState = PortState::Quitting;
    for (const LParam how : {LParam{0}, kHandOverSend}) {
        windows().handFiles({writeFile(patternFile(20))}, how);
        windows().pump();
    }
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_TRUE(windows().messageViews().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(AppDesktopFiles, AFileHandedWhileAMessageIsInFlightGetsTheBusyBox) {
    // Without automatic completion the first message stays in flight for the whole test, as
    // nothing here completes it. That is what keeps the output busy for both later attempts.
    midi().setAutoCompleteOutput(false);
    transmit(patternFile(20));
    ASSERT_EQ(sent().size(), 1u);
    handToSend({writeFile(patternFile(40))});
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].caption, "MIDI Output Busy");
    EXPECT_EQ(sent().size(), 1u);

    // Shown, it waits in its view; its button gets the same refusal.
    windows().clearRecords();
    hand({writeFile(patternFile(40))});
    EXPECT_TRUE(windows().boxes().empty());
    ASSERT_EQ(windows().messageViews().size(), 1u);
    // The view was allowed to open while the output was busy; the check for a busy output comes
    // when its send action runs.
    windows().messageViews()[0].source.send();
    windows().pump();
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].caption, "MIDI Output Busy");
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(AppDesktopFiles, AHandedFileGoesThroughRemapOnSend) {
    program.command(kRemapOnCommand);
    // Remap asks about a dump it recognises; a pattern file is none and goes as it is.
    const Bytes file = patternFile(64);
    handToSend({writeFile(file)});
    EXPECT_EQ(joinedSent(), file);
}

TEST_F(AppDesktopFiles, AStandardMidiFileSendsItsSysExAloneInFileOrder) {
    handToSend({writeNamed("song.mid", midiFileWithNotes())});
    EXPECT_TRUE(windows().boxes().empty());
    EXPECT_EQ(joinedSent(), kSysExOfTheMidiFile);
}

TEST_F(AppDesktopFiles, ATruncatedMidiFileIsRefusedWithItsReasonAndNothingIsSent) {
    Bytes file = midiFileWithNotes();
    // Nine bytes off the end take the End of Track (4), the note off (4) and the closing F7 of the
    // escape event (1). The header still promises 34 track bytes while 25 remain. The first SysEx
    // message is still whole, yet none of it may be sent.
    file.resize(file.size() - 9);
    const std::string path = writeNamed("cut.mid", file);
    hand({path});
    EXPECT_TRUE(windows().messageViews().empty()) << "a file not read is not shown";
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].caption, "File Error");
    // A find from position 0 that returns 0 means the text starts with this prefix. The reason
    // after the colon is left open, and the full text is printed on failure.
    EXPECT_EQ(windows().boxes()[0].text.rfind("The file \"" + path + "\" was not loaded: ", 0), 0u)
        << windows().boxes()[0].text;
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(recentTexts().empty()) << "a file not sent is not recent";
}

TEST_F(AppDesktopFiles, TheOpenDialogTakesAMidiFileToo) {
    // The extension is in capitals here, so the file has to be taken as MIDI whatever the case of
    // its name.
    windows().scriptOpenFile(writeNamed("song.MID", midiFileWithNotes()));
    program.command(kTransmitCommand);
    EXPECT_EQ(joinedSent(), kSysExOfTheMidiFile);
}

TEST_F(AppDesktopFiles, RecentFilesOutliveARestartAndAChosenOneIsSent) {
    const Bytes first = patternFile(20);
    const std::string firstPath = writeFile(first);
    const std::string secondPath = writeFile(patternFile(30));
    handToSend({firstPath});
    handToSend({secondPath});
    ASSERT_EQ(recentTexts(), (std::vector<std::string>{"&1 " + secondPath, "&2 " + firstPath}));
    // Value names count from 1, while the menu commands count from kCommandRecentFile + 0. "Recent
    // File 1" is therefore the entry chosen by the bare command.
    const std::optional<sim::StoredValue> stored = program.registry.get(std::string(kSettings), "Recent File 1");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, REG_SZ);

    sim::SimProgram again;
    // Every write is replayed in its original order, so a value written more than once ends with
    // its last content. This comes before start, so the second program finds the values there as
    // it starts.
    for (const sim::ValueWrite& write : program.registry.writes())
        again.registry.put(write.key, write.name, write.value.type, write.value.bytes);
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.windows.menuTail(kCommandClearReceiveBuffer),
              (std::vector<std::string>{"&1 " + secondPath, "&2 " + firstPath}));

    // Offset 1 picks the second entry, which is firstPath. Sending it moves it to the front and
    // pushes secondPath down to "&2".
    again.command(kCommandRecentFile + 1);
    ASSERT_EQ(again.midi.longMessages().size(), 1u);
    EXPECT_EQ(again.midi.longMessages()[0], first);
    EXPECT_EQ(again.windows.menuTail(kCommandClearReceiveBuffer),
              (std::vector<std::string>{"&1 " + firstPath, "&2 " + secondPath}));
}

TEST_F(AppDesktopFiles, ARecentFileThatHasGoneIsTakenOffTheListWithABox) {
    const std::string kept = writeFile(patternFile(20));
    const std::string gone = writeFile(patternFile(30));
    handToSend({kept});
    handToSend({gone});
    // The file sent last is the one deleted, so it stands at "&1" and the bare recent-file command
    // below chooses it.
    std::filesystem::remove(gone);
    windows().clearRecords();

    program.command(kCommandRecentFile);
    ASSERT_EQ(windows().boxes().size(), 1u);
    EXPECT_EQ(windows().boxes()[0].text,
              "The file \"" + gone + "\" is no longer there. It has been taken off the list of recent files.");
    // The two are the hand-overs above: clearing the window records leaves the MIDI messages
    // counted.
    EXPECT_EQ(sent().size(), 2u) << "nothing more was sent";
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"&1 " + kept});
    const std::optional<sim::StoredValue> second = program.registry.get(std::string(kSettings), "Recent File 2");
    ASSERT_TRUE(second.has_value());
    // The list shrank from two entries to one, so the second stored value has to be overwritten. A
    // lone terminating zero is an empty string; the old path left there could come back at the
    // next start.
    EXPECT_EQ(second->bytes, Bytes{0}) << "the emptied place is stored empty";
}

// Runs the rest of a scope in folder, and goes back to where it was.
class InFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it. The current folder
    // belongs to the whole process, so a change left behind would reach later tests too.
    explicit InFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Runs on every way out of the scope, an early return from a failed ASSERT included.
    ~InFolder() { std::filesystem::current_path(before_); }
    // A copy would put the folder back a second time, at the end of its own scope.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path before_;
};

// A file named without its folder ("pelk --send good.syx") is kept with it: choosing it from another
// folder sends the same file. One kept without its folder by an older run is taken off the list.
TEST_F(AppDesktopFiles, RecentFilesKeepTheirFolderAndOnesKeptWithoutItAreDropped) {
    const Bytes good = patternFile(20);
    const std::string goodPath = writeNamed("good.syx", good);
    const std::filesystem::path other = folder / "other";
    std::filesystem::create_directories(other);
    // A decoy with the same name and other contents: 40 bytes against 20. If only "good.syx" were
    // kept, choosing it from this folder would send the decoy.
    test_support::writeFile(other / "good.syx", patternFile(40));
    {
        const InFolder there(folder);
        handToSend({"good.syx"});
    }
    const std::string absolute = std::filesystem::absolute(goodPath).string();
    const std::optional<sim::StoredValue> stored = program.registry.get(std::string(kSettings), "Recent File 1");
    ASSERT_TRUE(stored.has_value());
    // The stored string ends with a zero byte, which is left off before comparing with the path.
    EXPECT_EQ(std::string(stored->bytes.begin(), stored->bytes.end() - 1), absolute);
    {
        const InFolder elsewhere(other);
        program.command(kCommandRecentFile);
    }
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], good) << "the file first named, not the one of that name in this folder";

    sim::SimProgram again;
    const std::string relative = "good.syx";
    Bytes value(relative.begin(), relative.end());
    // The value is built as a registry string, so the terminating zero has to be added by hand.
    value.push_back(0);
    again.registry.put(std::string(kSettings), "Recent File 1", REG_SZ, value);
    ASSERT_TRUE(again.start());
    {
        // A good.syx does exist in this folder, so the refusal comes from the missing folder in
        // the entry and not from a missing file.
        const InFolder elsewhere(other);
        again.command(kCommandRecentFile);
    }
    ASSERT_EQ(again.windows.boxes().size(), 1u);
    EXPECT_EQ(again.windows.boxes()[0].text, "The file \"good.syx\" was kept without its folder, so Pelk cannot tell "
                                            "which file it is. It has been taken off the list of recent files.");
    EXPECT_EQ(again.windows.boxes()[0].caption, "Recent Files");
    EXPECT_TRUE(again.midi.longMessages().empty()) << "nothing was sent";
    EXPECT_TRUE(again.windows.menuTail(kCommandClearReceiveBuffer).empty());
}

TEST_F(AppDesktopFiles, ViewSysExFileShowsTheChosenFilesBytes) {
    const Bytes file = patternFile(50);
    windows().scriptOpenFile(writeNamed("voices.syx", file));
    program.command(kCommandViewSysExFile);
    ASSERT_EQ(windows().messageViews().size(), 1u);
    const model::MessageViewRecord& view = windows().messageViews()[0];
    EXPECT_EQ(view.title, "voices.syx");
    EXPECT_FALSE(view.source.follows);
    EXPECT_FALSE(view.source.midiFile);
    ASSERT_EQ(view.source.size(), file.size());
    EXPECT_EQ(view.source.read(0, file.size()), file);
    // Only bytes 48 and 49 lie past offset 48 in a 50-byte file, so asking for ten returns two. A
    // read is cut at the end and not padded.
    EXPECT_EQ(view.source.read(48, 10), (Bytes{file[48], file[49]}));
    EXPECT_TRUE(sent().empty()) << "viewing sends nothing";
}

TEST_F(AppDesktopFiles, ViewSysExFileOfAMidiFileCountsWhatItIgnored) {
    windows().scriptOpenFile(writeNamed("song.mid", midiFileWithNotes()));
    program.command(kCommandViewSysExFile);
    ASSERT_EQ(windows().messageViews().size(), 1u);
    const MessageViewSource& source = windows().messageViews()[0].source;
    EXPECT_TRUE(source.midiFile);
    // Note on, tempo and note off are counted. End of Track is not, though it carries no SysEx
    // either.
    EXPECT_EQ(source.ignoredEvents, 3u);
    EXPECT_EQ(source.read(0, source.size()), kSysExOfTheMidiFile);
}

TEST_F(AppDesktopFiles, ViewReceiveBufferIsOfferedOnceBytesHaveArrivedAndFollowsTheCapture) {
    EXPECT_TRUE(windows().menuGrayed(kCommandViewReceiveBuffer));
    program.command(40052);  // held until saved, so that the capture stays to be seen
    const Bytes first = {0xF0, 0x43, 0x10, 0x01, 0xF7};
    program.receive(first);
    EXPECT_FALSE(windows().menuGrayed(kCommandViewReceiveBuffer));

    ASSERT_TRUE(windows().chooseMenuCommand(kCommandViewReceiveBuffer));
    windows().pump();
    ASSERT_EQ(windows().messageViews().size(), 1u);
    // Taken as a copy and used after more bytes arrive: its size and read answer from the capture
    // as it is at each call, not as it was when the view opened.
    const MessageViewSource source = windows().messageViews()[0].source;
    EXPECT_TRUE(source.follows);
    EXPECT_EQ(source.read(0, source.size()), first);

    program.receive({0xF0, 0x42, 0x30, 0xF7});
    EXPECT_EQ(source.size(), 9u);
    // The size is now 5 + 4 = 9. This read starts in the first message and ends in the second, so
    // the view has to join them without a gap; the next one asks for ten bytes at offset 7 and
    // gets the last two.
    EXPECT_EQ(source.read(3, 4), (Bytes{0x01, 0xF7, 0xF0, 0x42}));
    EXPECT_EQ(source.read(7, 10), (Bytes{0x30, 0xF7}));

    program.command(kCommandClearReceiveBuffer);
    EXPECT_EQ(source.size(), 0u);
    EXPECT_TRUE(windows().menuGrayed(kCommandViewReceiveBuffer));
}

TEST_F(AppDesktopFiles, ACaptureSavedUnderAMidNameIsAFormatZeroFileOfItsMessages) {
    program.command(40052);  // save on the menu command
    const Bytes first = {0xF0, 0x43, 0x10, 0x01, 0xF7};
    const Bytes second = {0xF0, 0x42, 0x30, 0x19, 0x7F, 0xF7};
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    // Both messages arrive in one run of 11 bytes, so the saved file can hold two events only if
    // the capture is split where each message ends.
    program.receive(both);
    const std::string path = (folder / "capture.mid").string();
    windows().scriptSaveFile(path);
    program.command(kCommandSaveReceiveBuffer);

    ASSERT_FALSE(windows().fileDialogs().empty());
    const sim::FileDialogRecord& record = windows().fileDialogs().back();
    // The length is given because the filter text contains zero bytes, and a string built without
    // it would stop at the first. The count of 33 is 26 + 1 for the label and 5 + 1 for the
    // pattern.
    EXPECT_NE(record.filter.find(std::string("Standard MIDI File (*.mid)\0*.mid\0", 33)), std::string::npos);
    EXPECT_EQ(record.customFilter.rfind(std::string("SysEx Files\0*.syx\0", 18), 0), 0u) << "offered first";

    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    // Reading the file back checks its structure and messages without fixing every byte of the
    // layout.
    const std::optional<files::MidiFileContents> contents = files::readStandardMidiFile(written, error);
    ASSERT_TRUE(contents.has_value()) << error;
    EXPECT_EQ(contents->format, 0u);
    EXPECT_EQ(contents->sysEx, (std::vector<Bytes>{first, second}));
    EXPECT_EQ(recentTexts(), std::vector<std::string>{"&1 " + path}) << "a saved file is recent too";
}

}  // namespace
}  // namespace pelk::transmit_test
