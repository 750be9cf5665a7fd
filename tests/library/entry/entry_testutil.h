#pragma once
// Helpers of the data-entry tests: a dialog with edit fields bound to
// variables, real key and mouse input, the clipboard as Qt holds it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <filesystem>
#include <string>

#include "tests/support/ui_testutil.h"
#include "library/base/collation_lv.h"
#include "library/entry/getctrl.h"
#include "library/entry/lvtoggle.h"
#include "library/entry/xbpget.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/testing.h"

namespace entrytest {

using rt::ui::Point;
using rt::ui::Size;
namespace key = rt::ui::key;

using uitest::handled;
using uitest::settle;
inline QWidget* widget(const rt::Value& v) {
    auto* p = rt::ui::partOf(v);
    return p ? static_cast<QWidget*>(p->d()->w) : nullptr;
}
using uitest::send;
using uitest::outDir;
inline voska::XbpGet& field(const rt::Value& v) { return *dynamic_cast<voska::XbpGet*>(v.obj()); }

// A variable a field is bound to (VARBLOCK over it).
struct Var {
    rt::Ref<rt::VarCell> cell = rt::make<rt::VarCell>();
    explicit Var(rt::Value v = {}) { cell->value = std::move(v); }
    rt::Value block() const { return voska::VARBLOCK(cell); }
    const rt::Value& value() const { return cell->value; }
};

// A host's code-page table in force while it lives: bytes of the Baltic and
// the Cyrillic font's letters each name their font, and the fields choose
// their code page by the letters typed.
struct CodePageTableInForce {
    CodePageTableInForce() {
        voska::INITCODEPAGETABLE();
        voska::ADDCODEPAGE(rt::Value("Arial Baltic"), rt::makeArray({194, 226, 240}));
        voska::ADDCODEPAGE(rt::Value("Arial Cyr"), rt::makeArray({192, 196, 223}));
        rt::memvarSet("lSelectCodePages", rt::Value(true));
    }
    ~CodePageTableInForce() {
        rt::memvarSet("lSelectCodePages", rt::Value(false));
        voska::INITCODEPAGETABLE();
    }
    CodePageTableInForce(const CodePageTableInForce&) = delete;
    CodePageTableInForce& operator=(const CodePageTableInForce&) = delete;
};

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        rt::publicCreate("lSelectCodePages", rt::Value(false));
        savedInsert = rt::settings().insert;
        savedDate = rt::settings().dateFormat;
        rt::settings().dateFormat = "dd.mm.yy";
    }
    void TearDown() override {
        for (auto& d : dialogs) send(d, "destroy");
        handled();
        rt::settings().insert = savedInsert;
        rt::settings().dateFormat = savedDate;
        voska::USESELFLVTOGGLE(false);
    }

    rt::Value dialog(Size size = {360, 240}, const char* title = "Form", Point pos = {40, 40}) {
        rt::Value d = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(), rt::makeArray({pos.x, pos.y}),
                                                  rt::makeArray({size.w, size.h})});
        d.obj()->set("title", rt::Value(title));
        send(d, "create");
        send(d, "show");
        dialogs.push_back(d);
        handled();
        return d;
    }
    // An edit field on the dialog's drawing area, created.
    rt::Value addField(const rt::Value& dlg, Point pos, const Var& var, const char* picture = nullptr,
                       int width = 200) {
        rt::Value da = send(dlg, "drawingArea");
        rt::Value f = voska::XbpGet::make(da, pos, {width, 24});
        f.obj()->set("dataLink", var.block());
        if (picture) field(f).setPicture(rt::Value(picture));
        send(f, "create");
        return f;
    }
    void type(const rt::Value& part, int code) {
        rt::ui::testing::typeKey(rt::ui::partOf(part), code);
        handled();
    }
    void typeText(const rt::Value& part, const std::string& s) {
        for (char c : s) type(part, static_cast<unsigned char>(c));
    }
    // The focus is there and the part has handled its arrival.
    void focus(const rt::Value& part) {
        rt::ui::setAppFocus(part);
        auto* p = rt::ui::partOf(part);
        ASSERT_TRUE(uitest::waitFor([&] { return p->hasInputFocus() && uitest::idle(); }));
    }
    std::pair<int, int> marked(const rt::Value& f) { return field(f).marked(); }

    std::vector<rt::Value> dialogs;
    bool savedInsert = false;
    std::string savedDate;
};

}  // namespace entrytest
