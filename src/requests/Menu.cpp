#include "requests/Menu.h"

#include "instruments/Builtin.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pelk::resources {

namespace {

constexpr MenuItem popup(std::string_view text, std::span<const MenuItem> children) {
    return MenuItem{MenuItemKind::Popup, 0, text, false, false, children};
}

// The tree is put together once from the instruments' descriptions, children before the spans
// that point at them: a popup for each maker, in it one for each of its models, in it the model's
// requests in their description's order.
class MenuTree {
public:
    MenuTree() {
        const std::span<const instruments::Instrument> models = instruments::builtinInstruments();
        modelItems_.resize(models.size());
        for (std::size_t model = 0; model < models.size(); ++model) {
            for (const instruments::Request& request : models[model].requests) {
                if (request.command == 0) continue;
                modelItems_[model].push_back(
                    MenuItem{MenuItemKind::Command, request.command, request.menu, false, false, {}});
            }
        }
        std::vector<std::size_t> firstModels;
        for (std::size_t model = 0; model < models.size(); ++model) {
            if (model == 0 || models[model].maker != models[model - 1].maker) {
                firstModels.push_back(model);
                makerItems_.emplace_back();
            }
            makerItems_.back().push_back(popup(models[model].modelMenu, modelItems_[model]));
        }
        for (std::size_t maker = 0; maker < makerItems_.size(); ++maker) {
            dumpRequestItems_.push_back(popup(models[firstModels[maker]].makerMenu, makerItems_[maker]));
        }
        top_ = {
            popup(kTransmitMenuText, transmitMenuItems()),
            popup(kDumpRequestMenuText, dumpRequestItems_),
            popup(kSpecialMenuText, specialMenuItems()),
        };
    }

    std::span<const MenuItem> top() const { return top_; }

private:
    std::vector<std::vector<MenuItem>> modelItems_;
    std::vector<std::vector<MenuItem>> makerItems_;
    std::vector<MenuItem> dumpRequestItems_;
    std::array<MenuItem, 3> top_{};
};

// The help of a dump request, as its description says it.
std::string_view requestHelpText(unsigned command) {
    for (const instruments::Instrument& instrument : instruments::builtinInstruments()) {
        for (const instruments::Request& request : instrument.requests) {
            if (request.command == command) return request.help;
        }
    }
    return {};
}

}  // namespace

std::span<const MenuItem> pelkMenu() {
    // Built on the first call and kept until the program ends, so the returned spans stay valid.
    static const MenuTree tree;
    return tree.top();
}

std::string_view commandHelpText(unsigned command) {
    if (const std::string_view own = ownCommandHelpText(command); !own.empty()) return own;
    return requestHelpText(command);
}

}  // namespace pelk::resources
