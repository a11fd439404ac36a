/*
 * Shows Qt's file dialog for an OpenFileName record and writes the chosen path and filter number
 * back into it. The record's filter list is parsed into pairs, turned into Qt name filters and
 * kept in the same order, so that a position can be mapped back to the record's numbering. Linux
 * file names are bytes, and some do not survive conversion to QString; the open dialog lists those
 * separately and carries their exact bytes to the result. Path limits are checked in bytes before
 * the dialog closes, so the user can choose again.
 */
#include "platform/qt/FileDialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "platform/qt/QtOwnership.h"

namespace pelk::qt {

namespace {

QString fromLocal(const char* text) { return text != nullptr ? QFile::decodeName(text) : QString(); }

// Limits are measured on these encoded bytes, as one character of a QString can take several.
QByteArray nativePath(const QString& path) { return QFile::encodeName(QDir::toNativeSeparators(path)); }

// The length of the valid UTF-8 sequence that starts at the byte, or 0.
qsizetype utf8Sequence(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    struct Lead {
        unsigned char first, last;
        qsizetype length;
        unsigned char secondLow, secondHigh;
    };
    // The lead byte decides the length and the range of the second byte; later bytes share one
    // range. E2 82 AC falls in the row E1 to EC, and its other bytes fit, so the result is 3. A
    // lead byte in no row, such as C0 or FF, gives 0.
    static constexpr Lead kLeads[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    const auto* found = std::find_if(std::begin(kLeads), std::end(kLeads),
                                     [&](const Lead& entry) { return lead >= entry.first && lead <= entry.last; });
    // The length is tested before any further byte is read, so a sequence cut off by the end of
    // the name counts as invalid.
    if (found == std::end(kLeads) || at + found->length > bytes.size()) return 0;
    if (byte(at + 1) < found->secondLow || byte(at + 1) > found->secondHigh) return 0;
    for (qsizetype i = 2; i < found->length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return found->length;
}

// The patterns of a filter as fnmatch takes them; "*.*" means every file.
std::vector<QByteArray> fnmatchPatterns(const FileFilter& filter) {
    std::vector<QByteArray> patterns;
    for (const QByteArray& pattern : QByteArray::fromStdString(filter.patterns).split(';')) {
        const QByteArray trimmed = pattern.trimmed();
        if (trimmed.isEmpty()) continue;
        // Taken literally by fnmatch, "*.*" would leave out names without a dot. "*.syx; *.*"
        // becomes "*.syx" and "*".
        patterns.push_back(trimmed == "*.*" ? QByteArray("*") : trimmed);
    }
    return patterns;
}

// The file dialog with the checks of the record's flags made before it closes, so that the
// user can pick again. The open dialog adds a list of the files that Qt cannot name.
class RecordFileDialog final : public QFileDialog {
public:
    RecordFileDialog(QWidget* owner, bool pathMustExist, std::size_t capacity)
        : QFileDialog(owner), pathMustExist_(pathMustExist), capacity_(capacity) {
        // The code below reaches into the dialog's layout and buttons, which a native dialog would
        // not offer.
        setOption(QFileDialog::DontUseNativeDialog);
    }

    // Lists apart the regular files of the folder shown whose names do not survive Qt's decoding
    // and match the filter in use; nameFilters[i] is shown[i] as the dialog knows it.
    void listUnshownNames(std::vector<FileFilter> shown, QStringList nameFilters) {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        // Without a grid layout the panel is not added and unshownList_ stays null, which the
        // other methods test for. A second call changes nothing.
        if (grid == nullptr || unshownPanel_ != nullptr) return;
        shown_ = std::move(shown);
        nameFilters_ = std::move(nameFilters);
        unshownPanel_ = makeChild<QWidget>(this);
        unshownPanel_->setObjectName(QStringLiteral("unshownNames"));
        auto* column = makeChild<QVBoxLayout>(unshownPanel_);
        column->setContentsMargins(0, 0, 0, 0);
        auto* label = makeChild<QLabel>(unshownPanel_, QStringLiteral("Files whose names cannot be shown above:"));
        unshownList_ = makeChild<QListWidget>(unshownPanel_);
        unshownList_->setSelectionMode(QAbstractItemView::SingleSelection);
        unshownList_->setMaximumHeight(unshownList_->fontMetrics().height() * 6);
        label->setBuddy(unshownList_);
        column->addWidget(label);
        column->addWidget(unshownList_);
        grid->addWidget(unshownPanel_, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        unshownPanel_->hide();

        if (auto* buttons = findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) acceptButton_ = button;
            }
        }
        // Qt disables this button when its own view has no selection; eventFilter undoes that
        // while a separate entry is chosen.
        if (acceptButton_ != nullptr) acceptButton_->installEventFilter(this);
        connect(unshownList_, &QListWidget::itemSelectionChanged, this, [this] {
            unshownChosen_ = !unshownList_->selectedItems().isEmpty();
            if (unshownChosen_ && acceptButton_ != nullptr) acceptButton_->setEnabled(true);
        });
        connect(unshownList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
            unshownList_->setCurrentItem(item);
            // Set here as well, so that accept takes this entry and not the selection of Qt's
            // view.
            unshownChosen_ = true;
            accept();
        });
        // A move to an entry in Qt's view drops the choice in the separate list, so that one list
        // at a time decides the result.
        connect(this, &QFileDialog::currentChanged, this, [this] {
            unshownChosen_ = false;
            unshownList_->clearSelection();
        });
        connect(this, &QFileDialog::directoryEntered, this, [this] { refreshUnshownNames(); });
        connect(this, &QFileDialog::filterSelected, this, [this] { refreshUnshownNames(); });
    }

    // The exact bytes of the file chosen from the separate list; empty when the choice was Qt's.
    const QByteArray& rawChoice() const { return rawChoice_; }

    void accept() override {
        // The separate list goes first, because selectedFiles knows nothing of its entries.
        if (unshownChosen_ && unshownList_ != nullptr && unshownList_->currentItem() != nullptr &&
            unshownList_->currentItem()->isSelected()) {
            acceptUnshown(*unshownList_->currentItem());
            return;
        }
        const QStringList files = selectedFiles();
        // For a folder, or with nothing chosen, Qt decides what happens. The folder shown may be
        // another one afterwards, so the separate list is read again.
        if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
            QFileDialog::accept();
            refreshUnshownNames();
            return;
        }
        const QFileInfo chosen(files.first());
        // Checks the folder alone; whether the file itself must exist is left to Qt through the
        // file mode.
        if (pathMustExist_ && !chosen.absoluteDir().exists()) {
            refuse(QStringLiteral("The folder %1 does not exist.\nCheck the path and try again.")
                       .arg(QDir::toNativeSeparators(chosen.absolutePath())));
            return;
        }
        // Equality is refused too, because the closing NUL needs a byte: a capacity of 260 takes a
        // path of at most 259 bytes.
        if (static_cast<std::size_t>(nativePath(chosen.absoluteFilePath()).size()) >= capacity_) {
            refuse(QStringLiteral("The path of %1 is too long.\nChoose a shorter name or folder.")
                       .arg(chosen.fileName()));
            return;
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        // The first fill happens here, after the caller has set folder and filter. A save dialog
        // has no separate list, so the call returns at once.
        refreshUnshownNames();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The dialog turns its button off when its own view has no choice; a choice in the
        // separate list keeps it on.
        if (watched == acceptButton_ && event->type() == QEvent::EnabledChange && unshownChosen_ &&
            !acceptButton_->isEnabled()) {
            // This raises EnabledChange once more, but the button is then enabled and the
            // condition fails, so it does not repeat.
            acceptButton_->setEnabled(true);
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    void refuse(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

    QByteArray folderBytes() const { return QFile::encodeName(directory().absolutePath()); }

    // The patterns of the filter in use; none when there is no filter list.
    std::vector<QByteArray> currentPatterns() const {
        const QString chosen = selectedNameFilter();
        // The filter may be reported with its patterns or by its description alone, so both are
        // compared. Of two filters with the same description the first wins.
        for (std::size_t i = 0; i < shown_.size() && i < static_cast<std::size_t>(nameFilters_.size()); ++i) {
            if (chosen == nameFilters_[static_cast<qsizetype>(i)] || chosen == QString::fromUtf8(shown_[i].description)) {
                return fnmatchPatterns(shown_[i]);
            }
        }
        // An empty result lets each name pass in refreshUnshownNames.
        return {};
    }

    // Rebuilds the separate list from the folder's raw directory entries and hides the panel when
    // none qualifies. The old items go away, so the choice is dropped first.
    void refreshUnshownNames() {
        if (unshownList_ == nullptr) return;
        unshownChosen_ = false;
        unshownList_->clear();
        const QByteArray folder = folderBytes();
        const std::vector<QByteArray> patterns = currentPatterns();
        const bool showHidden = filter().testFlag(QDir::Hidden);
        std::vector<QByteArray> names;
        // A folder that cannot be opened gives a null pointer: the loop is skipped, closedir is
        // not called and the list stays empty.
        const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.constData()), &::closedir);
        while (entries != nullptr) {
            const dirent* entry = ::readdir(entries.get());
            if (entry == nullptr) break;
            const QByteArray name(entry->d_name);
            // A name that comes back unchanged is one Qt can handle, so its own view has it. In a
            // UTF-8 locale a lone byte E9 decodes to a replacement character, which encodes to
            // other bytes, so that name is listed here.
            if (QFile::encodeName(QFile::decodeName(name)) == name) continue;
            if (name.startsWith('.') && !showHidden) continue;
            const bool matches = patterns.empty() || std::any_of(patterns.begin(), patterns.end(), [&](const QByteArray& pattern) {
                                     // Case is ignored, as in Qt's view, for which runFileDialog
                                     // clears CaseSensitive.
                                     return ::fnmatch(pattern.constData(), name.constData(), FNM_CASEFOLD) == 0;
                                 });
            if (!matches) continue;
            struct stat status {};
            // The name is looked up relative to the open folder, with its raw bytes. Links are
            // followed, so a link to a regular file is listed and a dangling one is skipped.
            if (::fstatat(::dirfd(entries.get()), name.constData(), &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names) {
            auto* item = makeChild<QListWidgetItem>(unshownList_, escapedName(name));
            // The item's text is escaped for display, so the exact bytes travel with it for
            // acceptUnshown.
            item->setData(Qt::UserRole, name);
        }
        unshownPanel_->setVisible(!names.empty());
    }

    void acceptUnshown(const QListWidgetItem& item) {
        QByteArray path = folderBytes();
        // The root folder already ends in a slash; other folders need one added.
        if (!path.endsWith('/')) path += '/';
        path += item.data(Qt::UserRole).toByteArray();
        if (static_cast<std::size_t>(path.size()) >= capacity_) {
            refuse(QStringLiteral("The path of %1 is too long.\nChoose a shorter name or folder.").arg(item.text()));
            return;
        }
        rawChoice_ = path;
        // Skips QFileDialog::accept, which would judge the selection in Qt's own view instead of
        // this path.
        QDialog::accept();
    }

    bool pathMustExist_;
    // In bytes, with room for the closing NUL included.
    std::size_t capacity_;
    std::vector<FileFilter> shown_;
    QStringList nameFilters_;
    QWidget* unshownPanel_ = nullptr;
    QListWidget* unshownList_ = nullptr;
    QAbstractButton* acceptButton_ = nullptr;
    bool unshownChosen_ = false;
    QByteArray rawChoice_;
};

// Copies without a check of its own: the path must be shorter than record.fileCapacity. The offset
// points at the file name: for "/a/b.syx" the last slash is at 2, so it is 3.
void writeBack(OpenFileName& record, const QByteArray& path) {
    std::memcpy(record.file, path.constData(), static_cast<std::size_t>(path.size()));
    record.file[path.size()] = '\0';
    const qsizetype slash = path.lastIndexOf('/');
    record.fileOffset = static_cast<std::size_t>(slash + 1);
}

}  // namespace

// Reads pairs of NUL-ended strings, a description and then its patterns, up to an empty string.
// "Sound", "*.syx" and an empty string give one filter. A description whose patterns are missing,
// empty or cut off by the capacity is dropped, and the pairs before it are kept.
std::vector<FileFilter> parseFilterList(const char* list, std::size_t capacity) {
    std::vector<FileFilter> filters;
    if (list == nullptr) return filters;
    std::size_t at = 0;
    // The next NUL-ended string; nothing when the capacity ends it first.
    auto next = [&]() -> std::optional<std::string> {
        const std::size_t start = at;
        while (at < capacity && list[at] != '\0') ++at;
        if (at == capacity) return std::nullopt;
        // The string ends before the NUL, and the increment then steps over it to the next string.
        return std::string(list + start, list + at++);
    };
    for (;;) {
        std::optional<std::string> description = next();
        if (!description || description->empty()) break;
        std::optional<std::string> patterns = next();
        if (!patterns || patterns->empty()) break;
        filters.push_back({std::move(*description), std::move(*patterns)});
    }
    return filters;
}

// Copies valid UTF-8 in runs and writes each other byte as \x with two hex digits. The bytes 61 FF
// 62 become a, \xFF and b. The result is for display.
QString escapedName(const QByteArray& name) {
    QString text;
    qsizetype runStart = 0;
    qsizetype at = 0;
    while (at < name.size()) {
        const qsizetype length = utf8Sequence(name, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += QString::fromUtf8(name.constData() + runStart, at - runStart);
        // Only the digits are put in upper case; the x is added separately and stays small.
        text += QStringLiteral("\\x") +
                QStringLiteral("%1").arg(static_cast<unsigned char>(name[at]), 2, 16, QChar(u'0')).toUpper();
        // Steps over one bad byte only, so valid text right after it starts the next run.
        runStart = ++at;
    }
    text += QString::fromUtf8(name.constData() + runStart, at - runStart);
    return text;
}

// Qt wants the patterns in brackets with spaces between them: "Sound" with "*.syx;*.*" becomes
// "Sound (*.syx *)".
QString qtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : QString::fromUtf8(filter.patterns).split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filter.description), patterns.join(u' '));
}

// Returns false when the dialog is cancelled or no usable path results, and the record is then
// unchanged. The order is fixed: filters and folder are set first, then the dialog runs, then the
// result is copied.
bool runFileDialog(OpenFileName& record, bool save, QWidget* owner, const ModalRunner& runModal) {
    if (record.file == nullptr || record.fileCapacity == 0) return false;

    RecordFileDialog dialog(owner, (record.flags & OFN_PATHMUSTEXIST) != 0, record.fileCapacity);
    dialog.setWindowTitle(record.title != nullptr
                              ? fromLocal(record.title)
                              : (save ? QStringLiteral("Save As") : QStringLiteral("Open")));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, (record.flags & OFN_OVERWRITEPROMPT) == 0);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode((record.flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                   : QFileDialog::AnyFile);
    }
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // "*.syx" also shows the ".SYX" files that the default extension makes.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

    // The custom filter comes first, as index 0; the list's filters are numbered from 1.
    const std::vector<FileFilter> custom = parseFilterList(record.customFilter, record.customFilterCapacity);
    // A custom filter without a complete pair counts as none, and numbering then starts with the
    // listed filters.
    const bool hasCustom = record.customFilterCapacity > 0 && !custom.empty();
    std::vector<FileFilter> shown;
    if (hasCustom) shown.push_back(custom.front());
    const std::vector<FileFilter> listed = parseFilterList(record.filter);
    shown.insert(shown.end(), listed.begin(), listed.end());
    QStringList nameFilters;
    for (const FileFilter& filter : shown) nameFilters << qtNameFilter(filter);
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        std::size_t selected = 0;
        // With a custom filter in front, index 2 is position 2 of shown; without one it is
        // position 1. An index of 0 or past the list selects the first entry.
        if (record.filterIndex >= 1 && record.filterIndex <= listed.size()) {
            selected = record.filterIndex - (hasCustom ? 0 : 1);
        }
        dialog.selectNameFilter(nameFilters[static_cast<qsizetype>(selected)]);
    }

    if (record.initialDir != nullptr && record.initialDir[0] != '\0') {
        dialog.setDirectory(fromLocal(record.initialDir));
    }
    if (record.defaultExtension != nullptr) dialog.setDefaultSuffix(fromLocal(record.defaultExtension));
    // Comes after setDirectory, so that a bare file name is taken in the initial folder.
    if (record.file[0] != '\0') dialog.selectFile(fromLocal(record.file));
    if (!save) dialog.listUnshownNames(shown, nameFilters);

    if (runModal(dialog) != QDialog::Accepted) return false;
    // Raw bytes are preferred, since a trip through QString would change them and name another
    // file.
    QByteArray path = dialog.rawChoice();
    if (path.isEmpty()) {
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return false;
        path = nativePath(QFileInfo(files.first()).absoluteFilePath());
    }
    // Tested again at this point because writeBack relies on it, whatever way the dialog was
    // closed.
    if (static_cast<std::size_t>(path.size()) >= record.fileCapacity) return false;

    writeBack(record, path);
    // With the details hidden the dialog names the chosen filter by its description alone.
    const QString chosen = dialog.selectedNameFilter();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (chosen != nameFilters[static_cast<qsizetype>(i)] &&
            chosen != QString::fromUtf8(shown[i].description)) {
            continue;
        }
        // Reverses the mapping used for the selection: position 1 gives index 1 with a custom
        // filter and 2 without. If no filter matches, the record keeps its old index.
        record.filterIndex = static_cast<unsigned>(hasCustom ? i : i + 1);
        break;
    }
    return true;
}

}  // namespace pelk::qt
