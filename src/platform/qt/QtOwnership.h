#pragma once
// Qt objects made with a parent belong to that parent, which deletes them with itself.

#include <utility>

namespace pelk::qt {

// Makes a Qt object owned by parent (passed last, as Qt's constructors take it).
template <typename Object, typename Parent, typename... Args>
Object* makeChild(Parent* parent, Args&&... args) {
    return new Object(std::forward<Args>(args)..., parent);
}

}  // namespace pelk::qt
