#include "platform/qt/Icon.h"

#include <QPixmap>

#include "resources/Resources.h"

namespace pelk::qt {

namespace {
#include "resources/icon/pelk16.xpm"
#include "resources/icon/pelk32.xpm"
}  // namespace

QIcon iconResource(std::string_view name) {
    if (name != resources::kIconName) return {};
    QIcon icon;
    icon.addPixmap(QPixmap(pelk32_xpm));
    icon.addPixmap(QPixmap(pelk16_xpm));
    return icon;
}

}  // namespace pelk::qt
