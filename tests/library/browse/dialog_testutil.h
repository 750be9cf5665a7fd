#pragma once
// The data-entry dialogs of the browse (the record dialog, the search
// criteria) run modally inside the key that opened them: these helpers give
// them the user's keys and clicks once the dialog is up with the focus on
// one of its fields.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/entry/wgetdlg.h"
#include "runtime/ui/app.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"

namespace dlgtest {

// The data-entry dialog whose read runs now, or none.
inline rt::Ref<voska::WGetDlg> activeDialog() {
    rt::Value d = voska::ACTIVEWGETOBJ();
    auto* w = d.isObject() ? dynamic_cast<voska::WGetDlg*>(d.obj()) : nullptr;
    return rt::Ref<voska::WGetDlg>(w);
}

// Runs the steps in the dialog once it is up; one that never comes up, or
// does not end, is closed so that the test fails instead of hanging.
inline std::shared_ptr<uitest::ModalDriver> driveDialog(std::vector<std::function<void()>> steps) {
    auto ready = [] {
        auto d = activeDialog();
        rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
        return d && d->isVisible() && f && f->topLevel() == d->topLevel();
    };
    auto giveUp = [] {
        if (auto d = activeDialog()) d->closeDialog();
        rt::ui::wakeAppEvent();
    };
    return uitest::driveModal(ready, std::move(steps), giveUp);
}

// A key to the part with the focus, as the keyboard sends it. Keys that
// move the focus take effect when the dialog's loop handles them: what is
// typed into the next field belongs in the next step.
inline void keyHere(int code) {
    if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus())) rt::ui::testing::typeKey(f, code);
}
inline void typeHere(const std::string& text) {
    for (char c : text) keyHere(static_cast<unsigned char>(c));
}
// The mouse moved over a part and clicked in its middle.
inline void clickOn(const rt::Value& part) {
    auto* p = rt::ui::partOf(part);
    if (!p) return;
    auto sz = p->currentSize();
    rt::ui::testing::moveMouse(p, {sz.w / 2, sz.h / 2});
    rt::ui::testing::click(p, {sz.w / 2, sz.h / 2});
}

}  // namespace dlgtest
