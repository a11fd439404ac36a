/*
 * Holds one fixed-size byte buffer for each TemplateId, so a request can be edited by byte offset.
 * RequestTemplates copies the stored bytes when it is constructed; dialog code then overwrites
 * single bytes through operator[], and message() gives the part that counts as the request. An
 * edit lasts as long as the RequestTemplates object, so the next dialog starts from what the last
 * one left.
 */
#pragma once
// The request messages: stored bytes as static data, and the working copies a run changes in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pelk {

// The values index the templates_ array, so they must run from 0 without gaps and Count must stay
// last.
enum class TemplateId : std::uint8_t {
    m1CurrentProgramRequest,
    m1CurrentCombinationRequest,
    m1AllProgramsRequest,
    m1AllCombinationsRequest,
    m1AllSequenceRequest,
    m1AllDataRequest,
    prophecyCurrentVoiceRequest,
    prophecyVoiceRequest,
    prophecyArpeggioRequest,
    prophecyGlobalRequest,
    prophecyAllDataRequest,
    s3Request,
    s3SongPatternRequest,
    wavestationRam1PatchesRequest,
    wavestationRam2PatchesRequest,
    wavestationRam1PerformancesRequest,
    wavestationRam2PerformancesRequest,
    wavestationRam1WaveseqRequest,
    wavestationRam2WaveseqRequest,
    wavestationSystemSetupRequest,
    midiverb4Request,
    midiverb4ProgramRequest,
    proteusPresetRequest,
    proteusProgramMapRequest,
    proteusTuningTableRequest,
    dp2SinglePresetRequest,
    dp2PresetBankRequest,
    dp2AllPresetsRequest,
    dp2SystemParametersRequest,
    dp2AllDataRequest,
    k5000SingleRequest,
    k5000AllSinglesRequest,
    k5000MultiRequest,
    k5000AllMultisRequest,
    matrix6Request,
    fb01Request,
    tx81zVoiceBankRequest,
    tx81zPerformanceBankRequest,
    Count
};

inline constexpr std::size_t kTemplateCount = static_cast<std::size_t>(TemplateId::Count);
inline constexpr std::size_t kMaxTemplateLength = 16;

// Offsets are checked against neither length nor the 16-byte capacity. length must not exceed
// kMaxTemplateLength, or message() would reach past the array.
struct RequestTemplate {
    std::array<std::uint8_t, kMaxTemplateLength> bytes{};
    std::uint8_t length = 0;

    std::uint8_t& operator[](std::size_t offset) { return bytes[offset]; }
    std::uint8_t operator[](std::size_t offset) const { return bytes[offset]; }
    // A view into this object, not a copy: writes through it change the template, and it is valid
    // only while the template exists.
    std::span<std::uint8_t> message() { return {bytes.data(), length}; }
};

// The bytes each template holds before a run changes it.
const RequestTemplate& storedTemplate(TemplateId id);

// The run's templates, starting as the stored bytes and never reset.
class RequestTemplates {
public:
    RequestTemplates();
    // Count is not a valid id here: it would index one past the last template.
    RequestTemplate& operator[](TemplateId id) { return templates_[static_cast<std::size_t>(id)]; }
    const RequestTemplate& operator[](TemplateId id) const {
        return templates_[static_cast<std::size_t>(id)];
    }

private:
    std::array<RequestTemplate, kTemplateCount> templates_;
};

}  // namespace pelk
