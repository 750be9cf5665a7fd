#pragma once
// Internal: the runtime's event queue.

#include <QEvent>
#include <QPointer>
#include <memory>

#include "runtime/core/value.h"

namespace rt::ui {

class Part;

struct QueuedEvent {
    int code = 0;
    rt::Value mp1, mp2;
    rt::Value target;
    std::shared_ptr<QEvent> native;   // the Qt event kept for the default handling
    std::shared_ptr<QEvent> follow;   // its key release, handed on right after it
    QPointer<QObject> receiver;
    bool replayed = false;
    bool tookClickFocus = false;      // a press that gave its button the input focus
    bool typedAtFocus = false;        // a key delivered to the widget that had the focus then
};

void enqueue(QueuedEvent e);
// Queues an event ahead of the input still waiting (posted events, and the
// focus moves the program makes while typed-ahead keys wait).
void enqueueBeforeInput(QueuedEvent e);
// True while setAppFocus moves the focus.
bool programMovesFocus();
// Queues a runtime event (no Qt event behind it) for the part.
void enqueueFor(Part* p, int code, const rt::Value& mp1 = {}, const rt::Value& mp2 = {});
// True while a kept Qt event is handed back to its widget.
bool replaying();
// Marks Qt events sent by this layer itself so the router lets them pass.
struct ReplayScope {
    ReplayScope();
    ~ReplayScope();
};
// Attaches a key release to the waiting press of the same receiver; false
// when the press was handed on already.
bool attachRelease(QObject* receiver, QEvent* release);
// Hands the kept Qt event of the event being handled to its widget once;
// false when the event has none (a posted or synthesized event).
bool replayNative(Part* target, int code);
// True when the event being handled for target was told to get no default
// handling (suppressDefaultHandling) or has had it already.
bool defaultHandled(Part* target, int code);
// The window that takes input now (application-modal), or null.
Part* modalWindow();
bool inputAllowed(Part* target);
// A paint event for the part unless one is waiting already.
void enqueuePaint(Part* p, const rt::Value& rect);

}  // namespace rt::ui
