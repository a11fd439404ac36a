#pragma once
// The resource name of every dialog template: the templates, the code that shows them and the
// tests all use these, so a name is written once.

#include <string_view>

namespace pelk::resources {

inline constexpr std::string_view kSystemChannelDialog = "IDD_SYSCH_DIALOG";
inline constexpr std::string_view kSinglePresetDialog = "IDD_VOICE127_DIALOG";
inline constexpr std::string_view kFb01VoiceBankDialog = "IDD_FB01VOICEBANK_DIALOG";
inline constexpr std::string_view kFb01ConfigDialog = "IDD_FB01CONFIG_DIALOG";
inline constexpr std::string_view kMatrix6PresetDialog = "IDD_MATRIX6VOICE_DIALOG";
inline constexpr std::string_view kMatrix6SplitDialog = "IDD_MATRIX6SPLIT_DIALOG";
inline constexpr std::string_view kS3SongDialog = "IDD_S3SONG_DIALOG";
inline constexpr std::string_view kS3PatternDialog = "IDD_S3PATTERN_DIALOG";
inline constexpr std::string_view kProphecyVoiceDialog = "IDD_PROPSINGLEVOC_DIALOG";
inline constexpr std::string_view kArpeggioPatternDialog = "IDD_ARPPATTERN_DIALOG";
inline constexpr std::string_view kDp2SinglePresetDialog = "IDD_DP2SINGLE_DIALOG";
inline constexpr std::string_view kDp2PresetBankDialog = "IDD_DP2PBANK_DIALOG";
inline constexpr std::string_view kMidiSetupDialog = "IDD_MIDIDEVICES_DIALOG";

}  // namespace pelk::resources
