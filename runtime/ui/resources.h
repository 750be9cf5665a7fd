#pragma once
// Numbered resources (icons, bitmaps) of the host program: the program tells
// the runtime where each number's image file is.

#include <functional>
#include <string>

namespace rt::ui {

void registerResource(int id, const std::string& imagePath);
// Asked for numbers that were not registered (may be empty).
void setResourceResolver(std::function<std::string(int id)> resolver);
// Image file of a resource number; "" when unknown.
std::string resourcePath(int id);
// The folder the running program was started from.
std::string programFolder();

}  // namespace rt::ui
