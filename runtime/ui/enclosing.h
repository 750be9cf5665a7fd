#pragma once
// The window a part belongs to. A block on a window's part finds the window
// from the part it is run for (its third argument) instead of holding it:
// the window holds its parts and their blocks, so holding it back would keep
// all of them for ever.

#include "runtime/ui/part.h"

namespace rt::ui {

// The part itself or the nearest part above it that is a T; null for none.
template <class T>
T* enclosing(const rt::Value& part) {
    for (Part* p = partOf(part); p; p = p->parentPart())
        if (auto* t = dynamic_cast<T*>(p)) return t;
    return nullptr;
}

}  // namespace rt::ui
