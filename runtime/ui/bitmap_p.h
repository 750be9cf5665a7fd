#pragma once
#include <QImage>

#include "runtime/ui/bitmap.h"

namespace rt::ui {
struct BitmapPrivate {
    QImage image;
};
// The image as drawn: the transparent colour cleared.
QImage drawableImage(const Bitmap& b);
}  // namespace rt::ui
