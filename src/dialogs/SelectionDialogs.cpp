#include "dialogs/SelectionDialogs.h"
#include "app/App.h"
// STUB: replaced by the requests work.
namespace pelk {
std::intptr_t showDialog(App&, std::string_view, WindowHandle, DialogProcedure) { return 0; }
std::int32_t readDialogInteger(std::string_view) { return 0; }
std::int32_t getDlgItemInt(App&, WindowHandle, int) { return 0; }
void setDlgItemInt(App&, WindowHandle, int, std::int32_t) {}
std::intptr_t showSystemChannelDialog(App&, WindowHandle) { return 0; }
std::intptr_t showSinglePresetDialog(App&, WindowHandle) { return 0; }
std::intptr_t showFb01VoiceBankDialog(App&, WindowHandle) { return 0; }
std::intptr_t showFb01ConfigDialog(App&, WindowHandle) { return 0; }
std::intptr_t showMatrix6PresetDialog(App&, WindowHandle) { return 0; }
std::intptr_t showMatrix6SplitDialog(App&, WindowHandle) { return 0; }
std::intptr_t showS3NumberDialog(App&, WindowHandle, std::string_view) { return 0; }
}  // namespace pelk
