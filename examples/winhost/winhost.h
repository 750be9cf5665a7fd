#pragma once
// The window framework's example host program: a main window whose menu bar
// comes from a definition text, child windows with their button, status and
// bottom bars listed in the numbered window list, the start-up logo, the
// about box, a context menu and the tooltip watcher. The program (main.cpp)
// and its test share this code.

#include <string>

#include "runtime/core/value.h"

namespace winhost {

// The folder of the example's data (the message table, winhost/logo.bmp).
std::string defaultDataDir();

// The menu definition text of the main window.
extern const char* const kMenuDefinition;

// The settings variables, the users' settings file, the message table of
// dataDir and the main window with its menu and logo, created, not shown.
rt::Value start(const std::string& dataDir, const std::string& usersIni);
// The main window (NIL before start) and the tooltip watcher.
rt::Value mainWindow();
rt::Value toolTipWatcher();
// A new child window "Window n" with its bars, shown and in the window list.
rt::Value openChild();
// The about box; it returns when it is dismissed.
void about();
// The context menu of a child window, popped up at aPos of its drawing
// area; it returns when an entry was chosen or the menu was closed.
void contextMenu(const rt::Value& child, const rt::Value& aPos);
// The last thing a menu entry, a button or the context menu did (for the
// status line and the test).
std::string lastAction();
// One turn of the program's loop: an event (waiting up to waitMs), the
// logo's removal test and, every tenth of a second, the tooltip watcher.
// False when the program has ended (the exit question answered Yes).
bool serve(int waitMs);
// Runs the loop until the program ends.
int run();

}  // namespace winhost
