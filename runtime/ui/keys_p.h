#pragma once
// Internal: Qt keys <-> the runtime's key codes.
#include <QKeyEvent>
#include <memory>

namespace rt::ui {
// 0 for keys that have no code (a modifier alone, dead keys); kUntypable
// for a character the code page lacks, which types nothing.
constexpr int kUntypable = -1;
int keyCodeFor(const QKeyEvent* e, int codePage);
class Part;
// The key code of a press typed into the part: in the part's code page, or,
// for a character it lacks, in the one the typed-letter chooser names.
int keyCodeForPart(Part& p, const QKeyEvent* e);
// A key press that types the key code (for posted keyboard events).
std::unique_ptr<QKeyEvent> keyEventFor(int code, int codePage, QEvent::Type type = QEvent::KeyPress);
}  // namespace rt::ui
