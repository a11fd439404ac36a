// The settings: read once at start-up, written at each close, damaged values left out; the six
// older values, the quiet time and, after them, the names of the two devices.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/MainWindow.h"
#include "platform/registry/FileRegistry.h"
#include "support/SimProgram.h"

namespace pelk::sim {
namespace {

namespace fs = std::filesystem;

// Checks how settings get from the store into the program and back. The first group plants raw
// values in a simulated registry, then either calls loadSettings directly or starts the whole
// program, and looks at the settings that result. Saving is tested by posting WM_CLOSE and
// comparing the recorded writes in order. The second group uses the file-backed store in a
// temporary folder, where FileRun stands for one run of the program, so that two runs over the
// same folder show what survives between them. A value that cannot be used leaves its default in
// place without disturbing the others.
const std::string kKey(kSettingsKey);

// Takes plain ints so that test tables can write 0xFF or 150 without casts. Numbers are stored low
// byte first: {0x00, 0x04, 0, 0} is 0x0400, or 1024.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Adds the NUL that stored text has to end with, so sz("") is one byte long and not empty. Tests
// that want text without its NUL build the vector by hand.
std::vector<std::uint8_t> sz(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Reads only as far as the first NUL, so bytes left behind it go unnoticed here; tests that care
// about them look at the buffer itself.
std::string pathOf(const Settings& settings) { return settings.readWritePath.data(); }

// Device names are not checked here: once the program has started they hold the names of the
// devices it opened, not a fixed default.
void expectDefaults(const Settings& settings) {
    EXPECT_EQ(settings.outDevice, 0);
    EXPECT_EQ(settings.inDevice, 0);
    EXPECT_EQ(settings.speedIndex, 2);
    EXPECT_EQ(settings.inputBufferSize, 256u);
    EXPECT_EQ(settings.inputBufferCount, 129);
    EXPECT_EQ(pathOf(settings), "/home/pelk/SysEx Files/");
    EXPECT_EQ(settings.quietTime, 1000u);
    EXPECT_EQ(settings.messagePause, 0u);
}

TEST(AppSettings, FirstRunStartsFromTheDefaults) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    expectDefaults(program.app.state.settings);
    const auto& path = program.app.state.settings.readWritePath;
    // The default path is 23 characters long, so this covers its NUL and the rest of the buffer,
    // which pathOf cannot see.
    EXPECT_TRUE(std::all_of(path.begin() + 23, path.end(), [](char c) { return c == '\0'; }));
    EXPECT_EQ(program.registry.openKeys(), 0u);
}

TEST(AppSettings, AKeyWithSomeValuesAppliesThoseAndKeepsTheRest) {
    SimProgram program;
    program.registry.put(kKey, "Default Speed", REG_BINARY, bytesOf({5, 0}));
    program.registry.put(kKey, "Default Size", REG_BINARY, bytesOf({0x00, 0x04, 0, 0}));
    program.registry.put(kKey, "Read Write Path", REG_SZ, sz("/data/dumps/"));
    // Loading without start() opens no device, so the numbers checked below are exactly what
    // loading left.
    loadSettings(program.app);
    const Settings& settings = program.app.state.settings;
    EXPECT_EQ(settings.speedIndex, 5);
    EXPECT_EQ(settings.inputBufferSize, 1024u);
    EXPECT_EQ(pathOf(settings), "/data/dumps/");
    EXPECT_EQ(settings.outDevice, 0);
    EXPECT_EQ(settings.inDevice, 0);
    EXPECT_EQ(settings.inputBufferCount, 129);
    EXPECT_EQ(program.registry.openKeys(), 0u) << "the key is closed again";
}

// Each badly sized value begins with bytes that would give a believable number, so reading just a
// prefix, or padding a short value, would show up as a changed setting.
TEST(AppSettings, ValuesOfTheWrongSizeAreLeftOut) {
    SimProgram program;
    program.registry.put(kKey, "Default Out", REG_BINARY, bytesOf({1}));
    program.registry.put(kKey, "Default In", REG_BINARY, bytesOf({1, 0, 0, 0}));
    // The first four bytes alone would read as 512. The expected 256 shows that the length must
    // match exactly and that extra bytes are not simply cut off.
    program.registry.put(kKey, "Default Size", REG_BINARY, bytesOf({0, 2, 0, 0, 0, 0, 0, 0}));
    program.registry.put(kKey, "Default Number", REG_BINARY, bytesOf({9, 0}));
    // A sound value after four bad ones shows that a rejected value does not end the loading.
    program.registry.put(kKey, "Default Speed", REG_BINARY, bytesOf({4, 0}));
    loadSettings(program.app);
    const Settings& settings = program.app.state.settings;
    EXPECT_EQ(settings.outDevice, 0) << "shorter than its field";
    EXPECT_EQ(settings.inDevice, 0) << "longer than its field";
    EXPECT_EQ(settings.inputBufferSize, 256u) << "stored with 8 bytes";
    EXPECT_EQ(settings.inputBufferCount, 129);
    EXPECT_EQ(settings.speedIndex, 4) << "the others are still read";
}

// The path buffer holds 260 bytes including the NUL. The cases are text that is far too long, text
// that fills the buffer exactly, 260 bytes with no NUL among them, and an empty path, which is
// accepted and replaces the default.
TEST(AppSettings, APathThatDoesNotFitIsLeftOut) {
    struct Case {
        std::vector<std::uint8_t> stored;
        std::string expected;
    };
    const std::string longest = "/" + std::string(257, 'p') + "/";  // 259 characters and the NUL
    // The size alone would fit the buffer, so only the check for a NUL can turn this value away.
    std::vector<std::uint8_t> unterminated(260, 'q');
    const std::vector<Case> cases = {
        {sz("/" + std::string(300, 'x') + "/"), "/home/pelk/SysEx Files/"},
        {sz(longest), longest},
        {unterminated, "/home/pelk/SysEx Files/"},
        {sz(""), ""},
    };
    for (const Case& c : cases) {
        SimProgram program;
        program.registry.put(kKey, "Read Write Path", REG_SZ, c.stored);
        loadSettings(program.app);
        EXPECT_EQ(pathOf(program.app.state.settings), c.expected) << c.stored.size() << " bytes";
        // Matters most for the longest path, whose NUL falls on the very last byte of the buffer.
        EXPECT_EQ(program.app.state.settings.readWritePath.back(), '\0');
    }
}

// The cases stand on both sides of each limit. The highest values kept are 6 for the speed, 65535
// for the size, 4096 for the number, 60000 for the quiet time, 5000 for the pause and 3600 for the
// reply timeout; one more falls back to the default. Zero is kept for the speed but falls back for
// the size, number, quiet time and reply timeout. For example, 0x60, 0xEA is 0xEA60, or 60000, and
// is kept, while 0x61, 0xEA is 60001 and gives 1000.
TEST(AppSettings, StoredValuesMidiSetupNeverMakesFallBack) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // A predicate for each case lets one table check fields of different types.
        std::function<bool(const Settings&)> holds;
    };
    const std::vector<Case> cases = {
        {"Default Speed", bytesOf({0xFF, 0xFF}), [](const Settings& s) { return s.speedIndex == 2; }},
        {"Default Speed", bytesOf({7, 0}), [](const Settings& s) { return s.speedIndex == 2; }},
        {"Default Speed", bytesOf({6, 0}), [](const Settings& s) { return s.speedIndex == 6; }},
        {"Default Speed", bytesOf({0, 0}), [](const Settings& s) { return s.speedIndex == 0; }},
        {"Default Size", bytesOf({0, 0, 0, 0}), [](const Settings& s) { return s.inputBufferSize == 256; }},
        {"Default Size", bytesOf({0, 0, 1, 0}), [](const Settings& s) { return s.inputBufferSize == 256; }},
        {"Default Size", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}),
         [](const Settings& s) { return s.inputBufferSize == 256; }},
        {"Default Size", bytesOf({0xFF, 0xFF, 0, 0}),
         [](const Settings& s) { return s.inputBufferSize == 65535; }},
        {"Default Size", bytesOf({0, 8, 0, 0}), [](const Settings& s) { return s.inputBufferSize == 2048; }},
        {"Default Number", bytesOf({0, 0, 0, 0}),
         [](const Settings& s) { return s.inputBufferCount == 129; }},
        {"Default Number", bytesOf({0xFB, 0xFF, 0xFF, 0xFF}),
         [](const Settings& s) { return s.inputBufferCount == 129; }},
        {"Default Number", bytesOf({0x01, 0x10, 0, 0}),
         [](const Settings& s) { return s.inputBufferCount == 129; }},
        {"Default Number", bytesOf({0x00, 0x10, 0, 0}),
         [](const Settings& s) { return s.inputBufferCount == 4096; }},
        {"Default Number", bytesOf({1, 0, 0, 0}), [](const Settings& s) { return s.inputBufferCount == 1; }},
        {"Quiet Time", bytesOf({0, 0, 0, 0}), [](const Settings& s) { return s.quietTime == 1000; }},
        {"Quiet Time", bytesOf({0x61, 0xEA, 0, 0}), [](const Settings& s) { return s.quietTime == 1000; }},
        {"Quiet Time", bytesOf({0x60, 0xEA, 0, 0}), [](const Settings& s) { return s.quietTime == 60000; }},
        {"Quiet Time", bytesOf({1, 0, 0, 0}), [](const Settings& s) { return s.quietTime == 1; }},
        {"Quiet Time", bytesOf({0xF4, 0x01, 0, 0}), [](const Settings& s) { return s.quietTime == 500; }},
        {"Quiet Time", bytesOf({0xF4, 0x01}), [](const Settings& s) { return s.quietTime == 1000; }},
        {"Message Pause", bytesOf({150, 0, 0, 0}), [](const Settings& s) { return s.messagePause == 150; }},
        {"Message Pause", bytesOf({0x88, 0x13, 0, 0}), [](const Settings& s) { return s.messagePause == 5000; }},
        {"Message Pause", bytesOf({0x89, 0x13, 0, 0}), [](const Settings& s) { return s.messagePause == 0; }},
        {"Message Pause", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), [](const Settings& s) { return s.messagePause == 0; }},
        {"Message Pause", bytesOf({150, 0}), [](const Settings& s) { return s.messagePause == 0; }},
        {"Reply Timeout", bytesOf({30, 0, 0, 0}), [](const Settings& s) { return s.replyTimeout == 30; }},
        {"Reply Timeout", bytesOf({0x10, 0x0E, 0, 0}), [](const Settings& s) { return s.replyTimeout == 3600; }},
        {"Reply Timeout", bytesOf({0x11, 0x0E, 0, 0}), [](const Settings& s) { return s.replyTimeout == 10; }},
        {"Reply Timeout", bytesOf({0, 0, 0, 0}), [](const Settings& s) { return s.replyTimeout == 10; }},
        {"Reply Timeout", bytesOf({30, 0}), [](const Settings& s) { return s.replyTimeout == 10; }},
    };
    for (const Case& c : cases) {
        // A new program for each case, so that a default seen below comes from the fallback and
        // not from an earlier case.
        SimProgram program;
        program.registry.put(kKey, c.name, REG_BINARY, c.bytes);
        loadSettings(program.app);
        // The failure text prints the first two stored bytes, so a case added to the table needs
        // at least two.
        EXPECT_TRUE(c.holds(program.app.state.settings))
            << c.name << " " << int{c.bytes[0]} << "," << int{c.bytes[1]};
    }
}

TEST(AppSettings, DeviceNamesAreReadWholeAndThoseThatDoNotFitAreLeftOut) {
    struct Case {
        const char* why;
        std::vector<std::uint8_t> stored;
        std::string name;
    };
    // The capacity counts the NUL, so the longest name is one character shorter. Adding a single
    // "x" makes it one byte too long, and the whole name is dropped instead of being cut.
    const std::string longest(kDeviceNameCapacity - 1, 'n');
    std::vector<std::uint8_t> unterminated(8, 'u');
    const std::vector<Case> cases = {
        {"forty characters", sz("Pelk Instrument:out-with-forty-charactrs"), "Pelk Instrument:out-with-forty-charactrs"},
        {"the longest that fits", sz(longest), longest},
        {"one byte too long", sz(longest + "x"), ""},
        {"no NUL", unterminated, ""},
        {"empty", sz(""), ""},
        {"bytes after the NUL", bytesOf({'A', 0, 'B'}), "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SimProgram program;
        // Both names get the same bytes, which holds output and input to the same rules.
        program.registry.put(kKey, "Default Out Name", REG_SZ, c.stored);
        program.registry.put(kKey, "Default In Name", REG_SZ, c.stored);
        loadSettings(program.app);
        EXPECT_EQ(program.app.state.settings.outDeviceName, c.name);
        EXPECT_EQ(program.app.state.settings.inDeviceName, c.name);
    }
}

// With no names stored, the numbers choose the devices: 1 opens the second output and 2 the third
// input. Starting then fills in the names, so the next save will contain them.
TEST(AppSettings, OlderSettingsWithoutNamesStillLoadAndOpenByNumber) {
    SimProgram program;
    program.midi.setOutputDevices({"Out A", "Out B"});
    program.midi.setInputDevices({"In A", "In B", "In C"});
    program.registry.put(kKey, "Default Out", REG_BINARY, bytesOf({1, 0}));
    program.registry.put(kKey, "Default In", REG_BINARY, bytesOf({2, 0}));
    program.registry.put(kKey, "Default Speed", REG_BINARY, bytesOf({3, 0}));
    ASSERT_TRUE(program.start());
    EXPECT_TRUE(program.windows.boxes().empty());
    EXPECT_EQ(program.midi.openedOutputDevice(), 1u);
    EXPECT_EQ(program.midi.openedInputDevice(), 2u);
    EXPECT_EQ(program.app.state.settings.speedIndex, 3);
    EXPECT_EQ(program.app.state.settings.outDeviceName, "Out B") << "the name of the opened device";
    EXPECT_EQ(program.app.state.settings.inDeviceName, "In C");
}

TEST(AppSettings, CloseWritesTheSixValuesTheQuietTimeTheNamesThePauseThenTheReplyTimeoutInOrderEachTime) {
    SimProgram program;
    ASSERT_TRUE(program.start());
    // A reference to the live settings: the changes below are made after start-up, and the close
    // writes the fields as they then stand.
    Settings& settings = program.app.state.settings;
    // As a two-byte field, -1 is written as FF FF. The other numbers have differing bytes, so that
    // a wrong byte order or width would show.
    settings.outDevice = -1;
    settings.inDevice = 0x0102;
    settings.speedIndex = 6;
    settings.inputBufferSize = 0x00010203;
    settings.inputBufferCount = 64;
    settings.readWritePath.fill('\0');
    // Copies 17 characters without a NUL; the fill above supplies it.
    std::memcpy(settings.readWritePath.data(), "/long/old/folder/", 17);
    // Six bytes are "/new/" and its NUL, at indexes 0 to 5. What stays from index 6 on is
    // "old/folder/", so index 7 holds the 'l' checked below.
    std::memcpy(settings.readWritePath.data(), "/new/", 6);  // the old tail stays behind the NUL
    settings.quietTime = 0x00012345;
    settings.messagePause = 0x0102;
    settings.replyTimeout = 0x0304;

    program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
    program.windows.pump();
    EXPECT_TRUE(program.windows.mainWindowExists() || program.windows.quitCode().has_value());

    // The expected path is all 260 bytes of the buffer, not just the text before the NUL.
    std::vector<std::uint8_t> path(settings.readWritePath.begin(), settings.readWritePath.end());
    const std::vector<ValueWrite> expected = {
        {kKey, "Default Out", {REG_BINARY, bytesOf({0xFF, 0xFF})}},
        {kKey, "Default In", {REG_BINARY, bytesOf({0x02, 0x01})}},
        {kKey, "Default Speed", {REG_BINARY, bytesOf({6, 0})}},
        {kKey, "Default Size", {REG_BINARY, bytesOf({3, 2, 1, 0})}},
        {kKey, "Default Number", {REG_BINARY, bytesOf({64, 0, 0, 0})}},
        {kKey, "Read Write Path", {REG_SZ, path}},
        {kKey, "Quiet Time", {REG_BINARY, bytesOf({0x45, 0x23, 0x01, 0})}},
        {kKey, "Default Out Name", {REG_SZ, sz("Pelk Virtual Out")}},
        {kKey, "Default In Name", {REG_SZ, sz("Pelk Virtual In")}},
        {kKey, "Message Pause", {REG_BINARY, bytesOf({0x02, 0x01, 0, 0})}},
        {kKey, "Reply Timeout", {REG_BINARY, bytesOf({0x04, 0x03, 0, 0})}},
    };
    const std::vector<ValueWrite>& writes = program.registry.writes();
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same
    // count.
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(writes[i].key, expected[i].key);
        EXPECT_EQ(writes[i].name, expected[i].name);
        EXPECT_EQ(writes[i].value.type, expected[i].value.type) << writes[i].name;
        EXPECT_EQ(writes[i].value.bytes, expected[i].value.bytes) << writes[i].name;
    }
    EXPECT_EQ(writes[5].value.bytes.size(), 260u);
    EXPECT_EQ(writes[5].value.bytes[7], 'l') << "the whole buffer, past the NUL";
    EXPECT_EQ(program.registry.openKeys(), 0u);

    // Calls the window procedure directly, without the message queue. The log of writes still
    // holds the first close, so eleven values become twenty-two.
    mainWindowProc(program.app, program.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.registry.writes().size(), 2 * expected.size()) << "closing twice writes twice";
}

TEST(AppSettings, AStoreThatCannotBeWrittenStillLetsTheProgramClose) {
    // Covers both places where saving can fail: creating the key, and writing values once the key
    // is there. The failure is set after start(), so it is the close that meets it.
    for (bool failCreate : {true, false}) {
        SimProgram program;
        ASSERT_TRUE(program.start());
        if (failCreate) {
            program.registry.failCreate(ERROR_ACCESS_DENIED);
        } else {
            program.registry.failWrites(ERROR_WRITE_FAULT);
        }
        program.windows.postMessage(program.window(), WM_CLOSE, 0, 0);
        program.windows.pump();
        // quitCode() is an optional, and an empty one does not equal 0, so this also proves that
        // the program did quit.
        EXPECT_EQ(program.windows.quitCode(), 0) << failCreate;
        EXPECT_TRUE(program.windows.boxes().empty()) << "registry failures are silent";
        EXPECT_TRUE(program.registry.writes().empty());
        EXPECT_EQ(program.registry.openKeys(), 0u);
    }
}

// The program on the simulated platform with the real file store in a folder of its own.
class AppSettingsFile : public ::testing::Test {
protected:
    AppSettingsFile() {
        // mkdtemp replaces the X's in place, so the pattern must be a writable string.
        std::string pattern = (fs::temp_directory_path() / "pelk-settings-XXXXXX").string();
        // Only the parent exists at this point. Leaving "pelk" uncreated lets a test begin with no
        // store at all, or put something else in its place.
        folder = fs::path(::mkdtemp(pattern.data())) / "pelk";
    }
    ~AppSettingsFile() override {
        // With an error code, remove_all reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code error;
        fs::remove_all(folder.parent_path(), error);
    }
    // Binary mode and a string_view keep the text byte for byte, embedded NULs included.
    void writeStore(std::string_view text) {
        fs::create_directories(folder);
        std::ofstream(folder / "settings.reg", std::ios::binary) << text;
    }
    // A store that is not there reads as an empty string, so a comparison fails with a readable
    // difference.
    std::string readStore() const {
        std::ifstream in(folder / "settings.reg", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

// One run of the program against the file store: start, optionally change, close.
struct FileRun {
    explicit FileRun(const fs::path& folder) : store(folder) {}
    // Members are built in the order they are declared. SimMidi needs windows, and App needs the
    // four members before it, so App has to stay last.
    ScriptedWindows windows;
    SimMidi midi{windows};
    registry::FileRegistry store;
    SimMemory memory;
    App app{midi, windows, store, memory, "/home/pelk"};

    bool start() { return winMain(app, 1) == 0 && windows.mainWindowExists(); }
    // Pumps the queue before returning, so the close has been handled and the store can be read
    // straight afterwards.
    void close() {
        windows.postMessage(windows.mainWindow(), WM_CLOSE, 0, 0);
        windows.pump();
    }
};

TEST_F(AppSettingsFile, ACorruptStoreReadsAsDefaultsAndIsRewrittenWhole) {
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one. The speed line is well formed, but the key line above it lacks its
    // closing bracket, so the 5 must not be picked up.
    const char corrupt[] =
        "\x7F"
        "ELF\0\0[HKEY_CURRENT_USER\\Software\\Brantmoor Audio\\Pelk\\Settings\n"
        "\"Default Speed\"=hex:05,00\n\xff\xfe\"Default Out\"=hex:0g\n";
    // sizeof counts the embedded NULs, which strlen would stop at; the 1 taken off is the
    // literal's own final NUL.
    writeStore(std::string_view(corrupt, sizeof corrupt - 1));
    FileRun run(folder);
    ASSERT_TRUE(run.start());
    expectDefaults(run.app.state.settings);
    EXPECT_TRUE(run.windows.boxes().empty());

    run.app.state.settings.speedIndex = 4;
    run.close();
    // The file lists values by name, not in the order they were written, and keeps nothing of the
    // damaged text. Numbers are low byte first: 129 is 81,00,00,00 and 1000 is e8,03,00,00. The
    // path ends at its NUL, although the save passes on the whole buffer.
    EXPECT_EQ(readStore(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Brantmoor Audio\\Pelk\\Settings]\n"
              "\"Default In\"=hex:00,00\n"
              "\"Default In Name\"=\"Pelk Virtual In\"\n"
              "\"Default Number\"=hex:81,00,00,00\n"
              "\"Default Out\"=hex:00,00\n"
              "\"Default Out Name\"=\"Pelk Virtual Out\"\n"
              "\"Default Size\"=hex:00,01,00,00\n"
              "\"Default Speed\"=hex:04,00\n"
              "\"Message Pause\"=hex:00,00,00,00\n"
              "\"Quiet Time\"=hex:e8,03,00,00\n"
              "\"Read Write Path\"=\"/home/pelk/SysEx Files/\"\n"
              "\"Reply Timeout\"=hex:0a,00,00,00\n");
}

TEST_F(AppSettingsFile, PartlyDamagedStoreKeepsWhatItCanRead) {
    // Two kinds of damage sit between good lines: a size of three bytes, which can be read but
    // does not fit its field, and a number whose trailing comma spoils the line. Without the comma
    // it would have been 64.
    writeStore(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Brantmoor Audio\\Pelk\\Settings]\n"
        "\"Default Speed\"=hex:05,00\n"
        "\"Default Size\"=hex:00,04,00\n"
        "\"Default Number\"=hex:40,00,00,00,\n"
        "\"Read Write Path\"=\"/music/sysex/\"\n");
    FileRun run(folder);
    ASSERT_TRUE(run.start());
    const Settings& settings = run.app.state.settings;
    EXPECT_EQ(settings.speedIndex, 5);
    EXPECT_EQ(settings.inputBufferSize, 256u) << "three bytes for a four-byte field";
    EXPECT_EQ(settings.inputBufferCount, 129) << "a line that cannot be read";
    EXPECT_EQ(pathOf(settings), "/music/sysex/");
}

TEST_F(AppSettingsFile, WhatOneRunSavesTheNextRunReads) {
    {
        // The inner scope ends the first run completely before the second starts, so only the file
        // can carry the settings over.
        FileRun first(folder);
        ASSERT_TRUE(first.start());
        Settings& settings = first.app.state.settings;
        settings.speedIndex = 1;
        settings.inputBufferSize = 16384;
        settings.inputBufferCount = 32;
        settings.quietTime = 2500;
        settings.messagePause = 150;
        // Quotes and spaces in the path test that the file format escapes text and restores it
        // unchanged.
        std::strcpy(settings.readWritePath.data(), "/home/pelk/SysEx Files/Korg \"M1\"/");
        first.close();
    }
    FileRun second(folder);
    ASSERT_TRUE(second.start());
    const Settings& settings = second.app.state.settings;
    EXPECT_EQ(settings.speedIndex, 1);
    EXPECT_EQ(settings.inputBufferSize, 16384u);
    EXPECT_EQ(settings.inputBufferCount, 32);
    EXPECT_EQ(settings.quietTime, 2500u);
    EXPECT_EQ(settings.messagePause, 150u);
    EXPECT_EQ(pathOf(settings), "/home/pelk/SysEx Files/Korg \"M1\"/");
}

TEST_F(AppSettingsFile, DeviceNamesSurviveASaveAndTheNextRunOpensThemWhereverTheyAre) {
    // Quotes, a backslash, square brackets and a two-byte UTF-8 character all have a chance to
    // upset the file's syntax or its escaping.
    const std::string out = "Pelk \"Instrument\" \\ out:port [24] \xC3\xA4 forty chars";
    const std::string in = std::string(255, 'i');
    {
        FileRun first(folder);
        first.midi.setOutputDevices({"Other Out", out});
        first.midi.setInputDevices({"Other In", "Other In 2", in});
        // No store exists yet, so loading leaves these numbers alone and start() opens the devices
        // they point to. The names saved at the close are taken from those devices.
        first.app.state.settings.outDevice = 1;
        first.app.state.settings.inDevice = 2;
        ASSERT_TRUE(first.start());
        first.close();
    }
    FileRun second(folder);
    // The lists have changed since the save: output 1 is now another device, and input 2 no longer
    // exists. Only a search by name finds both, now at 0.
    second.midi.setOutputDevices({out, "Other Out"});
    second.midi.setInputDevices({in, "Other In"});
    ASSERT_TRUE(second.start());
    const Settings& settings = second.app.state.settings;
    EXPECT_EQ(settings.outDeviceName, out);
    EXPECT_EQ(settings.inDeviceName, in);
    EXPECT_EQ(second.midi.openedOutputDevice(), 0u);
    EXPECT_EQ(second.midi.openedInputDevice(), 0u);
    // The number follows the device that was found by name; the saved 1 is not kept.
    EXPECT_EQ(settings.outDevice, 0);
    EXPECT_TRUE(second.windows.boxes().empty());
}

TEST_F(AppSettingsFile, AnUnwritableFolderStillLetsTheProgramClose) {
    fs::create_directories(folder.parent_path());
    // A regular file now has the folder's name, so the store cannot create its directory or write
    // into it. The temporary stream closes at the end of the statement, before the run begins.
    std::ofstream(folder, std::ios::binary) << "a file where the folder should be";
    FileRun run(folder);
    ASSERT_TRUE(run.start());
    run.close();
    EXPECT_EQ(run.windows.quitCode(), 0);
    EXPECT_TRUE(run.windows.boxes().empty());
}

}  // namespace
}  // namespace pelk::sim
