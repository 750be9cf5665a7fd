#pragma once
// TRANSFORM: a value shown through a picture (the picture language is in
// picture.h, shared with the edit template engine).

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace rt {

// Raises the argument error of TRANSFORM for arrays, blocks and objects.
std::string transform(const Value& v, std::string_view picture);

}  // namespace rt
