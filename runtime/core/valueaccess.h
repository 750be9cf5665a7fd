#pragma once
// Growing a text value in place. Texts are immutable and shared between
// values; a text that one value alone holds may still grow where it lies, so
// a buffer built by many small appends costs its length, not its length
// squared.

#include <string_view>

#include "runtime/core/value.h"

namespace rt {

class ValueAccess {
public:
    // Appends s to the text of v; a value that is not a text becomes one.
    // Another holder of the same text keeps seeing the text as it was.
    static void appendText(Value& v, std::string_view s) {
        if (v.type_ == Type::Char && v.u_.p && v.u_.p->refCount() == 1) {
            static_cast<StrRep*>(v.u_.p)->s.append(s);
            return;
        }
        std::string grown;
        if (v.isStr()) {
            grown.reserve(v.sv().size() + s.size());
            grown.assign(v.sv());
        }
        grown.append(s);
        const bool memo = v.isMemo();
        v = Value(std::move(grown));
        v.memo_ = memo;
    }
};

inline void appendText(Value& v, std::string_view s) { ValueAccess::appendText(v, s); }

}  // namespace rt
