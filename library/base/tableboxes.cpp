// The boxes of the table services.

#include "library/base/tableboxes.h"

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/part.h"

namespace voska {

namespace {

// The one hook every box consults. It stays empty until setBoxHook installs one; after that each
// box goes to the hook instead of the screen.
BoxHook& hook() {
    static BoxHook h;
    return h;
}

std::string programTitle() {
    rt::Value t;
    // Warning boxes take the public __STDPROGT__ as their title when it holds text, and no title
    // otherwise.
    if (rt::memvarGet("__STDPROGT__", t) && t.isStr()) return t.str();
    return {};
}

}  // namespace

BoxHook setBoxHook(BoxHook h) {
    // The old hook is moved out before the new one is stored, so the caller can reinstall it
    // later.
    BoxHook prev = std::move(hook());
    hook() = std::move(h);
    return prev;
}

void simpleBox(const std::string& text, const std::string& title) {
    if (hook()) {
        hook()({BoxCall::Simple, text, title});
        return;
    }
    rt::ui::msgBox(text, title);
}

void warningBox(const std::string& text) {
    if (hook()) {
        hook()({BoxCall::Warning, text, programTitle()});
        return;
    }
    MSGWARN(rt::Value(text));
}

std::string deniedText(std::string_view alias) {
    // Without the message table the text is fixed English, and a non-text entry gives an empty
    // message. With alias "CUST" the line reads "CUST:  " followed by the text.
    rt::Value v = messageTableOpen() ? RSC(rt::Value("PRM_DENIED")) : rt::Value("Access denied");
    std::string msg = v.isStr() ? v.str() : std::string();
    if (alias.empty()) return msg;
    return std::string(alias) + ":  " + msg;
}

void refusalWarning(std::string_view alias) { warningBox(deniedText(alias)); }

std::string shownFileName(std::string_view file) { return rt::ui::boxFileName(file); }

void notSavedWarning(rt::WorkArea* a) {
    rt::Value said = RSC(rt::Value("MSG_DRECVERR"));
    // Falls back to fixed text when the MSG_DRECVERR entry is not text. a is used without a check,
    // so it must point to a work area.
    MSGWARN(rt::makeArray({said.isStr() ? said : rt::Value("Write error: data not saved"),
                           rt::Value(shownFileName(a->table().path()))}));
}

bool refusedReadOnly(rt::WorkArea* a) {
    if (!a || !a->readOnly()) return false;
    notSavedWarning(a);
    return true;
}

DesktopNotice::DesktopNotice(const std::string& text) {
    if (hook()) {
        // Records that the hook took the notice, so the destructor ends it through the hook rather
        // than by destroying a window.
        hooked_ = true;
        hook()({BoxCall::Notice, text, {}});
        return;
    }
    window_ = DESKTOPMSG(rt::Value(text));
}

DesktopNotice::~DesktopNotice() {
    try {
        if (hooked_) {
            // The hook may have been removed since the notice began, and then there is nothing to
            // tell.
            if (hook()) hook()({BoxCall::NoticeEnd, {}, {}});
        } else if (rt::ui::Part* w = rt::ui::partOf(window_)) {
            w->destroy();
        }
    } catch (...) {
        // The notice is cosmetic: failing to remove it must not hide the
        // caller's own outcome.
    }
}

}  // namespace voska
