#pragma once
// Tooltips: ToolTipLabel, the help link that carries a message key (a part
// whose helpLink holds one shows the key's text as its tip); ToolTip, the
// watcher a host program may run, which decides from the last event of the
// user-interface thread when a tip is due and draws the tip window itself;
// and CALCABSOLUTEPOSITION, which turns a position in a part into a desktop
// position.

#include <string>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// Class "ToolTipLabel", superclass "XbpHelpLabel".
rt::ClassDesc* toolTipLabelClass();
// ToolTipLabel():new(cKey)
rt::Value newToolTipLabel(const rt::Value& key);
// The tip text of a message key in the screen language: the message's
// text, its "|" pieces as lines; "" when the key has no text (no tip).
std::string toolTipText(const rt::Value& key);

// Class "ToolTip". Its members and methods as the watcher's: init(cPath),
// atStart (loads the "HLP_" texts once), execute (one pass of the watch:
// the host runs it about every tenth of a second on its user-interface
// thread), atEnd, showTip, hideTip, RSC(cId). Times are taken from a clock
// that never goes back.
rt::ClassDesc* toolTipClass();

rt::Value CALCABSOLUTEPOSITION(const rt::Value& aPos, const rt::Value& oPart);

}  // namespace voska
