#include "requests/RequestTemplates.h"
// STUB: replaced by the requests work.
namespace pelk {
const RequestTemplate& storedTemplate(TemplateId) { static const RequestTemplate empty; return empty; }
RequestTemplates::RequestTemplates() {
    for (std::size_t i = 0; i < kTemplateCount; ++i) templates_[i] = storedTemplate(static_cast<TemplateId>(i));
}
}  // namespace pelk
