#pragma once
// What pelk-cli says of the instruments' descriptions: the list, as text or JSON; the requests of
// one instrument; and a description tried against the instrument stand-in, which answers each of
// its requests in the shape the description declares.

#include <span>
#include <string>

#include "Session.h"
#include "instruments/Loader.h"

namespace pelk::cli {

// Every instrument with its id, maker and model, its number of requests and where its description
// came from; as a JSON array of objects when json is set (each with its requests).
int listInstruments(const instruments::LoadedSet& set, bool json, Console& console);
// The requests of the instrument whose id is id, each with its fields and reply; 1 when no
// instrument has that id.
int listInstrumentRequests(std::span<const instruments::Instrument> instruments, const std::string& id,
                           Console& console);
// Reads the description in file and runs each of its requests, with its fields at their defaults,
// against the stand-in: what would be sent, how much Pelk would wait for, and what would be saved.
// 1 when the description has a problem or a request is not answered as it declares.
int tryDescription(const std::string& file, Console& console);

}  // namespace pelk::cli
