#pragma once
#include <functional>
// Internal: Qt-side helpers shared by the files of this layer. Not for use
// above runtime/ui.

#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

namespace rt::ui {

QString toQ(std::string_view bytes, int cp);
std::string fromQ(const QString& s, int cp);
// Whether the code page has a byte for every letter of s.
bool representable(const QString& s, int cp);
// A file name: the file system's own bytes (UTF-8) when they are valid
// UTF-8, as the program was given the name or a file dialog chose it;
// otherwise a name written in the screen's code page.
QString fileNameToQ(std::string_view name, int cp);

// Creates the one QApplication on first use (offscreen-safe).
void ensureApp();

// On the offscreen platform nobody can answer a modal box: it closes itself
// (as the user's close button would) after QRF_UNANSWERED_MS milliseconds,
// 20000 unless set, and says so on stderr, so an unattended run fails
// instead of hanging. The watch ends with `scope` (the modal widget unless
// given): a widget shown again and again, such as a pop-up menu, passes an
// object that lives for one showing, so that an old watch never closes a
// later showing.
void closeUnansweredOffscreen(QWidget* modal, QObject* scope = nullptr);

// Some window managers (openbox) offer minimise and maximise on every frame,
// whatever a window asks. A top-level window is put back when the user
// minimises or maximises it into a state that refused() names (a window
// without that button): gone, a modal window would leave the program
// waiting on nothing the user can reach.
void refuseFrameStates(QWidget* window, std::function<Qt::WindowStates()> refused);

}  // namespace rt::ui
