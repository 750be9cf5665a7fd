#pragma once
// Test support: real Qt input sent to window parts (it goes through the same
// path as the user's), screenshots of windows as PNG files.

#include <string>

#include "runtime/ui/part.h"

namespace rt::ui::testing {

// A key as the keyboard would send it: the runtime key code is turned into
// a Qt key press and release for the part's focus widget (for the open list
// of a combo box while one is open).
void typeKey(Part* p, int keyCode);
// Qt's own key numbers and modifiers (Qt::Key_*, Qt::KeyboardModifiers
// bits), with the Unicode text the key types (UTF-8).
void typeQtKey(Part* p, int qtKey, int qtModifiers, const std::string& utf8Text = {});
// Mouse press and release at a position of the part (y-up); button 1 left, 2 right.
void click(Part* p, Point pos, int button = 1);
// A left click as the window system delivers it: the press also gives the
// input focus to the widget under the pointer where its focus policy takes
// it from a click (click() leaves the focus where it was).
void focusingClick(Part* p, Point pos);
void doubleClick(Part* p, Point pos);
void moveMouse(Part* p, Point pos);
// Left button pressed at from, moved to to and released there.
void drag(Part* p, Point from, Point to);
// Wheel notches at a position (positive: away from the user).
void wheel(Part* p, Point pos, int notches);
// Drags the thumb of the part's vertical (or horizontal) scroll bar to a
// fraction (0..1) of its track and lets it go; false when it has none shown.
bool dragScrollThumb(Part* p, double fraction, bool horizontal = false);
// A click on the part's vertical (horizontal) scroll bar: on its down
// (right) arrow (page false) or on its track below (right of) the thumb
// (page true); false when it has none shown.
bool clickScrollBar(Part* p, bool page, bool horizontal = false);
// The window manager's close button (a child window's own close button).
void closeByUser(Part* window);
// A button of the frame a child window draws itself: 1 minimise (restore
// when minimised), 2 maximise (restore when maximised), 3 close; false when
// the window has no such frame.
bool frameButtonByUser(Part* window, int button);
// The user drags a child window's title bar by delta (y up).
bool moveByUser(Part* window, Point delta);
// The user drags the window frame to a new outer size (a child window's
// by its lower right corner).
void resizeByUser(Part* window, Size size);
// Writes a PNG of the part's window content; false when it has no widget.
bool screenshot(Part* p, const std::string& pngPath);
// Clicks the default (or given) button of the next message box or dialog
// that opens (not one open now), from delayMs on, however long it takes to
// come; for tests of code that runs a real box.
void answerNextBox(int delayMs, const std::string& buttonTextUtf8 = {});

}  // namespace rt::ui::testing
