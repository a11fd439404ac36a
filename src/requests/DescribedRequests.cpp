/*
 * Asks for the values of a described request in a dialog, turns them into bytes, and sends them or
 * keeps them for a remap. sendDescribedRequest and runDescribedDialog both fetch the working
 * template, let openingDialog choose the opening values, and run the same FieldDialog. The first
 * then renders and sends the message, while the second only patches the template. Both leave their
 * results in the requests' state and selection, from which the next dialog opens. The selection
 * holds the channel counted from 0 and the number without its field's offset, so startValue and
 * keepLast must stay exact opposites.
 */
#include "requests/DescribedRequests.h"

#include "dialogs/SelectionDialogs.h"
#include "midi/OutputPort.h"
#include "resources/DialogTemplates.h"

#include <charconv>

namespace pelk {

namespace {

using instruments::Field;
using instruments::FieldStart;
using instruments::FieldType;
using instruments::FieldValues;

// The menu text without its '&', key name and trailing dots.
std::string plainMenuText(std::string_view menu) {
    // The key name follows a tab; without a tab, find gives npos and substr keeps the whole text.
    // "&All Data...\tCtrl+A" comes out as "All Data".
    menu = menu.substr(0, menu.find('\t'));
    std::string text;
    for (char c : menu)
        if (c != '&') text += c;
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return text;
}

// Tells whether a field uses its row's list instead of its edit box. load and take must agree on
// this, or values would be read from the disabled control.
bool listed(const Field& field) { return field.type == FieldType::Choice || field.type == FieldType::Flag; }

// What a field shows when its dialog opens.
std::int32_t startValue(const Field& field, std::size_t index, const Selection& selection,
                        const FieldValues& fromTemplate) {
    switch (field.start) {
    case FieldStart::Default: return field.defaultValue;
    case FieldStart::Template: return fromTemplate[index];
    case FieldStart::Last:
        // The selection counts channels from 0 and the dialog from 1, so a kept 9 opens as 10. A
        // number gets its field's offset: a kept 4 with offset 1 opens as 5.
        if (field.type == FieldType::Channel || field.type == FieldType::DeviceId) return selection.channel + 1;
        return wrappingAdd(selection.number, field.offset);
    }
    return field.defaultValue;
}

// A whole number and nothing else, blanks around it allowed.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // std::from_chars reads a minus sign but refuses a plus, so the plus is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so the end is compared as
    // well: "12x" is refused, not read as 12. A number too large for 32 bits is refused through
    // error.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The dialog's data while it runs. It only refers to requests and request, so both must outlive
// it; values holds one entry per field, in the fields' order, and field i uses the controls of row
// i.
struct FieldDialog {
    const Requests& requests;
    const instruments::Request& request;
    std::string title;
    FieldValues values;

    void load(WindowHandle dialog) {
        WindowSystem& windows = requests.ports.windows;
        windows.setWindowText(dialog, title);
        for (std::size_t i = 0; i < request.fields.size(); ++i) {
            const Field& field = request.fields[i];
            const int row = static_cast<int>(i);
            windows.setDlgItemText(dialog, resources::kFieldLabelFirst + row, field.label);
            const int edit = resources::kFieldEditFirst + row;
            const int list = resources::kFieldChoiceFirst + row;
            // Each row has both an edit box and a list; the one that the field does not use is
            // disabled.
            windows.enableDlgItem(dialog, listed(field) ? edit : list, false);
            if (!listed(field)) {
                setDlgItemInt(windows, dialog, edit, values[i]);
                continue;
            }
            int chosen = -1;
            if (field.type == FieldType::Flag) {
                windows.comboInsertString(dialog, list, 0, "Off");
                windows.comboInsertString(dialog, list, 1, "On");
                chosen = values[i] != 0 ? 1 : 0;
            } else {
                // The choices go in by their own index, which is how take finds the value of the
                // chosen line again.
                for (std::size_t c = 0; c < field.choices.size(); ++c) {
                    windows.comboInsertString(dialog, list, static_cast<int>(c), field.choices[c].label);
                    if (field.choices[c].value == values[i]) chosen = static_cast<int>(c);
                }
            }
            // A value that matches no choice shows the first line, and OK then takes that first
            // choice's value.
            windows.comboSetCurSel(dialog, list, chosen < 0 ? 0 : chosen);
        }
    }

    // The values entered, or a box naming the first field that is wrong and false.
    bool take(WindowHandle dialog) {
        WindowSystem& windows = requests.ports.windows;
        // The entries are collected in a copy, so a wrong field further down leaves values as they
        // were.
        FieldValues entered = values;
        for (std::size_t i = 0; i < request.fields.size(); ++i) {
            const Field& field = request.fields[i];
            const int row = static_cast<int>(i);
            if (listed(field)) {
                const int chosen = windows.comboGetCurSel(dialog, resources::kFieldChoiceFirst + row);
                if (field.type == FieldType::Flag) {
                    // A flag comes back as 0 or 1 only, even if the template held another nonzero
                    // value.
                    entered[i] = chosen == 1 ? 1 : 0;
                } else if (chosen >= 0 && static_cast<std::size_t>(chosen) < field.choices.size()) {
                    // With no line chosen, the field keeps the value it had when the dialog
                    // opened.
                    entered[i] = field.choices[static_cast<std::size_t>(chosen)].value;
                }
                continue;
            }
            const std::optional<std::int32_t> number =
                wholeNumber(windows.getDlgItemText(dialog, resources::kFieldEditFirst + row));
            // Both limits are allowed values: with 1 to 16, 16 passes and 17 brings up the box.
            if (!number || *number < field.minimum || *number > field.maximum) {
                windows.messageBox(dialog,
                                   "\"" + field.label + "\" takes a whole number from " + std::to_string(field.minimum) +
                                       " to " + std::to_string(field.maximum) + ".",
                                   title, MB_OK | MB_ICONWARNING);
                return false;
            }
            entered[i] = *number;
        }
        values = std::move(entered);
        return true;
    }
};

// Runs the dialog over dialog.values; 1 after OK, 0 otherwise.
std::intptr_t runFieldDialog(FieldDialog& dialog, WindowHandle owner) {
    WindowSystem& windows = dialog.requests.ports.windows;
    // The dialog template is picked by the number of fields. When there is none for that number,
    // the caller gets 0, the same as after Cancel.
    const std::string_view name = resources::fieldDialogName(dialog.request.fields.size());
    if (name.empty()) {
        windows.messageBox(owner,
                           "The request has " + std::to_string(dialog.request.fields.size()) +
                               " fields; a request's dialog shows at most " +
                               std::to_string(resources::kMaxDialogFields) + ".",
                           dialog.title, MB_OK | MB_ICONWARNING);
        return 0;
    }
    return showDialog(windows, name, owner,
                      [&dialog, &windows](WindowHandle window, unsigned message, WParam wParam, LParam) -> std::intptr_t {
                          if (message == WM_INITDIALOG) {
                              dialog.load(window);
                              return 1;
                          }
                          if (message != WM_COMMAND) return 0;
                          // The low word of wParam is the control's ID; the high word carries the
                          // notification code.
                          const int id = static_cast<int>(loWord(wParam));
                          if (id == IDOK) {
                              // The dialog ends only when take accepted every field. The message
                              // counts as handled either way, so after a warning the user goes on
                              // editing.
                              if (dialog.take(window)) windows.endDialog(window, 1);
                              return 1;
                          }
                          if (id == IDCANCEL) {
                              windows.endDialog(window, 0);
                              return 1;
                          }
                          return 0;
                      });
}

// What the values leave behind for the next dialog: the last channel and number.
void keepLast(const instruments::Request& request, const FieldValues& values, Selection& selection) {
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        // Undoes the + 1 of startValue: channel 10 is kept as 9. This happens whatever the field's
        // start.
        if (field.type == FieldType::Channel) selection.channel = values[i] - 1;
        if (field.type == FieldType::DeviceId) selection.channel = values[i] - 1;
        // A number that opens from the template is left out, so it does not replace the last
        // number other dialogs open with. If several fields qualify, the last one's value remains.
        if ((field.type == FieldType::Number || field.type == FieldType::Bank) && field.start != FieldStart::Template)
            selection.number = values[i] - field.offset;
    }
}

}  // namespace

std::string describedDumpName(const instruments::Instrument& instrument, const instruments::Request& request) {
    return instrument.maker + ' ' + instrument.model + ' ' + plainMenuText(request.menu);
}

std::vector<std::uint8_t>& describedTemplate(RequestState& state, const instruments::Instrument& instrument,
                                             const instruments::Request& request) {
    // Requests of one instrument that name the same shares get the same entry, so values patched
    // through one show up in the others. Without shares, the request's own id keeps its entry
    // apart.
    const std::string key = instrument.id + '/' + (request.shares.empty() ? request.id : request.shares);
    std::vector<std::uint8_t>& working = state.describedTemplates[key];
    // A new entry is empty and so gets the stored bytes. An entry whose length differs from this
    // request's bytes is also reset to them, which drops earlier patches; one of equal length is
    // kept as it is.
    if (working.size() != request.bytes.size()) working = request.bytes;
    return working;
}

namespace {

FieldDialog openingDialog(const Requests& requests, const instruments::Instrument& instrument,
                          const instruments::Request& request, std::span<const std::uint8_t> working) {
    // Read from the working template and not from the stored bytes, so a field that starts from
    // the template opens with the value last patched in.
    const FieldValues fromTemplate = instruments::readFields(request, working);
    FieldDialog dialog{requests, request, instrument.maker + ' ' + instrument.model + ": " + plainMenuText(request.menu),
                       {}};
    for (std::size_t i = 0; i < request.fields.size(); ++i)
        dialog.values.push_back(startValue(request.fields[i], i, requests.selection, fromTemplate));
    return dialog;
}

}  // namespace

std::intptr_t runDescribedDialog(const Requests& requests, WindowHandle owner,
                                 const instruments::Instrument& instrument, const instruments::Request& request,
                                 std::string_view title) {
    std::vector<std::uint8_t>& working = describedTemplate(requests.state, instrument, request);
    FieldDialog dialog = openingDialog(requests, instrument, request, working);
    dialog.title = std::string(title);
    // With nothing to ask, this counts as OK and leaves the template and the selection alone.
    if (request.fields.empty()) return 1;
    // What the header carries: the channel and number the remap read, whatever the fields' start.
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        const Field& field = request.fields[i];
        // Fields starting from a default are overridden here too, not just those starting from the
        // last value. Lists and template fields keep what openingDialog chose.
        if (field.start == FieldStart::Template || listed(field)) continue;
        const bool channel = field.type == FieldType::Channel || field.type == FieldType::DeviceId;
        dialog.values[i] = channel ? wrappingAdd(requests.selection.channel, 1)
                                   : wrappingAdd(requests.selection.number, field.offset);
    }
    if (runFieldDialog(dialog, owner) == 0) return 0;
    // Patching works on a copy: if patchFields reports a problem, neither the working template nor
    // the selection changes, and the caller sees the same 0 as after Cancel.
    std::vector<std::uint8_t> patched = working;
    if (!instruments::patchFields(request, dialog.values, patched).empty()) return 0;
    working = std::move(patched);
    keepLast(request, dialog.values, requests.selection);
    return 1;
}

std::optional<std::int32_t> sendDescribedRequest(const Requests& requests, WindowHandle owner,
                                                 const instruments::Instrument& instrument,
                                                 const instruments::Request& request) {
    // Checked before the dialog opens, so a send already under way ends the request before any
    // value is entered.
    if (refuseWhileSending(requests.ports, owner)) return std::nullopt;
    std::vector<std::uint8_t>& working = describedTemplate(requests.state, instrument, request);
    FieldDialog dialog = openingDialog(requests, instrument, request, working);
    // Without fields, or with dialog "none", the opening values are used as they stand and have
    // not been through the range check in take.
    if (!request.fields.empty() && request.dialog != "none" && runFieldDialog(dialog, owner) == 0)
        return std::nullopt;
    // The dialog's own loop ran the port's notifications; the header must still be free.
    if (refuseWhileSending(requests.ports, owner)) return std::nullopt;
    const instruments::Rendered rendered = instruments::render(request, dialog.values, working);
    if (!rendered.ok()) {
        requests.ports.windows.messageBox(owner, "The request was not sent: " + rendered.reason + ".", dialog.title,
                                          MB_OK | MB_ICONWARNING);
        return std::nullopt;
    }
    // Values and bytes are kept before the send, so they are there for the next dialog even if the
    // port refuses the message.
    keepLast(request, dialog.values, requests.selection);
    working = rendered.bytes;
    // The bytes are sent from the entry in the requests' state, not from the local rendered, so
    // they stay in place after this function returns. On an error no reply size is given, and so
    // none is armed.
    if (sendLongMessage(requests.ports, owner, working.data(), static_cast<std::uint32_t>(working.size())) !=
        midi::MMSYSERR_NOERROR)
        return std::nullopt;
    return instruments::replySize(request, dialog.values);
}

}  // namespace pelk
