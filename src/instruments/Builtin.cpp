/*
 * Loads the built-in texts through the common loader and marks the resulting instruments as built
 * in.
 */
#include "instruments/Builtin.h"

#include <string>
#include <vector>

namespace pelk::instruments {

LoadedSet loadBuiltins() {
    std::vector<DescriptionText> texts;
    for (const BuiltinText& builtin : builtinTexts())
        texts.push_back({"built-in " + std::string(builtin.file), std::string(builtin.text)});
    LoadedSet set = loadDescriptions(texts);
    for (Instrument& instrument : set.instruments) instrument.builtin = true;
    return set;
}

std::span<const Instrument> builtinInstruments() {
    // Static, so the returned span stays valid after the call and the texts are loaded once.
    static const std::vector<Instrument> instruments = loadBuiltins().instruments;
    return instruments;
}

}  // namespace pelk::instruments
