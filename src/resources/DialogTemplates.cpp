/*
 * Gathers the request, MIDI setup and field dialog templates into one list, built on first use,
 * and finds a template in it by name.
 */
#include "resources/DialogTemplates.h"

#include <vector>

namespace pelk::resources {

namespace {

const std::vector<const DialogTemplate*>& templateList() {
    static const std::vector<const DialogTemplate*> list = [] {
        std::vector<const DialogTemplate*> all;
        // Stores addresses, not copies, so the gathered templates must live as long as the
        // program.
        for (const DialogTemplate& dialog : requestDialogTemplates()) all.push_back(&dialog);
        all.push_back(&midiSetupDialogTemplate());
        for (const DialogTemplate& dialog : fieldDialogTemplates()) all.push_back(&dialog);
        return all;
    }();
    return list;
}

}  // namespace

std::span<const DialogTemplate* const> allDialogTemplates() { return templateList(); }

// The first match wins, so names must be unique; an unknown name gives nullptr.
const DialogTemplate* findDialogTemplate(std::string_view name) {
    for (const DialogTemplate* dialog : templateList()) {
        if (dialog->name == name) return dialog;
    }
    return nullptr;
}

}  // namespace pelk::resources
