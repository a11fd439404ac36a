/*
 * Gathers instrument descriptions from a list of places, merges them with the built-ins and finds
 * the request behind a command number. Descriptions are first loaded place by place, then the
 * built-ins whose ids are still free are added, and only then are the rest sorted and numbered.
 * Command numbers follow that sorted order, so they can shift when descriptions come or go.
 * Problems are collected in the result beside the instruments and do not stop the load.
 */
#include "instruments/Places.h"

#include "instruments/Builtin.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

namespace pelk::instruments {

namespace {

// The description files of a place, by name; a folder that cannot be listed is a problem.
std::vector<std::string> filesOf(const std::string& place, std::vector<Problem>& problems) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path(place);
    if (!fs::is_directory(path, error)) {
        // A place that is itself a file is taken whatever its extension; only a folder's entries
        // are filtered by .toml.
        if (fs::exists(path, error)) return {place};
        return {};
    }
    std::vector<std::string> files;
    fs::directory_iterator entries(path, error);
    if (error) {
        problems.push_back({place, 0, 0, "the folder cannot be read: " + error.message()});
        return {};
    }
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().extension() == ".toml") files.push_back(entry.path().string());
    }
    // Directory order is unspecified, and of two files with one id the first is kept, so sorting
    // makes the outcome repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

bool hasId(std::span<const Instrument> instruments, const std::string& id) {
    return std::any_of(instruments.begin(), instruments.end(), [&id](const Instrument& i) { return i.id == id; });
}

}  // namespace

LoadedSet loadInstruments(std::span<const std::string> places, CommandRange commands) {
    LoadedSet set;
    std::vector<Instrument> others;
    for (const std::string& place : places) {
        // Kept apart from others because a repeated id means different things: within one place it
        // is a reported problem, across places the later one is dropped without a word.
        std::vector<Instrument> fromPlace;
        for (const std::string& file : filesOf(place, set.problems)) {
            Loaded loaded = loadDescriptionFile(file);
            if (loaded.instrument && hasId(fromPlace, loaded.instrument->id)) {
                loaded.problems.push_back({file, 0, 0, "the id \"" + loaded.instrument->id +
                                                           "\" is already that of another description in " + place});
            }
            if (!loaded.problems.empty()) {
                ++set.refused;
                set.problems.insert(set.problems.end(), loaded.problems.begin(), loaded.problems.end());
                continue;
            }
            fromPlace.push_back(std::move(*loaded.instrument));
        }
        for (Instrument& instrument : fromPlace) {
            if (!hasId(others, instrument.id)) others.push_back(std::move(instrument));
        }
    }
    for (const Instrument& builtin : builtinInstruments()) {
        if (hasId(others, builtin.id)) continue;
        set.instruments.push_back(builtin);
    }
    std::stable_sort(others.begin(), others.end(), [](const Instrument& a, const Instrument& b) {
        return std::tie(a.maker, a.model) < std::tie(b.maker, b.model);
    });
    unsigned next = commands.first;
    // With the range 100 to 104 and descriptions of 3, 3 and 1 requests, the first gets 100 to
    // 102, the second runs out after 103 and 104 and is left out whole, and the third finds no
    // number either.
    for (Instrument& instrument : others) {
        std::size_t numbered = 0;
        for (Request& request : instrument.requests) {
            if (next > commands.last) break;
            request.command = next++;
            ++numbered;
        }
        if (numbered < instrument.requests.size()) {
            ++set.refused;
            set.problems.push_back({instrument.source, 0, 0,
                                    "Pelk has room for no more requests; this description's are left out"});
            continue;
        }
        set.instruments.push_back(std::move(instrument));
    }
    return set;
}

// The pointers returned point into the caller's span, so they last only as long as its instruments
// stay in place.
Found findCommand(std::span<const Instrument> instruments, unsigned command) {
    for (const Instrument& instrument : instruments) {
        for (const Request& request : instrument.requests) {
            if (request.command == command) return {&instrument, &request};
        }
    }
    return {};
}

}  // namespace pelk::instruments
