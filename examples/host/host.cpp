// A host program of the report engine: runs a report form with REPORT,
// then shows it in the viewer window with VIEWQRFREPORT.
//
//   qrfhost FORM.FRM [screenshot.png]
//
// The message table is found under the default system folder
// C:\Pelvanor\System, which the installed drive mapping file points at the
// installed table. With a second argument the viewer window is written to
// that PNG file and the program ends; otherwise it runs until the window is
// closed.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/formlang/report.h"
#include "engine/window/entry.h"
#include "library/base/rsc.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"
#include "runtime/ui/testing.h"

namespace {

void setting(const char* name, const rt::Value& v) {
    rt::publicCreate(name, v);
    rt::memvarSet(name, v);
}

bool alive(const rt::Value& w) {
    return w.isObject() && rt::sendMessage(w, "status", nullptr, nullptr, nullptr, 0).asInt() == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qrfhost FORM.FRM [screenshot.png]\n");
        return 2;
    }
    rt::ui::initApplication(argc, argv);
    rt::ui::setToolkitLanguage("ru");
    // The settings the library's windows and the engine read.
    setting("__STDPROGT__", rt::Value("qrfhost"));
    setting("StdLang", rt::Value(1));
    setting("PrnLang", rt::Value(1));
    setting("StdDlgFntSize", rt::Value(9));
    setting("StdDlgFntName", rt::Value("Arial Cyr"));  // Russian texts are in code page 1251
    setting("StdBrwsFntSize", rt::Value(9));
    setting("StdBrwsFntName", rt::Value("Arial"));
    setting("StdPrnFntSize", rt::Value(8));
    // The program's dialog font, which its windows and boxes take.
    rt::ui::partOf(rt::ui::appDesktop())->setFontCompoundName("9.Arial Cyr");
    voska::USERSINI(rt::Value(rt::windowsFolder() + "/QRFHOST.INI"));
    try {
        if (!voska::OPENRESRC(rt::Value("C:\\Pelvanor\\System\\voskrsc"))) return 1;
        // A main window for the report window to belong to: the report
        // window lives inside it, so it is shown, and closing it ends the
        // program as closing the report window does.
        // In the middle of the screen: positions count from the screen's
        // lower left corner, and a window put at 0,0 ends at the bottom edge
        // with its frame below it.
        const rt::ui::Size screen = rt::ui::partOf(rt::ui::appDesktop())->currentSize();
        const int width = std::min(800, screen.w), height = std::min(600, screen.h);
        rt::Value main = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(),
                                                     rt::makeArray({(screen.w - width) / 2, (screen.h - height) / 2}),
                                                     rt::makeArray({width, height})});
        main.obj()->set("title", rt::Value(std::string("qrfhost ") + argv[1]));
        bool mainClosed = false;
        main.obj()->set("close", rt::makeBlock([&mainClosed](rt::Args&) {
            mainClosed = true;
            return rt::Value();
        }));
        rt::sendMessage(main, "create", nullptr, nullptr, nullptr, 0);
        setting("oMainDlg", main);
        if (argc <= 2) rt::sendMessage(main, "show", nullptr, nullptr, nullptr, 0);

        rt::Value rows = qrfeng::REPORT(argv[1], rt::Value(), true, false);
        rt::Array* a = rows.arr();
        std::printf("REPORT %zu rows\n", a ? a->size() : std::size_t(0));

        if (!qrfeng::VIEWQRFREPORT(rt::Value(argv[1]), rt::Value(argv[1]), rt::Value(), rt::Value(true))) return 1;
        rt::Value viewer = rt::ui::appWindow();
        if (argc > 2) {
            rt::ui::processEvents(300);
            bool ok = rt::ui::testing::screenshot(rt::ui::partOf(viewer), argv[2]);
            std::printf("VIEWQRFREPORT %s\n", ok ? "shown" : "not shown");
            return ok ? 0 : 1;
        }
        while (alive(viewer) && !mainClosed) {
            rt::Value mp1, mp2, target;
            int ev = rt::ui::appEvent(mp1, mp2, target, 10);
            if (ev != 0) rt::ui::dispatchEvent(ev, mp1, mp2, target);
        }
        main.obj()->set("close", rt::Value());
        rt::sendMessage(main, "destroy", nullptr, nullptr, nullptr, 0);
    } catch (const rt::RuntimeError& e) {
        std::fprintf(stderr, "qrfhost: %s\n", e.message().c_str());
        return 1;
    } catch (const rt::BreakException&) {
        return 1;
    }
    return 0;
}
