#pragma once
// Numbered resources (icons, bitmaps) of the host program: the program tells
// the runtime where each number's image file is, or which icon of the icon
// theme stands for it.

#include <functional>
#include <string>
#include <vector>

namespace rt::ui {

void registerResource(int id, const std::string& imagePath);
// Asked for numbers that were not registered (may be empty).
void setResourceResolver(std::function<std::string(int id)> resolver);
// Image file of a resource number; "" when unknown (also for theme icons).
std::string resourcePath(int id);

// The number stands for an icon of the icon theme: the first of the
// freedesktop names (e.g. "document-print") that the theme, or the bundled
// fallback set, has. A file registered for the same number wins.
void registerThemeIcon(int id, std::vector<std::string> names);
// True when the number gives an image (a file or a theme icon found).
bool hasResource(int id);
// The name of the icon theme in use ("" before the first lookup).
std::string iconThemeName();

}  // namespace rt::ui
