#pragma once
// The open and save dialogs, run from an OpenFileName record: its filter list and custom filter,
// filter index, initial folder and name, title, default extension and flags. The chosen path,
// the offset of its file name and the filter index are written back into the record.

#include <QString>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/WindowSystem.h"

class QDialog;
class QWidget;

namespace pelk::qt {

// One filter: the description shown and its patterns, separated by ';' ("*.syx;*.mid").
struct FileFilter {
    std::string description;
    std::string patterns;
};

// The pairs of a list "description\0patterns\0...\0" ending in an empty description, reading at most
// capacity characters; a pair with an empty pattern ends the list.
std::vector<FileFilter> parseFilterList(const char* list,
                                        std::size_t capacity = std::numeric_limits<std::size_t>::max());
// The filter as a Qt name filter, "description (patterns)"; "*.*" means every file.
QString qtNameFilter(const FileFilter& filter);
// A file name's bytes as text: valid UTF-8 runs as they are, every other byte as \xHH.
QString escapedName(const QByteArray& name);

using ModalRunner = std::function<int(QDialog& dialog)>;

// Runs the dialog and fills in the record; false when it was cancelled. runModal runs its loop.
// The open dialog also lists, apart, the files whose names Qt cannot show, and hands back their
// exact bytes.
bool runFileDialog(OpenFileName& record, bool save, QWidget* owner, const ModalRunner& runModal);

}  // namespace pelk::qt
