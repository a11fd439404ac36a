#include "transmit/SyxFile.h"
#include "app/App.h"
// STUB: replaced by the capture work (file loading).
namespace pelk {
bool loadSyxFile(App&, WindowHandle) { return false; }
void releaseLoadedFile(App& app) { app.state.loadedFile = LoadedFile{}; }
void separatorsToNulls(char*, char) {}
}  // namespace pelk
