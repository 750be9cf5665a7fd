#pragma once
// The window a part belongs to, and the part another stands beside. A block on a window's part finds the window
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

// The part beside another (a child of the same parent) that is a T and that
// `belongs` accepts; null for none. A part made beside another (a field's
// button) finds it this way: the other holds it, so holding back would keep
// both for ever.
template <class T, class Pred>
T* beside(const rt::Value& part, Pred belongs) {
    Part* p = partOf(part);
    Part* parent = p ? p->parentPart() : nullptr;
    if (!parent) return nullptr;
    for (const rt::Value& c : parent->childList())
        if (auto* t = dynamic_cast<T*>(c.obj()); t && belongs(*t)) return t;
    return nullptr;
}

}  // namespace rt::ui
