#pragma once
// Tooltips: ToolTipLabel, the help link that carries a message key; ToolTip,
// the watcher a host program may start, which decides from the last event of
// the user-interface thread when a tip is due and draws the tip window itself
// (without a running watcher no tip shows);
// and CALCABSOLUTEPOSITION, which turns a position in a part into a desktop
// position.

#include <string>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// Class "ToolTipLabel", superclass "XbpHelpLabel": plain objects of the
// runtime's help label class with one member of their own.
struct ToolTipLabelSlots {
#define TOOLTIPLABEL_MEMBERS(X) X(cID)
    RT_MEMBER_SLOTS(TOOLTIPLABEL_MEMBERS);
};
rt::ClassDesc* toolTipLabelClass();
// ToolTipLabel():new(cKey)
rt::Value newToolTipLabel(const rt::Value& key);
// The message key of a ToolTipLabel (what its getID answers).
rt::Value toolTipKey(rt::Object& label);

// Class "ToolTip", superclass "Thread": the watcher. ToolTip():new(cPath)
// :start() runs atStart (loads the "HLP_" texts once), then execute (one
// pass of the watch) every tenth of a second on the GUI thread until quit;
// atEnd, showTip, hideTip, RSC(cId). One tip is on the screen at a time,
// whichever watcher shows it. Times are taken from a clock that never goes
// back.
rt::ClassDesc* toolTipClass();

rt::Value CALCABSOLUTEPOSITION(const rt::Value& aPos, const rt::Value& oPart);

}  // namespace voska
