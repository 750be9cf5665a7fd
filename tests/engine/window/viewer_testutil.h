#pragma once
// Driving the report viewer window in tests: the set-up every viewer test
// shares (messages, the program's main window, the file dialog answered from
// a list), opening a form as the viewer program does, real keys to the
// report area (or to the cell editor while it is open), double clicks on
// drawn rows, the printer settings dialog answered with OK, and reading a
// written file.

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/window/entry.h"
#include "engine/window/qrfdialog.h"
#include "runtime/core/gcc12.h"
#include "runtime/ui/filedialog.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/ui_testutil.h"

namespace viewertest {

using wintest::Point;
using wintest::handled;
using wintest::settle;

inline constexpr int kEsc = 27;

inline const std::vector<std::vector<rt::Value>> kMessages = {
    {"QST_SAVE", "\"Save the changes?\"", "", ""},
    {"QST_FILEXSCONT", "\"The file exists. Overwrite it?\"", "", ""},
    {"MSG_UNABLECREATE", "\"Unable to create\"", "", ""},
    {"MSG_SAVING", "\"Saving...\"", "", ""},
    {"MSG_DRECVERR", "\"Write error\"", "", ""},
    {"MSG_EXPORT", "\"Exporting...\"", "", ""},
    {"MSG_NOEXPFORM", "\"No export form for this report:\"", "", ""},
    {"MSG_FRMFAILED", "\"Not every line of the form ran:\"", "", ""},
    {"PRM_DENIED", "\"Access denied\"", "", ""},
    {"QST_OVERWRITE", "{\"Changed meanwhile, now:\", \"Write yours?\"}", "", ""},
    {"MSG_PRINT_ERR", "\"Printing failed\"", "", ""},
    {"MSG_PRN_NOTHING", "\"Nothing printed: the pages given do not exist\"", "", ""},
    {"MSG_PRN_EMPTY", "\"Nothing to print: the report is empty\"", "", ""},
};

QRF_GCC12_RESTRICT_OFF
inline std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
QRF_GCC12_RESTRICT_ON

// The open viewer window (`viewer`) as a user works it. Each key and click
// returns once the window has handled it.
struct ViewerDriver {
    rt::Value viewer;

    qrfeng::QRFDialog* q() { return dynamic_cast<qrfeng::QRFDialog*>(viewer.obj()); }
    rt::ui::Part* area() { return rt::ui::partOf(q()->get("ReportArea")); }
    bool isOpen() { return viewer.isObject() && rt::ui::partOf(viewer) && !rt::ui::partOf(viewer)->wasDestroyed(); }
    void key(int code) {
        rt::ui::Part* target = q()->get("GetActivate").b() ? rt::ui::partOf(q()->get("XbpGet")) : area();
        rt::ui::testing::typeKey(target, code);
        handled();
    }
    void type(const std::string& s) {
        for (char c : s) key(static_cast<unsigned char>(c));
    }
    double dev(const char* m) { return rt::getMember(q()->get("QRFDev"), m).n(); }
    // The middle of the band of the n-th drawn row (from 1), at x.
    Point rowPoint(int n, int x) {
        double y = dev("StartY") - (n - 1) * dev("vStep");
        return {x, int(y - std::trunc(dev("vStep") / 4) + dev("vStep") / 2)};
    }
    void doubleClick(Point p) {
        rt::ui::testing::doubleClick(area(), p);
        handled();
    }
    static void handled() { ASSERT_TRUE(uitest::handled()); }
};

// Clicks OK of the printer settings dialog that opens next, once it has the
// focus; look(dialog) sees it first.
inline std::shared_ptr<uitest::ModalDriver> okThePrinterDialog(std::function<void(const rt::Value&)> look = {}) {
    auto dialog = [] {
        for (auto& w : rt::ui::partOf(rt::ui::appDesktop())->childList())
            if (w.isObject() && w.obj()->className() == "PrinterDialog") return w;
        return rt::Value();
    };
    auto okButton = [dialog] {
        rt::Value d = dialog();
        return d.isObject() ? rt::ui::partOf(d.obj()->get("OkBtn")) : nullptr;
    };
    return uitest::driveSteps({{[okButton] { return okButton() && okButton()->hasInputFocus(); },
                                [dialog, okButton, look] {
                                    if (look) look(dialog());
                                    rt::ui::Part* ok = okButton();
                                    rt::ui::testing::click(ok, {ok->currentSize().w / 2, ok->currentSize().h / 2});
                                }}},
                              {});
}

// The set-up every viewer test shares: the messages the viewer shows, the
// printer font size, a main window as the program's `oMainDlg`, and file
// dialogs answered from `fileAnswers` (none left: cancelled) and noted.
class ViewerTest : public wintest::WindowsTest, public ViewerDriver {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        wintest::openMessages(dir, kMessages);
        rt::publicCreate("StdPrnFntSize", rt::Value(8));
        rt::memvarSet("StdPrnFntSize", rt::Value(8));
        main = mainWindow({0, 0}, {1000, 700});
        rt::publicCreate("oMainDlg", main);
        rt::memvarSet("oMainDlg", main);
        prevFiles = rt::ui::setFileDialogHook([this](const rt::ui::FileDialogRequest& r) -> std::optional<std::string> {
            fileRequests.push_back(r);
            if (fileAnswers.empty()) return std::nullopt;
            std::string a = fileAnswers.front();
            fileAnswers.erase(fileAnswers.begin());
            return a;
        });
    }
    void TearDown() override {
        if (isOpen()) {
            viewer.obj()->set("ExitPreValid", rt::Value());
            uitest::send(viewer, "destroy");
        }
        rt::ui::setFileDialogHook(prevFiles);
        WindowsTest::TearDown();
    }
    // A form file in the test's folder.
    std::string form(const std::string& name, const std::string& text) {
        std::string f = dir.file(name);
        std::ofstream(f, std::ios::binary) << text;
        return f;
    }
    // Runs the entry as the viewer program does (the file's name is the
    // title unless given) and returns the window once it is up.
    rt::Value open(const std::string& file, const std::string& title = {}, bool task = true) {
        rt::ProcScope proc("OPENFILE");
        EXPECT_TRUE(qrfeng::VIEWQRFREPORT(rt::Value(file), rt::Value(title.empty() ? file : title), {}, rt::Value(task)));
        viewer = task ? rt::ui::appWindow() : rt::Value();
        if (isOpen()) EXPECT_TRUE(uitest::waitFor([this] { return ready(); }));
        else handled();
        return viewer;
    }

    // The window is shown with the input focus in it, and has handled what
    // opening it queued.
    bool ready() {
        rt::ui::Part* w = rt::ui::partOf(viewer);
        rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
        return w->isVisible() && f && f->topLevel() == w->topLevel() && uitest::idle();
    }

    rt::Value main;
    std::vector<rt::ui::FileDialogRequest> fileRequests;
    std::vector<std::string> fileAnswers;
    rt::ui::FileDialogHook prevFiles;
};

}  // namespace viewertest
