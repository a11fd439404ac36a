#include <array>
#include <vector>

#include "core/Commands.h"
#include "requests/Catalogue.h"
#include "resources/Resources.h"

namespace pelk::resources {

namespace {

using Kind = MenuItemKind;

constexpr MenuItem kSeparator{Kind::Separator, 0, {}, false, false, {}};

constexpr MenuItem command(unsigned number, std::string_view text, bool checked = false,
                           bool grayed = false) {
    return MenuItem{Kind::Command, number, text, checked, grayed, {}};
}

constexpr MenuItem popup(std::string_view text, std::span<const MenuItem> children) {
    return MenuItem{Kind::Popup, 0, text, false, false, children};
}

constexpr MenuItem kRemapItems[] = {
    command(kCommandRemapOn, "&On\tCtrl+N"),
    command(kCommandRemapOff, "O&ff\tCtrl+F", true),
};

constexpr MenuItem kSaveAtItems[] = {
    command(kCommandSaveAtEndOfDump, "&End Of File 0xF7", true),
    command(kCommandSaveOnMenuCommand, "&Menu Command"),
};

constexpr MenuItem kTransmitItems[] = {
    command(kCommandTransmit, "&Transmit SysEx File...\tCtrl+O"),
    popup("&Remap On Send", kRemapItems),
    popup("Save &Buffer At", kSaveAtItems),
    command(kCommandSaveReceiveBuffer, "&Save Receive Buffer...", false, true),
    kSeparator,
    command(kCommandClearReceiveBuffer, "&Clear Receive Buffer"),
};

constexpr MenuItem kSpecialItems[] = {
    command(kCommandMidiSetup, "&MIDI Setup...\tCtrl+M"), kSeparator, command(kCommandMidiReset, "MIDI &Reset"), kSeparator,
    command(kCommandAbout, "&About Pelk..."),
};

// The Dump Request menu: makers, their models, and each model's request commands in menu order.
// The item texts are the catalogue rows' own.
struct RequestModel {
    std::string_view text;
    std::span<const unsigned> commands;
};

struct RequestMaker {
    std::string_view text;
    std::span<const RequestModel> models;
};

constexpr unsigned kMidiVerb4[] = {40086, 40084, 40087, 40088, 40085};
constexpr unsigned kProteus[] = {40027, 40011, 40029, 40030};
constexpr unsigned kDp2[] = {40045, 40046, 40047, 40048, 40049};
constexpr unsigned kK5000s[] = {40071, 40072, 40073, 40074};
constexpr unsigned kM1[] = {40066, 40067, 40063, 40064, 40068, 40065};
constexpr unsigned kProphecy[] = {40013, 40014, 40015, 40016, 40031, 40017};
constexpr unsigned kS3[] = {40075, 40076, 40077, 40081, 40082, 40078, 40080};
constexpr unsigned kWavestation[] = {40054, 40055, 40061, 40057, 40058, 40059, 40060};
constexpr unsigned kMatrix6[] = {40019, 40042, 40043, 40020};
constexpr unsigned kFb01[] = {40021, 40044, 40022};
constexpr unsigned kTx81z[] = {40053, 40062};

constexpr RequestModel kAlesisModels[] = {{"&MIDIVerb 4", kMidiVerb4}};
constexpr RequestModel kEmuModels[] = {{"&Proteus", kProteus}};
constexpr RequestModel kEnsoniqModels[] = {{"&DP/2", kDp2}};
constexpr RequestModel kKawaiModels[] = {{"&K5000S", kK5000s}};
constexpr RequestModel kKorgModels[] = {
    {"&M1", kM1},
    {"&Prophecy", kProphecy},
    {"&S3 Rhythm Ws", kS3},
    {"&Wavestation", kWavestation},
};
constexpr RequestModel kOberheimModels[] = {{"&Matrix 6", kMatrix6}};
constexpr RequestModel kYamahaModels[] = {{"&FB-01", kFb01}, {"&TX81Z", kTx81z}};

constexpr RequestMaker kMakers[] = {
    {"&Alesis", kAlesisModels}, {"&E-Mu", kEmuModels},  {"Ensoni&q", kEnsoniqModels},
    {"Ka&wai", kKawaiModels},   {"&Korg", kKorgModels}, {"&Oberheim", kOberheimModels},
    {"&Yamaha", kYamahaModels},
};

constexpr std::string_view kTransmitMenuText = "Transmit &File       ";
constexpr std::string_view kDumpRequestMenuText = "&Dump Request        ";
constexpr std::string_view kSpecialMenuText = "&Special    ";

// The help strings of the commands that are not dump requests; those live in the catalogue.
struct HelpString {
    unsigned command;
    std::string_view text;
};

constexpr HelpString kHelpStrings[] = {
    {40006, "Load and Transmit a SysEx File"},
    {40008, "Save Contents of Input Buffer to Disk"},
    {40009, "Change Which Location a Voice Loads To"},
    {40010, "Do Not Change Location Where Voice Loads"},
    {40050, "Clear the Receive Buffer"},
    {40051, "Save Input Buffer to Disk at End Of File  (Hex F7)"},
    {40052, "Save Input Buffer to Disk at Menu Command"},
    {40024, "Change the MIDI Ports, Number and Size of Buffers, and Speed"},
    {40025, "Send a MIDI Reset Device Message"},
    {40026, "Things Your Mom and Dad Never Told You About Pelk"},
};

constexpr Accelerator kAccelerators[] = {
    {'C', true, 40013}, {'F', true, 40010}, {'M', true, 40024}, {'N', true, 40009}, {'O', true, 40006},
};

// The whole tree. The request items take their texts from the catalogue, so the tree is put
// together once, children before the spans that point at them.
class MenuTree {
public:
    MenuTree() {
        std::size_t modelCount = 0;
        for (const RequestMaker& maker : kMakers) modelCount += maker.models.size();
        modelItems_.reserve(modelCount);
        makerItems_.reserve(std::size(kMakers));

        for (const RequestMaker& maker : kMakers) {
            for (const RequestModel& model : maker.models) {
                std::vector<MenuItem>& items = modelItems_.emplace_back();
                for (unsigned number : model.commands) items.push_back(command(number, requestText(number)));
            }
        }
        std::size_t model = 0;
        for (const RequestMaker& maker : kMakers) {
            std::vector<MenuItem>& items = makerItems_.emplace_back();
            for (const RequestModel& entry : maker.models)
                items.push_back(popup(entry.text, modelItems_[model++]));
        }
        for (std::size_t i = 0; i < std::size(kMakers); ++i) {
            dumpRequestItems_.push_back(popup(kMakers[i].text, makerItems_[i]));
        }
        top_ = {
            popup(kTransmitMenuText, kTransmitItems),
            popup(kDumpRequestMenuText, dumpRequestItems_),
            popup(kSpecialMenuText, kSpecialItems),
        };
    }

    std::span<const MenuItem> top() const { return top_; }

private:
    static std::string_view requestText(unsigned number) {
        const RequestRowInfo* row = findRequestRow(number);
        return row != nullptr ? row->menuText : std::string_view{};
    }

    std::vector<std::vector<MenuItem>> modelItems_;
    std::vector<std::vector<MenuItem>> makerItems_;
    std::vector<MenuItem> dumpRequestItems_;
    std::array<MenuItem, 3> top_{};
};

}  // namespace

std::span<const MenuItem> pelkMenu() {
    static const MenuTree tree;
    return tree.top();
}

std::span<const Accelerator> pelkAccelerators() { return kAccelerators; }

std::string_view commandHelpText(unsigned command) {
    for (const HelpString& help : kHelpStrings) {
        if (help.command == command) return help.text;
    }
    if (const RequestRowInfo* row = findRequestRow(command)) return row->helpText;
    return {};
}

}  // namespace pelk::resources
