#pragma once
// The wait and progress window: a small box without a title bar with one
// line of text, an optional icon and an optional Cancel button, shown while
// the caller does long work. The caller reads `terminated` between its
// steps; a read serves the events that wait for the window (at most every
// 50 ms), so Cancel answers within a tenth of a second while the work runs
// on the same thread, and costs next to nothing while none wait. The Cancel
// button's loop (CHECKINTERRUPT) runs as a Thread over the GUI thread. The window never closes itself: the caller ends the wait
// with `destroy`, which also gives back the focus, the modal state and the
// owner's enabled state.

#include <chrono>
#include <functional>

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class MsgDialog : public rt::ui::Dialog {
public:
    explicit MsgDialog(rt::ClassDesc* cls);
#define MSGDIALOG_MEMBERS(X) X(MsgText) X(MsgIcon) X(Frame) X(oXbp) X(ms) X(oOwner) X(CancelMsg) X(oThread) X(oCancel)
    RT_MEMBER_SLOTS(MSGDIALOG_MEMBERS);
    // Class "MsgDialog", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // MsgDialog():new(cText, nIcon, lCancel, cCancelCaption)
    void msgInit(const rt::Value& cText, const rt::Value& nIcon, const rt::Value& lCancel, const rt::Value& cCaption);
    void msgCreate();
    void msgShow();
    void msgDestroy();
    void terminate();
    // The stop signal; reading it serves the events that wait for the window.
    bool terminated();
    // Cancelled or closed: the button's loop is over.
    bool stopped() const;
    // Destroyed (its member "destroyed").
    bool wasClosedDown() const { return destroyed_; }

    // Shown by the first read of `terminated` once ms milliseconds are over
    // (or by show): a wait that ends sooner never flashes a window.
    void showLater(int ms);
    // Shows the window application-modal.
    void showWaiting();

private:

    bool terminated_ = false;
    bool pendingShow_ = false;
    std::chrono::steady_clock::time_point showAt_{};
    bool trmButton_ = false;
    bool closed_ = false;
    bool destroyed_ = false;
};

// The Cancel flag of a wait window: the library's own in C++, a stand-in of
// another class (a host's, through the window factory) by its member "terminated";
// anything without one was never cancelled.
bool waitTerminated(const rt::Value& win);

// Builds, creates, shows and makes application-modal one MsgDialog.
// With a delay set (setWaitWindowDelay) the window is built and created at
// once and shown, application-modal, only when the caller's work is still
// going on after the delay.
rt::Value PUTMESSAGE(const rt::Value& cText, const rt::Value& nIcon = {}, const rt::Value& lCancel = {},
                     const rt::Value& cCaption = {});
// The delay in milliseconds before the wait windows of PUTMESSAGE show
// (0, the start value: at once); returns the previous delay.
int setWaitWindowDelay(int ms);
// A stand-in for the window PUTMESSAGE builds (programs without a screen,
// tests): installed, PUTMESSAGE answers what it returns. Empty restores the
// real window; returns the previous stand-in.
using MessageWindowFactory = std::function<rt::Value(const rt::Value& cText, const rt::Value& nIcon,
                                                     const rt::Value& lCancel, const rt::Value& cCaption)>;
MessageWindowFactory setMessageWindowFactory(MessageWindowFactory factory);
// The Cancel button's loop: puts the button on the window at aPos, then
// runs until the window's terminated or lClosed is set and ends oThread
// (quit). As the body of a running Thread the loop runs as that thread's
// slices and the call returns at once; called on its own it loops here.
rt::Value CHECKINTERRUPT(const rt::Value& aPos, const rt::Value& obj, const rt::Value& lEnabled = {},
                         const rt::Value& oThread = {});

}  // namespace voska
