#pragma once
// Helpers of the document-form and list-dialog tests: a scratch folder with
// a users' settings file, the settings variables, a message table with the
// keys the windows use, tables made through DBOPEN, a main window with a
// window list, the message boxes answered by a script, and a second process
// that holds locks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/library_tables.h"
#include "tests/support/ui_testutil.h"
#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/block.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/testing.h"
#include "tests/library/base/tables_testutil.h"

namespace formtest {

namespace ui = rt::ui::testing;
using rt::ui::Point;
using rt::ui::Size;

using uitest::settle;
// What the last key or click started is done.
inline void handled() { ASSERT_TRUE(uitest::handled()); }
// The window is up with the input focus inside it.
inline bool focusIn(const rt::Value& window) {
    rt::ui::Part* w = rt::ui::partOf(window);
    rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
    return w && w->isVisible() && f && f->topLevel() == w->topLevel() && uitest::idle();
}

using uitest::send;
inline rt::Value member(const rt::Value& o, const char* m) { return o.obj()->get(m); }
inline rt::ui::Part* part(const rt::Value& v) { return rt::ui::partOf(v); }

using uitest::outDir;
inline void shot(const rt::Value& w, const std::string& name) {
    ui::screenshot(part(w), outDir() + "/" + name + ".png");
}

inline rt::Value row(const char* name, const char* type, int len, int dec = 0) {
    return rt::makeArray({name, type, len, dec});
}

// Types a text into a part, key by key, as the keyboard would.
inline void typeText(rt::ui::Part* p, const std::string& text) {
    for (unsigned char c : text) ui::typeKey(p, c);
    handled();
}

using tabletest::holdLock;
using tabletest::OtherProcess;

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        rt::closeAll();
        voska::sysLockList().init();
        uitest::defineSettings();
        rt::publicCreate("DataPath", rt::Value(file("")));
        rt::memvarSet("DataPath", rt::Value(file("")));
        voska::USERSINI(rt::Value(file("USERS.INI")));
        openMessages();
        prevHook = rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            if (answers.empty()) return r.buttons == rt::ui::mb::Ok ? rt::ui::mb::ResOk : rt::ui::mb::ResCancel;
            int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override {
        rt::ui::setMessageBoxHook(prevHook);
        handled();
        rt::ui::setAppWindow(rt::Value());
        rt::closeAll();
        voska::sysLockList().init();
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    void openMessages() {
        ASSERT_TRUE(testsupport::openMessageTable(dir.string(), {
            testsupport::message("QST_SAVE", "\"Save the changes?\""),
            testsupport::message("QST_DELETE", "\"Delete the line?\""),
            testsupport::message("WGETSTD_BTN", "{\"OK\",\"Cancel\"}"),
            testsupport::message("PRM_DENIED", "\"locked by another user\""),
            testsupport::message("GETLIST_MENU", "{\"Find\",\"Back\",\"Append\",\"Delete\",\"Mark\",\"Mark all\",\"Record\"}"),
            testsupport::message("MSG_MULTISELECT", "\"+ marks a line\""),
            testsupport::message("BROWSE_MENU", "{\"Find\",\"Back\",\"Print\",\"Filter\",\"Save\",\"Append\",\"Delete\",\"Record\"}"),
            testsupport::message("MOVE_MENU", "{\"Move here\",\"Cancel move\"}"),
            testsupport::message("MSG_DRECVERR", "\"Not saved\""),
            testsupport::message("MSG_UNABLE_DEL", "\"Cannot delete\""),
            testsupport::message("MSG_RECGONE", "\"Gone meanwhile\""),
            testsupport::message("MSG_GETSEARCH", "\"Search\""),
            testsupport::message("SEARCH_BTN", "{\"Find\",\"Cancel\"}"),
            testsupport::message("MSG_SEARCHWAIT", "\"Searching...\""),
            testsupport::message("MSG_CANCEL", "\"Cancel\""),
            testsupport::message("TITLE_FIND", "\" [found]\""),
            testsupport::message("QST_OVERWRITE", "{\"Changed meanwhile, now:\", \"Write yours?\"}"),
        }));
    }

    // Creates a table through DBOPEN, fills it and leaves it open (shared) under alias.
    rt::WorkArea* makeTable(const std::string& name, const rt::Value& structure,
                            const std::vector<std::vector<rt::Value>>& rows, const rt::Value& index = {}) {
        rt::WorkArea* w = testsupport::makeTable(file(name), name, structure, rows, index);
        EXPECT_NE(w, nullptr);
        return w;
    }

    // The table opened again for reading only, as a program opens one the
    // account may not write; the box that then says nothing was saved.
    rt::WorkArea* reopenReadOnly(const std::string& name) {
        rt::closeArea(rt::areaNoOfAlias(name));
        voska::DbOpenArgs a;
        a.file = rt::Value(file(name));
        a.alias = rt::Value(name);
        a.readOnly = rt::Value(true);
        EXPECT_TRUE(voska::DBOPEN(a));
        rt::WorkArea* w = rt::areaByAlias(name);
        EXPECT_TRUE(w && w->readOnly());
        return w;
    }
    static std::string notSaved(const std::string& name) { return "Not saved\r\n" + name; }

    testsupport::TempDir tempDir{"qrfforms"};
    std::filesystem::path dir{tempDir.path()};
    std::vector<std::string> boxes;  // texts of the boxes shown
    std::deque<int> answers;         // what the next boxes answer (mb::Res*)
    rt::ui::MessageBoxHook prevHook;
};

// A main window with a window list (the last submenu of its menu bar).
struct MainWithList {
    rt::Value main;
    rt::Value sub;

    MainWithList() {
        auto* cls = rt::findClass("FormsMainDlg");
        if (!cls) cls = rt::buildClass("FormsMainDlg", {"WReport"}, {rt::ui::Dialog::classDesc()});
        main = rt::newObject(cls, {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}), rt::makeArray({1000, 700})});
        send(main, "create");
        send(main, "show");
        rt::Value bar = send(main, "menuBar");
        sub = rt::newObject("XbpMenu", {bar});
        sub.obj()->set("visible", rt::Value(false));
        send(sub, "create");
        rt::Value nop = rt::makeBlock([](rt::Args&) { return rt::Value(); });
        send(sub, "addItem", {rt::makeArray({"~Cascade", nop, rt::Value(), 131072})});
        send(bar, "addItem", {rt::makeArray({sub})});
        rt::publicCreate("oMainDlg", main);
        rt::memvarSet("oMainDlg", main);
    }
    ~MainWithList() { send(main, "destroy"); }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        int n = int(send(sub, "numItems").asInt());
        for (int i = 1; i <= n; ++i) {
            rt::Value it = send(sub, "getItem", {i});
            rt::Value cap = it.arr() && it.arr()->size() ? it.arr()->items[0] : rt::Value();
            if (cap.isStr() && cap.sv().size() > 6 && cap.sv()[0] == '~' && cap.sv() != "~Cascade")
                out.push_back(std::string(cap.sv().substr(6)));
        }
        return out;
    }
};

}  // namespace formtest
