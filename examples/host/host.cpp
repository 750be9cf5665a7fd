// A host program of the library and the report engine, as a small business
// program writes one: it opens the clients table with DBOPEN, shows it in a
// table browse window sorted by the name or the city column, edits the
// current client in a data-entry dialog, runs a report form with REPORT and
// shows it in the viewer window with VIEWQRFREPORT (docs/host.md).
//
//   qrfhost FORM.FRM [screenshot.png]
//
// The form's table is CLIENTS.DBF in the current folder. The message table
// is found under the default system folder C:\Pelvanor\System, which the
// installed drive mapping file points at the installed table. With a second
// argument each window is written to a PNG file (the browse to
// <name>-browse.png, the dialog to <name>-dialog.png, the viewer to the file
// named) and the program ends; otherwise Alt+R in the browse edits the
// current client, and the program runs until the viewer window is closed.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/formlang/report.h"
#include "engine/window/entry.h"
#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/base/rsc.h"
#include "library/entry/wgetdlg.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/error.h"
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

rt::Value send(const rt::Value& obj, const char* message) { return rt::sendMessage(obj, message, nullptr, nullptr, nullptr, 0); }

bool alive(const rt::Value& w) { return w.isObject() && send(w, "status").asInt() == 1; }

// shot.png -> shot-<what>.png
std::string shotName(const std::string& shot, const std::string& what) {
    const std::size_t dot = shot.rfind('.');
    return dot == std::string::npos ? shot + "-" + what : shot.substr(0, dot) + "-" + what + shot.substr(dot);
}

rt::Value field(const char* name) { return rt::callFunction("FieldGet", {rt::callFunction("FieldPos", {rt::Value(name)})}); }

// The clients table, shared, with two orders: order 1 by name, order 2 by
// city (the n-th key of the list is order n). The index is built when it is
// missing; the first key's order is the controlling one.
void openClients() {
    voska::DbOpenArgs a;
    a.file = rt::Value("CLIENTS");
    a.alias = rt::Value("CLIENTS");
    a.index = rt::makeArray({rt::Value("UPPER(NAME)"), rt::Value("CITY")});
    a.tags = rt::makeArray({rt::Value("NAME"), rt::Value("CITY")});
    voska::DBOPEN(a);
}

// The data-entry dialog over the current client. The variable's type and
// the picture choose each control: a text field, a number field with a
// picture, a combo box (an array of choices as the picture) and a check box
// (a logical). OK leaves the typed values in the variables.
struct ClientDialog {
    rt::Ref<voska::WGetDlg> dlg;
    rt::Ref<rt::VarCell> name, city, debt, remind;

    explicit ClientDialog(const rt::Value& owner) {
        name = rt::make<rt::VarCell>(field("NAME"));
        // A combo box shows the choice equal to the variable: the field's
        // trailing blanks go.
        city = rt::make<rt::VarCell>(rt::callFunction("Trim", {field("CITY")}));
        debt = rt::make<rt::VarCell>(field("DEBT"));
        remind = rt::make<rt::VarCell>(rt::Value(false));
        dlg = voska::WGetDlg::make("Client", owner);
        dlg->createDialog();
        dlg->addItem(rt::Value("Name"), name);
        dlg->addItem(rt::Value("City"), city,
                     rt::makeArray({rt::Value("Riga"), rt::Value("Tallinn"), rt::Value("Vilnius"), rt::Value("Tartu")}));
        // The post block runs when the field is left, the typed value
        // already in the variable (it also receives the field): false keeps
        // the focus in the field.
        dlg->addItem(rt::Value("Debt"), debt, rt::Value("999,999.99"), rt::makeBlock([d = debt](rt::Args&) {
                         return rt::Value(d->value.isNum() && d->value.n() > -100000);
                     }));
        dlg->addItem(rt::Value("Send a reminder"), remind);
    }
    // Writes the edited client back under a lock of its record; breaks when
    // the lock is refused (the user is told). An error or a break between
    // the begin and the end would leave the level open, and the record
    // locked against every other program until this one ends: the level
    // noted before the begin is ended on the way out. That undoes nothing
    // (a table has no undo): what was written stays written.
    void save() const {
        voska::LockList& locks = voska::sysLockList();
        const int level = locks.pos();
        try {
            voska::beginTransaction(rt::Value("CLIENTS"));
            rt::callFunction("FieldPut", {rt::callFunction("FieldPos", {rt::Value("NAME")}), name->value});
            rt::callFunction("FieldPut", {rt::callFunction("FieldPos", {rt::Value("CITY")}), city->value});
            rt::callFunction("FieldPut", {rt::callFunction("FieldPos", {rt::Value("DEBT")}), debt->value});
            voska::endTransaction();
        } catch (...) {
            while (locks.pos() > level) locks.endTransaction(true);
            throw;
        }
    }
};

// A table browse window over the current work area: the columns by field
// name, their headings, and the columns the user sorts by a double click on
// the heading: {column, order} pairs.
rt::Value browseWindow(const rt::ui::Size& screen) {
    rt::Value dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Clients"), rt::Value("QRFHOST_CLIENTS")});
    rt::ui::Part* window = rt::ui::partOf(dlg);
    window->setSize({std::min(560, screen.w), std::min(360, screen.h)});
    window->setPos({std::max(0, screen.w - 560) / 2, std::max(0, screen.h - 360) / 2});
    rt::Value browse = rt::newObject("WBrowse", {dlg, rt::makeArray({"ID", "NAME", "CITY", "DEBT"}),
                                                 rt::makeArray({"No.", "Name", "City", "Debt"})});
    browse.obj()->set("ColIndex", rt::makeArray({rt::makeArray({2, 1}), rt::makeArray({3, 2})}));
    // Alt+R edits the client of the current row in the data-entry dialog.
    // The block receives the browse (it holds the block, so the block holds
    // neither it nor its window).
    browse.obj()->set("bEditRecord", rt::makeBlock([](rt::Args& a) {
        ClientDialog client(rt::getMember(a[0], "Parent"));
        // A refused lock is told to the user and breaks: the edit is given up.
        if (client.dlg->activate() && rt::sequence([&] { client.save(); })) send(a[0], "refreshAll");
        return rt::Value();
    }));
    send(browse, "create");
    send(dlg, "show");
    return dlg;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qrfhost FORM.FRM [screenshot.png]\n");
        return 2;
    }
    const bool pictures = argc > 2;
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
        send(main, "create");
        setting("oMainDlg", main);
        if (!pictures) send(main, "show");

        openClients();
        rt::Value browse = browseWindow(screen);
        rt::ui::processEvents(300);
        if (pictures) {
            const bool ok = rt::ui::testing::screenshot(rt::ui::partOf(browse), shotName(argv[2], "browse"));
            std::printf("BROWSE %s\n", ok ? "shown" : "not shown");
        }

        if (pictures) {
            // Not modal: the picture is taken while it is up, then Cancel.
            ClientDialog client(browse);
            client.dlg->activate(rt::Value(false));
            rt::ui::processEvents(300);
            const bool ok = rt::ui::testing::screenshot(client.dlg.get(), shotName(argv[2], "dialog"));
            std::printf("DIALOG %s\n", ok ? "shown" : "not shown");
            client.dlg->closeDialog();
        }

        // The form walks the table itself: the rows do not depend on where
        // the browse left it. REPORT returns the report's data (docs/host.md):
        // its rows are elements 3 (above the table's place) and 4 (from there
        // on), each row an array of cells.
        rt::Value report = qrfeng::REPORT(argv[1], rt::Value(), true, false);
        std::size_t rows = 0;
        if (const rt::Array* data = report.arr(); data && data->size() >= 4)
            for (std::size_t part : {2u, 3u})
                if (const rt::Array* r = (*data)[part].arr()) rows += r->size();
        std::printf("REPORT %zu rows\n", rows);

        if (!qrfeng::VIEWQRFREPORT(rt::Value(argv[1]), rt::Value(argv[1]), rt::Value(), rt::Value(true))) return 1;
        rt::Value viewer = rt::ui::appWindow();
        if (pictures) {
            rt::ui::processEvents(300);
            bool ok = rt::ui::testing::screenshot(rt::ui::partOf(viewer), argv[2]);
            std::printf("VIEWQRFREPORT %s\n", ok ? "shown" : "not shown");
            send(browse, "destroy");
            return ok ? 0 : 1;
        }
        while (alive(viewer) && !mainClosed) {
            rt::Value mp1, mp2, target;
            int ev = rt::ui::appEvent(mp1, mp2, target, 10);
            if (ev != 0) rt::ui::dispatchEvent(ev, mp1, mp2, target);
        }
        if (alive(browse)) send(browse, "destroy");
        main.obj()->set("close", rt::Value());
        send(main, "destroy");
    } catch (const rt::RuntimeError& e) {
        std::fprintf(stderr, "qrfhost: %s\n", e.message().c_str());
        return 1;
    } catch (const rt::BreakException&) {
        return 1;
    }
    return 0;
}
