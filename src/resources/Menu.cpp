#include "resources/Resources.h"
// STUB: replaced by the window work (menu, accelerators, strings).
namespace pelk::resources {
std::span<const MenuItem> pelkMenu() { return {}; }
namespace {
constexpr Accelerator kAccelerators[] = {
    {'C', true, 40013}, {'F', true, 40010}, {'M', true, 40024}, {'N', true, 40009}, {'O', true, 40006},
};
}  // namespace
std::span<const Accelerator> pelkAccelerators() { return kAccelerators; }
std::string_view commandHelpText(unsigned) { return {}; }
}  // namespace pelk::resources
