#pragma once
// The real settings store: a text file in the user's configuration folder, in the registry
// export format, so a person can read and mend it.

#include <filesystem>
#include <map>

#include "core/Registry.h"
#include "platform/registry/RegistryText.h"

namespace pelk::registry {

inline constexpr std::string_view kSettingsFileName = "settings.reg";
// A file larger than this is not a settings file of ours; it reads as empty.
inline constexpr std::uintmax_t kMaxSettingsFileSize = 1 << 20;

// "$XDG_CONFIG_HOME/pelk/" when that variable holds an absolute path, else "$HOME/.config/pelk/";
// empty when neither is known.
std::filesystem::path configFolderFor(const char* xdgConfigHome, const char* home);
// The same for the running user's environment.
std::filesystem::path defaultConfigFolder();

class FileRegistry final : public Registry {
public:
    // Removes the temporary files that a store killed half-way left in folder (or beside the file
    // the settings file links to).
    explicit FileRegistry(std::filesystem::path folder);

    std::filesystem::path file() const;

    // Keys are read afresh from the file whenever no key is open. Content that cannot be read
    // gives missing values. A string value is kept as its text up to the first NUL, as the text
    // format holds it; other values keep every byte.
    RegistryStatus openKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus createKey(std::string_view path, RegistryKey& key) override;
    RegistryStatus queryValue(RegistryKey key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                              std::uint32_t& size) override;
    RegistryStatus setValue(RegistryKey key, std::string_view name, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t size) override;
    // Closing a key that was made or written stores the whole file, flushed to disk: a link
    // stays a link to the file it names, which keeps its mode and owner; a store that is not a
    // regular file (a device, a pipe) is left untouched. The old file stays whole if any step
    // fails; the status then says why.
    RegistryStatus closeKey(RegistryKey key) override;

private:
    struct OpenKey {
        std::string path;
        bool writable = false;
        bool changed = false;
    };

    void removeStaleTemporaryFiles() const;
    void reloadIfIdle();
    RegistryStatus store();

    std::filesystem::path folder_;
    RegistryContents contents_;
    std::map<RegistryKey, OpenKey> open_;
    RegistryKey nextKey_ = 1;
};

}  // namespace pelk::registry
