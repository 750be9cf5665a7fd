#pragma once
// The application: one Qt application, the runtime's event queue and the
// functions around it. Input reaches the queue as the runtime's event codes;
// a loop fetches each event with appEvent and hands it to the addressed
// part's handleEvent, which runs the callbacks and then the default handling.

#include <functional>
#include <string>

#include "runtime/core/value.h"
#include "runtime/ui/events.h"

namespace rt::ui {

class Part;

// Starts the Qt application when it is not running yet (called by every
// window part on first use; a program may call it first with its arguments).
void initApplication(int argc = 0, char** argv = nullptr);

// Fetches the next event. timeout in hundredths of a second, 0 waits without
// limit. Returns ev::None when the time ran out.
int appEvent(rt::Value& mp1, rt::Value& mp2, rt::Value& target, int timeout = 0);
// Takes one waiting event without waiting (ev::None when there is none).
// Qt's input is turned into events at most every 20 ms, so a job may poll
// between every two rows of its work at little cost.
int pollAppEvent(rt::Value& mp1, rt::Value& mp2, rt::Value& target);
// Makes an appEvent that waits without an event (one started by a loop
// whose end was decided outside any event, by a timer or another window's
// code) return ev::None, so that loop can look at its end condition. Does
// nothing when no appEvent waits.
void wakeAppEvent();
// Lets go of v when the program next waits for input in appEvent: a window
// that closes does not keep the user waiting while a large report is freed.
void releaseWhenIdle(rt::Value v);
// Queues an event for a part; it is handled after the current one.
void postAppEvent(int code, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& target);
// The last event fetched by appEvent.
int lastAppEvent(rt::Value* mp1 = nullptr, rt::Value* mp2 = nullptr, rt::Value* target = nullptr);
// The last event fetched that was not a paint (1048626): paints follow input
// at the window system's pace, so a watcher of the user's input looks past them.
int lastAppEventNotPaint(rt::Value* mp1 = nullptr, rt::Value* mp2 = nullptr, rt::Value* target = nullptr);
// Hands an event to its part: target:handleEvent(code, mp1, mp2). Safe for
// destroyed parts and non-parts.
rt::Value dispatchEvent(int code, const rt::Value& mp1, const rt::Value& mp2, const rt::Value& target);

// Fetches and dispatches events until done() holds (checked after every
// event) or the time runs out (ms, <0: no limit). True when done() held.
bool runEventLoop(const std::function<bool()>& done, int timeoutMs = -1);
// Dispatches what is waiting now, Qt's and the runtime's; returns the count.
int processEvents(int forMs = 0);

// The part with the input focus (NIL when none); set: returns the previous
// one; a destroyed or non-part value is ignored.
rt::Value appFocus();
rt::Value setAppFocus(const rt::Value& part);
// The application window (owner of dialogs and message boxes).
rt::Value appWindow();
rt::Value setAppWindow(const rt::Value& part);

// Long work on the GUI thread: at most once every intervalMs gives the event
// loop a short slice in which only events for `window` and its parts are
// handled; events for other windows wait in the queue. True when a slice ran.
bool serveWindowSlice(Part* window, int intervalMs = 50);

// A window shown while the program is busy, with no event loop running until
// the work ends, is put on the screen and painted now: the window system's
// answers are taken (user input waits in the queue, no runtime event is
// handled) until the window is exposed, at most maxMs.
void paintNow(Part* window, int maxMs = 1000);

// How long a modal window waits for an answer nobody can give: on the
// offscreen platform QRF_UNANSWERED_MS (20000 unless set), else -1 (no limit).
int unattendedTimeoutMs();

// True when the window system draws with a visual style (a theme) rather
// than the classic look; menu-bar drawing leaves the theme's line free.
bool visualThemeActive();

// The event being handled gets no default handling: its kept Qt event is
// not handed to the widget (a key that a handler turned into a focus move).
void suppressDefaultHandling();

// Ends the program at once (the runtime's quit). A handler set for tests
// runs instead and returns.
void quitProgram();
std::function<void()> setQuitHandler(std::function<void()> handler);

// The event-handler table (SetAppEvent): the block registered for a key or
// event code (NIL for none); setting NIL removes it; the set gives the
// previous block.
rt::Value appEventBlock(long long code);
rt::Value setAppEventBlock(long long code, const rt::Value& block);

// Number of events waiting in the runtime's queue.
int pendingEvents();

// The language of the toolkit's own texts (the buttons of message boxes,
// the standard dialogs): "ru", "lv"; "" or a language without a translation
// leaves them English. True when a translation was found.
bool setToolkitLanguage(const std::string& lang);

}  // namespace rt::ui
