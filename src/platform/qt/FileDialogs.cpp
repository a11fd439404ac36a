#include "platform/qt/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <cstring>
#include <optional>

namespace pelk::qt {

namespace {

constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x00000002;

QString fromLocal(const char* text) { return text != nullptr ? QFile::decodeName(text) : QString(); }

QByteArray nativePath(const QString& path) { return QFile::encodeName(QDir::toNativeSeparators(path)); }

// The file dialog with the checks of the record's flags made before it closes, so that the
// user can pick again.
class RecordFileDialog final : public QFileDialog {
public:
    RecordFileDialog(QWidget* owner, bool pathMustExist, std::size_t capacity)
        : QFileDialog(owner), pathMustExist_(pathMustExist), capacity_(capacity) {
        setOption(QFileDialog::DontUseNativeDialog);
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.isEmpty() || QFileInfo(files.first()).isDir()) {
            QFileDialog::accept();
            return;
        }
        const QFileInfo chosen(files.first());
        if (pathMustExist_ && !chosen.absoluteDir().exists()) {
            refuse(QStringLiteral("The folder %1 does not exist.\nCheck the path and try again.")
                       .arg(QDir::toNativeSeparators(chosen.absolutePath())));
            return;
        }
        if (static_cast<std::size_t>(nativePath(chosen.absoluteFilePath()).size()) >= capacity_) {
            refuse(QStringLiteral("The path of %1 is too long.\nChoose a shorter name or folder.")
                       .arg(chosen.fileName()));
            return;
        }
        QFileDialog::accept();
    }

private:
    void refuse(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

    bool pathMustExist_;
    std::size_t capacity_;
};

void writeBack(OpenFileName& record, const QByteArray& path) {
    std::memcpy(record.file, path.constData(), static_cast<std::size_t>(path.size()));
    record.file[path.size()] = '\0';
    const qsizetype slash = path.lastIndexOf('/');
    record.fileOffset = static_cast<std::size_t>(slash + 1);
}

}  // namespace

std::vector<FileFilter> parseFilterList(const char* list, std::size_t capacity) {
    std::vector<FileFilter> filters;
    if (list == nullptr) return filters;
    std::size_t at = 0;
    // The next NUL-ended string; nothing when the capacity ends it first.
    auto next = [&]() -> std::optional<std::string> {
        const std::size_t start = at;
        while (at < capacity && list[at] != '\0') ++at;
        if (at == capacity) return std::nullopt;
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

QString qtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& pattern : QString::fromUtf8(filter.patterns).split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(filter.description), patterns.join(u' '));
}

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
        if (record.filterIndex >= 1 && record.filterIndex <= listed.size()) {
            selected = record.filterIndex - (hasCustom ? 0 : 1);
        }
        dialog.selectNameFilter(nameFilters[static_cast<qsizetype>(selected)]);
    }

    if (record.initialDir != nullptr && record.initialDir[0] != '\0') {
        dialog.setDirectory(fromLocal(record.initialDir));
    }
    if (record.defaultExtension != nullptr) dialog.setDefaultSuffix(fromLocal(record.defaultExtension));
    if (record.file[0] != '\0') dialog.selectFile(fromLocal(record.file));

    if (runModal(dialog) != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    const QByteArray path = nativePath(QFileInfo(files.first()).absoluteFilePath());
    if (static_cast<std::size_t>(path.size()) >= record.fileCapacity) return false;

    writeBack(record, path);
    // With the details hidden the dialog names the chosen filter by its description alone.
    const QString chosen = dialog.selectedNameFilter();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (chosen != nameFilters[static_cast<qsizetype>(i)] &&
            chosen != QString::fromUtf8(shown[i].description)) {
            continue;
        }
        record.filterIndex = static_cast<unsigned>(hasCustom ? i : i + 1);
        break;
    }
    return true;
}

}  // namespace pelk::qt
