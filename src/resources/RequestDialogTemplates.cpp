#include "resources/DialogTemplates.h"
// STUB: replaced by the requests work.
namespace pelk::resources {
std::span<const DialogTemplate> requestDialogTemplates() { return {}; }
}  // namespace pelk::resources
