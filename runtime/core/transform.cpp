/*
 * Unwraps a by-reference value, then shows text, numbers, dates and logicals through the parsed
 * picture; NIL gives empty text.
 */
#include "runtime/core/transform.h"

#include "runtime/core/error.h"
#include "runtime/core/picture.h"

namespace rt {

std::string transform(const Value& value, std::string_view picture) {
    Value v = value.isRef() ? value.deref() : value;
    switch (v.type()) {
    case Type::Nil: return {};
    case Type::Char:
    case Type::Number:
    case Type::Date:
    case Type::Logical: return pictureDisplay(v, parsePicture(picture));
    // The error reports the argument as passed, not its dereferenced target.
    default: argError("TRANSFORM", {value, Value(std::string(picture))});
    }
}

}  // namespace rt
