/*
 * Builds the program's menu tree from the fixed Transmit and Special items and the dump-request
 * catalogue, and looks up the help text of a command. The catalogue's flat row list is grouped
 * from the bottom up: commands by instrument, instruments by maker, makers under one popup. Popups
 * refer to their children through spans, so the vectors behind them must neither grow nor move
 * once a span is taken.
 */
#include "requests/Menu.h"

#include "requests/Catalogue.h"

#include <algorithm>
#include <array>
#include <vector>

namespace pelk::resources {

namespace {

constexpr MenuItem popup(std::string_view text, std::span<const MenuItem> children) {
    return MenuItem{MenuItemKind::Popup, 0, text, false, false, children};
}

// The tree is put together once, children before the spans that point at them.
class MenuTree {
public:
    MenuTree() {
        const std::span<const RequestModel* const> models = requestModels();
        modelItems_.resize(models.size());
        for (const RequestRowInfo& row : requestRows()) {
            // Always finds an entry, because the catalogue's compile-time check ties each row to a
            // listed model.
            const auto model = static_cast<std::size_t>(std::find(models.begin(), models.end(), row.instrument) -
                                                        models.begin());
            modelItems_[model].push_back(MenuItem{MenuItemKind::Command, row.command, row.menuText, false, false, {}});
        }
        std::vector<std::size_t> firstModels;
        for (std::size_t model = 0; model < models.size(); ++model) {
            // Relies on a maker's models standing together: M1 opens the Korg group and Prophecy
            // joins it.
            if (model == 0 || models[model]->maker != models[model - 1]->maker) {
                firstModels.push_back(model);
                makerItems_.emplace_back();
            }
            makerItems_.back().push_back(popup(models[model]->menuText, modelItems_[model]));
        }
        // Runs as a second pass because push_back above may move a maker's items, which would
        // leave an earlier span dangling.
        for (std::size_t maker = 0; maker < makerItems_.size(); ++maker) {
            dumpRequestItems_.push_back(popup(models[firstModels[maker]]->makerMenuText, makerItems_[maker]));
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

}  // namespace

std::span<const MenuItem> pelkMenu() {
    // Built on the first call and kept until the program ends, so the returned spans stay valid.
    static const MenuTree tree;
    return tree.top();
}

std::string_view commandHelpText(unsigned command) {
    if (const std::string_view own = ownCommandHelpText(command); !own.empty()) return own;
    if (const RequestRowInfo* row = findRequestRow(command)) return row->helpText;
    return {};
}

}  // namespace pelk::resources
