#pragma once
// Showing a report: run the form in data mode, build and show the viewer
// window, then run the clean-up blocks the form registered.

#include "runtime/core/value.h"

namespace qrfeng {

// VIEWQRFREPORT(cFile, cTitle, refObj, lTask, lMsgBack, cIniEntry, Obj)
bool VIEWQRFREPORT(const rt::Value& cFile, const rt::Value& cTitle, const rt::Value& refObj = {},
                   const rt::Value& lTask = {}, const rt::Value& lMsgBack = {}, const rt::Value& cIniEntry = {},
                   const rt::Value& obj = {});
// QRFREPORT(cFile, refObj, lMsgBack, @oMsg): the rendered report or NIL.
rt::Value QRFREPORT(const rt::Value& cFile, const rt::Value& refObj, const rt::Value& lMsgBack, rt::Value& oMsg);
void VIEWPRINTFORM(const rt::Value& cFile, const rt::Value& refObj = {}, const rt::Value& lMsgBack = {},
                   const rt::Value& obj = {}, const rt::Value& cTitle = {});
// _VIEWPRINTFORM: the same, never as a task.
void viewPrintFormNoTask(const rt::Value& cFile, const rt::Value& refObj = {}, const rt::Value& lMsgBack = {},
                         const rt::Value& obj = {}, const rt::Value& cTitle = {});
void ADDTOGARBAGE(const rt::Value& block);
void CLEARGARBAGE();

}  // namespace qrfeng
