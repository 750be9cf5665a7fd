// The table browse editing its table, offscreen, with real keys and mouse:
// typed seek, the cell editor with pictures of each type, a pick-list
// column, Ins and Del, a second process holding a lock, totals of a search
// result, field writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/base/msgtable.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/browse/wbrowse.h"
#include "library/entry/combocolumn.h"
#include "library/entry/getcolumn.h"
#include "tests/support/menu_testutil.h"
#include "tests/support/ui_testutil.h"
#include "library/entry/getctrl.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/testing.h"
#include "tests/library/base/tables_testutil.h"
#include "tests/library/browse/dialog_testutil.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ui_testutil.h"

namespace ui = rt::ui::testing;
namespace key = rt::ui::key;
using tabletest::OtherProcess;
using voska::WBrowse;
using namespace dlgtest;

namespace {

rt::Value send(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}
using uitest::handled;
using uitest::settle;

std::string outDir() {
    auto d = std::filesystem::path(QRF_BIN_DIR) / ".." / "test-output";
    std::filesystem::create_directories(d);
    return d.string();
}

rt::Value row(const char* name, const char* type, int len, int dec = 0) { return rt::makeArray({name, type, len, dec}); }

// Message table with the keys the browse asks for.
void openMessages(const std::string& dir) {
    ASSERT_TRUE(testsupport::openMessageTable(
        dir, {testsupport::message("PRM_DENIED", "\"Record is locked\""),
              testsupport::message("QST_DELETE", "\"Delete this record?\""),
              testsupport::message("MSG_UNABLE_DEL", "\"Cannot delete\""),
              testsupport::message("MSG_DRECVERR", "\"Not saved\""),
              testsupport::message("QST_OVERWRITE", "{\"Changed meanwhile, now:\", \"Write yours?\"}"),
              testsupport::message("BROWSE_MENU", "{\"Add\",\"Delete\"}"),
              testsupport::message("WGETSTD_BTN", "{\"Ok\",\"Cancel\"}"),
              testsupport::message("TITLE_FILTER", "\" [filter]\"")}));
}

// Answers every message box with its first button (Yes for a question)
// and keeps the texts.
struct BoxLog {
    BoxLog() {
        prev = rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            if (!answers.empty()) {
                int a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return r.buttons == rt::ui::mb::YesNo || r.buttons == rt::ui::mb::YesNoCancel ? rt::ui::mb::ResYes
                                                                                           : rt::ui::mb::ResOk;
        });
    }
    ~BoxLog() { rt::ui::setMessageBoxHook(prev); }
    std::vector<std::string> texts;
    std::vector<int> answers;  // what the next boxes answer; then Yes or OK
    rt::ui::MessageBoxHook prev;
};

const char* kNames[] = {"APPLE", "APRICOT", "BANANA", "BERRY", "CHERRY", "DATE", "FIG", "GRAPE"};

// Deleted records hidden, as the viewer runs, for the length of a test.
struct HideDeleted {
    rt::Value was = rt::set(rt::Set::Deleted, rt::Value(true));
    ~HideDeleted() { rt::set(rt::Set::Deleted, was); }
};

rt::Value fields();
rt::Value heads();

class EditTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::closeAll();
        voska::sysLockList().init();
        voska::USERSINI(rt::Value(dir.file("USERS.INI")));
        rt::publicCreate("StdLang", rt::Value(1));
        rt::publicCreate("PrnLang", rt::Value(2));
        rt::publicCreate("StdBrwsFntSize", rt::Value(9));
        rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
        rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
        openMessages(dir.path());
    }
    void TearDown() override {
        close();
        rt::closeAll();
        voska::sysLockList().init();
    }

    // GOODS: NAME C12, CODE C6, PRICE N10.3, DDATE D, FLAG L; order 1 on
    // NAME, shared so that a second process can lock its records.
    void makeGoods(int n = 8) {
        voska::DbOpenArgs a;
        a.file = rt::Value(table());
        a.alias = rt::Value("GOODS");
        a.structure = rt::makeArray({row("NAME", "C", 12), row("CODE", "C", 6), row("PRICE", "N", 10, 3),
                                     row("DDATE", "D", 8), row("FLAG", "L", 1)});
        a.isNew = rt::Value(true);
        a.index = rt::makeArray({"NAME"});
        ASSERT_TRUE(voska::DBOPEN(a));
        rt::WorkArea* w = rt::currentArea();
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(w->append(false));
            w->putField(0, rt::Value(kNames[i % 8]));
            w->putField(1, rt::Value("C" + std::to_string(i + 1)));
            w->putField(2, rt::Value::num(1.235 + i, 3));
            w->putField(3, rt::Value::date(rt::storageToDate("20240105") + i));
            w->putField(4, rt::Value(i % 2 == 0));
        }
        w->commit();
        w->unlockAll();
        rt::currentArea()->setOrder(1);
        rt::currentArea()->goTop();
    }
    std::string table() { return dir.file("GOODS.dbf"); }
    // A result table as the search builds it (PTR into GOODS), left selected.
    void makeResult() {
        voska::DbOpenArgs a;
        a.file = rt::Value(dir.file("RESAUX"));
        a.alias = rt::Value("RESAUX");
        a.structure = rt::makeArray({row("PTR", "N", 10), row("RECDATE", "D", 8), row("RECCODE", "C", 10)});
        a.isNew = rt::Value(true);
        ASSERT_TRUE(voska::DBOPEN(a));
    }
    // The browse shows a search result of these records, their sums taken
    // as the search takes them.
    // The goods in a window whose result of records 1 and 3 sums the prices.
    void showPricesTotalled() {
        makeGoods(4);
        makeResult();
        rt::selectAreaNo(rt::areaNoOfAlias("GOODS"));
        open(fields(), heads(), {}, [](const rt::Value& br) { br.obj()->set("searchTotal", rt::makeArray({3})); });
        showResult({1, 3});
    }
    void showResult(std::initializer_list<std::uint32_t> recs) {
        rt::WorkArea* res = rt::areaByAlias("RESAUX");
        for (std::uint32_t r : recs) {
            area()->goTo(r);
            send(browseV, "Total");
            res->append(false);
            res->putField(0, rt::Value(double(r)));
        }
        res->commit();
        b->set("CurAlias", rt::Value("RESAUX"));
        area()->setOrder(0);
        res->addRelation(area(), rt::compile("PTR"), "PTR");
        res->goTop();
        b->set("totalVisible", rt::Value(true));
        send(browseV, "showTotal", {rt::Value(true)});
        send(browseV, "refreshAll");
        handled();
    }

    void open(const rt::Value& fields, const rt::Value& header, const rt::Value& pictures = {},
              std::function<void(const rt::Value&)> before = {}) {
        dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Goods"), rt::Value("EditTest")});
        rt::ui::partOf(dlg)->setSize({560, 340});
        browseV = rt::newObject(WBrowse::classDesc(), {dlg, fields, header, rt::Value(), pictures});
        b = dynamic_cast<WBrowse*>(browseV.obj());
        if (before) before(browseV);
        send(browseV, "create");
        send(dlg, "show");
        b->setInputFocus();
        handled();
    }
    void close() {
        if (dlg.isObject()) send(dlg, "destroy");
        dlg = rt::Value();
        browseV = rt::Value();
        b = nullptr;
        handled();
    }
    // A key as the user types it, once what the last one started is done.
    // A column opens a cell only when its last opening is more than a tenth
    // of a second old (the guard against repeated requests), so a key that
    // may open one waits for that first, as a user's next key comes later.
    void key(int code) {
        ASSERT_TRUE(uitest::waitFor([&] { return cellsMayOpen(); }));
        // Keys go to the part that has the focus: the browse or its open editor.
        rt::ui::Part* target = b;
        if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus())) target = f;
        ui::typeKey(target, code);
        ASSERT_TRUE(uitest::handled());
    }
    bool cellsMayOpen() {
        double now = voska::win::monotonicSeconds();
        for (int i = 1; i <= b->colCount(); ++i) {
            rt::Value last = b->column(i)->get("LastEvalTime");
            if (last.isNum() && last.n() != 0 && now - last.n() <= 0.1) return false;
        }
        return true;
    }
    void type(const std::string& text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    rt::WorkArea* area() { return rt::areaByAlias("GOODS"); }
    rt::Value field(const char* name) { return area()->getField(area()->fieldIndex(name)); }
    // The field as another reader sees it on disk.
    rt::Value stored(std::uint32_t rec, const char* name) { return storedIn(table(), rec, name); }
    bool editorOpen() { return b->get("GetActivated").b(); }
    // Another user, in a process of its own, writes these fields of record
    // rec (and deletes it when drop is set) while this one shows the table
    // (or the file named).
    void otherUserWrites(std::uint32_t rec, const std::vector<std::pair<const char*, rt::Value>>& values,
                         bool drop = false, const std::string& file = {}) {
        OtherProcess other([&] {
            rt::WorkArea* w = rt::useArea(0, file.empty() ? table() : file, "OTHERPROC", true, false);
            if (!w || !w->lockRecord(rec)) return false;
            w->goTo(rec);
            for (const auto& [name, value] : values) w->putField(w->fieldIndex(name), value);
            if (drop) w->deleteRecord();
            w->commit();
            w->unlockAll();
            return true;
        });
        ASSERT_EQ(other.ready(), 'y');
    }

    // CODES (CODE C6, X C10; order on CODE, shared), which GOODS relates to
    // by its CODE: record 5 - i holds code Ci, so that a write into the
    // record of the same number as the goods' shows.
    void makeCodes() {
        voska::DbOpenArgs a;
        a.file = rt::Value(codesTable());
        a.alias = rt::Value("CODES");
        a.structure = rt::makeArray({row("CODE", "C", 6), row("X", "C", 10)});
        a.isNew = rt::Value(true);
        a.index = rt::makeArray({"CODE"});
        ASSERT_TRUE(voska::DBOPEN(a));
        rt::WorkArea* w = rt::currentArea();
        for (int i = 4; i >= 1; --i) {
            ASSERT_TRUE(w->append(false));
            w->putField(0, rt::Value("C" + std::to_string(i)));
            w->putField(1, rt::Value("X" + std::to_string(i)));
        }
        w->commit();
        w->unlockAll();
        w->setOrder(1);
        rt::selectAreaNo(rt::areaNoOfAlias("GOODS"));
        area()->addRelation(w, rt::compile("CODE"), "CODE");
        area()->goTop();
    }
    std::string codesTable() { return dir.file("CODES.dbf"); }
    // A field of the file's record as another reader sees it on disk.
    rt::Value storedIn(const std::string& file, std::uint32_t rec, const char* name, bool* deleted = nullptr) {
        rt::WorkArea* w = rt::useArea(0, file, "READER", true, true);
        w->goTo(rec);
        rt::Value v = w->getField(w->fieldIndex(name));
        if (deleted) *deleted = w->deleted();
        rt::closeArea(w->number());
        rt::selectAreaNo(rt::areaNoOfAlias("GOODS"));
        return v;
    }
    static QWidget* widgetOf(const rt::Value& v) {
        rt::ui::Part* p = rt::ui::partOf(v);
        return p ? static_cast<QWidget*>(p->d()->w) : nullptr;
    }
    // The browse's window is the active one, as after the user's click on it.
    void activateBrowseWindow() {
        QWidget* mine = widgetOf(dlg);
        mine->activateWindow();
        ASSERT_TRUE(uitest::waitFor([&] { return mine->isActiveWindow() && uitest::idle(); }));
    }
    // The user turns to another window, and back: the window system takes
    // the input focus from the browse's window and gives it back.
    void toAnotherWindowAndBack() {
        rt::Value other = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Other"), rt::Value("EditOther")});
        send(other, "create");
        send(other, "show");
        QWidget* w = widgetOf(other);
        ASSERT_NE(w, nullptr);
        // What the browse does when its window loses the focus may take the
        // focus back (a cell closing gives it to the browse).
        bool wasActive = false;
        QMetaObject::Connection seen = QObject::connect(qApp, &QApplication::focusWindowChanged, w, [&](QWindow* now) {
            wasActive = wasActive || now == w->windowHandle();
        });
        rt::AtScopeExit unseen([&] { QObject::disconnect(seen); });
        w->activateWindow();
        ASSERT_TRUE(uitest::waitFor([&] { return wasActive && uitest::idle(); }));
        ASSERT_TRUE(handled());
        activateBrowseWindow();
        send(other, "destroy");
        ASSERT_TRUE(handled());
    }

    void shot(const std::string& name) { ASSERT_TRUE(ui::screenshot(rt::ui::partOf(dlg), outDir() + "/" + name)); }
    // Alt+P, OK in the printer dialog, the PDF file named: the browse
    // printed into it.
    void printToPdf(const std::string& pdf) {
        std::filesystem::remove(pdf);
        auto hook = rt::ui::setFileDialogHook(
            [pdf](const rt::ui::FileDialogRequest&) -> std::optional<std::string> { return pdf; });
        rt::ui::Part* browseWindow = rt::ui::partOf(dlg)->topLevel();
        auto inTheDialog = [browseWindow] {
            rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
            return f && f->topLevel() != browseWindow;
        };
        auto printer = uitest::driveModal(inTheDialog, {[] { keyHere(key::Enter); }}, [] {
            keyHere(key::Esc);
            rt::ui::wakeAppEvent();
        });
        ui::typeKey(b, key::Alt + key::Virtual + 'P');
        EXPECT_TRUE(uitest::waitFor([&] { return printer->gaveUp || (printer->done == 1 && uitest::idle()); }, 60000));
        EXPECT_FALSE(printer->gaveUp);
        printer->end();
        rt::ui::setFileDialogHook(hook);
        EXPECT_TRUE(std::filesystem::exists(pdf));
    }

    basetest::ScratchDir dir;
    rt::Value dlg, browseV;
    WBrowse* b = nullptr;
};

rt::Value fields() { return rt::makeArray({"NAME", "CODE", "PRICE", "DDATE", "FLAG"}); }
rt::Value heads() { return rt::makeArray({"Name", "Code", "Price", "Date", "Flag"}); }

}  // namespace

TEST_F(EditTest, TypedSeekPrefixUpperCaseAndDroppedCharacter) {
    makeGoods();
    open(fields(), heads(), {}, [](const rt::Value& br) {
        br.obj()->set("lSeek", rt::Value(true));
        br.obj()->set("ExitOnESC", rt::Value(false));
        br.obj()->set("choiceOnly", rt::Value(true));
    });
    struct Step {
        int key;
        const char* seekVal;
        const char* name;
    };
    const Step steps[] = {
        {'a', "A", "APPLE"},        // the small letter fails, the capital finds
        {'p', "AP", "APPLE"},
        {'r', "APR", "APRICOT"},
        {'x', "APR", "APRICOT"},    // nothing begins with APRX: dropped
        {key::Esc, "", "APRICOT"},  // not a seek key: the text is emptied
        {'b', "B", "BANANA"},
        {'e', "BE", "BERRY"},
        {key::Down, "", "CHERRY"},  // arrows empty the text and move
        {'g', "G", "GRAPE"},
    };
    for (const auto& s : steps) {
        key(s.key);
        EXPECT_EQ(b->get("seekVal").str(), s.seekVal) << s.key;
        EXPECT_EQ(rt::trimRight(field("NAME").str()), s.name) << s.key;
    }
    key('r');
    EXPECT_TRUE(b->get("oSeekValVisible").b());
    EXPECT_TRUE(rt::ui::partOf(b->get("oSeekVal"))->isVisible());
    shot("wbrowse_seek.png");
    key(key::Left);
    EXPECT_FALSE(rt::ui::partOf(b->get("oSeekVal"))->isVisible());
}

// An editable browse that seeks as the user types: the characters find the
// record and are not typed into its cell as well.
TEST_F(EditTest, TypedSeekInAnEditableBrowseEditsNoCell) {
    makeGoods();
    open(fields(), heads(), {}, [](const rt::Value& br) { br.obj()->set("lSeek", rt::Value(true)); });
    ASSERT_FALSE(b->get("choiceOnly").b());
    for (int k : {'b', 'e', 'x', 'r'}) {
        key(k);
        EXPECT_FALSE(editorOpen()) << char(k);
    }
    EXPECT_EQ(b->get("seekVal").str(), "BER");
    EXPECT_EQ(rt::trimRight(field("NAME").str()), "BERRY");
    key(key::Down);
    for (std::uint32_t r = 1; r <= 8; ++r) EXPECT_EQ(rt::trimRight(stored(r, "NAME").str()), kNames[r - 1]) << r;
    // Enter is no seek key: it still opens the cell.
    key(key::Enter);
    EXPECT_TRUE(editorOpen());
    key(key::Esc);
}

// The right button on a cell opens the browse's menu where the pointer is,
// on any row and column.
TEST_F(EditTest, TheContextMenuOpensAtThePointer) {
    makeGoods();
    open(fields(), heads());
    QWidget* w = b->d()->w;
    ASSERT_NE(w, nullptr);
    for (auto [row, col] : {std::pair{1, 1}, std::pair{5, 2}, std::pair{7, 3}}) {
        auto r = b->cellRect(row, col);
        rt::ui::Point at = {r.x + r.w / 2, r.y + r.h / 2};
        QPoint want = w->mapToGlobal(QPoint(at.x, w->height() - 1 - at.y));
        QPoint shown(-1000, -1000);
        std::vector<std::string> items;
        menutest::whenPopupOpens([&](QMenu* m) {
            shown = m->pos();
            for (QAction* a : m->actions()) items.push_back(a->text().toStdString());
            m->close();
        });
        ui::click(b, at, 2);
        ASSERT_TRUE(uitest::waitFor([&] { return shown.x() != -1000; }));
        handled();
        EXPECT_EQ(items, (std::vector<std::string>{"Add", "Delete"}));
        EXPECT_LE(std::abs(shown.x() - want.x()), 2) << row << "," << col;
        EXPECT_LE(std::abs(shown.y() - want.y()), 2) << row << "," << col;
    }
}

TEST_F(EditTest, InfoMessageShowsWithTheBrowseAndGoesAtTheFirstKey) {
    makeGoods();
    open(fields(), heads(), {}, [](const rt::Value& br) { br.obj()->set("InfoText", rt::Value("Nothing chosen yet")); });
    auto* info = rt::ui::partOf(b->get("InfoMsg"));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    shot("wbrowse_info.png");
    key(key::Down);
    EXPECT_FALSE(info->isVisible());
    // The closed browse lets go of its messages, and their paint blocks get
    // the message they paint instead of holding it: both are freed.
    std::vector<rt::Value> held = {b->get("InfoMsg"), b->get("oSeekVal")};
    close();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

// Enter, Tab, Shift+Tab, Up, Down and Esc over cells of each type.
TEST_F(EditTest, CellEditorKeysWithPicturesOfEachType) {
    makeGoods();
    int writes = 0;
    open(fields(), heads(), rt::makeArray({"@!", "", "9999.99", "", ""}), [&](const rt::Value& br) {
        br.obj()->set("afterGet", rt::makeBlock([&](rt::Args&) {
            ++writes;
            return rt::Value();
        }));
    });
    ASSERT_EQ(area()->recNo(), 1u);  // APPLE
    // A character opens the editor with that character; the picture upper-cases.
    rt::settings().insert = false;
    type("k");
    EXPECT_TRUE(editorOpen());
    key(25);  // Ctrl+Y: the rest of the old name goes
    type("iwi");
    shot("wbrowse_cell_editor.png");
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(stored(1, "NAME").str(), "KIWI        ");
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(b->get("LastVal").str(), "APPLE       ");
    // The key changed: the browse follows the record in its new place.
    EXPECT_EQ(area()->recNo(), 1u);
    EXPECT_EQ(b->colPos(), 2);  // Enter moved right

    // Enter with nothing typed stores the field's own value: 1.235 is shown
    // as 1.24 under its picture and stays 1.235.
    key(key::Right);
    ASSERT_EQ(b->colPos(), 3);
    key(key::Enter);
    EXPECT_TRUE(editorOpen());
    key(key::Enter);
    EXPECT_EQ(writes, 2);
    EXPECT_DOUBLE_EQ(stored(1, "PRICE").n(), 1.235);
    EXPECT_EQ(b->colPos(), 4);

    // Esc drops what was typed.
    key(key::Left);
    key(key::Left);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    type("9");
    key(key::Esc);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(stored(1, "CODE").str(), "C1    ");

    // Tab stores a change, moves right and opens the next cell; Shift+Tab back.
    key(key::Enter);
    type("Z7");
    key(key::Tab);
    EXPECT_EQ(stored(1, "CODE").str(), "Z7    ");
    EXPECT_EQ(b->colPos(), 3);
    EXPECT_TRUE(editorOpen());
    type("42.5");
    key(key::ShiftTab);
    EXPECT_DOUBLE_EQ(stored(1, "PRICE").n(), 42.5);
    EXPECT_EQ(b->colPos(), 2);
    EXPECT_TRUE(editorOpen());
    key(key::Esc);

    // A date and a logical, then Down and Up carry the editor between rows.
    key(key::Right);
    key(key::Right);
    ASSERT_EQ(b->colPos(), 4);
    key(key::Ctrl + key::Home);
    std::uint32_t r = area()->recNo();
    EXPECT_EQ(r, 2u);  // APRICOT: KIWI went to the end
    key(key::Enter);
    type("123125");  // mm/dd/yy
    key(key::Down);
    EXPECT_EQ(rt::dateToStorage(stored(r, "DDATE").day()), "19251231");
    EXPECT_NE(area()->recNo(), r);
    EXPECT_TRUE(editorOpen());
    std::uint32_t r2 = area()->recNo();
    int before = writes;
    key(key::Up);  // unchanged: nothing stored, back on the first row
    EXPECT_EQ(writes, before);
    EXPECT_EQ(area()->recNo(), r);
    key(key::Esc);
    key(key::Right);
    key(key::Enter);
    bool flag = stored(r, "FLAG").b();
    type(flag ? "N" : "Y");
    key(key::Enter);
    EXPECT_EQ(stored(r, "FLAG").b(), !flag);
    EXPECT_EQ(b->colPos(), 5);  // the last column: Enter stays
    (void)r2;
}

// A numeric field's column without a picture edits with the field's own
// width: more digits than the field holds cannot be typed (stored, they
// raised the table's width error and ended the program), nor do whole
// digits beyond its places run on into the decimals.
TEST_F(EditTest, ANumberCellWithoutAPictureTakesNoMoreDigitsThanItsField) {
    makeGoods();
    open(fields(), heads());
    key(key::Right);
    key(key::Right);
    ASSERT_EQ(b->colPos(), 3);  // PRICE, N(10,3)
    struct Case {
        const char* typed;
        double stored;
    } cases[] = {{"123456789", 123456}, {"-12.5", -12.5}, {"999999.9999", 999999.999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::uint32_t r = area()->recNo();
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        key(25);  // Ctrl+Y: the old number goes
        type(c.typed);
        key(key::Enter);
        EXPECT_FALSE(editorOpen());
        EXPECT_DOUBLE_EQ(stored(r, "PRICE").n(), c.stored);
        key(key::Left);
    }
}

// A cell open on one record while the user moves the browse by the wheel,
// a click on another row, the scroll bar or a key: what was typed goes into
// that record and no other, whatever moves the rows and whatever follows.
TEST_F(EditTest, AnOpenCellIsStoredIntoItsOwnRecordWhateverMovesTheRows) {
    makeGoods(40);
    open(fields(), heads());
    auto rowCentre = [&](int row) {
        rt::ui::Browse::Rect r = b->cellRect(row, 1);
        return rt::ui::Point{r.x + r.w / 2, r.y + r.h / 2};
    };
    struct Move {
        const char* name;
        std::function<void()> act;
    };
    const Move moves[] = {
        {"wheel", [&] { ui::wheel(b, rowCentre(3), -1); }},
        {"wheel up", [&] { ui::wheel(b, rowCentre(3), 1); }},
        {"click on row 5", [&] { ui::click(b, rowCentre(5)); }},
        {"double click on row 4", [&] { ui::doubleClick(b, rowCentre(4)); }},
        {"scroll bar arrow", [&] { ASSERT_TRUE(ui::clickScrollBar(b, false)); }},
        {"scroll bar page", [&] { ASSERT_TRUE(ui::clickScrollBar(b, true)); }},
        {"scroll bar thumb", [&] { ASSERT_TRUE(ui::dragScrollThumb(b, 0.6)); }},
        {"PgDn", [&] { key(key::PgDn); }},
        {"Ctrl+End", [&] { key(key::Ctrl + key::End); }},
        {"Down", [&] { key(key::Down); }},
    };
    std::uint32_t n = area()->lastRec();
    char letter = 'Z';
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        key(key::Ctrl + key::Home);
        key(key::Home);
        key(key::Down);
        key(key::Right);  // the code column of the second row
        ASSERT_EQ(b->colPos(), 2);
        std::vector<std::string> before;
        for (std::uint32_t r = 1; r <= n; ++r) before.push_back(stored(r, "CODE").str());
        std::uint32_t edited = area()->recNo();
        type(std::string(1, letter--));  // another text each time
        ASSERT_TRUE(editorOpen());
        rt::Value field = b->column(2)->get("xbpGet");
        std::string typed = send(field, "editBuffer").str();
        m.act();
        handled();
        ASSERT_TRUE(uitest::waitFor(uitest::idle));
        if (std::string(m.name) == "wheel") shot("wbrowse_cell_after_wheel.png");
        // A move that closed the cell shows what was typed where the
        // edited record is still shown (PgDn and Ctrl+End leave it open).
        for (int r = 1; !editorOpen() && r <= b->shownRows(); ++r)
            EXPECT_NE(rt::trimRight(b->shownCell(r, 2)), rt::trimRight(before[edited - 1])) << "row " << r;
        // Whatever the move left: Enter, then Esc closes any cell it opened.
        key(key::Enter);
        if (editorOpen()) key(key::Esc);
        EXPECT_FALSE(editorOpen());
        for (std::uint32_t r = 1; r <= n; ++r) {
            std::string now = stored(r, "CODE").str();
            if (r == edited) EXPECT_EQ(rt::trimRight(now), rt::trimRight(typed)) << "record " << r;
            else EXPECT_EQ(now, before[r - 1]) << "record " << r;
        }
    }
}

// A date typed wrong and Enter pressed at once, as a quick typist does: the
// cell comes back open for the mend, Esc closes it and the keys go to the
// browse again (the cell stayed shut with the browse thinking it open, and
// Esc, the arrows and typing reached nothing until a click).
TEST_F(EditTest, AQuickEnterOnAWrongDateLeavesTheCellOpenForTheMend) {
    makeGoods(3);
    open(fields(), heads());
    rt::settings().insert = false;
    for (int i = 0; i < 3; ++i) key(key::Right);
    key('7');
    ui::typeKey(rt::ui::partOf(rt::ui::appFocus()), key::Enter);
    ASSERT_TRUE(handled());
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(rt::ui::partOf(rt::ui::appFocus()), rt::ui::partOf(b->column(4)->get("xbpGet")));
    key(key::Esc);
    EXPECT_FALSE(editorOpen());
    key(key::Down);
    EXPECT_EQ(b->rowPos(), 2);
    EXPECT_EQ(stored(1, "DDATE").day(), rt::storageToDate("20240105"));
}

TEST_F(EditTest, PostValidationRefusalDropsTheValueAndReopensTheCell) {
    makeGoods();
    open(fields(), heads(), {}, [](const rt::Value& br) {
        br.obj()->set("postValid", rt::makeArray({rt::Value(), rt::compileBlock("{|o| !('X' $ o:editBuffer())}")}));
    });
    key(key::Right);
    key(key::Enter);
    type("X");
    key(key::Enter);
    // Refused: nothing stored, the same cell open again with the stored value.
    EXPECT_EQ(stored(1, "CODE").str(), "C1    ");
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(b->colPos(), 2);
    EXPECT_EQ(b->rowPos(), 1);
    EXPECT_EQ(send(b->column(2)->get("xbpGet"), "editBuffer").str(), "C1    ");
    key(key::Esc);
    EXPECT_FALSE(editorOpen());
}

TEST_F(EditTest, PickListColumnWritesTheChoice) {
    makeGoods();
    int picks = 0;
    rt::Value pickCol = rt::makeArray({rt::compileBlock("{|| 'code ' + GOODS->CODE}"), rt::makeBlock([&](rt::Args& a) {
                                           ++picks;
                                           EXPECT_TRUE(rt::isDerivedFrom(a[0], "WBDialog"));
                                           return picks == 1 ? rt::Value("P9") : rt::Value();
                                       }),
                                       rt::compileBlock("{|x| IIf(x == NIL, GOODS->CODE, WriteField('GOODS->CODE', x))}")});
    open(rt::makeArray({"NAME", pickCol, "PRICE"}), rt::makeArray({"Name", "Code", "Price"}));
    key(key::Right);
    key(key::Enter);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(stored(1, "CODE").str(), "P9    ");
    EXPECT_EQ(b->colPos(), 3);
    EXPECT_EQ(b->shownCell(1, 2), "code P9    ");
    // Nothing chosen: nothing stored, the cursor stays.
    key(key::Left);
    type("q");
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(stored(1, "CODE").str(), "P9    ");
    EXPECT_EQ(b->colPos(), 2);
}

// A browse printed (Alt+P, the printer dialog's OK, a PDF file) stays on the
// record of its highlighted row: a cell typed after the print and a Del
// act on that record, as the file on disk shows. The print went through
// the browse's own first-record block, and the focus coming back put the
// table on the first record under the highlighted row.
TEST_F(EditTest, AfterAPrintEditsAndDeletesActOnTheHighlightedRecord) {
    makeGoods(8);  // in NAME order row n shows record n
    const HideDeleted hide;
    BoxLog boxes;
    const bool wasInsert = rt::settings().insert;
    rt::settings().insert = false;
    open(fields(), heads());
    auto printHere = [&] { printToPdf(dir.file("goods.pdf")); };
    // Printed on row 4: the code typed there goes into record 4.
    for (int i = 0; i < 3; ++i) key(key::Down);
    printHere();
    EXPECT_EQ(b->rowPos(), 4);
    EXPECT_EQ(area()->recNo(), 4u);
    shot("wbrowse_after_print.png");
    key(key::Right);
    key(key::Enter);
    type("ZZ");
    key(key::Enter);
    EXPECT_EQ(stored(4, "CODE").str(), "ZZ    ");
    EXPECT_EQ(stored(1, "CODE").str(), "C1    ");
    // Printed again on row 2: Del deletes record 2.
    key(key::Left);
    key(key::Up);
    key(key::Up);
    printHere();
    EXPECT_EQ(b->rowPos(), 2);
    key(key::Del);
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), "Delete this record?");
    rt::WorkArea* reader = rt::useArea(0, table(), "READER", true, true);
    for (std::uint32_t r = 1; r <= 8; ++r) {
        reader->goTo(r);
        EXPECT_EQ(reader->deleted(), r == 2) << "record " << r;
    }
    rt::closeArea(reader->number());
    rt::selectAreaNo(rt::areaNoOfAlias("GOODS"));
    rt::settings().insert = wasInsert;
}

TEST_F(EditTest, InsAppendsAndDelAsksBeforeDeleting) {
    makeGoods(3);
    open(fields(), heads(), {}, [](const rt::Value& br) {
        br.obj()->set("atAppend", rt::compileBlock("{|b| GOODS->CODE := 'NEW'}"));
    });
    key(key::Right);
    key(key::Ins);
    EXPECT_EQ(area()->lastRec(), 4u);
    EXPECT_EQ(area()->recNo(), 4u);
    EXPECT_EQ(b->colPos(), 1);
    EXPECT_EQ(stored(4, "CODE").str(), "NEW   ");
    // The new record is committed and no longer locked.
    {
        OtherProcess p([&] { return tabletest::holdLock(table(), 4); });
        EXPECT_EQ(p.ready(), 'y');
    }
    // Del: No keeps the record, Yes deletes it.
    ui::answerNextBox(150, "No");
    key(key::Del);
    EXPECT_FALSE(area()->deleted());
    ui::answerNextBox(150, "Yes");
    key(key::Del);
    EXPECT_TRUE(area()->deleted());
    shot("wbrowse_after_delete.png");
}

// A host's block that breaks during a delete (a failure it reported itself)
// leaves no transaction open: a break before the delete deletes nothing, one
// after it keeps the delete; either way another user may lock the record at
// once (it stayed locked, and the lock stack one level deeper, until the
// program ended).
TEST_F(EditTest, ABreakInAHostsDeleteBlockLeavesTheRecordFree) {
    makeGoods(3);
    open(fields(), heads());
    const rt::Value breaks = rt::makeBlock([](rt::Args&) -> rt::Value { throw rt::BreakException(); });
    struct Case {
        const char* member;
        bool deleted;
    } cases[] = {{"atDelete", false}, {"afterDelete", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        for (const char* m : {"atDelete", "afterDelete"}) b->set(m, std::string(m) == c.member ? breaks : rt::Value());
        const std::uint32_t rec = area()->recNo();
        ui::answerNextBox(150, "Yes");
        key(key::Del);
        EXPECT_EQ(voska::sysLockList().pos(), 0);
        EXPECT_TRUE(area()->lockedRecords().empty());
        {
            OtherProcess p([&] { return tabletest::holdLock(table(), rec); });
            EXPECT_EQ(p.ready(), 'y');
        }
        rt::WorkArea* w = area();
        rt::PositionKeeper keep(w);
        w->goTo(rec);
        EXPECT_EQ(w->deleted(), c.deleted);
    }
}

TEST_F(EditTest, SecondProcessHoldingTheRecordMakesEveryWriteRefuse) {
    makeGoods(4);
    BoxLog boxes;
    open(fields(), heads());
    ASSERT_EQ(area()->recNo(), 1u);
    OtherProcess holder([&] { return tabletest::holdLock(table(), 1); });
    ASSERT_EQ(holder.ready(), 'y');
    type("PEAR");
    key(key::Enter);
    ASSERT_EQ(boxes.texts, std::vector<std::string>{"Record is locked"});
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
    area()->goTo(1);
    EXPECT_EQ(field("NAME").str(), "APPLE       ");
    // The typing is kept in the cell; Esc gives it up.
    ASSERT_TRUE(editorOpen());
    key(key::Esc);
    ASSERT_FALSE(editorOpen());
    // The delete's transaction is refused as well, naming the table.
    key(key::Del);
    ASSERT_EQ(boxes.texts.size(), 3u);
    EXPECT_EQ(boxes.texts[1], "Delete this record?");
    EXPECT_EQ(boxes.texts[2], "GOODS:  Record is locked");
    area()->goTo(1);
    EXPECT_FALSE(area()->deleted());
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    // A refused lock: the warning again, nothing written, and the value
    // handed back as after any write.
    EXPECT_EQ(voska::WRITEFIELD(rt::Value("NAME"), rt::Value("PLUM"), browseV).str(), "PLUM");
    ASSERT_EQ(boxes.texts.size(), 4u);
    EXPECT_EQ(boxes.texts[3], "Record is locked");
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
}

// A table opened for reading only (as a program opens one the account may
// not write): a typed cell, Ins and Del are refused with a warning naming
// the file, instead of the table engine's error ending the program; the
// typing stays in the cell.
TEST_F(EditTest, ATableOpenForReadingOnlyTakesNoWriteAndSaysSo) {
    makeGoods(3);
    rt::closeArea(area()->number());
    voska::DbOpenArgs a;
    a.file = rt::Value(table());
    a.alias = rt::Value("GOODS");
    a.index = rt::makeArray({"NAME"});
    a.readOnly = rt::Value(true);
    ASSERT_TRUE(voska::DBOPEN(a));
    ASSERT_TRUE(area()->readOnly());
    area()->setOrder(1);
    area()->goTop();
    BoxLog boxes;
    open(fields(), heads());
    activateBrowseWindow();
    // A cell left as it was loaded writes nothing, and nothing is said:
    // Enter moves on as over a writable table, and so does turning to
    // another window.
    for (int col = 1; col <= 3; ++col) {
        SCOPED_TRACE(col);
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        key(key::Enter);
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(b->colPos(), col + 1);
    }
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    toAnotherWindowAndBack();
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    while (b->colPos() > 1) key(key::Left);
    auto saidNotSaved = [&](std::size_t n) {
        ASSERT_EQ(boxes.texts.size(), n);
        EXPECT_EQ(boxes.texts.back().rfind("Not saved", 0), 0u) << boxes.texts.back();
        EXPECT_NE(boxes.texts.back().find("GOODS.dbf"), std::string::npos) << boxes.texts.back();
    };
    // What was typed is refused with the warning, and stays.
    type("PEAR");
    key(key::Enter);
    saidNotSaved(1);
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()), "PEARE");
    key(key::Esc);
    ASSERT_FALSE(editorOpen());
    key(key::Ins);
    saidNotSaved(2);
    EXPECT_EQ(area()->lastRec(), 3u);
    // Told at once: no question about a record that cannot go.
    key(key::Del);
    saidNotSaved(3);
    EXPECT_FALSE(area()->deleted());
    voska::WRITEFIELD(rt::Value("GOODS->NAME"), rt::makeArray({"K1"}), browseV);
    saidNotSaved(4);
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
    EXPECT_EQ(voska::sysLockList().pos(), 0);
}

// A cell whose record another user holds: after the warning the cell is
// still open with what was typed, on its row, and once the record is free
// Enter writes it; Tab and Down keep it the same way.
TEST_F(EditTest, ARefusedCellWriteKeepsTheTypingInTheOpenCell) {
    makeGoods(4);
    BoxLog boxes;
    open(fields(), heads());
    ASSERT_EQ(area()->recNo(), 1u);
    auto holder = std::make_unique<OtherProcess>([&] { return tabletest::holdLock(table(), 1); });
    ASSERT_EQ(holder->ready(), 'y');
    type("PEAR");  // over APPLE: PEARE
    for (int k : {int(key::Enter), int(key::Tab), int(key::Down)}) {
        key(k);
        EXPECT_TRUE(editorOpen()) << k;
        EXPECT_EQ(b->rowPos(), 1) << k;
        EXPECT_EQ(b->colPos(), 1) << k;
        EXPECT_EQ(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()), "PEARE") << k;
        EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ") << k;
    }
    EXPECT_EQ(boxes.texts.size(), 3u);
    shot("wbrowse_refused_cell.png");
    holder.reset();
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(boxes.texts.size(), 3u);
    EXPECT_EQ(stored(1, "NAME").str(), "PEARE       ");
    EXPECT_EQ(voska::sysLockList().pos(), 0);
}

// Two users edit one cell: another user, in a process of its own, stores a
// code while this user's cell is open. Enter writes nothing over it unasked:
// the question shows the stored code; Yes writes what was typed, No takes
// the stored code, Esc keeps the cell open with the typing (Enter then
// writes over the code now seen). The record dialog asks the same way.
TEST_F(EditTest, AnEditAsksBeforeItOverwritesAValueAnotherUserStoredMeanwhile) {
    makeGoods(4);
    BoxLog boxes;
    open(fields(), heads());
    rt::settings().insert = false;
    struct Case {
        const char* name;
        int answer;
        const char* stored;  // after Enter
        bool open;           // the edit stays open after Enter
    } cases[] = {
        {"Yes writes what was typed", rt::ui::mb::ResYes, "Z1    ", false},
        {"No takes the stored code", rt::ui::mb::ResNo, "Q9    ", false},
        {"the question closed keeps the edit", rt::ui::mb::ResCancel, "Q9    ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        otherUserWrites(1, {{"CODE", rt::Value("C1")}});
        while (b->colPos() < 2) key(key::Right);
        while (b->colPos() > 2) key(key::Left);
        ASSERT_EQ(b->rowPos(), 1);
        boxes.texts.clear();
        type("Z");  // over C1: Z1
        ASSERT_TRUE(editorOpen());
        otherUserWrites(1, {{"CODE", rt::Value("Q9")}});
        boxes.answers = {c.answer};
        key(key::Enter);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("Changed meanwhile, now:"), std::string::npos) << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find("Q9"), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(stored(1, "CODE").str(), c.stored);
        EXPECT_TRUE(area()->lockedRecords().empty());
        EXPECT_EQ(editorOpen(), c.open);
        if (c.open) {
            EXPECT_EQ(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()), "Z1");
            key(key::Enter);
            EXPECT_FALSE(editorOpen());
            EXPECT_EQ(boxes.texts.size(), 1u);
            EXPECT_EQ(stored(1, "CODE").str(), "Z1    ");
        } else {
            EXPECT_EQ(b->shownCell(1, 2), c.stored);
        }
    }

    // The record dialog: the other user's code comes while it is open.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("record dialog: ") + c.name);
        otherUserWrites(1, {{"CODE", rt::Value("C1")}});
        while (b->colPos() > 1) key(key::Left);
        boxes.texts.clear();
        boxes.answers = {c.answer};
        std::string again;
        std::vector<std::function<void()>> steps = {[&] {
                                                        otherUserWrites(1, {{"CODE", rt::Value("Q9")}});
                                                        keyHere(key::Tab);
                                                    },
                                                    [&] { typeHere("Z"); },
                                                    [&] { keyHere(key::Enter); }};
        // Kept: the dialog comes again with what was typed; Enter writes it.
        if (c.open)
            steps.push_back([&] {
                keyHere(key::Tab);
            });
        if (c.open)
            steps.push_back([&] {
                again = send(rt::ui::appFocus(), "editBuffer").str();
                keyHere(key::Enter);
            });
        auto drv = driveDialog(steps);
        EXPECT_TRUE(send(browseV, "recordDialog").b());
        drv->over = true;
        EXPECT_FALSE(drv->gaveUp);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("Q9"), std::string::npos) << boxes.texts[0];
        EXPECT_EQ(stored(1, "CODE").str(), c.answer == rt::ui::mb::ResNo ? "Q9    " : "Z1    ");
        if (c.open) {
            EXPECT_EQ(rt::trimRight(again), "Z1");
        }
        EXPECT_TRUE(area()->lockedRecords().empty());
    }
}

// Enter on a cell left as it was loaded stores, as a typed value does: the
// browse's afterGet and _afterGet run once. What it stores is the field's
// own value, not the cell's text read back: a lower-case name under "@!"
// and 1.235 under "9999.99" (shown 1.24) keep their bytes. A value another
// user stored meanwhile stays, and nobody is asked.
TEST_F(EditTest, EnterOnAnUntouchedCellStoresTheFieldsOwnValueAndRunsTheHooks) {
    makeGoods(4);
    otherUserWrites(1, {{"NAME", rt::Value("apple")}});
    BoxLog boxes;
    int after = 0, afterUnder = 0;
    open(fields(), heads(), rt::makeArray({"@!", "", "9999.99", "", ""}), [&](const rt::Value& br) {
        br.obj()->set("afterGet", rt::makeBlock([&](rt::Args&) {
            ++after;
            return rt::Value();
        }));
        br.obj()->set("_afterGet", rt::makeBlock([&](rt::Args&) {
            ++afterUnder;
            return rt::Value();
        }));
    });
    // Record 1 as the file holds it.
    auto recordBytes = [&] {
        std::ifstream in(table(), std::ios::binary);
        std::string head(12, '\0');
        in.read(head.data(), 12);
        const auto u16 = [&](int at) { return int(static_cast<unsigned char>(head[at])) | int(static_cast<unsigned char>(head[at + 1])) << 8; };
        std::string rec(std::size_t(u16(10)), '\0');
        in.seekg(u16(8));
        in.read(rec.data(), std::streamsize(rec.size()));
        return rec;
    };
    auto toColumn = [&](int col) {
        while (b->colPos() < col) key(key::Right);
        while (b->colPos() > col) key(key::Left);
        ASSERT_EQ(area()->recNo(), 1u);
    };
    // The small letters sort the record away from the top.
    for (int i = 0; i < 4 && area()->recNo() != 1; ++i) key(key::Down);
    const struct {
        const char* name;
        int col;
        const char* shown;
    } cells[] = {{"a name under @!", 1, "APPLE"}, {"a plain code", 2, "C1"}, {"a price under 9999.99", 3, "1.24"}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        toColumn(c.col);
        const std::string bytes = recordBytes();
        const int was = after, wasUnder = afterUnder;
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        EXPECT_EQ(rt::trimBoth(send(rt::ui::appFocus(), "editBuffer").str()), c.shown);
        key(key::Enter);
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(after, was + 1);
        EXPECT_EQ(afterUnder, wasUnder + 1);
        EXPECT_EQ(recordBytes(), bytes);
    }
    EXPECT_EQ(stored(1, "NAME").str(), "apple       ");
    EXPECT_DOUBLE_EQ(stored(1, "PRICE").n(), 1.235);

    // Another user stores a price while the cell is open untouched.
    toColumn(3);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    otherUserWrites(1, {{"PRICE", rt::Value::num(7.5, 3)}});
    const int was = after;
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    EXPECT_EQ(after, was + 1);
    EXPECT_DOUBLE_EQ(stored(1, "PRICE").n(), 7.5);
    EXPECT_EQ(rt::trimBoth(b->shownCell(b->rowPos(), 3)), "7.50");
    EXPECT_TRUE(area()->lockedRecords().empty());
}

// Another user deletes the record while its cell is open: Enter says the
// value was not saved (it went into the deleted record, which no row shows
// again, without a word) and the cell stays open with the typing, on its
// row, until Esc gives it up; then the neighbour takes the row.
TEST_F(EditTest, ACellWhoseRecordAnotherUserDeletedSaysItWasNotSaved) {
    HideDeleted hide;
    makeGoods(4);
    BoxLog boxes;
    open(fields(), heads());
    type("PEAR");  // over APPLE: PEARE
    ASSERT_TRUE(editorOpen());
    otherUserWrites(1, {}, true);
    for (std::size_t i = 1; i <= 2; ++i) {
        key(key::Enter);
        ASSERT_EQ(boxes.texts.size(), i);
        EXPECT_EQ(boxes.texts.back().rfind("Not saved", 0), 0u) << boxes.texts.back();
        EXPECT_NE(boxes.texts.back().find("GOODS.dbf"), std::string::npos) << boxes.texts.back();
        ASSERT_TRUE(editorOpen());
        EXPECT_EQ(b->rowPos(), 1);
        EXPECT_EQ(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()), "PEARE");
    }
    key(key::Esc);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
    EXPECT_TRUE(area()->lockedRecords().empty());
    EXPECT_EQ(rt::trimRight(b->shownCell(1, 1)), "APRICOT");
    EXPECT_EQ(rt::trimRight(field("NAME").str()), "APRICOT");
    // Through the record dialog's write as well: nothing goes into it.
    area()->goTo(1);
    voska::WRITEFIELD(rt::Value("GOODS->NAME"), rt::Value("KIWI"), browseV);
    EXPECT_EQ(boxes.texts.size(), 3u);
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
}

// A column of a related table (CODES->X in a browse of GOODS, both shared):
// its cell is written into the related record (CODES record 4 for the goods'
// record 1), under that record's lock, whether the user leaves it with Enter
// or by turning to another window, typed or as it was loaded (the write
// locked the goods' record and the table engine's "not locked" ended the
// program). The related table has the rules of the browse's own: a record
// another user holds is said and the typing stays, a value another user
// stored meanwhile is not written over unasked, a record another user
// deleted, or a row without a related record, takes nothing.
TEST_F(EditTest, ACellOfARelatedTableIsWrittenIntoThatTablesRecordUnderItsLock) {
    HideDeleted hide;
    const bool insertWas = rt::settings().insert;
    rt::settings().insert = false;
    rt::AtScopeExit insertBack([&] { rt::settings().insert = insertWas; });
    makeGoods(4);
    makeCodes();
    rt::WorkArea* codes = rt::areaByAlias("CODES");
    BoxLog boxes;
    open(rt::makeArray({"NAME", "CODES->X"}), rt::makeArray({"Name", "X"}));
    activateBrowseWindow();
    key(key::Right);
    ASSERT_EQ(b->colPos(), 2);
    ASSERT_EQ(area()->recNo(), 1u);
    ASSERT_EQ(codes->recNo(), 4u);
    auto editBuffer = [] { return std::string(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str())); };
    auto noLocks = [&] { return area()->lockedRecords().empty() && codes->lockedRecords().empty(); };
    const struct {
        const char* name;
        const char* typed;
        bool focusLeaves;  // else Enter
        const char* stored;
    } cases[] = {
        {"Enter on the cell as it was loaded", "", false, "X1"},
        {"Enter after typing", "Q", false, "Q1"},
        {"the focus leaving the cell as it was loaded", "", true, "Q1"},
        {"the focus leaving after typing", "R", true, "R1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.typed) type(c.typed);
        else key(key::Enter);
        ASSERT_TRUE(editorOpen());
        if (c.focusLeaves) toAnotherWindowAndBack();
        else key(key::Enter);
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(boxes.texts, std::vector<std::string>{});
        EXPECT_EQ(rt::trimRight(storedIn(codesTable(), 4, "X").str()), c.stored);
        EXPECT_EQ(rt::trimRight(b->shownCell(1, 2)), c.stored);
        for (std::uint32_t r = 1; r <= 3; ++r)
            EXPECT_EQ(rt::trimRight(storedIn(codesTable(), r, "X").str()), "X" + std::to_string(5 - r));
        EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
        EXPECT_TRUE(noLocks());
    }

    // Another user holds the related record: said, the typing stays, and
    // once the record is free Enter writes it.
    {
        SCOPED_TRACE("the related record held by another user");
        auto holder = std::make_unique<OtherProcess>([&] { return tabletest::holdLock(codesTable(), 4); });
        ASSERT_EQ(holder->ready(), 'y');
        boxes.texts.clear();
        type("S");
        key(key::Enter);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Record is locked"});
        ASSERT_TRUE(editorOpen());
        EXPECT_EQ(editBuffer(), "S1");
        EXPECT_EQ(rt::trimRight(storedIn(codesTable(), 4, "X").str()), "R1");
        holder.reset();
        key(key::Enter);
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(rt::trimRight(storedIn(codesTable(), 4, "X").str()), "S1");
        EXPECT_TRUE(noLocks());
    }
    // Another user stores a value while the cell is open: asked; No takes
    // the stored value.
    {
        SCOPED_TRACE("a value another user stored meanwhile");
        boxes.texts.clear();
        type("T");
        ASSERT_TRUE(editorOpen());
        otherUserWrites(4, {{"X", rt::Value("OTHER")}}, false, codesTable());
        boxes.answers = {rt::ui::mb::ResNo};
        key(key::Enter);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("Changed meanwhile, now:"), std::string::npos) << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find("OTHER"), std::string::npos) << boxes.texts[0];
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(rt::trimRight(storedIn(codesTable(), 4, "X").str()), "OTHER");
        EXPECT_EQ(rt::trimRight(b->shownCell(1, 2)), "OTHER");
        EXPECT_TRUE(noLocks());
    }
    // Another user deletes the related record while the cell is open: not
    // saved, said with the related table's file, and the typing stays
    // until Esc.
    {
        SCOPED_TRACE("the related record deleted by another user");
        boxes.texts.clear();
        type("U");
        ASSERT_TRUE(editorOpen());
        otherUserWrites(4, {}, true, codesTable());
        for (int i = 1; i <= 2; ++i) {
            key(key::Enter);
            ASSERT_EQ(boxes.texts.size(), std::size_t(i));
            EXPECT_EQ(boxes.texts.back().rfind("Not saved", 0), 0u) << boxes.texts.back();
            EXPECT_NE(boxes.texts.back().find("CODES.dbf"), std::string::npos) << boxes.texts.back();
            ASSERT_TRUE(editorOpen());
            EXPECT_EQ(editBuffer(), "UTHER");
        }
        key(key::Esc);
        EXPECT_FALSE(editorOpen());
        bool deleted = false;
        EXPECT_EQ(rt::trimRight(storedIn(codesTable(), 4, "X", &deleted).str()), "OTHER");
        EXPECT_TRUE(deleted);
        EXPECT_TRUE(noLocks());
    }
    // The goods' row has no code record now: the cell as it was loaded
    // writes nothing and says nothing; typed, it is not saved and stays.
    {
        SCOPED_TRACE("a row without a related record");
        ASSERT_EQ(rt::trimRight(b->shownCell(1, 2)), "");
        boxes.texts.clear();
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        key(key::Enter);
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(boxes.texts, std::vector<std::string>{});
        type("W");
        key(key::Enter);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_NE(boxes.texts[0].find("CODES.dbf"), std::string::npos) << boxes.texts[0];
        ASSERT_TRUE(editorOpen());
        EXPECT_EQ(editBuffer(), "W");
        key(key::Esc);
        EXPECT_FALSE(editorOpen());
        EXPECT_EQ(codes->lastRec(), 4u);
        for (std::uint32_t r = 1; r <= 3; ++r)
            EXPECT_EQ(rt::trimRight(storedIn(codesTable(), r, "X").str()), "X" + std::to_string(5 - r));
        EXPECT_TRUE(noLocks());
    }
}

// A date-and-time field of a table another program wrote: a text typed into
// its cell that reads as no date and time is not saved, and the typing stays
// in the open cell to be mended (the table engine's refusal of the value
// ended the program); a text that reads as one is stored.
TEST_F(EditTest, ADateAndTimeCellTakesNoTextThatReadsAsNone) {
    const std::string file = dir.file("TYPES.dbf");
    std::filesystem::copy_file(std::string(QRF_FIXTURES) + "/data/types.dbf", file);
    std::filesystem::copy_file(std::string(QRF_FIXTURES) + "/data/types.fpt", dir.file("TYPES.fpt"));
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    rt::WorkArea* w = rt::useArea(0, file, "TYPES", true, false);
    ASSERT_NE(w, nullptr);
    const int dtm = w->fieldIndex("DTM");
    w->goTop();
    const rt::Value before = w->getField(dtm);
    ASSERT_TRUE(before.isStr());
    BoxLog boxes;
    open(rt::makeArray({"CHR", "DTM"}), rt::makeArray({"Text", "Stamp"}));
    key(key::Right);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    type("7");  // over the month: 72/29/2024
    const std::string typed(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()));
    ASSERT_EQ(typed, "72/29/2024 13:45:30");
    key(key::Enter);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("Not saved", 0), 0u) << boxes.texts[0];
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()), typed);
    w->goTo(1);
    EXPECT_EQ(w->getField(dtm).str(), before.str());
    EXPECT_TRUE(w->lockedRecords().empty());
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    // Mended in the open cell: a day later, the time as it was.
    key(key::Home);
    type("03/01");
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(boxes.texts.size(), 1u);
    w->goTo(1);
    EXPECT_EQ(w->getField(dtm).str(), "03/01/2024 13:45:30");
    EXPECT_TRUE(w->lockedRecords().empty());
}

TEST_F(EditTest, ArrayWritesAppendAndARefusedAppendWritesNothingOverTheRecord) {
    makeGoods(2);
    open(fields(), heads());
    rt::WorkArea* w = area();
    // Current record's NAME filled, no replace: every value gets a record.
    w->goTo(1);
    voska::WRITEFIELD(rt::Value("NAME"), rt::makeArray({"K1", "K2", "K3"}), browseV);
    EXPECT_EQ(w->lastRec(), 5u);
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
    EXPECT_EQ(stored(5, "NAME").str(), "K3          ");
    // With replace the current record takes the first value.
    w->goTo(1);
    voska::WRITEFIELD(rt::Value("NAME"), rt::makeArray({"R1", "R2"}), browseV, rt::Value(true));
    EXPECT_EQ(stored(1, "NAME").str(), "R1          ");
    EXPECT_EQ(w->lastRec(), 6u);

    // A second table, the current one, whose file another process holds: the
    // list goes into it (not into the browse's table), and its lock is
    // refused: said, nothing over its record, no record added, and the
    // value handed back as after any refused lock.
    voska::DbOpenArgs a;
    a.file = rt::Value(dir.file("OTHER"));
    a.alias = rt::Value("OTHER");
    a.structure = rt::makeArray({row("NAME", "C", 12)});
    a.isNew = rt::Value(true);
    ASSERT_TRUE(voska::DBOPEN(a));
    rt::currentArea()->append(false);
    rt::currentArea()->putField(0, rt::Value("KEEP"));
    rt::currentArea()->commit();
    rt::currentArea()->unlockAll();
    OtherProcess holder([&] { return tabletest::holdLock(dir.file("OTHER.dbf"), 0); });
    ASSERT_EQ(holder.ready(), 'y');
    rt::currentArea()->goTo(1);
    BoxLog said;
    EXPECT_TRUE(voska::WRITEFIELD(rt::Value("NAME"), rt::makeArray({"LOST"}), browseV).isArray());
    EXPECT_EQ(rt::currentArea()->getField(0).str(), "KEEP        ");
    EXPECT_EQ(rt::currentArea()->lastRec(), 1u);
    EXPECT_EQ(said.texts, std::vector<std::string>{"Record is locked"});
    EXPECT_EQ(w->lastRec(), 6u);
}

// A lock of the whole table that the program took before (a document form
// holds its shared copy so) stays through a delete with Del and through a
// list of values written: both let every lock of the table go, and another
// user could then lock what the program meant to hold, while the program's
// own next writes to rows it does not lock one by one stopped with an error.
TEST_F(EditTest, ALockOfTheWholeTableTakenBeforeStaysThroughDelAndAListWrite) {
    makeGoods(3);
    ASSERT_TRUE(area()->lockFile());
    open(fields(), heads());
    auto anotherUserLocks = [&](std::uint32_t rec) {
        OtherProcess p([&] { return tabletest::holdLock(table(), rec); });
        return p.ready() == 'y';
    };
    ui::answerNextBox(150, "Yes");
    key(key::Del);
    EXPECT_TRUE(area()->deleted());
    EXPECT_TRUE(area()->fileLocked());
    EXPECT_FALSE(anotherUserLocks(2));
    area()->goTo(2);
    voska::WRITEFIELD(rt::Value("NAME"), rt::makeArray({"K1", "K2"}), browseV);
    EXPECT_EQ(area()->lastRec(), 5u);
    EXPECT_TRUE(area()->fileLocked());
    EXPECT_FALSE(anotherUserLocks(3));
    // Without such a lock the list write leaves none behind.
    area()->table().unlockFile();
    area()->goTo(2);
    voska::WRITEFIELD(rt::Value("NAME"), rt::makeArray({"K3"}), browseV);
    EXPECT_FALSE(area()->fileLocked());
    EXPECT_TRUE(area()->lockedRecords().empty());
    EXPECT_TRUE(anotherUserLocks(0));
}

TEST(NeedRefresh, FieldNamesInKeyExpressions) {
    struct Case {
        const char* field;
        const char* key;
        bool want;
    };
    for (const Case& c : {Case{"NAME", "UPPER(NAMEX)", true}, Case{"NAME", "UPPER(SURNAME)", false},
                          Case{"CUST->NAME", "NAME", true}, Case{"name", "code+name", true},
                          Case{"CODE", "NAME", false}, Case{"FIELD-> N AME", "DTOS(D)+NAME", true}}) {
        EXPECT_EQ(voska::NEEDREFRESH(c.field, c.key), c.want) << c.field << " in " << c.key;
    }
}

TEST_F(EditTest, TotalsOfASearchResultIgnoreAnEntryPastTheLastColumn) {
    makeGoods(4);
    makeResult();
    rt::selectAreaNo(rt::areaNoOfAlias("GOODS"));
    open(fields(), heads(), {}, [](const rt::Value& br) { br.obj()->set("searchTotal", rt::makeArray({3, 9})); });
    EXPECT_EQ(b->get("colTotal").arr()->size(), 1u);
    b->set("SearchTotalCond", rt::compileBlock("{|| GOODS->CODE != 'C2'}"));
    showResult({1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(b->get("colTotal").arr()->items[0].n(), 1.235 + 3.235 + 4.235);  // C2 left out
    rt::Value labels = b->get("MsgTotal");
    (void)0;
    ASSERT_EQ(labels.arr()->size(), 1u);
    auto* label = rt::ui::partOf(labels.arr()->items[0]);
    EXPECT_TRUE(label->isVisible());
    // At the lower right corner of the total's column.
    EXPECT_LE(label->currentPos().x + label->currentSize().w, b->columnX(3) + 1 + b->column(3)->width());
    shot("wbrowse_totals.png");
    send(browseV, "hideTotal");
    EXPECT_EQ(b->get("MsgTotal").arr()->size(), 0u);
    EXPECT_FALSE(b->get("totalVisible").b());
    EXPECT_DOUBLE_EQ(b->get("colTotal").arr()->items[0].n(), 0);
}

// A window too narrow for the columns: the total stays under its own
// column as the columns scroll, above the horizontal scroll bar, and is not
// shown while its column is out of sight.
TEST_F(EditTest, TotalsOfASearchResultStayUnderTheirColumnAsTheColumnsScroll) {
    showPricesTotalled();
    rt::ui::testing::resizeByUser(rt::ui::partOf(dlg), {230, 340});
    handled();
    ASSERT_GT(b->hScrollHeight(), 0);
    ASSERT_EQ(b->get("MsgTotal").arr()->size(), 1u);
    auto* label = rt::ui::partOf(b->get("MsgTotal").arr()->items[0]);
    bool sawHidden = false, sawShown = false;
    for (int k : {key::Right, key::Right, key::Right, key::End, key::Home}) {
        key(k);
        SCOPED_TRACE(b->firstScrollCol());
        if (b->headingRect(3).w > 0) {
            sawShown = true;
            EXPECT_TRUE(label->isVisible());
            int right = b->columnX(3) + 1 + b->column(3)->width();
            EXPECT_LE(label->currentPos().x + label->currentSize().w, right);
            EXPECT_GE(label->currentPos().x, b->columnX(3));
            EXPECT_GE(label->currentPos().y, b->footingHeight() + b->hScrollHeight());
        } else {
            sawHidden = true;
            EXPECT_FALSE(label->isVisible());
        }
    }
    EXPECT_TRUE(sawHidden);
    EXPECT_TRUE(sawShown);
    shot("wbrowse_totals_scrolled.png");
}

// A price typed over a record of a shown result moves the result's sum with
// it; a write another process refuses leaves the sum as it was.
TEST_F(EditTest, TotalsOfASearchResultFollowAnEditedCell) {
    showPricesTotalled();
    auto sum = [&] { return b->get("colTotal").arr()->items[0].n(); };
    ASSERT_DOUBLE_EQ(sum(), 1.235 + 3.235);

    // The second row of the result: record 3, 3.235 becomes 10.
    key(key::Down);
    key(key::Right);
    key(key::Right);
    ASSERT_EQ(area()->recNo(), 3u);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    type("10");
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_DOUBLE_EQ(field("PRICE").n(), 10);
    EXPECT_DOUBLE_EQ(sum(), 1.235 + 10);
    EXPECT_EQ(b->get("MsgTotal").arr()->size(), 1u);
    shot("wbrowse_totals_edited.png");

    BoxLog boxes;
    auto holder = std::make_unique<OtherProcess>([&] { return tabletest::holdLock(table(), 3); });
    ASSERT_EQ(holder->ready(), 'y');
    key(key::Left);  // Enter moved right
    key(key::Enter);
    type("20");
    key(key::Enter);
    EXPECT_DOUBLE_EQ(sum(), 1.235 + 10);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(EditTest, ComboColumnEditsWithTheListAndLearnsNewTexts) {
    makeGoods(4);
    rt::Value combo = rt::newObject(voska::XbpComboboxColumn::classDesc(), {});
    EXPECT_EQ(combo.obj()->get("comboType").asInt(), 2);
    EXPECT_EQ(combo.obj()->get("comboHeight").asInt(), 150);
    combo.obj()->set("dataLink", rt::compileBlock("{|x| IIf(x == NIL, GOODS->CODE, WriteField('GOODS->CODE', x))}"));
    send(combo, "setItems", {rt::makeArray({"C1", "C5", "Z9"})});
    open(rt::makeArray({"NAME", combo, "PRICE"}), rt::makeArray({"Name", "Code", "Price"}));
    key(key::Right);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    rt::Value box = combo.obj()->get("comboBox");
    auto* part = rt::ui::partOf(box);
    ASSERT_NE(part, nullptr);
    auto cell = b->cellRect(1, 2);
    // The cell's width, the top edges meet; the list opens below the cell.
    EXPECT_EQ(part->currentSize().w, cell.w);
    EXPECT_EQ(part->currentPos().y + part->currentSize().h, cell.y + cell.h);
    EXPECT_EQ(send(box, "editBuffer").str(), "C1");
    // Alt+Down opens the list; while it is open Esc belongs to the list.
    key(key::Alt + key::Down);
    EXPECT_TRUE(send(box, "listBoxFocus").b());
    shot("wbrowse_combo_list.png");
    ui::typeKey(part, key::Esc);
    EXPECT_TRUE(uitest::waitFor([&] { return !send(box, "listBoxFocus").b(); }));
    EXPECT_TRUE(editorOpen());
    // A new text is stored and joins the list in sorted place.
    key(key::Backspace);
    key(key::Backspace);
    type("m3");
    shot("wbrowse_combo.png");
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(stored(1, "CODE").str(), "m3    ");
    EXPECT_EQ(send(box, "getItems").arr()->size(), 4u);
    EXPECT_EQ(send(box, "getItems").arr()->items[2].str(), "m3");
    EXPECT_EQ(b->colPos(), 3);
    // Down in an open combo cell moves to the next row and opens it there.
    key(key::Left);
    key(key::Enter);
    key(key::Down);
    EXPECT_TRUE(editorOpen());
    EXPECT_EQ(area()->recNo(), 2u);
    EXPECT_EQ(send(box, "editBuffer").str(), "C2");
    key(key::Esc);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(stored(2, "CODE").str(), "C2    ");
}

// The bufferLength of a combo box column reaches its combo box: the cell
// takes no more letters than that, and stores what it took.
TEST_F(EditTest, AComboColumnsBufferLengthLimitsWhatItsCellsTake) {
    makeGoods(2);
    rt::Value combo = rt::newObject(voska::XbpComboboxColumn::classDesc(), {});
    combo.obj()->set("dataLink", rt::compileBlock("{|x| IIf(x == NIL, GOODS->CODE, WriteField('GOODS->CODE', x))}"));
    combo.obj()->set("bufferLength", rt::Value(3));
    open(rt::makeArray({"NAME", combo, "PRICE"}), rt::makeArray({"Name", "Code", "Price"}));
    key(key::Right);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    rt::Value box = combo.obj()->get("comboBox");
    EXPECT_EQ(box.obj()->get("bufferLength").asInt(), 3);
    key(key::Backspace);
    key(key::Backspace);
    type("m3456");
    EXPECT_EQ(send(box, "editBuffer").str(), "m34");
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(stored(1, "CODE").str(), "m34   ");
}

// Small and capital national letters are the same text to the list: a
// Latvian or Russian word typed in small letters is not added a second time.
TEST_F(EditTest, ComboColumnTakesNationalLettersOfEitherCaseAsKnown) {
    makeGoods(2);
    rt::Value combo = rt::newObject(voska::XbpComboboxColumn::classDesc(), {});
    combo.obj()->set("dataLink", rt::compileBlock("{|x| IIf(x == NIL, GOODS->CODE, WriteField('GOODS->CODE', x))}"));
    // A-macron R I and YA ER: capitals of the Baltic and Cyrillic code pages.
    send(combo, "setItems", {rt::makeArray({"AB", "\xC2RI", "\xDF\xD0"})});
    open(rt::makeArray({"NAME", combo, "PRICE"}), rt::makeArray({"Name", "Code", "Price"}));
    key(key::Right);
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    rt::Value box = combo.obj()->get("comboBox");
    auto* cb = dynamic_cast<rt::ui::ComboBox*>(box.obj());
    ASSERT_NE(cb, nullptr);
    struct Case {
        const char* typed;
        std::size_t items;
    };
    // The same two words in small letters are known; a third word is new.
    for (const Case& c : {Case{"\xE2ri", 3}, Case{"\xFF\xF0", 3}, Case{"\xE2r\xE7", 4}}) {
        SCOPED_TRACE(c.typed);
        cb->setEditText(c.typed);
        send(box, "getData");
        EXPECT_EQ(send(box, "getItems").arr()->size(), c.items);
    }
    key(key::Esc);
}

TEST_F(EditTest, SelectKeysHotKeysAndHiddenColumns) {
    makeGoods(6);
    std::vector<int> handled;
    int hotRuns = 0;
    open(fields(), heads(), {}, [&](const rt::Value& br) {
        br.obj()->set("lMultiSelect", rt::Value(true));
        br.obj()->set("ExitOnESC", rt::Value(false));
        // F5 runs only while allowed; F6 is taken by the key handler.
        br.obj()->set("aHotKeys",
                      rt::makeArray({rt::makeArray({rt::Value(key::F1 + 4), rt::compileBlock("{|b| .F.}"),
                                                    rt::makeBlock([&](rt::Args&) {
                                                        ++hotRuns;
                                                        return rt::Value(true);
                                                    })})}));
        br.obj()->set("keybHandler", rt::makeBlock([&](rt::Args& a) {
            handled.push_back(int(a[0].asInt()));
            return rt::Value();
        }));
    });
    auto chosen = [&] {
        std::vector<long long> v;
        for (auto& x : b->get("aRetVal").arr()->items) v.push_back(x.asInt());
        return v;
    };
    key('+');  // APPLE (1) chosen, down to APRICOT
    key(key::Shift + key::Down);  // APRICOT (2) chosen, down
    EXPECT_EQ(chosen(), (std::vector<long long>{1, 2}));
    EXPECT_EQ(area()->recNo(), 3u);
    key(key::Up);
    key('+');  // APRICOT again: removed, and "+" then moves up
    EXPECT_EQ(chosen(), (std::vector<long long>{1}));
    EXPECT_EQ(area()->recNo(), 1u);
    // Ctrl+A turns every record over; twice gives the same set back.
    key(1);
    EXPECT_EQ(chosen(), (std::vector<long long>{2, 3, 4, 5, 6}));
    EXPECT_EQ(area()->recNo(), 1u);
    key(1);
    EXPECT_EQ(chosen(), (std::vector<long long>{1}));
    long pos = 0;
    EXPECT_TRUE(b->retValExist(pos));
    EXPECT_EQ(pos, 1);
    // The hot key that is not active runs nothing, and the handler does not see it.
    handled.clear();
    key(key::F1 + 4);
    key(key::F1 + 5);
    EXPECT_EQ(hotRuns, 0);
    EXPECT_EQ(handled, std::vector<int>{key::F1 + 5});
    // Right over a hidden column moves two; End with the last hidden stops before it.
    send(browseV, "hideColumn", {2});
    uitest::handled();
    key(key::Right);
    EXPECT_EQ(b->colPos(), 3);
    send(browseV, "hideColumn", {5});
    uitest::handled();
    key(key::End);
    EXPECT_EQ(b->colPos(), 4);
    key(key::Left);
    EXPECT_EQ(b->colPos(), 3);
    key(key::Left);
    EXPECT_EQ(b->colPos(), 1);
    // Esc with ExitOnESC off does not close the window.
    key(key::Esc);
    EXPECT_TRUE(rt::ui::partOf(dlg)->isVisible());
}

// Ctrl+A turns the whole range over for any result block: texts of one
// width, and trimmed texts, which "=" compares only as far as the right one.
TEST_F(EditTest, CtrlATurnsTheRangeOverForTextResults) {
    makeGoods(8);
    for (const char* block : {"{|| GOODS->NAME}", "{|| Trim(GOODS->NAME)}"}) {
        SCOPED_TRACE(block);
        open(fields(), heads(), {}, [&](const rt::Value& br) {
            br.obj()->set("lMultiSelect", rt::Value(true));
            br.obj()->set("retBlk", rt::compileBlock(block));
        });
        auto chosen = [&] {
            std::vector<std::string> v;
            for (auto& x : b->get("aRetVal").arr()->items) v.push_back(std::string(rt::trimRight(x.str())));
            return v;
        };
        key('+');  // APPLE
        key(1);
        EXPECT_EQ(chosen(), (std::vector<std::string>{"APRICOT", "BANANA", "BERRY", "CHERRY", "DATE", "FIG", "GRAPE"}));
        key(key::Down);
        key(key::Down);
        key('+');  // BERRY out again
        key(1);
        EXPECT_EQ(chosen(), (std::vector<std::string>{"APPLE", "BERRY"}));
        close();
    }
}

TEST_F(EditTest, PreValidationGuardReportEditingAndADestroyedController) {
    makeGoods(3);
    int asked = 0;
    open(fields(), heads(), {}, [&](const rt::Value& br) {
        br.obj()->set("lReadOnly", rt::Value(true));
        br.obj()->set("preValid", rt::makeArray({rt::makeBlock([&](rt::Args&) {
            ++asked;
            return rt::Value(true);
        })}));
    });
    auto* col = dynamic_cast<voska::GetColumn*>(b->column(1));
    // The first request is evaluated at once; a second within a tenth of a second is refused.
    EXPECT_TRUE(col->evalPreValid());
    EXPECT_FALSE(col->evalPreValid());
    EXPECT_EQ(asked, 1);
    settle(150);  // clock
    EXPECT_TRUE(col->evalPreValid());
    EXPECT_EQ(asked, 2);
    // A read-only browse refuses Enter; Ctrl+F12 opens the cell only with
    // report editing on and a report window behind the parent.
    settle(150);  // clock
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    dlg.obj()->set("WReport", rt::Value("report"));
    key(key::Ctrl + key::F12);
    EXPECT_FALSE(editorOpen());
    voska::EDITREPORTS(true);
    key(key::Ctrl + key::F12);
    EXPECT_TRUE(editorOpen());
    key(key::Esc);
    voska::EDITREPORTS(false);
    // A controller that was destroyed is never called through GetCtrl.
    auto ctl = voska::XbpGetController::make(dlg);
    b->set("GetCtrl", ctl->self());
    ctl->destroy();
    auto cell = b->cellRect(2, 1);
    ui::click(b, {cell.x + 4, cell.y + 4});
    handled();
    EXPECT_TRUE(b->get("GetCtrl").isNil());
    EXPECT_EQ(area()->recNo(), 2u);
}

TEST_F(EditTest, ADoubleClickOpensTheCellAndTheClosedWindowIsFreedWithItsColumns) {
    makeGoods(3);
    open(fields(), heads());
    auto cell = b->cellRect(2, 2);
    ui::doubleClick(b, {cell.x + 4, cell.y + 4});
    uitest::waitFor([&] { return editorOpen(); });
    EXPECT_TRUE(editorOpen());
    key(key::Esc);
    uitest::waitFor([&] { return !editorOpen(); });
    handled();
    // Nothing the window made holds it: its browse, nor the columns' mouse blocks.
    std::vector<rt::Value> held = {dlg, browseV, b->getColumn(1), b->getColumn(2)};
    close();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

TEST_F(EditTest, AppendInASearchResultAddsARowOnlyForARecord) {
    makeGoods(3);
    makeResult();
    rt::WorkArea* res = rt::currentArea();
    res->append(false);
    res->putField(0, rt::Value(2));
    res->commit();
    res->unlockAll();
    rt::selectAreaNo(rt::areaNoOfAlias("GOODS"));
    open(fields(), heads());
    b->set("CurAlias", rt::Value("RESAUX"));
    area()->setOrder(0);
    ASSERT_TRUE(b->inSearch());
    EXPECT_TRUE(b->addRec());
    EXPECT_EQ(res->lastRec(), 2u);
    EXPECT_EQ(res->getField(0).asInt(), 4);
    EXPECT_EQ(rt::dateToStorage(res->getField(1).day()), "30000101");
    // The table refuses the append: no result row points at nothing.
    area()->unlockAll();  // addRec leaves the new record to its caller, locked
    tabletest::Boxes boxes;
    OtherProcess holder([&] { return tabletest::holdLock(table(), 0); });
    ASSERT_EQ(holder.ready(), 'y');
    EXPECT_FALSE(b->addRec());
    EXPECT_EQ(res->lastRec(), 2u);
    EXPECT_EQ(area()->lastRec(), 4u);
    EXPECT_EQ(boxes.texts(voska::BoxCall::Warning).size(), 1u);
}

TEST_F(EditTest, RecordDialogAppendsEditsAndStopsWhenTheAppendIsRefused) {
    makeGoods(3);
    BoxLog boxes;
    open(fields(), rt::makeArray({"Name", rt::makeArray({" Co ", " de "}), "Pri\x95" "ce", "Date", "Flag"}), {},
         [](const rt::Value& br) {
             br.obj()->set("Append", rt::compileBlock("{|b| b:appendDialog()}"));
             br.obj()->set("atAppend", rt::compileBlock("{|b| GOODS->CODE := 'NEW'}"));
         });
    rt::settings().insert = false;

    // Ins: the dialog comes up on the empty record; the user types a name,
    // tabs on, types a code and clicks OK.
    std::vector<std::string> captions;
    auto drv = driveDialog({[&] {
                                 auto d = activeDialog();
                                 // A check box carries its caption itself.
                                 auto& caps = d->get("Caption").arr()->items;
                                 auto& gets = d->get("Get").arr()->items;
                                 for (std::size_t i = 0; i < caps.size(); ++i)
                                     captions.push_back((caps[i].isObject() ? caps[i] : gets.at(i)).obj()->get("caption").str());
                                 EXPECT_EQ(d->get("title").str(), "Goods");
                                 typeHere("PEACH");
                                 keyHere(key::Tab);
                             },
                             [&] { typeHere("ZZ"); },
                             [&] { ASSERT_TRUE(ui::screenshot(activeDialog().get(), outDir() + "/wbrowse_record_dialog.png")); },
                             [&] { clickOn(activeDialog()->okButton()); }});
    key(key::Ins);
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(captions, (std::vector<std::string>{"Name", "Co de", "Price", "Date", "Flag"}));
    ASSERT_EQ(area()->lastRec(), 4u);
    EXPECT_EQ(stored(4, "NAME").str(), "PEACH       ");
    EXPECT_EQ(stored(4, "CODE").str(), "NEW   ");  // what atAppend filled stays
    EXPECT_EQ(area()->recNo(), 4u);
    // Committed and unlocked: another process can lock the new record.
    {
        OtherProcess p([&] { return tabletest::holdLock(table(), 4); });
        EXPECT_EQ(p.ready(), 'y');
    }

    // Esc cancels: nothing is appended.
    drv = driveDialog({[&] { typeHere("LOST"); }, [&] { keyHere(key::Esc); }});
    key(key::Ins);
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(area()->lastRec(), 4u);

    // The record dialog of the current record writes through the columns.
    area()->goTo(2);
    b->refreshAll();
    handled();
    // The field starts in overwrite mode: the new name covers the old one.
    drv = driveDialog({[&] { typeHere("PEARTREE"); }, [&] { keyHere(key::Enter); }});
    EXPECT_TRUE(send(browseV, "recordDialog").b());
    drv->over = true;
    EXPECT_EQ(stored(2, "NAME").str(), "PEARTREE    ");
    EXPECT_EQ(stored(2, "CODE").str(), "C2    ");
    EXPECT_EQ(area()->lastRec(), 4u);

    // The table refuses the append: the confirmed dialog writes nothing anywhere.
    area()->unlockAll();
    tabletest::Boxes refused;
    OtherProcess holder([&] { return tabletest::holdLock(table(), 0); });
    ASSERT_EQ(holder.ready(), 'y');
    drv = driveDialog({[&] { typeHere("PLUM"); }, [&] { keyHere(key::Enter); }});
    key(key::Ins);
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(area()->lastRec(), 4u);
    EXPECT_EQ(refused.texts(voska::BoxCall::Warning).size(), 1u);
    EXPECT_TRUE(boxes.texts.empty());
    for (std::uint32_t r = 1; r <= 4; ++r) EXPECT_NE(stored(r, "NAME").str(), "PLUM        ");
}

// The record dialog confirmed while another user holds the record: after
// the warning it comes again with what was typed, and once the record is
// free OK writes it.
TEST_F(EditTest, RecordDialogComesAgainWithTheTypingWhenTheRecordIsHeld) {
    makeGoods(3);
    BoxLog boxes;
    open(fields(), heads());
    rt::settings().insert = false;
    area()->goTo(2);
    b->refreshAll();
    handled();
    auto holder = std::make_unique<OtherProcess>([&] { return tabletest::holdLock(table(), 2); });
    ASSERT_EQ(holder->ready(), 'y');
    voska::WGetDlg* first = nullptr;
    std::string again;
    auto ready = [] {
        auto d = activeDialog();
        rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
        return d && d->isVisible() && f && f->topLevel() == d->topLevel();
    };
    auto drv = uitest::driveSteps(
        {{ready,
          [&] {
              first = activeDialog().get();
              typeHere("PLUMTREE");
          }},
         {{}, [] { keyHere(key::Enter); }},
         {[&] { return ready() && activeDialog().get() != first; },
          [&] {
              again = send(rt::ui::appFocus(), "editBuffer").str();
              holder.reset();
          }},
         {{}, [] { keyHere(key::Enter); }}},
        [] {
            if (auto d = activeDialog()) d->closeDialog();
            rt::ui::wakeAppEvent();
        });
    EXPECT_TRUE(send(browseV, "recordDialog").b());
    drv->end();
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(rt::trimRight(again), "PLUMTREE");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Record is locked"});  // once, not once a column
    EXPECT_EQ(stored(2, "NAME").str(), "PLUMTREE    ");
    EXPECT_EQ(stored(2, "CODE").str(), "C2    ");
    EXPECT_TRUE(area()->lockedRecords().empty());
}

// Another user changes fields of the record while the record dialog is
// open on it: OK writes what this user typed and leaves the other fields as
// the other user wrote them (the dialog wrote every field back, the code and
// the price it had shown over the other user's).
TEST_F(EditTest, TheRecordDialogWritesOnlyTheFieldsTheUserChanged) {
    makeGoods(3);
    open(fields(), heads());
    rt::settings().insert = false;
    auto drv = driveDialog({[&] {
                                otherUserWrites(1, {{"CODE", rt::Value("OTHER")}, {"PRICE", rt::Value(99.5)}});
                                typeHere("PEACH");
                                keyHere(key::Tab);
                            },
                            [&] { keyHere(key::Enter); }});
    EXPECT_TRUE(send(browseV, "recordDialog").b());
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(stored(1, "NAME").str(), "PEACH       ");
    EXPECT_EQ(stored(1, "CODE").str(), "OTHER ");
    EXPECT_EQ(stored(1, "PRICE").n(), 99.5);
    EXPECT_EQ(stored(1, "DDATE").day(), rt::storageToDate("20240105"));
    EXPECT_TRUE(area()->lockedRecords().empty());
}

// An error in the host's block after a write of the record dialog leaves
// the table's filter as it was: the browse went on showing every record.
TEST_F(EditTest, AnErrorAfterTheRecordDialogLeavesTheFilterOn) {
    makeGoods(3);
    const std::string filter = "LEFT(CODE, 1) == \"C\"";
    area()->setFilter(rt::compile(filter), filter);
    area()->goTop();
    open(fields(), heads(), rt::Value(), [&](const rt::Value& br) {
        br.obj()->set("afterGet", rt::compileBlock("{|b| NOSUCHFUNCTION(b)}"));
    });
    rt::settings().insert = false;
    auto drv = driveDialog({[&] { typeHere("PEACH"); }, [&] { keyHere(key::Enter); }});
    EXPECT_ANY_THROW(send(browseV, "recordDialog"));
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(area()->filterText(), filter);
}

// Another user writes into the record under the cursor after the cursor came
// to its row: a cell typed into and the record dialog start from what the
// file holds now, not from the row as it was read (the typed code went over
// the other user's code, made from the old one); a record that user deleted
// opens nothing.
TEST_F(EditTest, ACellOrTheRecordDialogOpensOnWhatAnotherUserWroteMeanwhile) {
    HideDeleted hide;
    makeGoods(4);
    open(fields(), heads());
    rt::settings().insert = false;
    key(key::Down);  // APRICOT, record 2
    key(key::Right);
    otherUserWrites(2, {{"CODE", rt::Value("Q9")}});
    type("Z");
    key(key::Enter);
    EXPECT_EQ(stored(2, "CODE").str(), "Z9    ");
    EXPECT_EQ(b->shownCell(2, 2), "Z9    ");

    otherUserWrites(2, {{"CODE", rt::Value("R7")}});
    std::string shownCode;
    auto drv = driveDialog({[&] {
                                keyHere(key::Tab);
                            },
                            [&] {
                                shownCode = send(rt::ui::appFocus(), "editBuffer").str();
                                keyHere(key::Esc);
                            }});
    EXPECT_FALSE(send(browseV, "recordDialog").b());
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(shownCode, "R7    ");
    EXPECT_EQ(b->shownCell(2, 2), "R7    ");

    // Deleted under the cursor: no cell opens, the neighbour takes the row
    // and keeps its own code.
    otherUserWrites(2, {}, true);
    type("Z");
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(rt::trimRight(b->shownCell(2, 1)), "BANANA");
    EXPECT_EQ(stored(3, "CODE").str(), "C3    ");
    EXPECT_EQ(rt::trimRight(field("NAME").str()), "BANANA");
}

TEST_F(EditTest, RecordDialogPicksAPickListColumnWithItsButton) {
    makeGoods(3);
    int picks = 0;
    rt::Value pickCol = rt::makeArray({rt::compileBlock("{|| 'code ' + GOODS->CODE}"), rt::makeBlock([&](rt::Args&) {
                                           ++picks;
                                           return rt::Value("P7");
                                       }),
                                       rt::compileBlock("{|x| IIf(x == NIL, GOODS->CODE, WriteField('GOODS->CODE', x))}")});
    open(rt::makeArray({"NAME", pickCol, "PRICE"}), rt::makeArray({"Name", "Code", "Price"}));
    // A click on the code's button runs the pick block, a click on OK writes.
    auto drv = driveDialog({[&] { clickOn(activeDialog()->items().at(1)); },
                            [&] { ASSERT_TRUE(ui::screenshot(activeDialog().get(), outDir() + "/wbrowse_record_pick.png")); },
                            [&] { clickOn(activeDialog()->okButton()); }});
    EXPECT_TRUE(send(browseV, "recordDialog").b());
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(stored(1, "CODE").str(), "P7    ");
    EXPECT_EQ(stored(1, "NAME").str(), "APPLE       ");
    EXPECT_EQ(area()->lastRec(), 3u);
}

// With deleted records hidden, as the viewer runs, Del leaves the cursor on
// the record its row shows: the next record, or the one before after the
// last, so that the next Del takes what the user sees.
TEST_F(EditTest, DelWithDeletedRecordsHiddenKeepsTheCursorOnTheRecordItShows) {
    HideDeleted hide;
    makeGoods(5);
    open(fields(), heads());
    auto del = [&] {
        ui::answerNextBox(150, "Yes");
        key(key::Del);
    };
    auto shown = [&] { return b->shownCell(b->rowPos(), 1); };
    key(key::Down);
    del();  // APRICOT
    EXPECT_EQ(shown(), "BANANA      ");
    EXPECT_EQ(field("NAME").str(), "BANANA      ");
    EXPECT_EQ(b->shownCell(1, 1), "APPLE       ");
    key(key::Ctrl + key::Home);
    del();  // APPLE, the first
    EXPECT_EQ(shown(), "BANANA      ");
    EXPECT_EQ(field("NAME").str(), "BANANA      ");
    key(key::Ctrl + key::End);
    del();  // CHERRY, the last
    EXPECT_EQ(shown(), "BERRY       ");
    EXPECT_EQ(field("NAME").str(), "BERRY       ");
    del();
    del();
    // Only the empty row of the table's end is left.
    EXPECT_EQ(b->shownCell(1, 1).find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(b->shownCell(2, 1), "");
    EXPECT_TRUE(area()->eof());
    shot("wbrowse_all_deleted.png");
    // Each Del took the record its row showed.
    for (std::uint32_t r = 1; r <= 5; ++r) {
        area()->goTo(r);
        EXPECT_TRUE(area()->deleted()) << r;
    }
}

// The rows shown are the rows the table shows: a record that an edit puts
// out of the filter, or that another account deletes while deleted records
// are hidden, gives its row to its neighbour, and the cursor stands on the
// record its row shows.
TEST_F(EditTest, ARecordTheTableNoLongerShowsGivesItsRowToItsNeighbour) {
    HideDeleted hide;
    makeGoods();
    area()->setFilter(rt::compile("LEFT(CODE, 1) == \"C\""), "LEFT(CODE, 1) == \"C\"");
    area()->goTop();
    open(fields(), heads());
    rt::settings().insert = false;
    auto shownNames = [&] {
        std::string all;
        for (int r = 1; r <= b->shownRows(); ++r) all += std::string(rt::trimRight(b->shownCell(r, 1))) + " ";
        return all;
    };
    auto agree = [&](const char* name) {
        EXPECT_EQ(rt::trimRight(b->shownCell(b->rowPos(), 1)), name);
        EXPECT_EQ(rt::trimRight(field("NAME").str()), name);
    };
    // BANANA's code leaves the filter: BERRY takes its row.
    key(key::Down);
    key(key::Down);
    key(key::Right);
    type("X");
    key(key::Enter);
    EXPECT_EQ(stored(3, "CODE").str(), "X3    ");
    EXPECT_EQ(shownNames(), "APPLE APRICOT BERRY CHERRY DATE FIG GRAPE ");
    EXPECT_EQ(b->rowPos(), 3);
    agree("BERRY");
    // The last record leaves it: the cursor goes to the one before.
    key(key::Ctrl + key::End);
    key(key::Home);
    key(key::Right);
    type("X");
    key(key::Enter);
    EXPECT_EQ(shownNames(), "APPLE APRICOT BERRY CHERRY DATE FIG ");
    agree("FIG");
    // Another account deletes the record under the cursor, and others: the
    // next key or click finds the rows as they now are, and goes where it
    // would have gone over them.
    auto otherDeletes = [&](std::vector<std::uint32_t> recs) {
        OtherProcess other([&] { return tabletest::deleteRecords(table(), recs); });
        ASSERT_EQ(other.ready(), 'y');
    };
    key(key::Ctrl + key::Home);
    key(key::Down);  // APRICOT
    otherDeletes({2, 5});
    key(key::Down);
    EXPECT_EQ(shownNames(), "APPLE BERRY DATE FIG ");
    agree("BERRY");
    key(key::Down);
    agree("DATE");
    shot("wbrowse_rows_left_out.png");
    // A click on the first row while DATE goes.
    otherDeletes({6});
    auto r = b->cellRect(1, 1);
    ui::click(b, {r.x + r.w / 2, r.y + r.h / 2});
    ASSERT_TRUE(handled());
    EXPECT_EQ(shownNames(), "APPLE BERRY FIG ");
    agree("APPLE");
    // Up while the last row goes: the row above it.
    key(key::Ctrl + key::End);
    agree("FIG");
    otherDeletes({7});
    key(key::Up);
    EXPECT_EQ(shownNames(), "APPLE BERRY ");
    agree("BERRY");
}

// The record dialog of a filtered browse writes into the record the cursor
// stands on: the dialog took the focus, which lifts the browse's filter, and
// the table went to its first record, into which the dialog wrote.
TEST_F(EditTest, TheRecordDialogOfAFilteredBrowseWritesTheRecordItShows) {
    makeGoods();
    open(fields(), heads(), {}, [](const rt::Value& br) {
        // Alt+R opens the record dialog, as in a selection list.
        rt::Value altR = rt::makeArray({327762, rt::Value(), rt::compileBlock("{|b| b:recordDialog(), .T.}")});
        br.obj()->set("aHotKeys", rt::makeArray({altR}));
    });
    send(browseV, "SetFilter", {rt::compileBlock("{|| !FLAG }")});
    handled();
    key(key::Down);
    ASSERT_EQ(field("NAME").str(), "BERRY       ");
    rt::settings().insert = false;
    auto drv = driveDialog({[&] { typeHere("BLUEBERRY"); }, [&] { keyHere(key::Enter); }});
    key(327762);
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    for (std::uint32_t r = 1; r <= 8; ++r)
        EXPECT_EQ(rt::trimRight(stored(r, "NAME").str()), r == 4 ? "BLUEBERRY" : kNames[r - 1]) << r;
    EXPECT_EQ(rt::trimRight(b->shownCell(b->rowPos(), 1)), "BLUEBERRY");
    EXPECT_EQ(rt::trimRight(field("NAME").str()), "BLUEBERRY");
}

// An export in a filtered browse (Ctrl+S) saves what the browse shows: a
// host's export that first asks for its file in a dialog gave the dialog
// the focus, which lifts the browse's filter, and wrote the records the
// user had filtered away.
TEST_F(EditTest, TheExportOfAFilteredBrowseSavesOnlyWhatTheFilterShows) {
    makeGoods();
    std::string exported;
    open(fields(), heads(), {}, [&](const rt::Value& br) {
        br.obj()->set("bExport", rt::makeBlock([&](rt::Args&) {
            rt::Ref<rt::VarCell> file(new rt::VarCell(rt::Value("goods.txt   ")));
            rt::Ref<voska::WGetDlg> ask = voska::WGetDlg::make("Save as", dlg);
            ask->createDialog();
            ask->addItem(rt::Value("File"), file, rt::Value(), rt::Value());
            if (!ask->activate()) return rt::Value();
            rt::WorkArea* w = area();
            for (w->goTop(); !w->eof(); w->skip(1)) exported += std::string(rt::trimRight(w->getField(0).str())) + " ";
            return rt::Value();
        }));
    });
    send(browseV, "SetFilter", {rt::compileBlock("{|| !FLAG }")});
    handled();
    key(key::Down);
    auto drv = driveDialog({[&] { keyHere(key::Enter); }});
    key(19);  // Ctrl+S
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(exported, "APRICOT BERRY DATE GRAPE ");
}

namespace {
// The darkest grey level of the pixels in a rectangle of an image (y down).
int darkest(const QImage& img, QRect r) {
    int least = 255;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) least = std::min(least, qGray(img.pixel(x, y)));
    return least;
}
}  // namespace

// Where deleted records are shown, a record deleted with Del and Yes stays
// in the browse as a deleted record, in grey, not as a live row; printed,
// it is grey on paper too. Its neighbours stay black.
TEST_F(EditTest, ADeletedRecordShownIsGreyOnTheScreenAndOnPaper) {
    makeGoods(3);
    const rt::Value wasShown = rt::set(rt::Set::Deleted, rt::Value(false));
    BoxLog boxes;  // Yes to the question
    open(fields(), heads());
    key(key::Down);
    key(key::Del);
    ASSERT_TRUE(area()->deleted());
    key(key::Up);
    EXPECT_EQ(b->shownCell(2, 2), "C2    ");
    const std::string png = outDir() + "/wbrowse_deleted_shown.png";
    ASSERT_TRUE(ui::screenshot(b, png));
    const QImage img(QString::fromStdString(png));
    auto cell = [&](int row) {
        const auto r = b->cellRect(row, 2);
        return QRect(r.x + 2, img.height() - (r.y + r.h) + 2, r.w - 4, r.h - 4);
    };
    EXPECT_LT(darkest(img, cell(3)), 60);
    EXPECT_GT(darkest(img, cell(2)), 90);
    EXPECT_LT(darkest(img, cell(2)), 200);  // shown, not blank

    const std::string pdf = dir.file("deleted.pdf");
    printToPdf(pdf);
    const QImage page(QString::fromStdString(pdftest::pagePng(pdf, 1, outDir() + "/wbrowse_deleted_printed", 144)));
    std::map<std::string, QRect> at;
    for (const auto& w : pdftest::words(pdf))
        // The middle of the word's box, clear of the rules around its cell.
        at[w.text] = QRect(QPoint(int(w.xMin * 2) + 1, int((w.yMin * 3 + w.yMax) / 4 * 2)),
                           QPoint(int(w.xMax * 2) - 1, int((w.yMin + w.yMax * 3) / 4 * 2)));
    ASSERT_TRUE(at.count("C2") && at.count("C3"));
    EXPECT_LT(darkest(page, at["C3"]), 90);
    EXPECT_GT(darkest(page, at["C2"]), 110) << darkest(page, at["C3"]);
    rt::set(rt::Set::Deleted, wasShown);
}
