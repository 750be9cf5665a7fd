#pragma once
// Internal: the image of a numbered resource.

#include <QImage>

namespace rt::ui {

// The resource's image: its file as stored, or its theme icon drawn at
// `size` pixels (a null image when the number gives none).
QImage resourceImage(int id, int size = 32);

}  // namespace rt::ui
