#pragma once
// Internal: Qt fonts from compound names.
#include <QFont>

#include "runtime/ui/font.h"

namespace rt::ui {
QFont qfontFor(const FontSpec& spec);
void installFontSubstitutes();
}  // namespace rt::ui
