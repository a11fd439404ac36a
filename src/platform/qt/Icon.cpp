/*
 * Builds the icon by adding one embedded PNG for each listed size, the size filling both %1 places
 * of its path, as in 16x16.
 */
#include "platform/qt/Icon.h"

#include <array>

#include "resources/Resources.h"

namespace pelk::qt {

namespace {
constexpr std::array kIconSizes{16, 32, 48, 64, 128, 256};
}  // namespace

QIcon iconResource(std::string_view name) {
    if (name != resources::kIconName) return {};
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/org.pelk.Pelk.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace pelk::qt
