#pragma once
// Two small data-entry items over the runtime's parts. XbpMemoEdit is the
// multi-line edit with the national-letter toggle; XbpGetSpinButton is the
// spin button with pre- and post-validation blocks that its form controller
// asks before the focus may leave it.

#include "runtime/core/value.h"
#include "runtime/ui/controls.h"

namespace voska {

class XbpMemoEdit : public rt::ui::Mle {
public:
#define XBPMEMOEDIT_MEMBERS(X) X(lLVchar)
    RT_MEMBER_SLOTS(XBPMEMOEDIT_MEMBERS);

    explicit XbpMemoEdit(rt::ClassDesc* cls);
    // Class "XbpMemoEdit", superclass "XbpMLE".
    static rt::ClassDesc* classDesc();
    void init(rt::Args& a) override;
    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;
    // The backquote arms the toggle (with the switch on); a key after it may
    // be replaced by its letter; what remains goes to the edit.
    void keyboard(int key);
};

class XbpGetSpinButton : public rt::ui::SpinButton {
public:
#define XBPGETSPINBUTTON_MEMBERS(X) X(preBlock) X(postBlock) X(controller)
    RT_MEMBER_SLOTS(XBPGETSPINBUTTON_MEMBERS);

    explicit XbpGetSpinButton(rt::ClassDesc* cls);
    // Class "XbpGetSpinButton", superclass "XbpSpinButton".
    static rt::ClassDesc* classDesc();
    void init(rt::Args& a) override;
    bool preValidate();
    // Takes the shown value over into the data link, then asks postBlock.
    bool postValidate();
    // The controller post-validates first; a refusal keeps the part's own
    // focus-loss handling from running.
    void killInputFocus();
};

}  // namespace voska
