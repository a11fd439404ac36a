#include "capture/CaptureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace pelk {

namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryNameAttempts = 100;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

std::string reasonFor(int error) {
    if (error == 0) return "the system gave no reason";
    return std::strerror(error);
}

CaptureFileResult failure(CaptureFileOutcome outcome, int error) { return {outcome, reasonFor(error)}; }

// A new file beside target that no other file has the name of, opened for writing.
FilePointer createBeside(const fs::path& target, fs::path& created, int& error) {
    const fs::path folder = target.parent_path();
    std::string base(1, '.');
    base.append(target.filename().string()).append(".pelk-");
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        created = folder / (base + std::to_string(attempt));
        errno = 0;
        FilePointer file(std::fopen(created.string().c_str(), "wbx"));
        if (file) return file;
        error = errno;
        if (error != EEXIST) return nullptr;
    }
    return nullptr;
}

// Writes every block and closes the file; 0, or the error that stopped it.
int writeBlocks(const ReceiveChain& chain, FilePointer file) {
    for (const ReceiveBlock& block : chain.blocks) {
        if (block.used == 0) continue;
        errno = 0;
        if (std::fwrite(block.data.get(), 1, block.used, file.get()) != block.used)
            return errno != 0 ? errno : EIO;
    }
    errno = 0;
    if (std::fflush(file.get()) != 0) return errno != 0 ? errno : EIO;
    errno = 0;
    if (std::fclose(file.release()) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

}  // namespace

CaptureFileResult writeCaptureFile(const ReceiveChain& chain, std::string_view path) {
    const fs::path target{std::string(path)};
    std::error_code ignored;
    const fs::file_status status = fs::status(target, ignored);

    if (fs::exists(status) && !fs::is_regular_file(status)) {
        errno = 0;
        FilePointer file(std::fopen(target.string().c_str(), "wb"));
        if (!file) return failure(CaptureFileOutcome::NotCreated, errno);
        const int error = writeBlocks(chain, std::move(file));
        if (error != 0) return failure(CaptureFileOutcome::NotWritten, error);
        return {};
    }

    fs::path temporary;
    int error = 0;
    FilePointer file = createBeside(target, temporary, error);
    if (!file) return failure(CaptureFileOutcome::NotCreated, error);
    error = writeBlocks(chain, std::move(file));
    if (error != 0) {
        fs::remove(temporary, ignored);
        return failure(CaptureFileOutcome::NotWritten, error);
    }
    std::error_code renamed;
    fs::rename(temporary, target, renamed);
    if (renamed) {
        fs::remove(temporary, ignored);
        return {CaptureFileOutcome::NotWritten, renamed.message()};
    }
    return {};
}

}  // namespace pelk
