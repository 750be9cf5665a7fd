#pragma once
// The wait and progress window: a small box without a title bar with one
// line of text, an optional icon and an optional Cancel button, shown while
// the caller does long work. The caller reads `terminated` between its
// steps; each read gives the window a short slice of event handling, so
// Cancel answers within a tenth of a second while the work runs on the
// same thread. The window never closes itself: the caller ends the wait
// with `destroy`, which also gives back the focus, the modal state and the
// owner's enabled state.

#include <functional>

#include "runtime/core/value.h"
#include "runtime/ui/dialog.h"

namespace voska {

class MsgDialog : public rt::ui::Dialog {
public:
    explicit MsgDialog(rt::ClassDesc* cls);
    // Class "MsgDialog", superclass "XbpDialog".
    static rt::ClassDesc* classDesc();

    // MsgDialog():new(cText, nIcon, lCancel, cCancelCaption)
    void msgInit(const rt::Value& cText, const rt::Value& nIcon, const rt::Value& lCancel, const rt::Value& cCaption);
    void msgCreate();
    void msgShow();
    void msgDestroy();
    void terminate();
    // The stop signal; reading it serves the window's events for a moment.
    bool terminated();

private:
    bool terminated_ = false;
    bool closed_ = false;
    bool destroyed_ = false;
};

// Builds, creates, shows and makes application-modal one MsgDialog.
rt::Value PUTMESSAGE(const rt::Value& cText, const rt::Value& nIcon = {}, const rt::Value& lCancel = {},
                     const rt::Value& cCaption = {});
// A stand-in for the window PUTMESSAGE builds (programs without a screen,
// tests): installed, PUTMESSAGE answers what it returns. Empty restores the
// real window; returns the previous stand-in.
using MessageWindowFactory = std::function<rt::Value(const rt::Value& cText, const rt::Value& nIcon,
                                                     const rt::Value& lCancel, const rt::Value& cCaption)>;
MessageWindowFactory setMessageWindowFactory(MessageWindowFactory factory);
// Puts the Cancel button on the window at aPos.
rt::Value CHECKINTERRUPT(const rt::Value& aPos, const rt::Value& obj, const rt::Value& lEnabled = {},
                         const rt::Value& oThread = {});

}  // namespace voska
