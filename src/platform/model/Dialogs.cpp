/*
 * Runs dialogs in memory: a template becomes a list of controls, the program's dialog procedure
 * receives the messages, and a hook plays the user. dialogBox holds a dialog open for the length
 * of one call: it sends WM_INITDIALOG, gives the hook a Session, and returns the result that
 * endDialog stored. The user's actions come through Session, which changes a control and, slider
 * moves aside, follows with WM_COMMAND. The program's own calls come through State::control and
 * change the same controls without sending a message. Both sides add to one stray count when an id
 * or an action does not fit.
 */
#include "platform/model/ModelState.h"

namespace pelk::model {

using resources::ControlKind;
using resources::DialogControl;
using resources::DialogTemplate;

namespace {

constexpr unsigned EN_CHANGE = 0x0300;

// The kinds that Session::click accepts; a click on another kind, such as an edit field or a
// slider, counts as stray.
bool isButton(ControlKind kind) {
    return kind == ControlKind::PushButton || kind == ControlKind::DefaultPushButton ||
           kind == ControlKind::AutoRadioButton || kind == ControlKind::AutoCheckBox;
}

// The user's side of one open dialog. It holds references, so it must not outlive the dialogBox
// call that made it. Queries on an unknown id give an empty or neutral value and count nothing,
// while actions on one count as stray. Once the dialog has ended, actions do nothing and are not
// counted.
class Session final : public DialogSession {
public:
    Session(WindowModel& windows, Dialog& dialog, int& stray)
        : windows_(windows), dialog_(dialog), stray_(stray) {}

    std::string_view name() const override { return dialog_.name; }
    const DialogTemplate& dialogTemplate() const override { return *dialog_.dialogTemplate; }
    std::string text(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->text : std::string();
    }
    bool checked(int id) const override {
        const Control* control = dialog_.find(id);
        return control && control->checked;
    }
    bool enabled(int id) const override {
        const Control* control = dialog_.find(id);
        return control && control->enabled;
    }
    std::vector<std::string> items(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->items : std::vector<std::string>();
    }
    int selection(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->selection : -1;
    }
    int sliderPosition(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? control->position : 0;
    }
    std::pair<int, int> sliderRange(int id) const override {
        const Control* control = dialog_.find(id);
        return control ? std::pair{control->minimum, control->maximum} : std::pair{0, 0};
    }

    // Replaces the whole text and sends one EN_CHANGE however long it is. The text is stored
    // first, so the procedure reads the new value when the message arrives.
    void type(int id, std::string_view text) override {
        Control* control = usable(id, ControlKind::Edit);
        if (control == nullptr) return;
        control->text = std::string(text);
        command(id, EN_CHANGE, dialog_.controlHandle(*control));
    }

    void click(int id) override {
        if (dialog_.ended) return;
        Control* control = dialog_.find(id);
        if (control == nullptr) {
            // Enter and Escape give OK and Cancel even without such a button.
            if (id == IDOK || id == IDCANCEL) {
                // There is no control to point at, so the message carries 0 as its control handle.
                command(id, BN_CLICKED, 0);
                return;
            }
            ++stray_;
            return;
        }
        if (!control->enabled || !isButton(control->source->kind)) {
            ++stray_;
            return;
        }
        if (control->source->kind == ControlKind::AutoRadioButton) {
            // Clears the whole radio group, the clicked button included, before setting that one,
            // so one button of the group is left checked. Other controls with the same group
            // number are passed over.
            for (Control& other : dialog_.controls) {
                if (other.group == control->group && other.source->kind == ControlKind::AutoRadioButton)
                    other.checked = false;
            }
            control->checked = true;
        }
        // The box flips before the message goes out, so isDlgButtonChecked already gives the new
        // state inside the procedure.
        if (control->source->kind == ControlKind::AutoCheckBox) control->checked = !control->checked;
        command(id, BN_CLICKED, dialog_.controlHandle(*control));
    }

    // An index outside the list is stray and keeps the old selection. Choosing the entry already
    // selected still sends CBN_SELCHANGE.
    void select(int id, int index) override {
        Control* control = usable(id, ControlKind::DropDownList);
        if (control == nullptr) return;
        if (index < 0 || index >= static_cast<int>(control->items.size())) {
            ++stray_;
            return;
        }
        control->selection = index;
        command(id, CBN_SELCHANGE, dialog_.controlHandle(*control));
    }

    // Sends no message: the program learns the new position when it calls trackbarGetPos.
    void slide(int id, int position) override {
        Control* control = usable(id, ControlKind::Trackbar);
        if (control == nullptr) return;
        control->position = std::clamp(position, control->minimum, control->maximum);
    }

    void pump() override { windows_.pump(); }
    bool ended() const override { return dialog_.ended; }

private:
    // The common gate for type, select and slide: the control must exist, be enabled and be of the
    // expected kind, or the action counts as stray. Null after the dialog has ended is not
    // counted.
    Control* usable(int id, ControlKind kind) {
        if (dialog_.ended) return nullptr;
        Control* control = dialog_.find(id);
        if (control == nullptr || !control->enabled || control->source->kind != kind) {
            ++stray_;
            return nullptr;
        }
        return control;
    }

    void command(int id, unsigned code, LParam control) {
        // Calls a copy, so the function that is running does not depend on the dialog's own
        // member.
        const DialogProcedure procedure = dialog_.procedure;
        procedure(dialog_.handle, WM_COMMAND, makeWParam(static_cast<unsigned>(id), code), control);
    }

    WindowModel& windows_;
    Dialog& dialog_;
    int& stray_;
};

// The dialog keeps pointers to the template and to its controls, so source must outlive it.
std::unique_ptr<Dialog> makeDialog(WindowHandle handle, std::string_view name, const DialogTemplate& source,
                                   DialogProcedure procedure) {
    auto dialog = std::make_unique<Dialog>();
    dialog->handle = handle;
    dialog->name = std::string(name);
    dialog->dialogTemplate = &source;
    dialog->procedure = std::move(procedure);
    int group = 0;
    bool previousRadio = false;
    for (const DialogControl& control : source.controls) {
        const bool radio = control.kind == ControlKind::AutoRadioButton;
        // A new group starts at a group mark, or at a radio button that does not follow another
        // one. Unmarked controls in the order radio, radio, edit, radio get the groups 1, 1, 1, 2,
        // so the last button is not cleared by a click on the first two.
        if (control.group || (radio && !previousRadio)) ++group;
        previousRadio = radio;
        Control made;
        made.source = &control;
        made.text = std::string(control.text);
        made.group = group;
        dialog->controls.push_back(std::move(made));
    }
    return dialog;
}

}  // namespace

// Controls with the static id cannot be addressed. Where an id occurs twice, the first control in
// template order is found.
Control* Dialog::find(int id) {
    if (id == resources::kStaticId) return nullptr;
    for (Control& control : controls) {
        if (control.source->id == id) return &control;
    }
    return nullptr;
}

// Packs the dialog's handle above twelve bits that hold the control's place counted from 1: the
// third control of dialog 0x1000 gives 0x1000003. The control must be an element of this dialog's
// controls, since its place comes from its address.
LParam Dialog::controlHandle(const Control& control) const {
    return static_cast<LParam>((handle << 12) | static_cast<WindowHandle>(&control - controls.data() + 1));
}

Dialog* WindowModel::State::dialog(WindowHandle handle) {
    const auto found = openDialogs.find(handle);
    return found == openDialogs.end() ? nullptr : found->second.get();
}

// Counts one stray call both for a dialog that is not open and for an id the dialog lacks.
Control* WindowModel::State::control(WindowHandle handle, int id) {
    Dialog* open = dialog(handle);
    Control* found = open ? open->find(id) : nullptr;
    if (found == nullptr) ++stray;
    return found;
}

std::intptr_t WindowModel::dialogBox(std::string_view templateName, WindowHandle owner,
                                     DialogProcedure procedure) {
    State& model = *state_;
    // Kept as an index, which stays right when a dialog opened from this one's procedure adds
    // records of its own.
    const std::size_t record = model.screen.dialogs.size();
    // Recorded before the template is looked up, so a dialog that fails to open also leaves a
    // record, with the result -1.
    model.screen.dialogs.push_back(DialogRecord{std::string(templateName), owner, -1, {}});
    const DialogTemplate* found = model.hooks.dialogTemplate(templateName);
    if (found == nullptr || !procedure) return -1;

    const WindowHandle handle = model.nextDialog++;
    Dialog& dialog =
        *(model.openDialogs[handle] = makeDialog(handle, templateName, *found, std::move(procedure)));
    dialog.record = record;
    model.screen.dialogs[record].title = std::string(found->caption);
    model.modalOwners.push_back(owner);

    // WM_INITDIALOG may already end the dialog; the hook is then not asked at all.
    const DialogProcedure initProcedure = dialog.procedure;
    initProcedure(dialog.handle, WM_INITDIALOG, 0, 0);
    Session session(*this, dialog, model.stray);
    if (!dialog.ended) model.hooks.answerDialog(session);
    if (!dialog.ended) {
        // The hook left the dialog open. That counts as unscripted, and cancelling gives the
        // procedure a chance to close it in its own way.
        ++model.unscripted;
        session.cancel();
    }
    // A procedure that does not end the dialog even then gets it closed with result 0, so the call
    // can return.
    if (!dialog.ended) {
        dialog.ended = true;
        dialog.result = 0;
    }
    // Read before the erase below, which destroys the dialog that the reference points to.
    const std::intptr_t result = dialog.result;
    model.modalOwners.pop_back();
    model.openDialogs.erase(handle);
    model.screen.dialogs[record].result = result;
    return result;
}

// Marks the dialog and leaves it in the table until dialogBox finishes, so the procedure can still
// read its controls afterwards. The first result stands; later calls change nothing.
void WindowModel::endDialog(WindowHandle dialog, std::intptr_t result) {
    Dialog* open = state_->dialog(dialog);
    if (open == nullptr || open->ended) return;
    open->ended = true;
    open->result = result;
}

void WindowModel::setDlgItemText(WindowHandle dialog, int id, std::string_view text) {
    if (Control* control = state_->control(dialog, id)) control->text = std::string(text);
}

std::string WindowModel::getDlgItemText(WindowHandle dialog, int id) {
    Control* control = state_->control(dialog, id);
    if (control == nullptr) return {};
    // A drop-down list answers with its selected entry, or with nothing when none is selected. The
    // index needs no check here because the code that sets a selection keeps it inside the list or
    // at -1.
    if (control->source->kind != ControlKind::DropDownList) return control->text;
    if (control->selection < 0) return {};
    return control->items[static_cast<std::size_t>(control->selection)];
}

// Unlike a user's click, this leaves the other radio buttons of the group as they are.
void WindowModel::checkDlgButton(WindowHandle dialog, int id, bool checked) {
    if (Control* control = state_->control(dialog, id)) control->checked = checked;
}

bool WindowModel::isDlgButtonChecked(WindowHandle dialog, int id) {
    Control* control = state_->control(dialog, id);
    return control && control->checked;
}

void WindowModel::enableDlgItem(WindowHandle dialog, int id, bool enabled) {
    if (Control* control = state_->control(dialog, id)) control->enabled = enabled;
}

void WindowModel::setDlgItemRedraw(WindowHandle dialog, int id, bool redraw) {
    if (Control* control = state_->control(dialog, id)) control->redraw = redraw;
}

// A negative index, or one past the last entry, appends.
void WindowModel::comboInsertString(WindowHandle dialog, int id, int index, std::string_view text) {
    Control* control = state_->control(dialog, id);
    if (control == nullptr) return;
    auto& items = control->items;
    const bool atEnd = index < 0 || index >= static_cast<int>(items.size());
    items.insert(atEnd ? items.end() : items.begin() + index, std::string(text));
    // Keeps the same entry selected: with B selected in A, B, C, an insertion at 0 moves the
    // selection from 1 to 2. With no selection, -1 is below any index that gets here and stays.
    if (!atEnd && control->selection >= index) ++control->selection;
}

void WindowModel::comboSetCurSel(WindowHandle dialog, int id, int index) {
    Control* control = state_->control(dialog, id);
    if (control == nullptr) return;
    const bool inRange = index >= 0 && index < static_cast<int>(control->items.size());
    control->selection = inRange ? index : -1;
}

int WindowModel::comboGetCurSel(WindowHandle dialog, int id) {
    Control* control = state_->control(dialog, id);
    return control ? control->selection : -1;
}

void WindowModel::trackbarSetRange(WindowHandle dialog, int id, int minimum, int maximum, bool) {
    Control* control = state_->control(dialog, id);
    if (control == nullptr) return;
    control->minimum = minimum;
    // A maximum below the minimum is raised to it, because std::clamp needs ordered bounds. The
    // position then follows the range: 80 becomes 50 when the range shrinks to 0 to 50.
    control->maximum = std::max(minimum, maximum);
    control->position = std::clamp(control->position, control->minimum, control->maximum);
}

void WindowModel::trackbarSetPos(WindowHandle dialog, int id, int position, bool) {
    Control* control = state_->control(dialog, id);
    if (control == nullptr) return;
    control->position = std::clamp(position, control->minimum, control->maximum);
}

int WindowModel::trackbarGetPos(WindowHandle dialog, int id) {
    Control* control = state_->control(dialog, id);
    return control ? control->position : 0;
}

}  // namespace pelk::model
