#pragma once
// Menus of report forms for host programs: a host names the forms of one of
// its windows in a text separated by ";"; one name is run (or edited) at
// once, several give a pop-up menu of their titles. Forms are found through
// the host function FormFilePath, the editor is the host function
// StartEditor.

#include "runtime/core/value.h"

namespace qrfeng {

// FORMVIEWMONITOR(cForms, refObj, oParent, aPos, lMsgBack, oOwner)
void FORMVIEWMONITOR(const rt::Value& cForms, const rt::Value& refObj = {}, const rt::Value& oParent = {},
                     const rt::Value& aPos = {}, const rt::Value& lMsgBack = {}, const rt::Value& oOwner = {});
// FORMEDITMONITOR(cForms, oOwner, oParent, aPos)
void FORMEDITMONITOR(const rt::Value& cForms, const rt::Value& oOwner = {}, const rt::Value& oParent = {},
                     const rt::Value& aPos = {});
// {title, full path} of every listed form whose file exists, in list order.
rt::Value LOADFORMS(const rt::Value& aNames);
// The caller object the view items hand to the viewer; an argument that is
// not NIL replaces it.
rt::Value PRNMONITORSTATOBJ();
rt::Value PRNMONITORSTATOBJ(const rt::Value& oObj);

}  // namespace qrfeng
