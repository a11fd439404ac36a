// The open and save dialogs run from an OpenFileName record, as the core fills it.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GuiSupport.h"
#include "core/Commands.h"
#include "platform/qt/FileDialogs.h"

namespace pelk::guitest {
namespace {

// Descriptions and patterns alternate, each ended by a NUL, and an empty string ends the list. The
// array is 15 bytes: 9 + 1 for the description, 3 + 1 for the pattern, 1 for the end.
constexpr char kAllFiles[] = "All Files\0*.*\0";  // with the literal's own NUL: two at the end
constexpr std::uint32_t kOpenFlags =
    OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_SHAREAWARE;
// No flag here asks for a prompt before overwriting, so the save test expects an existing file to
// be replaced without a question.
constexpr std::uint32_t kSaveFlags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;

// The record the program fills for both dialogs.
struct Record {
    // The record keeps raw pointers into this object's own arrays and byte string. A copied Record
    // would still point into the original, so each test builds its own and keeps it alive until
    // the dialog call has returned.
    explicit Record(const QString& folder, std::uint32_t flags) {
        const char custom[] = "SysEx Files\0*.syx\0";
        // The copy goes by sizeof, 19 bytes with the final NUL, because a string copy would stop
        // after "SysEx Files" and lose the pattern.
        std::memcpy(customFilter.data(), custom, sizeof custom);
        // The trailing slash makes these bytes exactly the part of a returned path that comes
        // before fileOffset, which the open test compares.
        folderBytes = QFile::encodeName(QDir::toNativeSeparators(folder) + "/");
        record.filter = kAllFiles;
        record.customFilter = customFilter.data();
        record.customFilterCapacity = customFilter.size();
        // Indexes count from 1 over the pairs in filter. That list has a single pair, so 2 is past
        // its end and the dialog falls back to the custom filter.
        record.filterIndex = 2;
        record.file = file.data();
        record.fileCapacity = file.size();
        record.initialDir = folderBytes.constData();
        record.defaultExtension = "SYX";
        record.flags = flags;
    }
    std::array<char, 40> customFilter{};
    // Zero-filled, so a first byte that is still NUL after a refused choice shows that no part of
    // a path was written.
    std::array<char, 512> file{};
    QByteArray folderBytes;
    OpenFileName record;
};

// Each test queues its handlers on the watcher before it calls the dialog, since that call does
// not return until a handler has accepted or rejected the dialog. Handlers run in the order
// queued, one for each modal window. Members are destroyed in reverse order, so the folder goes
// last.
class GuiFileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // BANK.SYX is there to show that *.syx matches in any case, and notes.txt fits only the
        // All Files filter.
        for (const char* name : {"voice.syx", "BANK.SYX", "notes.txt"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Two bytes, the start and end marks of a SysEx message, are enough to tell later
            // whether a file was overwritten.
            file.write("\xF0\xF7");
        }
    }
    QString path(const QString& name) const { return QDir::toNativeSeparators(folder.filePath(name)); }

    QTemporaryDir folder;
    qt::QtWindows windows;
    ModalWatcher watcher;
};

TEST_F(GuiFileDialog, OpenDialogShowsTheRecordsSettingsAndWritesThePathBack) {
    Record record(folder.path(), kOpenFlags);
    watcher.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->windowTitle(), "Open");
        // The custom filter stands first in the dialog although the record's list does not count
        // it. All Files is therefore second here but has index 1 in the record.
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"SysEx Files (*.syx)", "All Files (*)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), "SysEx Files") << "index 2 is past the list";
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        EXPECT_EQ(dialog->defaultSuffix(), "SYX");
        EXPECT_FALSE(dialog->filter().testFlag(QDir::CaseSensitive)) << "BANK.SYX shows under *.syx";
        dialog->selectFile(folder.filePath("BANK.SYX"));
        // QFileDialog declares accept() protected, so the call goes through QDialog, where it is
        // public. It is virtual, so QFileDialog's own checks still run.
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(windows.getOpenFileName(record.record));
    const QByteArray chosen = QFile::encodeName(path("BANK.SYX"));
    EXPECT_EQ(QByteArray(record.file.data()), chosen);
    // The offset is where the file name starts. "BANK.SYX" has 8 bytes, so a folder part of 20
    // bytes gives a path of 28 and an offset of 20.
    EXPECT_EQ(record.record.fileOffset, static_cast<std::size_t>(chosen.size() - 8));
    EXPECT_EQ(std::string(record.file.data(), record.record.fileOffset), record.folderBytes.toStdString());
    // Zero stands for the custom filter on the way out, even though the record came in with 2.
    EXPECT_EQ(record.record.filterIndex, 0u) << "the custom filter was in use";
    EXPECT_EQ(std::string(record.customFilter.data()), "SysEx Files");
}

TEST_F(GuiFileDialog, FilterIndexPicksTheFilterAndComesBack) {
    Record record(folder.path(), kOpenFlags);
    record.record.filterIndex = 1;
    watcher.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        EXPECT_EQ(dialog->selectedNameFilter(), "All Files");
        dialog->selectFile(folder.filePath("notes.txt"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(windows.getOpenFileName(record.record));
    EXPECT_EQ(record.record.filterIndex, 1u);
}

TEST_F(GuiFileDialog, CancelLeavesTheRecordAlone) {
    Record record(folder.path(), kOpenFlags);
    // A marker text replaces the zeroes, so that a dialog which cleared the buffer on cancel would
    // be noticed too.
    std::strcpy(record.file.data(), "untouched");
    watcher.then([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
    EXPECT_FALSE(windows.getOpenFileName(record.record));
    EXPECT_STREQ(record.file.data(), "untouched");
    // An accepted dialog would have turned this 2 into 0, as the open test shows.
    EXPECT_EQ(record.record.filterIndex, 2u);
}

TEST_F(GuiFileDialog, SaveAddsTheDefaultExtensionAndReplacesWithoutAsking) {
    Record record(folder.path(), kSaveFlags);
    watcher.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->windowTitle(), "Save As");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // The name has no suffix, so the record's default extension is added in the record's own
        // case: "dump" becomes "dump.SYX".
        dialog->selectFile(folder.filePath("dump"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(windows.getSaveFileName(record.record));
    EXPECT_EQ(QByteArray(record.file.data()), QFile::encodeName(path("dump.SYX")));

    watcher.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // This name already has a suffix and the file exists, so neither an extension nor a
        // question may appear.
        dialog->selectFile(folder.filePath("voice.syx"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(windows.getSaveFileName(record.record));
    EXPECT_EQ(QByteArray(record.file.data()), QFile::encodeName(path("voice.syx")));
    // Two counts the two file dialogs alone; a message box would have been a third modal window.
    EXPECT_EQ(watcher.seen(), 2) << "no question before an existing file is replaced";
}

// The save dialog of a capture proposes a name that is free, and asks in the window before it
// replaces a file the user picks: No keeps the dialog open and the file as it was.
TEST_F(GuiFileDialog, TheCapturesSaveDialogAsksBeforeReplacingAFile) {
    QtProgram program;
    std::vector<std::uint8_t> dump(300, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // These locals are declared outside the steps because the steps and the nested modal handlers
    // fill them by reference, and the checks after run() read them.
    QFileDialog* fileDialog = nullptr;
    QString proposed;
    bool openAfterNo = false;
    program.run({[&] {
                     std::string folderText = QFile::encodeName(folder.path()).toStdString() + "/";
                     // One byte more than size() is copied so that the setting's text keeps its
                     // terminating NUL.
                     std::copy_n(folderText.c_str(), folderText.size() + 1, program.app.state.settings.readWritePath.begin());
                     program.frame()->commandAction(kCommandSaveOnMenuCommand)->trigger();
                     program.midi.receive(dump);
                 },
                 [&] {
                     ASSERT_EQ(program.app.state.capture.bytesReceived, 300);
                     // Both handlers are queued before the command is triggered, because the
                     // question appears while the file dialog is still open.
                     watcher.then([&](QWidget* modal) {
                         fileDialog = qobject_cast<QFileDialog*>(modal);
                         ASSERT_NE(fileDialog, nullptr);
                         EXPECT_FALSE(fileDialog->testOption(QFileDialog::DontConfirmOverwrite));
                         // The proposal is read before selectFile replaces it. value(0) yields an
                         // empty string if nothing is selected, where an index would go out of
                         // range.
                         proposed = fileDialog->selectedFiles().value(0);
                         fileDialog->selectFile(folder.filePath("voice.syx"));
                         static_cast<QDialog*>(fileDialog)->accept();
                     });
                     watcher.then([&](QWidget* modal) {
                         auto* box = qobject_cast<QMessageBox*>(modal);
                         ASSERT_NE(box, nullptr) << "no question before voice.syx was replaced";
                         EXPECT_TRUE(box->text().contains("voice.syx already exists")) << box->text().toStdString();
                         box->button(QMessageBox::No)->click();
                         // The click only ends the message box. Looking at the file dialog has to
                         // wait until the box's call has returned, so it is put off to the next
                         // turn of the event loop. With the dialog as context, the timer does not
                         // fire if the dialog is gone by then.
                         QTimer::singleShot(0, fileDialog, [&] {
                             openAfterNo = fileDialog->isVisible();
                             // Going back to the proposed name, which is free, lets the dialog
                             // close without a second question; that is why the watcher ends at 2.
                             fileDialog->selectFile(proposed);
                             static_cast<QDialog*>(fileDialog)->accept();
                         });
                     });
                     program.frame()->commandAction(kCommandSaveReceiveBuffer)->trigger();
                 },
                 [&] { program.windows.postQuitMessage(0); }});
    EXPECT_EQ(watcher.seen(), 2);
    EXPECT_TRUE(openAfterNo);
    QFile kept(folder.filePath("voice.syx"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The two bytes from SetUp are still there, so answering No left the file as it was.
    EXPECT_EQ(kept.readAll(), QByteArray("\xF0\xF7"));
    EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith("Capture ")) << proposed.toStdString();
    QFile saved(proposed);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << proposed.toStdString();
    EXPECT_EQ(saved.readAll(), QByteArray(reinterpret_cast<const char*>(dump.data()), static_cast<qsizetype>(dump.size())));
}

// Lets go, after a long while, anything that waits to read the pipe, so that a test cannot hang.
class PipeWatchdog {
public:
    // The thread sleeps on the future for up to 20 seconds and leaves at once when the test ends
    // first. Otherwise it opens the pipe for writing, which releases a reader blocked in open, and
    // the close then gives that reader end of file.
    explicit PipeWatchdog(QByteArray pipe)
        : thread_([pipe = std::move(pipe), finished = finished_.get_future()] {
              if (finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
              // With O_NONBLOCK this open fails at once when nobody is reading, instead of
              // blocking the watchdog itself.
              const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
              if (writer >= 0) ::close(writer);
          }) {}
    ~PipeWatchdog() {
        // Setting the value wakes the thread early, so a test that passes does not wait out the 20
        // seconds. The join must follow, since destroying a joinable thread ends the process.
        finished_.set_value();
        thread_.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

private:
    // Declared before the thread, because members are initialised in this order and the thread's
    // initialiser takes the future from this promise.
    std::promise<void> finished_;
    std::thread thread_;
};

TEST_F(GuiFileDialog, APipesNameIsHandedBackWithoutTheDialogOpeningIt) {
    const QByteArray pipe = QFile::encodeName(path("pipe.syx"));
    // Opening a pipe for reading blocks until a writer comes, and none does here. A dialog that
    // tried to open the chosen file would therefore stand still.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    PipeWatchdog watchdog(pipe);
    Record record(folder.path(), kOpenFlags);
    const auto started = std::chrono::steady_clock::now();
    watcher.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog->selectFile(folder.filePath("pipe.syx"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ASSERT_TRUE(windows.getOpenFileName(record.record));
    // The limit equals the watchdog's wait, so a dialog that had to be let go shows up as a
    // failure in time and not as a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the dialog waited on the pipe";
    EXPECT_EQ(QByteArray(record.file.data()), pipe);
}

// A choice the record cannot take keeps the dialog open with a message, so nothing is lost.
TEST_F(GuiFileDialog, AMissingFolderOrAPathTooLongIsRefusedWithAMessage) {
    struct Case {
        const char* what;
        QString name;
        std::size_t capacity;
        const char* message;
    };
    // The second case fails in any folder: "voice.syx" alone takes 9 bytes and the capacity is 8.
    // The first has the full 512, so only its folder can be the reason for refusal.
    const Case cases[] = {
        {"missing folder", "no such folder/dump.syx", 512, "does not exist"},
        {"path too long", "voice.syx", 8, "too long"},
    };
    for (const Case& entry : cases) {
        Record record(folder.path(), kSaveFlags);
        // Only the stated capacity shrinks; the array behind it keeps its 512 bytes.
        record.record.fileCapacity = entry.capacity;
        QFileDialog* fileDialog = nullptr;
        bool stillOpen = false;
        watcher.then([&](QWidget* modal) {
            fileDialog = qobject_cast<QFileDialog*>(modal);
            fileDialog->selectFile(folder.filePath(entry.name));
            static_cast<QDialog*>(fileDialog)->accept();
        });
        watcher.then([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr) << entry.what;
            EXPECT_TRUE(box->text().contains(entry.message)) << box->text().toStdString();
            box->accept();
            QTimer::singleShot(0, fileDialog, [&] {
                stillOpen = fileDialog->isVisible();
                // Rejecting is what finally ends the call, hence the false result although accept
                // was tried first.
                fileDialog->reject();
            });
        });
        EXPECT_FALSE(windows.getSaveFileName(record.record)) << entry.what;
        EXPECT_TRUE(stillOpen) << entry.what;
        EXPECT_EQ(record.file[0], '\0') << entry.what;
    }
}

// The separate list of the files whose names Qt cannot show; null when the dialog has none.
QListWidget* unshownList(QWidget* dialog) {
    // The panel is looked up by its object name, so the lookup depends on the dialog giving it
    // exactly this one.
    auto* panel = dialog->findChild<QWidget*>("unshownNames");
    return panel != nullptr ? panel->findChild<QListWidget*>() : nullptr;
}

bool unshownListShown(QWidget* dialog) {
    QListWidget* list = unshownList(dialog);
    // Visibility is asked of the list's parent, and isVisible() is true only while the windows
    // above it are shown too. The answer therefore means something only while the dialog is open.
    return list != nullptr && list->parentWidget()->isVisible();
}

QStringList unshownEntries(QWidget* dialog) {
    QStringList entries;
    QListWidget* list = unshownList(dialog);
    // A missing list gives no entries, just like an empty one; tests that must tell them apart
    // check unshownList as well.
    for (int row = 0; list != nullptr && row < list->count(); ++row) entries << list->item(row)->text();
    return entries;
}

QAbstractButton* acceptButton(QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (buttons == nullptr) return nullptr;
    for (QAbstractButton* button : buttons->buttons()) {
        // The button is found by its role, so its label does not matter.
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) return button;
    }
    return nullptr;
}

// A folder that holds files whose names are raw bytes, not all of them valid UTF-8.
class GuiUnshownNames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Qt cannot remove what it cannot name, so the folder's entries go by their bytes.
    void TearDown() override {
        const QByteArray root = QFile::encodeName(folder.path());
        DIR* entries = ::opendir(root.constData());
        if (entries == nullptr) return;
        while (const dirent* entry = ::readdir(entries)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            // A plain unlink fails on a directory, and the second call then removes it as one.
            // That works only for empty directories, which is all these tests make. Links are
            // removed themselves, not what they point to.
            if (::unlinkat(::dirfd(entries), name.constData(), 0) != 0) ::unlinkat(::dirfd(entries), name.constData(), AT_REMOVEDIR);
        }
        ::closedir(entries);
    }
    // The path is joined as bytes, because a name that is not valid UTF-8 would not survive the
    // way through a QString and back.
    QByteArray bytes(const QByteArray& name) const { return QFile::encodeName(folder.path()) + "/" + name; }
    void makeFile(const QByteArray& name) const {
        const int fd = ::open(bytes(name).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << name.toStdString();
        ASSERT_EQ(::write(fd, "\xF0\xF7", 2), 2);
        ::close(fd);
    }

    QTemporaryDir folder;
    qt::QtWindows windows;
    ModalWatcher watcher;
};

TEST_F(GuiUnshownNames, AFileQtCannotNameIsListedApartAndItsBytesAreHandedBack) {
    // In UTF-8 the byte E9 must be followed by continuation bytes; here a dot follows, so the name
    // cannot be decoded.
    makeFile("caf\xE9.syx");
    makeFile("plain.syx");
    ASSERT_TRUE(QDir(folder.path()).mkdir("empty"));
    Record record(folder.path(), kOpenFlags);
    QStringList seen;
    // Starts as true, the failing value, so a handler that gives up early cannot pass the check
    // below.
    bool shownInEmpty = true;
    bool buttonOn = false;
    watcher.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QListWidget* list = unshownList(dialog);
        if (list == nullptr) {
            ADD_FAILURE() << "the open dialog has no list of the names it cannot show";
            dialog->reject();
            return;
        }
        EXPECT_TRUE(unshownListShown(dialog));
        // Checks the ground the test stands on: the separate list matters only while Qt leaves
        // this name out of its own listing.
        EXPECT_FALSE(QDir(folder.path()).entryList(QDir::Files).contains(QFile::decodeName("caf\xE9.syx")))
            << "Qt lists the name itself";
        seen = unshownEntries(dialog);
        // The dialog's own navigation (sidebar, folder list, path typed) ends in this signal.
        const auto enter = [dialog](const QString& path) {
            dialog->setDirectory(path);
            // setDirectory does not send this signal itself, so it is emitted by hand to make the
            // dialog refresh its separate list.
            emit dialog->directoryEntered(path);
        };
        enter(folder.filePath("empty"));
        shownInEmpty = unshownListShown(dialog);
        enter(folder.path());
        EXPECT_TRUE(unshownListShown(dialog)) << "back in the folder";
        QAbstractButton* open = acceptButton(dialog);
        if (list->count() != 1 || open == nullptr) {
            ADD_FAILURE() << "no entry or no Open button: " << list->count();
            dialog->reject();
            return;
        }
        list->setCurrentRow(0);
        buttonOn = open->isEnabled();
        open->click();
        // If the click did not close the dialog, rejecting it lets getOpenFileName return and the
        // test fail instead of hang.
        if (dialog->isVisible()) dialog->reject();
    });
    ASSERT_TRUE(windows.getOpenFileName(record.record));
    // The entry shows the byte as four characters, a backslash, x, E and 9. plain.syx is absent
    // because Qt can show it.
    EXPECT_EQ(seen, QStringList{QStringLiteral("caf\\xE9.syx")});
    EXPECT_FALSE(shownInEmpty) << "a folder without such names shows no list";
    EXPECT_TRUE(buttonOn);
    // What comes back is the raw byte E9, not the escaped text from the list. The name is 8 bytes
    // long, which gives the offset below.
    const QByteArray expected = bytes("caf\xE9.syx");
    EXPECT_EQ(QByteArray(record.file.data()), expected);
    EXPECT_EQ(record.record.fileOffset, static_cast<std::size_t>(expected.size() - 8));
    EXPECT_EQ(record.record.filterIndex, 0u);
}

TEST_F(GuiUnshownNames, DoubleClickingAnEntryOpensIt) {
    // The literal is split because d is a hex digit and would otherwise be read as part of the
    // escape.
    makeFile("\xFF" "dump.syx");
    Record record(folder.path(), kOpenFlags);
    watcher.then([&](QWidget* modal) {
        QListWidget* list = unshownList(modal);
        if (list == nullptr || list->count() != 1) {
            ADD_FAILURE() << "no entry to double-click";
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        // visualItemRect gives viewport coordinates, so the clicks are sent to the viewport and
        // not to the list widget.
        const QPoint centre = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
        if (modal->isVisible()) qobject_cast<QDialog*>(modal)->reject();
    });
    ASSERT_TRUE(windows.getOpenFileName(record.record));
    EXPECT_EQ(QByteArray(record.file.data()), bytes("\xFF" "dump.syx"));
}

// Only regular files (or links to them) that match the filter in use are listed.
TEST_F(GuiUnshownNames, TheListKeepsToRegularFilesThatMatchTheFilter) {
    makeFile("plain.syx");
    makeFile("caf\xE9.syx");
    makeFile("CAPS\xE9.SYX");
    makeFile("note\xE9.txt");
    // A hidden file stays out even under All Files, as the second case shows.
    makeFile(".hidden\xE9.syx");
    ASSERT_EQ(::mkdir(bytes("folder\xE9.syx").constData(), 0700), 0);
    // This link leads to a regular file and is listed under its own name; the next one leads
    // nowhere and is left out.
    ASSERT_EQ(::symlink("plain.syx", bytes("link\xE9.syx").constData()), 0);
    ASSERT_EQ(::symlink("missing.syx", bytes("gone\xE9.syx").constData()), 0);
    struct Case {
        const char* what;
        const char* customFilter;
        // The size is given by hand, since the text holds NULs and its length cannot be measured
        // as a string. "Some", its NUL, 11 bytes of patterns and two NULs make 18.
        std::size_t customSize;
        unsigned filterIndex;
        // The order is by case: "CAPS" comes before "caf" because capitals sort first, where an
        // order blind to case would put "caf" ahead.
        QStringList expected;
    };
    const Case cases[] = {
        {"*.syx, any case", "SysEx Files\0*.syx\0", 19, 2,
         {"CAPS\\xE9.SYX", "caf\\xE9.syx", "link\\xE9.syx"}},
        {"all files", "SysEx Files\0*.syx\0", 19, 1,
         {"CAPS\\xE9.SYX", "caf\\xE9.syx", "link\\xE9.syx", "note\\xE9.txt"}},
        {"two patterns", "Some\0*.mid;*.TXT\0", 18, 2, {"note\\xE9.txt"}},
        {"no match", "MIDI Files\0*.mid\0", 18, 2, {}},
    };
    for (const Case& entry : cases) {
        Record record(folder.path(), kOpenFlags);
        record.customFilter.fill('\0');
        std::memcpy(record.customFilter.data(), entry.customFilter, entry.customSize);
        record.record.filterIndex = entry.filterIndex;
        QStringList seen;
        bool shown = false;
        // Kept apart from the entries, because in the "no match" case an absent list would look
        // the same as an empty one.
        bool found = false;
        watcher.then([&](QWidget* modal) {
            found = unshownList(modal) != nullptr;
            seen = unshownEntries(modal);
            shown = unshownListShown(modal);
            qobject_cast<QDialog*>(modal)->reject();
        });
        EXPECT_FALSE(windows.getOpenFileName(record.record)) << entry.what;
        ASSERT_TRUE(found) << entry.what;
        EXPECT_EQ(seen, entry.expected) << entry.what;
        EXPECT_EQ(shown, !entry.expected.isEmpty()) << entry.what;
    }

    Record record(folder.path(), kSaveFlags);
    bool listed = true;
    watcher.then([&](QWidget* modal) {
        listed = unshownList(modal) != nullptr;
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(windows.getSaveFileName(record.record));
    EXPECT_FALSE(listed) << "the save dialog keeps to Qt's own view";
}

TEST_F(GuiUnshownNames, APathTooLongForTheRecordIsRefusedWithAMessage) {
    makeFile("caf\xE9.syx");
    Record record(folder.path(), kOpenFlags);
    // The path's length without its NUL is exactly one byte too few, so this tests the edge of the
    // limit.
    record.record.fileCapacity = static_cast<std::size_t>(bytes("caf\xE9.syx").size());
    QFileDialog* fileDialog = nullptr;
    bool stillOpen = false;
    watcher.then([&](QWidget* modal) {
        fileDialog = qobject_cast<QFileDialog*>(modal);
        QListWidget* list = unshownList(modal);
        if (list == nullptr || list->count() != 1) {
            ADD_FAILURE() << "no entry to choose";
            fileDialog->reject();
            return;
        }
        list->setCurrentRow(0);
        static_cast<QDialog*>(fileDialog)->accept();
    });
    watcher.then([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains("too long")) << box->text().toStdString();
        // The message names the file in the same escaped form as the list, as the raw byte could
        // not be shown.
        EXPECT_TRUE(box->text().contains("caf\\xE9.syx")) << box->text().toStdString();
        box->accept();
        QTimer::singleShot(0, fileDialog, [&] {
            stillOpen = fileDialog->isVisible();
            fileDialog->reject();
        });
    });
    EXPECT_FALSE(windows.getOpenFileName(record.record));
    EXPECT_TRUE(stillOpen);
    // Nothing was written, not even a shortened path.
    EXPECT_EQ(record.file[0], '\0');
}

TEST(GuiFileNames, NamesAreEscapedWhereTheyAreNotUtf8) {
    struct Case {
        QByteArray name;
        QString expected;
    };
    // Bytes that form no valid character are escaped one by one, and valid text around them stays.
    // C3 A9 decodes to U+00E9 and is kept, while the lone E9 is escaped. ED A0 80 would be U+D800
    // and F4 90 80 80 would be U+110000, so every byte of both is escaped. In the last case a
    // four-byte character and the x survive, and only the stray 80 is written out.
    const Case cases[] = {
        {"plain.syx", "plain.syx"},
        {"caf\xC3\xA9.syx", QString::fromUtf8("caf\xC3\xA9.syx")},
        {"caf\xE9.syx", "caf\\xE9.syx"},
        {"\xC3", "\\xC3"},                                 // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                         // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // past U+10FFFF
        {"\xF0\x9F\x8E\xB9x\x80", QString::fromUtf8("\xF0\x9F\x8E\xB9x") + "\\x80"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(qt::escapedName(entry.name), entry.expected) << entry.name.toHex().toStdString();
    }
}

TEST(GuiFileFilters, ListsOfPairsAreReadUpToTheirEndOrCapacity) {
    struct Case {
        const char* what;
        // Built with an explicit length, because the text holds NULs and would otherwise end at
        // the first one.
        std::string list;
        std::size_t capacity;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // A capacity of 100 is more than these lists hold, so reading has to stop at the empty string.
    // In the last case 14 bytes cover "SysEx Files", its NUL and "*.", so the pattern has no end
    // within the limit and the whole pair is dropped.
    const Case cases[] = {
        {"one pair", std::string("All Files\0*.*\0\0", 15), 100, {{"All Files", "*.*"}}},
        {"two pairs",
         std::string("SysEx\0*.syx;*.SYX\0All\0*.*\0\0", 28),
         100,
         {{"SysEx", "*.syx;*.SYX"}, {"All", "*.*"}}},
        {"empty", std::string("\0\0", 2), 100, {}},
        {"pair without pattern", std::string("Lonely\0\0", 8), 100, {}},
        {"cut by capacity", std::string("SysEx Files\0*.syx\0", 19), 14, {}},
    };
    for (const Case& entry : cases) {
        const std::vector<qt::FileFilter> filters = qt::parseFilterList(entry.list.data(), entry.capacity);
        // A fatal check, since the loop below uses the same index in both lists.
        ASSERT_EQ(filters.size(), entry.expected.size()) << entry.what;
        for (std::size_t i = 0; i < filters.size(); ++i) {
            EXPECT_EQ(filters[i].description, entry.expected[i].first) << entry.what;
            EXPECT_EQ(filters[i].patterns, entry.expected[i].second) << entry.what;
        }
    }
    EXPECT_TRUE(qt::parseFilterList(nullptr).empty());
    EXPECT_EQ(qt::qtNameFilter({"SysEx", "*.syx;*.SYX"}), "SysEx (*.syx *.SYX)");
    // As a wildcard "*.*" would ask for a dot in the name, while the Windows filter means every
    // file, so it becomes "*".
    EXPECT_EQ(qt::qtNameFilter({"All Files", "*.*"}), "All Files (*)");
}

}  // namespace
}  // namespace pelk::guitest
