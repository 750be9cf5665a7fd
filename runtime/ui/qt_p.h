#pragma once
// Internal: Qt-side helpers shared by the files of this layer. Not for use
// above runtime/ui.

#include <QString>
#include <string>
#include <string_view>

namespace rt::ui {

QString toQ(std::string_view bytes, int cp);
std::string fromQ(const QString& s, int cp);

// Creates the one QApplication on first use (offscreen-safe).
void ensureApp();

}  // namespace rt::ui
