#include "examples/winhost/winhost.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "library/base/rsc.h"
#include "library/windows/aboutbox.h"
#include "library/windows/appmain.h"
#include "library/windows/bars.h"
#include "library/windows/buttonbar.h"
#include "library/windows/imagemenu.h"
#include "library/windows/popupmenu.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/part.h"

namespace winhost {

// Sections, a comment, separators, a submenu, conditions (one of them
// false: its entry is left out), the window commands of the WINDOWS
// section, and side-bar texts (the section names of the bar's drop-downs).
const char* const kMenuDefinition =
    "// The example program's menu bar\r\n"
    "[Root]\r\n"
    "~File;[File]\r\n"
    "~Document;[Document]\r\n"
    "~Help;[Help]\r\n"
    "~Window;[Windows]\r\n"
    "[File]\r\n"
    "~New window\tCtrl+N;WinHostNew()\r\n"
    ";\r\n"
    "~Options;[Options]\r\n"
    ";\r\n"
    "E~xit;oMainDlg:close()\r\n"
    "[Options]\r\n"
    "~Large buttons;WinHostSay(\"Large buttons\")\r\n"
    "~Administration;WinHostSay(\"Administration\");lWinHostAdmin\r\n"
    "~Colours;WinHostSay(\"Colours\");.T.\r\n"
    "[Document]\r\n"
    "~Preview;WinHostSay(\"Preview\")\r\n"
    "[Help]\r\n"
    "~About...\tF1;WinHostAbout()\r\n"
    "[Windows]\r\n"
    "~Cascade;oMainDlg:cascade()\r\n"
    "~Minimize all;oMainDlg:minimize()\r\n"
    "C~lose all;oMainDlg:closeAll()\r\n";

namespace {

// The program's picture numbers (the library maps them to theme icons).
constexpr int kIconNew = 1000, kIconPrint = 1003, kIconMenu = 1005, kIconWindow = 1006, kIconSave = 1020;

struct State {
    rt::Value main;
    rt::Value toolTip;
    std::string dataDir;
    std::string last;
    int opened = 0;
    bool ended = false;
    std::chrono::steady_clock::time_point lastWatch;
};

State& st() {
    static State s;
    return s;
}

rt::Value send(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}

void setting(const char* name, const rt::Value& v) {
    rt::publicCreate(name, v);
    rt::memvarSet(name, v);
}

rt::Value action(std::function<void()> f) {
    return rt::makeBlock([f](rt::Args&) {
        f();
        return rt::Value();
    });
}

void say(const std::string& what) { st().last = what; }

// The status line of a child window shows the last action.
void showStatus(const rt::Value& child) {
    rt::Value bar = child.obj()->get("BtnBar");
    rt::Value status = bar.isObject() ? bar.obj()->get("StatusBar") : rt::Value();
    if (status.isObject()) send(status, "setCaption", {rt::Value(1), rt::Value(st().last)});
}

// The host's own items of the Document drop-down: pictures, a shortcut and
// a disabled one, which the definition text cannot say.
void addDocumentItems(const rt::Value& main) {
    rt::Value bar = send(main, "MenuBar");
    rt::Value doc = rt::Value();
    int n = int(send(bar, "numItems").asInt());
    for (int i = 1; i <= n; ++i) {
        rt::Value item = send(bar, "getItem", {rt::Value(i)});
        rt::Value sub = item.arr() && item.arr()->size() > 0 ? (*item.arr())[0] : rt::Value();
        if (sub.isObject() && sub.obj()->get("title").isStr() && sub.obj()->get("title").str() == "~Document") doc = sub;
    }
    if (!doc.isObject()) return;
    auto item = [](const char* caption, const rt::Value& block) {
        return rt::makeArray({rt::Value(caption), block, rt::Value(), rt::Value(rt::ui::kMenuAttrOwnerDraw)});
    };
    send(doc, "addItem", {item("~Print\tAlt+P", action([] { say("Print"); })), rt::Value(kIconPrint)});
    send(doc, "addItem", {item("~Save\tCtrl+S", action([] { say("Save"); })), rt::Value(kIconSave)});
    send(doc, "disableItem", {send(doc, "numItems")});
}

}  // namespace

rt::Value mainWindow() { return st().main; }

rt::Value toolTipWatcher() { return st().toolTip; }

std::string lastAction() { return st().last; }

rt::Value start(const std::string& dataDir, const std::string& usersIni) {
    State& s = st();
    s = State();
    s.dataDir = dataDir;
    // The settings the library's windows read.
    setting("__STDPROGT__", rt::Value("winhost"));
    setting("StdLang", rt::Value(1));
    setting("PrnLang", rt::Value(1));
    setting("StdDlgFntSize", rt::Value(9));
    // Russian: the library's texts are in code page 1251, which the
    // dialog face names; the toolkit's buttons speak Russian too.
    setting("StdDlgFntName", rt::Value("Arial Cyr"));
    setting("StdBrwsFntSize", rt::Value(9));
    setting("StdBrwsFntName", rt::Value("Arial"));
    setting("lWinHostAdmin", rt::Value(false));
    rt::ui::setToolkitLanguage("ru");
    // The program's dialog font, which its windows and boxes take.
    rt::ui::partOf(rt::ui::appDesktop())->setFontCompoundName("9.Arial Cyr");
    voska::USERSINI(rt::Value(usersIni));
    if (!voska::OPENRESRC(rt::Value(dataDir + "/voskrsc"))) return rt::Value();

    rt::Value logo = rt::makeArray({rt::Value(dataDir + "/winhost/logo.bmp"), rt::Value("Window framework"),
                                    rt::Value("Example 1.0")});
    rt::Value main = rt::newObject("AppMainDlg", {rt::Value("Window framework example"), rt::Value(kIconWindow), logo,
                                                  rt::Value(usersIni), rt::Value(kMenuDefinition)});
    setting("oMainDlg", main);
    send(main, "create");
    s.main = main;
    addDocumentItems(main);
    // The main window's own bar of large buttons.
    rt::Value descs = rt::makeArray({
        rt::makeArray({kIconNew, action([] { openChild(); }), rt::Value(), "HLP_NEW"}),
        rt::makeArray(),
        rt::makeArray({kIconWindow, action([] { send(st().main, "cascade"); }), rt::Value(), "HLP_CASCADE"}),
        rt::makeArray({kIconMenu, action([] { about(); }), rt::Value(), "HLP_MENU"}),
    });
    rt::Value bar = rt::newObject("ButtonBar", {main, descs, rt::Value(true)});
    send(bar, "create");
    // The watcher of the bars' tooltips, served by the loop.
    s.toolTip = rt::newObject("ToolTip", {rt::Value()});
    send(s.toolTip, "atStart");
    rt::ui::setQuitHandler([] { st().ended = true; });
    return main;
}

rt::Value openChild() {
    State& s = st();
    if (!s.main.isObject()) return rt::Value();
    int n = ++s.opened;
    std::string title = "Window " + std::to_string(n);
    rt::Value da = s.main.obj()->get("drawingArea");
    rt::Value w = rt::newObject("WBDialog", {da, rt::Value(title), rt::Value("WinHostChild")});
    rt::Value descs = rt::makeArray({
        rt::makeArray({kIconNew, action([] { openChild(); }), rt::Value(), "HLP_NEW"}),
        rt::makeArray({kIconPrint, action([w] { say("Print"); showStatus(w); }), rt::Value(), "HLP_PRINT"}),
        rt::makeArray({kIconSave, action([w] { say("Save"); showStatus(w); }), rt::Value(), "HLP_SAVE"}),
        rt::makeArray(),
        rt::makeArray({kIconMenu, action([w] { contextMenu(w, rt::makeArray({20, 20})); }), rt::Value(), "HLP_MENU"}),
    });
    rt::Value bar = rt::newObject("ButtonBar", {w, descs});
    rt::Value status = rt::newObject("StatusBar", {bar, rt::Value(0.5)});
    rt::Value bottom = rt::newObject("BottomBar", {w});
    send(w, "create");
    // The child's place: a smaller window, each next one further in.
    rt::ui::Size room = rt::ui::partOf(da)->currentSize();
    rt::ui::Part* p = rt::ui::partOf(w);
    int step = 24 * ((n - 1) % 6);
    rt::ui::Size size{std::min(480, room.w - 20), std::min(300, room.h - 80)};
    p->setPosAndSize({10 + step, room.h - 70 - size.h - step}, size);
    // A button of the program's own on the bottom bar closes the window.
    rt::Value close = rt::newObject("XbpPushButton", {bottom, rt::Value(), rt::makeArray({6, 4}),
                                                       rt::makeArray({90, 24})});
    close.obj()->set("caption", rt::Value("~Close"));
    close.obj()->set("activate", action([w] { send(w, "close"); }));
    send(close, "create");
    // The right button on the drawing area opens the window's context menu.
    rt::Value wda = w.obj()->get("drawingArea");
    wda.obj()->set("rbDown", rt::makeBlock([w](rt::Args& a) {
        contextMenu(w, a[0]);
        return rt::Value();
    }, 3));
    send(w, "show");
    send(status, "setCaption", {rt::Value(1), rt::Value("Ready")});
    send(status, "setCaption", {rt::Value(2), rt::Value(title)});
    say("New " + title);
    return w;
}

void about() {
    say("About");
    voska::ABOUTBOX(rt::Value("About the example"), rt::Value("Window framework example"),
                    rt::Value("Version 1.0"), rt::Value("A main window with its menu from a definition text, "
                                                        "child windows and their bars."),
                    rt::Value("Free to copy"), rt::Value(kIconWindow));
}

void contextMenu(const rt::Value& child, const rt::Value& aPos) {
    rt::Value da = child.obj()->get("drawingArea");
    rt::Value caps = rt::makeArray({"~Print", "~Save", "", "Mi~nimize", "~Close"});
    rt::Value blocks = rt::makeArray({
        action([child] { say("Print"); showStatus(child); }),
        action([child] { say("Save"); showStatus(child); }),
        action([child] { say("Minimize"); send(child, "setFrameState", {rt::Value(rt::ui::kFrameMinimized)}); }),
        action([child] { say("Close"); send(child, "close"); }),
    });
    // Saving is not on offer here: the entry is shown disabled.
    rt::Value flags = rt::makeArray({true, false, true, true});
    voska::BUILDMENU(da, aPos, caps, blocks, flags);
}

namespace {

// The shortcut keys the menus show: Ctrl+N a new window, F1 the about box.
bool shortcut(int key) {
    constexpr int kCtrlN = 'N' - '@';
    if (key == kCtrlN) {
        openChild();
        return true;
    }
    if (key == rt::ui::key::F1) {
        about();
        return true;
    }
    return false;
}

}  // namespace

bool serve(int waitMs) {
    State& s = st();
    if (s.ended) return false;
    rt::Value mp1, mp2, target;
    int ev = rt::ui::appEvent(mp1, mp2, target, waitMs);
    if (ev == rt::ui::ev::Keyboard && shortcut(int(mp1.asInt()))) {
        // The menus' shortcut keys are the program's own, wherever the focus is.
    } else if (ev != rt::ui::ev::None) {
        rt::ui::dispatchEvent(ev, mp1, mp2, target);
    }
    if (s.main.isObject() && !s.ended) send(s.main, "hideLogo", {rt::Value(ev)});
    auto now = std::chrono::steady_clock::now();
    if (s.toolTip.isObject() && now - s.lastWatch >= std::chrono::milliseconds(100)) {
        s.lastWatch = now;
        send(s.toolTip, "execute");
    }
    return !s.ended;
}

int run() {
    if (!st().main.isObject()) return 1;
    send(st().main, "show");
    while (serve(10)) {
    }
    return 0;
}

std::string defaultDataDir() { return WINHOST_DATA_DIR "/.."; }

namespace {
// The program's functions that the menu definition's actions call by name.
const bool registered = [] {
    rt::registerFunction("WinHostNew", [](rt::Args&) { return openChild(); });
    rt::registerFunction("WinHostAbout", [](rt::Args&) {
        about();
        return rt::Value();
    });
    rt::registerFunction("WinHostSay", [](rt::Args& a) {
        say(a[0].isStr() ? a[0].str() : std::string());
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace winhost
