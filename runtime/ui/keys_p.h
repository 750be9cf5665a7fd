#pragma once
// Internal: Qt keys <-> the runtime's key codes.
#include <QKeyEvent>
#include <memory>

namespace rt::ui {
// 0 for keys that have no code (a modifier alone, dead keys).
int keyCodeFor(const QKeyEvent* e, int codePage);
// A key press that types the key code (for posted keyboard events).
std::unique_ptr<QKeyEvent> keyEventFor(int code, int codePage, QEvent::Type type = QEvent::KeyPress);
}  // namespace rt::ui
