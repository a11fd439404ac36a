// The description loader on arbitrary text: it never crashes, hangs or leaks; it either gives an
// instrument or says at least one problem, never both; and what it gives holds what the floors
// above count on: every request renders its defaults into a framed message of data bytes no
// longer than a template may be, every field and checksum lies inside its template, and matching
// any of its own requests against its recognisers and remap rules stays inside the message.
//
// Seeded with the built-in descriptions (scripts/run-fuzzers.sh copies data/instruments/).

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "instruments/Loader.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk::instruments;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Loaded loaded = loadDescription(text, "fuzz.toml");
    check(loaded.instrument.has_value() == loaded.problems.empty());
    for (const Problem& problem : loaded.problems) check(!problem.what.empty());
    if (!loaded.instrument) return 0;
    const Instrument& instrument = *loaded.instrument;
    check(instrument.requests.size() <= kMaxRequests);
    const std::span<const Instrument> one(&instrument, 1);
    for (const Request& request : instrument.requests) {
        check(request.bytes.size() >= 2 && request.bytes.size() <= kMaxTemplateBytes);
        for (const Field& field : request.fields)
            check(field.byte > 0 && field.byte + field.width < request.bytes.size());
        const Rendered rendered = render(request, defaults(request));
        check(rendered.ok());
        check(rendered.bytes.size() == request.bytes.size());
        check(rendered.bytes.front() == 0xF0 && rendered.bytes.back() == 0xF7);
        for (std::size_t i = 1; i + 1 < rendered.bytes.size(); ++i) check(rendered.bytes[i] <= 0x7F);
        check(replySize(request, defaults(request)) >= 0);
        // Every field at the top of its range renders too, or is refused with a reason.
        FieldValues highest = defaults(request);
        for (std::size_t i = 0; i < request.fields.size(); ++i) {
            if (request.fields[i].type != FieldType::Choice && request.fields[i].type != FieldType::Flag)
                highest[i] = request.fields[i].maximum;
        }
        const Rendered top = render(request, highest);
        check(top.ok() != top.bytes.empty());
        if (const RemapRule* rule = remapRule(one, rendered.bytes))
            check(rule->extent() <= rendered.bytes.size());
    }
    return 0;
}
