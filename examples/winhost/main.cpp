// The window framework's example host program.
//
//   winhost [--shot FILE.png] [DATADIR]
//
// DATADIR holds the message table (voskrsc) and winhost/logo.bmp; by
// default the examples folder of the source tree. The program runs until
// its main window is closed and the exit question answered Yes. With
// --shot it opens two child windows, cascades them, writes a picture of the
// main window to FILE.png, prints where its button bar is and what its
// window list holds, and ends.
#include <cstdio>
#include <string>

#include "examples/winhost/winhost.h"
#include "library/windows/winlist.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"
#include "runtime/ui/testing.h"

namespace {

rt::Value send(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}

int shot(const rt::Value& main, const std::string& file) {
    send(main, "show");
    for (int i = 0; i < 20; ++i) winhost::serve(5);
    winhost::openChild();
    winhost::openChild();
    send(main, "cascade");
    for (int i = 0; i < 20; ++i) winhost::serve(5);
    bool ok = rt::ui::testing::screenshot(rt::ui::partOf(main), file);
    rt::ui::Part* bar = rt::ui::partOf(main.obj()->get("BtnBar"));
    rt::ui::Part* area = rt::ui::partOf(main.obj()->get("drawingArea"));
    if (bar && area)
        std::printf("BAR %dx%d at %d of %dx%d\n", bar->currentSize().w, bar->currentSize().h,
                    bar->currentPos().y + bar->currentSize().h, area->currentSize().w, area->currentSize().h);
    rt::Value list = voska::winlist::submenu(main);
    std::printf("CHILDREN %zu\n", main.obj()->get("ChildList").arr()->size());
    int n = list.isObject() ? int(send(list, "numItems").asInt()) : 0;
    for (int i = 1; i <= n; ++i) {
        rt::Value item = send(list, "getItem", {rt::Value(i)});
        rt::Value cap = item.arr() && item.arr()->size() > 0 ? (*item.arr())[0] : rt::Value();
        if (voska::winlist::isWindowItemCaption(cap)) std::printf("LIST %s\n", cap.str().c_str());
    }
    send(main, "closeAll");
    std::printf("SHOT %s\n", ok ? "written" : "failed");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    rt::ui::initApplication(argc, argv);
    std::string shotFile, data = winhost::defaultDataDir();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--shot" && i + 1 < argc) shotFile = argv[++i];
        else data = a;
    }
    try {
        rt::Value main = winhost::start(data, rt::windowsFolder() + "/WINHOST.INI");
        if (!main.isObject()) {
            std::fprintf(stderr, "winhost: no message table in %s\n", data.c_str());
            return 1;
        }
        if (!shotFile.empty()) return shot(main, shotFile);
        return winhost::run();
    } catch (const rt::RuntimeError& e) {
        std::fprintf(stderr, "winhost: %s\n", e.message().c_str());
        return 1;
    }
}
