#pragma once
// Internal: the frame a child window draws itself (for the tests' input).

#include <QPoint>
#include <QWidget>

#include "runtime/ui/part.h"

namespace rt::ui {

enum class FrameSpot { Title, Close, Minimize, Maximize, BottomRight };

// The widget that draws a child window's frame and takes its mouse, and a
// point of it (its coordinates); null and (-1, -1) for a window without one
// (a top-level window, a child without title bar).
QWidget* childFrameWidget(Part* dialog);
QPoint childFrameSpot(Part* dialog, FrameSpot spot);

}  // namespace rt::ui
