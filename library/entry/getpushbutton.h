#pragma once
// GetPushButton: a data-entry item for a value that is chosen, not typed: a
// square push button ("...") with a read-only edit field beside it that
// shows a text made from the value. Pressing the button, F3 or a click on
// the field runs the choosing block (GetBlock); a value it gives is stored
// through dataBlock, the text is refreshed and the focus moves on with a Tab
// posted to the dialog.
//
// Geometry: for an item at {x, y} of size {w, h} the button is {h, h} at
// {x, y}, the field {w - h - 1, h} at {x + h + 2, y}; with CaptionOnTop the
// caption is a title of {w - 1, INT(h / 3 * 2)} at {x, y + h}.

#include "runtime/core/value.h"
#include "runtime/ui/controls.h"

namespace voska {

class GetPushButton : public rt::ui::PushButton {
public:
#define GETPUSHBUTTON_MEMBERS(X)                                                                             \
    X(dataBlock) X(dispBlock) X(GetBlock) X(preBlock) X(postBlock) X(OriginalCaption) X(lActivated) X(Font) \
        X(Disp) X(CaptionOnTop) X(Title) X(pos) X(size) X(editable)
    RT_MEMBER_SLOTS(GETPUSHBUTTON_MEMBERS);

    explicit GetPushButton(rt::ClassDesc* cls);
    // Class "GetPushButton", superclass "XbpPushButton".
    static rt::ClassDesc* classDesc();

    void init(rt::Args& a) override;
    void create(rt::Args& a) override;
    void configure(rt::Args& a) override;
    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;

    void activate();
    void setCaption();
    void keyboard(int key);
    void disableItem();
    void enableItem();
    // Position and size of the whole item (button and field).
    rt::ui::Point itemPos();
    rt::ui::Size itemSize();
    rt::Value display() { return at(M::Disp); }
    // Places the whole item (button and field) at pos with size.
    void placeField(rt::ui::Point pos, rt::ui::Size size);

private:
    rt::Ref<rt::VarCell> dispCaption_ = rt::make<rt::VarCell>();
};

}  // namespace voska
