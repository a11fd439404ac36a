// The file-backed settings store: readable text, atomic writes, damaged content read as missing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/registry/FileRegistry.h"
#include "support/Unprivileged.h"

namespace pelk::registry {
namespace {

namespace fs = std::filesystem;

// Given without its hive, as the registry calls expect. The file puts HKEY_CURRENT_USER in front
// of it.
constexpr std::string_view kKey = "Software\\Brantmoor Audio\\Pelk\\Settings";

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pelk-registry-XXXXXX").string();
        // mkdtemp writes the final name over the six X characters, so it needs a writable buffer
        // rather than a constant.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code error;
        // The overload with an error code does not throw for a failed removal, which matters in a
        // destructor.
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads in binary mode, so line ends are compared exactly as they were stored. A file that cannot
// be opened gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces any earlier content. The stream closes on return, so a registry opened afterwards sees
// the whole text.
void writeFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Reads one value through a key of its own. A missing key, a missing value and a value larger than
// capacity all give nullopt. The key is closed again before returning, so the registry is left
// with no open key from here, and the test with two registries depends on that.
std::optional<StoredValue> query(Registry& registry, std::string_view key, std::string_view name,
                                 std::uint32_t capacity = 512) {
    RegistryKey handle = 0;
    if (registry.openKey(key, handle) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::uint8_t> buffer(capacity);
    // Goes in as the room in the buffer and comes back as the length of the value, to which the
    // buffer is then cut.
    std::uint32_t size = capacity;
    std::uint32_t type = 0;
    const RegistryStatus status = registry.queryValue(handle, name, &type, buffer.data(), size);
    registry.closeKey(handle);
    if (status != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(size);
    return StoredValue{type, buffer};
}

// The stored form of a REG_SZ value, which includes the closing NUL.
std::vector<std::uint8_t> sz(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

class FileRegistryTest : public ::testing::Test {
protected:
    // The folder is not created here. Some tests leave it missing so that the registry has to make
    // it.
    fs::path folder() const { return temp.path() / "pelk"; }
    TempFolder temp;
};

TEST_F(FileRegistryTest, WritesAReadableFileWhenAWrittenKeyIsClosed) {
    FileRegistry registry(folder());
    RegistryKey key = 0;
    ASSERT_EQ(registry.createKey(kKey, key), ERROR_SUCCESS);
    const std::array<std::uint8_t, 2> speed = {2, 0};
    const std::array<std::uint8_t, 4> count = {0x81, 0, 0, 0};
    std::array<std::uint8_t, 260> path{};
    const std::string_view folderText = "/home/pelk/\"Quoted\" \\ SysEx/";
    // The array starts zeroed, so a NUL follows the copied text. The stray character placed after
    // it must not reach the file.
    std::copy(folderText.begin(), folderText.end(), path.begin());
    path[folderText.size() + 1] = 'x';  // left over after the NUL, as in the program's buffer
    ASSERT_EQ(registry.setValue(key, "Default Speed", REG_BINARY, speed.data(), 2), ERROR_SUCCESS);
    ASSERT_EQ(registry.setValue(key, "Default Number", REG_BINARY, count.data(), 4), ERROR_SUCCESS);
    // Passes the full 260 bytes, although the text ends much earlier. The file and the later query
    // must both stop at the first NUL.
    ASSERT_EQ(registry.setValue(key, "Read Write Path", REG_SZ, path.data(), 260), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(registry.file())) << "stored when the key is closed";
    ASSERT_EQ(registry.closeKey(key), ERROR_SUCCESS);

    // Values come out sorted by name, not in the order they were set: "Default Number" precedes
    // "Default Speed". Inside quotes, each quote and backslash gets a backslash in front.
    EXPECT_EQ(readFile(registry.file()),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Brantmoor Audio\\Pelk\\Settings]\n"
              "\"Default Number\"=hex:81,00,00,00\n"
              "\"Default Speed\"=hex:02,00\n"
              "\"Read Write Path\"=\"/home/pelk/\\\"Quoted\\\" \\\\ SysEx/\"\n");
    EXPECT_EQ(fs::directory_iterator(folder())->path().filename(), "settings.reg")
        << "no temporary file left";

    // A second registry on the same folder has to get its values from the file, not from the first
    // one's memory.
    FileRegistry again(folder());
    EXPECT_EQ(query(again, kKey, "Default Number"), (StoredValue{REG_BINARY, {0x81, 0, 0, 0}}));
    EXPECT_EQ(query(again, "software\\brantmoor audio\\pelk\\SETTINGS", "default speed"),
              (StoredValue{REG_BINARY, {2, 0}}))
        << "names compare without regard to case";
    EXPECT_EQ(query(again, kKey, "Read Write Path"), (StoredValue{REG_SZ, sz(folderText)}));
}

TEST_F(FileRegistryTest, QueriesFollowTheRegistryRules) {
    fs::create_directories(folder());
    // Written by hand without the usual header line, which the parser does not insist on.
    writeFile(folder() / "settings.reg", "[HKEY_CURRENT_USER\\K]\n\"Eight\"=hex:01,02,03,04,05,06,07,08\n");
    FileRegistry registry(folder());
    RegistryKey key = 0;
    EXPECT_EQ(registry.openKey("Missing", key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(registry.openKey("K", key), ERROR_SUCCESS);
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t size = 4;
    // The value has eight bytes and the buffer four. The call reports the needed size of 8 and
    // copies nothing, so a caller can retry with a larger buffer.
    EXPECT_EQ(registry.queryValue(key, "Eight", nullptr, buffer.data(), size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{})) << "nothing copied";
    EXPECT_EQ(registry.queryValue(key, "None", nullptr, buffer.data(), size), ERROR_FILE_NOT_FOUND);
    // openKey gives a key for reading, so the write is refused. Tests that store values use
    // createKey.
    EXPECT_EQ(registry.setValue(key, "Eight", REG_BINARY, buffer.data(), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.closeKey(key), ERROR_SUCCESS);
    // The handle is dead after the first close. A second close and a query both report that
    // instead of reaching old data.
    EXPECT_EQ(registry.closeKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(registry.queryValue(key, "Eight", nullptr, buffer.data(), size), ERROR_INVALID_HANDLE);
}

TEST_F(FileRegistryTest, ReadsEveryFormOfTheExportFormat) {
    // Mixes the permitted variations in one text: a byte order mark, the older header, CRLF line
    // ends, comments, a value continued on a second line, spaces around the separators, a hive
    // written short or in lower case. "=-" removes a value set earlier, and a section with a minus
    // sign removes a whole key.
    const RegistryContents contents = parseRegistryText(
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "; a comment\r\n"
        "[HKCU\\A]\r\n"
        "@=\"default\"\r\n"
        "\"dword\"=dword:0000ff01\r\n"
        "\"multi\"=hex(7):61,00,62,\\\r\n"
        "    00,00\r\n"
        "\"gone\"=hex:01\r\n"
        "\"gone\"=-\r\n"
        "  \"spaced\" = hex: 0a , 0B \r\n"
        "[HKEY_LOCAL_MACHINE\\Other]\r\n"
        "\"elsewhere\"=hex:01\r\n"
        "[HKEY_CURRENT_USER\\B]\r\n"
        "\"b\"=hex:\r\n"
        "[-HKEY_CURRENT_USER\\B]\r\n"
        "[hkey_current_user\\a]\r\n"
        "\"late\"=\"\"\r\n");
    ASSERT_EQ(contents.size(), 1u) << "the other hive is ignored and B was deleted";
    // The last section spells the hive and the key in lower case and still adds to this same key,
    // which is why "late" is found here.
    const KeyValues& a = contents.at("A");
    EXPECT_EQ(a.at(""), (StoredValue{REG_SZ, sz("default")}));
    // The number is stored with its lowest byte first: 0000ff01 becomes 01 FF 00 00.
    EXPECT_EQ(a.at("dword"), (StoredValue{4, {0x01, 0xFF, 0, 0}}));
    // The backslash joins the two lines, so the bytes 61 00 62 and 00 00 form one value of five
    // bytes. The number in parentheses is its type.
    EXPECT_EQ(a.at("multi"), (StoredValue{7, {0x61, 0, 0x62, 0, 0}}));
    EXPECT_EQ(a.at("spaced"), (StoredValue{REG_BINARY, {0x0A, 0x0B}}));
    EXPECT_EQ(a.at("late"), (StoredValue{REG_SZ, sz("")}));
    EXPECT_EQ(a.count("gone"), 0u);
    // Writing and reading again must give equal contents, though the text itself takes another
    // form than the input above.
    EXPECT_EQ(parseRegistryText(formatRegistryText(contents)), contents);
}

TEST_F(FileRegistryTest, DamagedLinesReadAsMissingValues) {
    // Each entry spoils one thing: an odd digit count, a wrong digit, an empty item, an unclosed
    // bracket or quote, a number too long, an unknown escape, text after the value, or a missing
    // part.
    const std::vector<std::string> broken = {
        "\"v\"=hex:0",     "\"v\"=hex:zz",      "\"v\"=hex:01,,02",
        "\"v\"=hex(1:01",  "\"v\"=hex(xyz):01", "\"v\"=dword:123456789",
        "\"v\"=\"open",    "\"v\"=\"a\\qb\"",   "\"v\"=\"a\" tail",
        "\"v\"",           "\"v=hex:01",        "v=hex:01",
        "\"v\"=something", "\"v\"=hex:01,\\",   "\"v\"=",
        "\"v\"=dword:",
    };
    // Each damaged line stands between two good ones, to show that the damage costs that one value
    // and leaves its neighbours and the section intact.
    for (const std::string& line : broken) {
        const RegistryContents contents =
            parseRegistryText("[HKEY_CURRENT_USER\\K]\n\"before\"=hex:01\n" + line + "\n\"after\"=hex:02\n");
        const KeyValues& values = contents.at("K");
        EXPECT_EQ(values.count("v"), 0u) << line;
        EXPECT_EQ(values.count("before"), 1u) << line;
        // A line ending in a backslash continues on the next one, which draws the line of "after"
        // into the damaged value. That case makes no claim about it.
        if (line.back() != '\\') {
            EXPECT_EQ(values.count("after"), 1u) << line;
        }
    }
    // The first value stands before any section. The section line lacks its closing bracket, so
    // the value after it belongs to no key either.
    EXPECT_TRUE(parseRegistryText("\"v\"=hex:01\n[HKEY_CURRENT_USER\\K\n\"w\"=hex:01\n").empty())
        << "values outside a well-formed section are passed over";
    // The explicit length is needed because the text starts with a NUL and would otherwise be
    // empty. Nine counts the eight characters and the literal's own terminator.
    EXPECT_TRUE(parseRegistryText(std::string("\0\xff\x80[\n]\"\\", 9)).empty());
}

TEST_F(FileRegistryTest, WritesBackWhatItReadsInEveryType) {
    RegistryContents contents;
    // The key name contains a space and a bracket of its own, so the section name cannot simply
    // end at the first closing bracket.
    KeyValues& values = contents["Some\\Key ]"];
    values["text"] = StoredValue{REG_SZ, sz("a \"b\" \\c\\ \xC3\xA9")};
    // A tab is written in the hex form with type 1 instead of inside quotes, as the text check
    // below shows.
    values["tab"] = StoredValue{REG_SZ, sz("a\tb")};
    // The quoted form stands for text with exactly one NUL, at the end. This value has none and
    // the next has one in the middle, so both need another form to come back unchanged.
    values["unterminated"] = StoredValue{REG_SZ, {'a', 'b'}};
    values["embedded"] = StoredValue{REG_SZ, {'a', 0, 'b', 0}};
    values["long"] = StoredValue{REG_BINARY, std::vector<std::uint8_t>(300, 0xAB)};
    values["dword"] = StoredValue{4, {1, 2, 3, 4}};
    // Two bytes do not fill a number of four. The value must return with its two bytes and its
    // type, not padded to four.
    values["short dword"] = StoredValue{4, {1, 2}};
    values["big type"] = StoredValue{0x12345678, {9}};
    // The value with the empty name is written as @, here with no bytes after "hex:".
    values[""] = StoredValue{REG_BINARY, {}};
    // Indexing alone creates the key. A key without values has to survive the round trip too.
    contents["Empty"];
    const std::string text = formatRegistryText(contents);
    EXPECT_NE(text.find("\"text\"=\"a \\\"b\\\" \\\\c\\\\ \xC3\xA9\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"tab\"=hex(1):61,09,62,00\n"), std::string::npos);
    // The bytes 1, 2, 3, 4 have the lowest first, so as a number they read 04030201.
    EXPECT_NE(text.find("\"dword\"=dword:04030201\n"), std::string::npos);
    EXPECT_NE(text.find(",\\\n  ab,"), std::string::npos) << "long values wrap";
    EXPECT_NE(text.find("@=hex:\n"), std::string::npos);
    EXPECT_EQ(parseRegistryText(text), contents);
}

TEST_F(FileRegistryTest, AFailedWriteLeavesTheOldFileWhole) {
    fs::create_directories(folder());
    const std::string old = "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\n";
    writeFile(folder() / "settings.reg", old);

    // Files may grow no larger than the old one, so writing the new one fails part way.
    FileRegistry registry(folder());
    RegistryKey key = 0;
    ASSERT_EQ(registry.createKey("K", key), ERROR_SUCCESS);
    // Written as hex pairs with commas, 300 bytes take about 900 characters, far above the limit
    // of 33 bytes that the old file's length sets below.
    const std::vector<std::uint8_t> big(300, 0x55);
    ASSERT_EQ(registry.setValue(key, "v", REG_BINARY, big.data(), 300), ERROR_SUCCESS);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the registry can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so that the process may raise it again afterwards.
    small.rlim_cur = old.size();
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The close does the writing, so it alone runs under the limit. The limit and the signal
    // handler are put back before any check, since the test run may write files of its own.
    const RegistryStatus status = registry.closeKey(key);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, ERROR_WRITE_FAULT);
    EXPECT_EQ(readFile(folder() / "settings.reg"), old);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<fs::path>{"settings.reg"})) << "the temporary file is removed";

    const std::uint8_t byte = 2;
    // The folder cannot be made at all: a plain file stands where it should be.
    writeFile(temp.path() / "notafolder", "x");
    FileRegistry nowhere(temp.path() / "notafolder");
    // Creating the key and setting the value succeed in memory. The missing folder shows up when
    // the close tries to store them.
    ASSERT_EQ(nowhere.createKey("K", key), ERROR_SUCCESS);
    ASSERT_EQ(nowhere.setValue(key, "v", REG_BINARY, &byte, 1), ERROR_SUCCESS);
    EXPECT_NE(nowhere.closeKey(key), ERROR_SUCCESS);
    // The file in the way must be neither replaced nor changed.
    EXPECT_EQ(readFile(temp.path() / "notafolder"), "x");
}

TEST_F(FileRegistryTest, KeepsALinkedFileALinkAndSeesOtherWriters) {
    fs::create_directories(folder());
    fs::create_directories(temp.path() / "dotfiles");
    const fs::path real = temp.path() / "dotfiles" / "pelk.reg";
    writeFile(real, "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\n");
    fs::create_symlink(real, folder() / "settings.reg");

    FileRegistry first(folder());
    // Both registries exist before the write, so the second cannot owe the new value to being
    // constructed later.
    FileRegistry second(folder());
    // The query closes its key again. With no key open, the second registry has to read the file
    // anew at the next query.
    EXPECT_EQ(query(second, "K", "v"), (StoredValue{REG_BINARY, {1}}));
    RegistryKey key = 0;
    ASSERT_EQ(first.createKey("K", key), ERROR_SUCCESS);
    const std::uint8_t byte = 7;
    first.setValue(key, "v", REG_BINARY, &byte, 1);
    ASSERT_EQ(first.closeKey(key), ERROR_SUCCESS);
    // Renaming a new file over settings.reg would have replaced the link with a plain file. The
    // write has to go to the file the link points to.
    EXPECT_TRUE(fs::is_symlink(folder() / "settings.reg"));
    EXPECT_NE(readFile(real).find("\"v\"=hex:07"), std::string::npos);
    EXPECT_EQ(query(second, "K", "v"), (StoredValue{REG_BINARY, {7}})) << "read afresh when no key is open";
}

// Stores one value through a fresh registry on folder; the status of the close that stores it.
RegistryStatus storeOneValue(const fs::path& folder, std::uint8_t byte) {
    FileRegistry registry(folder);
    RegistryKey key = 0;
    if (registry.createKey("K", key) != ERROR_SUCCESS) return ERROR_INVALID_HANDLE;
    registry.setValue(key, "v", REG_BINARY, &byte, 1);
    return registry.closeKey(key);
}

// Sorted because a directory lists its entries in no fixed order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileRegistryTest, ALinkToAFileIsWrittenThroughKeepingTheFilesMode) {
    fs::create_directories(folder());
    fs::create_directories(temp.path() / "dotfiles");
    const fs::path real = temp.path() / "dotfiles" / "pelk.reg";
    writeFile(real, "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\n");
    ::chmod(real.c_str(), 0644);
    fs::create_symlink(real, folder() / "settings.reg");

    // The file was set to 0644 above. If the store replaces it with a newly made file, the old
    // mode has to be carried over for the check below to hold.
    ASSERT_EQ(storeOneValue(folder(), 7), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(folder() / "settings.reg"));
    EXPECT_NE(readFile(real).find("\"v\"=hex:07"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // Both folders are checked, since a leftover temporary file could lie beside the link or
    // beside the file it points to.
    EXPECT_EQ(namesIn(temp.path() / "dotfiles"), std::vector<std::string>{"pelk.reg"});
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"settings.reg"});
}

// One kind of node that is not a regular file, placed where the settings file is expected.
struct NotAFileCase {
    const char* name;
    bool linked;  // settings.reg is a link to the node, rather than the node itself
    mode_t type;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of the struct.
// Failures then show the case's name instead of its raw bytes.
void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

class FileRegistryNotAFile : public FileRegistryTest, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(FileRegistryNotAFile, IsLeftUntouchedAndNothingIsStored) {
    const NotAFileCase& c = GetParam();
    fs::create_directories(folder());
    fs::create_directories(temp.path() / "nodes");
    // Without a link, the node itself takes the name settings.reg. Making a device usually needs
    // privileges, so the test is skipped where the system refuses.
    const fs::path node = c.linked ? temp.path() / "nodes" / "node" : folder() / "settings.reg";
    // A character device of its own, the null device's numbers, so nothing of the system's is at stake.
    if (::mknod(node.c_str(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0) != 0)
        GTEST_SKIP() << "cannot make the node here: " << std::strerror(errno);
    if (c.linked) fs::create_symlink(node, folder() / "settings.reg");

    FileRegistry registry(folder());
    RegistryKey key = 0;
    // Opening a pipe for reading normally waits for a writer. There is none here, so a registry
    // that opened it that way would hang the test.
    EXPECT_EQ(registry.openKey("K", key), ERROR_FILE_NOT_FOUND) << "reads as empty, without waiting";
    // The store has to fail. Replacing the node with a regular file would destroy something that
    // is not the registry's.
    EXPECT_NE(storeOneValue(folder(), 7), ERROR_SUCCESS);

    struct stat info {};
    // lstat looks at the node itself and does not open it, so the type shows whether it was
    // replaced.
    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
    EXPECT_EQ(fs::is_symlink(folder() / "settings.reg"), c.linked);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"settings.reg"});
    // The nodes folder stays empty when the pipe is settings.reg itself.
    EXPECT_EQ(namesIn(temp.path() / "nodes"), c.linked ? std::vector<std::string>{"node"}
                                                       : std::vector<std::string>{});
}

// The last argument names each case in the test list. GoogleTest accepts letters, digits and
// underscores there, which the names in the table keep to.
INSTANTIATE_TEST_SUITE_P(Table, FileRegistryNotAFile,
                         ::testing::Values(NotAFileCase{"LinkToADevice", true, S_IFCHR},
                                           NotAFileCase{"LinkToAPipe", true, S_IFIFO},
                                           NotAFileCase{"APipeItself", false, S_IFIFO}),
                         [](const ::testing::TestParamInfo<NotAFileCase>& info) { return std::string(info.param.name); });

// Sets the file's times an hour back, as those of a write killed long ago.
void makeOld(const fs::path& path) {
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    // The first entry is the access time, the second the modification time. The call below does
    // not follow links, so ageing a link leaves the file behind it alone.
    const std::array<timespec, 2> times = {hourAgo, hourAgo};
    ::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
}

TEST_F(FileRegistryTest, TemporaryFilesOfAKilledWriteAreRemovedAtStart) {
    fs::create_directories(folder());
    fs::create_directories(temp.path() / "dotfiles");
    const fs::path real = temp.path() / "dotfiles" / "pelk.reg";
    writeFile(real, "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\n");
    fs::create_symlink(real, folder() / "settings.reg");

    // Both have the form of a temporary file: a dot, the name of the settings file, and six
    // letters or digits.
    const std::vector<std::string> stale = {".settings.reg.Ab3xYz", ".settings.reg.000000"};
    // Each of these misses one condition for removal: a suffix too short, a character that is
    // neither letter nor digit, no leading dot, another file's name, or a suffix too long. The
    // last two have the right form, but one will be locked and the other is too new.
    const std::vector<std::string> kept = {".settings.reg.tmp",   ".settings.reg.Ab3xY-", "settings.reg.Ab3xYz",
                                           ".other.reg.Ab3xYz",   ".settings.reg.Ab3xYzz", ".settings.reg.Held12",
                                           ".settings.reg.Fresh1"};
    for (const std::string& name : stale) writeFile(folder() / name, "half a store");
    for (const std::string& name : kept) writeFile(folder() / name, "not ours to remove");
    // A directory and a link can carry a matching name too. They are not regular files, so they
    // must stay.
    fs::create_directories(folder() / ".settings.reg.Dir123");
    fs::create_symlink(real, folder() / ".settings.reg.Lnk123");
    // With a linked settings file the temporary one lies beside the target and takes the target's
    // name, so that folder has to be cleaned as well.
    writeFile(temp.path() / "dotfiles" / ".pelk.reg.Zz9876", "half a store beside the linked file");
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".settings.reg.Dir123", ".settings.reg.Lnk123", "settings.reg"});
    // Giving a file to another user needs root. In other runs this case is left out and the
    // expected list stays shorter.
    if (::geteuid() == 0) {
        writeFile(folder() / ".settings.reg.Nobody", "another user's");
        test_support::handOver(folder() / ".settings.reg.Nobody");
        expected.push_back(".settings.reg.Nobody");
    }
    // All entries but one are aged, so that recent times cannot be what saves the others on the
    // list.
    for (const auto& entry : fs::directory_iterator(folder())) {
        if (entry.path().filename() != ".settings.reg.Fresh1") makeOld(entry.path());
    }
    makeOld(temp.path() / "dotfiles" / ".pelk.reg.Zz9876");
    // A write still running holds its file locked.
    const int held = ::open((folder() / ".settings.reg.Held12").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, not to the process. The registry's own attempt to
    // lock it therefore conflicts even within this one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The cleaning happens in the constructor, so the lock must be held until it returns. The file
    // is closed just after.
    FileRegistry registry(folder());
    ::close(held);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder()), expected);
    EXPECT_EQ(namesIn(temp.path() / "dotfiles"), std::vector<std::string>{"pelk.reg"});
    // Reading through the link still works after the cleaning.
    EXPECT_EQ(query(registry, "K", "v"), (StoredValue{REG_BINARY, {1}}));
}

TEST_F(FileRegistryTest, AFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    fs::create_directories(folder());
    writeFile(folder() / "settings.reg", "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\n");
    // The temporary folder is handed over too, because mkdtemp makes it accessible to its owner
    // alone and the other user has to pass through it.
    for (const fs::path& path : {temp.path(), folder(), folder() / "settings.reg"}) test_support::handOver(path);
    ::chmod(folder().c_str(), 0555);
    // The folder is now read-only, so no temporary file can be made in it. Root would not be held
    // back by that, hence the run without privileges. The mode is restored afterwards so that the
    // folder can be emptied.
    PELK_AS_UNPRIVILEGED([&] {
        EXPECT_EQ(storeOneValue(folder(), 9), ERROR_SUCCESS);
        // The content is checked as well as the status, since the write goes straight into the
        // existing file.
        EXPECT_NE(readFile(folder() / "settings.reg").find("\"v\"=hex:09"), std::string::npos);
    });
    ::chmod(folder().c_str(), 0755);
}

TEST_F(FileRegistryTest, AnOversizedOrMissingFileReadsAsEmpty) {
    fs::create_directories(folder());
    std::string huge = "[HKEY_CURRENT_USER\\K]\n\"v\"=hex:01\n";
    // The limit's worth of semicolons comes on top of a valid section, which puts the file over
    // the limit. They form a mere comment line, so size is the one reason for K not being found.
    huge.append(kMaxSettingsFileSize, ';');
    writeFile(folder() / "settings.reg", huge);
    FileRegistry registry(folder());
    RegistryKey key = 0;
    EXPECT_EQ(registry.openKey("K", key), ERROR_FILE_NOT_FOUND);
    // The braces matter: with parentheses this line would declare a function.
    FileRegistry unset{fs::path()};
    EXPECT_EQ(unset.openKey("K", key), ERROR_FILE_NOT_FOUND);
    // The key can be created in memory without a folder. The error comes at the close, even though
    // no value was set.
    ASSERT_EQ(unset.createKey("K", key), ERROR_SUCCESS);
    EXPECT_NE(unset.closeKey(key), ERROR_SUCCESS) << "a store with no folder cannot keep anything";
}

TEST(FileRegistryFolder, FollowsTheConfigurationFolderConvention) {
    EXPECT_EQ(configFolderFor("/x/config", "/home/u"), fs::path("/x/config/pelk/"));
    // A relative configuration folder is ignored, and so is an empty or missing one. Each falls
    // back to .config under the home folder.
    EXPECT_EQ(configFolderFor("relative", "/home/u"), fs::path("/home/u/.config/pelk/"));
    EXPECT_EQ(configFolderFor("", "/home/u"), fs::path("/home/u/.config/pelk/"));
    EXPECT_EQ(configFolderFor(nullptr, "/home/u"), fs::path("/home/u/.config/pelk/"));
    // With neither folder known, the result is an empty path, which the registry takes as having
    // no place to store anything.
    EXPECT_EQ(configFolderFor(nullptr, nullptr), fs::path());
    EXPECT_EQ(configFolderFor(nullptr, ""), fs::path());
}

}  // namespace
}  // namespace pelk::registry
