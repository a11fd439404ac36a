// Saves a picture of the message view over a small made-up dump, for the README:
// pelk-view-picture OUTPUT.png (scripts/screenshot.sh --view runs it on a virtual display).

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "core/WindowSystem.h"
#include "platform/qt/MessageView.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& bytes, std::initializer_list<std::uint8_t> header, std::size_t data, bool end = true) {
    bytes.insert(bytes.end(), header);
    for (std::size_t i = 0; i < data; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 37) & 0x7F));
    if (end) bytes.push_back(0xF7);
}

// A Korg M1 program and combination, a Yamaha TX81Z voice, an FB-01 bank, a stray note and a
// Matrix 6 patch cut off at the end.
Bytes madeUpDump() {
    Bytes bytes;
    append(bytes, {0xF0, 0x42, 0x30, 0x19, 0x40, 0x00}, 143);
    append(bytes, {0xF0, 0x42, 0x30, 0x19, 0x49, 0x00}, 124);
    append(bytes, {0xF0, 0x43, 0x00, 0x03, 0x00, 0x5D}, 94);
    append(bytes, {0xF0, 0x43, 0x75, 0x00, 0x00, 0x00, 0x00}, 6355);
    bytes.insert(bytes.end(), {0x90, 0x3C, 0x40});
    append(bytes, {0xF0, 0x10, 0x06, 0x01, 0x05}, 120, false);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: pelk-view-picture OUTPUT.png\n";
        return 2;
    }
    auto bytes = std::make_shared<Bytes>(madeUpDump());
    pelk::MessageViewSource source;
    source.size = [bytes] { return bytes->size(); };
    source.read = [bytes](std::size_t offset, std::size_t length) {
        if (offset >= bytes->size()) return Bytes{};
        const auto first = bytes->begin() + static_cast<std::ptrdiff_t>(offset);
        return Bytes(first, first + static_cast<std::ptrdiff_t>(std::min(length, bytes->size() - offset)));
    };
    pelk::qt::MessageView view(QStringLiteral("dumps.syx"), std::move(source), nullptr);
    view.show();
    view.table()->selectRow(2);
    QApplication::processEvents();
    if (!view.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::cerr << "pelk-view-picture: could not write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
