#pragma once
// Helpers of the window-framework tests: a scratch users' settings file, the
// settings variables, a small message table, icon resources drawn for the
// tests, a main window with a window list, and PNG output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/library_tables.h"
#include "tests/support/ui_testutil.h"
#include "library/base/dbopen.h"
#include "library/base/tableboxes.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/base/sysvar.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/resources.h"
#include "runtime/ui/testing.h"

namespace wintest {

using rt::ui::Point;
using rt::ui::Size;

using uitest::handled;
using uitest::settle;

inline QWidget* widget(rt::ui::Part* p) { return p ? static_cast<QWidget*>(p->d()->w) : nullptr; }
inline QWidget* widget(const rt::Value& v) { return widget(rt::ui::partOf(v)); }
inline Point posOf(const rt::Value& w) { return rt::ui::partOf(w)->currentPos(); }
inline Size sizeOf(const rt::Value& w) { return rt::ui::partOf(w)->currentSize(); }
// Element i (from 1) of an array value.
inline rt::Value el(const rt::Value& arr, int i) { return arr.arr()->items[std::size_t(i - 1)]; }

using uitest::send;

using uitest::outDir;

using Scratch = testsupport::TempDir;

// The program's numbered icons come from the icon theme (the library's
// table); the tests' own picture number stands for an information icon.
// True when a square of the picture holds a pixel other than bg (an icon is drawn there).
inline bool drawnIn(const QImage& img, int x, int y, int size, const QColor& bg) {
    for (int j = y; j < y + size && j < img.height(); ++j)
        for (int i = x; i < x + size && i < img.width(); ++i)
            if (img.pixelColor(i, j) != bg) return true;
    return false;
}

inline void registerIcons() { rt::ui::registerThemeIcon(4000, {"dialog-information"}); }

// A message table with the keys the windows use, opened under "Rsrc".
inline void openMessages(const Scratch& dir, const std::vector<std::vector<rt::Value>>& extra = {}) {
    rt::closeAll();
    std::vector<std::vector<rt::Value>> rows = {
        {"MSG_CANCEL", "\"Cancel\"", "\"Atcelt\"", ""},
        {"MSG_REPORT", "\"Building the report...\"", "\"Veido atskaiti...\"", ""},
        {"HLP_PRINT", "\"Print|the report\"", "\"Druk\xE2t\"", ""},
        {"HLP_SAVE", "\"Save\"", "", ""},
        {"QST_EXIT", "\"Exit the program?\"", "\"Beigt darbu?\"", ""},
    };
    rows.insert(rows.end(), extra.begin(), extra.end());
    ASSERT_TRUE(testsupport::openMessageTable(dir.path(), rows));
}

using uitest::defineSettings;

// Every test: the application, the settings variables, a users' settings
// file of its own and no message table unless it asks for one.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        defineSettings();
        registerIcons();
        ini = dir.file("USERS.INI");
        voska::USERSINI(rt::Value(ini));
        boxes = voska::setBoxHook([this](const voska::BoxCall& c) { boxTexts.push_back(c.text); });
    }
    void TearDown() override {
        for (auto& m : mains) send(m, "destroy");
        voska::setBoxHook(boxes);
        handled();
        rt::ui::setAppWindow(rt::Value());
        rt::closeAll();
    }

    std::string iniValue(const std::string& key) {
        voska::iniCacheClear();
        rt::Value v = voska::READINIENTRY(rt::Value(key), rt::Value("Windows"), rt::Value(ini), rt::Value("<none>"));
        return v.isStr() ? v.str() : std::string();
    }
    void writeIni(const std::string& key, const std::string& value) {
        voska::WRITEINIENTRY(rt::Value(key), rt::Value(value), rt::Value("Windows"), rt::Value(ini));
        voska::iniCacheClear();
    }

    // A plain dialog as a main window.
    rt::Value mainWindow(Point pos = {0, 0}, Size size = {1000, 700}, const char* cls = "XbpDialog") {
        rt::Value m = rt::newObject(cls, {rt::ui::appDesktop(), rt::Value(), rt::makeArray({pos.x, pos.y}),
                                          rt::makeArray({size.w, size.h})});
        send(m, "create");
        send(m, "show");
        mains.push_back(m);
        return m;
    }

    Scratch dir;
    std::vector<rt::Value> mains;  // destroyed at the end of the test
    std::string ini;
    voska::BoxHook boxes;
    std::vector<std::string> boxTexts;
};

}  // namespace wintest
