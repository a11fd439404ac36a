#include "requests/TemplateDialogs.h"
#include "app/App.h"
// STUB: replaced by the requests work.
namespace pelk {
std::intptr_t showProphecyVoiceDialog(App&, WindowHandle) { return 0; }
std::intptr_t showArpeggioPatternDialog(App&, WindowHandle) { return 0; }
std::intptr_t showDp2SinglePresetDialog(App&, WindowHandle) { return 0; }
std::intptr_t showDp2PresetBankDialog(App&, WindowHandle) { return 0; }
}  // namespace pelk
