// The message table editor over a copy of the delivered message table,
// offscreen, with real keys and clicks: the browse window and its columns,
// the text dialog writing Windows-1251 and Windows-1257 bytes, texts the
// lookup would refuse, a lock held by a second process, the copy on F7, the
// key check and a table of three fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "library/base/collation_lv.h"
#include "library/base/dbopen.h"
#include "library/base/locks.h"
#include "library/forms/msged.h"
#include "library/base/msgtable.h"
#include "library/base/rsc.h"
#include "library/browse/wbrowse.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/block.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/testing.h"
#include "tests/library/base/base_testutil.h"
#include "tests/library/base/tables_testutil.h"
#include "tests/support/ui_testutil.h"
#include "tests/support/library_tables.h"

// Its own namespace: the unity build puts the folder's test files into one source.
namespace msgedtest {
namespace {

namespace ui = rt::ui::testing;
namespace key = rt::ui::key;
using tabletest::OtherProcess;
using uitest::send;

void pumpEvents(int ms = 40) { rt::ui::processEvents(ms); }
rt::ui::Part* part(const rt::Value& v) { return rt::ui::partOf(v); }
rt::Value member(const rt::Value& o, const char* m) { return o.obj()->get(m); }

rt::Value row(const char* name, const char* type, int len) { return rt::makeArray({name, type, len, 0}); }

// Qt's key numbers for the letters typed below (a letter key with its text).
constexpr int kQtKeyA = 0x41;
constexpr int kF7 = key::F1 + 6;

class MsgEdTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        rt::closeAll();
        voska::sysLockList().init();
        uitest::defineSettings();
        voska::USERSINI(rt::Value(dir.file("USERS.INI")));
        main = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}), rt::makeArray({1100, 760})});
        send(main, "create");
        send(main, "show");
        rt::Value bar = send(main, "menuBar");
        windows = rt::newObject("XbpMenu", {bar});
        send(windows, "create");
        send(bar, "addItem", {rt::makeArray({windows})});
        rt::publicCreate("oMainDlg", main);
        rt::memvarSet("oMainDlg", main);
        prevHook = rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            if (answers.empty()) return r.buttons == rt::ui::mb::Ok ? rt::ui::mb::ResOk : rt::ui::mb::ResYes;
            int a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override {
        rt::ui::setMessageBoxHook(prevHook);
        send(main, "destroy");
        pumpEvents();
        rt::closeAll();
        voska::sysLockList().init();
    }

    // A copy of the delivered message table, opened as the program opens it.
    void openDelivered() {
        ASSERT_TRUE(testsupport::openDeliveredMessages(dir.path()));
    }
    rt::WorkArea* rsrc() { return rt::areaByAlias("RSRC"); }

    rt::Value open() {
        rt::Value w = voska::RESBROWSE();
        pumpEvents();
        browse = member(w, "browse");
        return w;
    }
    voska::WBrowse* wb() { return dynamic_cast<voska::WBrowse*>(browse.obj()); }
    rt::ui::Part* focused() { return part(rt::ui::appFocus()); }
    // A key for the browse itself, wherever the focus is.
    void browseKey(int code, int ms = 30) {
        ui::typeKey(wb(), code);
        pumpEvents(ms);
    }
    void press(int code, int ms = 40) {
        rt::ui::Part* target = focused() ? focused() : wb();
        ui::typeKey(target, code);
        pumpEvents(ms);
    }
    // Puts the browse's cursor on the record of a key with Down keys from the top.
    void goToKey(const std::string& k) {
        browseKey(key::CtrlPgUp);
        for (int guard = 0; guard < 80; ++guard) {
            if (rt::trimRight(field("RSCNAME").str()) == k) return;
            browseKey(key::Down, 20);
        }
        FAIL() << "no row " << k;
    }
    rt::Value field(const char* name) { return rsrc()->getField(rsrc()->fieldIndex(name)); }
    // A field of a key's record as another reader finds it on disk.
    std::string stored(const std::string& k, const char* name) {
        rt::WorkArea* r = rt::useArea(0, dir.file("voskrsc.dbf"), "READER", true, true);
        std::string out = "<missing>";
        for (r->goTop(); !r->eof(); r->skip(1))
            if (rt::trimRight(r->getField(0).str()) == k) {
                out = r->getField(r->fieldIndex(name)).str();
                break;
            }
        rt::closeArea(r->number());
        rt::selectAreaNo(rsrc()->number());
        return out;
    }
    // The text dialog of the current row, opened by Enter in a text column.
    rt::Value openTexts(const std::string& k) {
        goToKey(k);
        browseKey(key::Home);
        browseKey(key::Right);
        browseKey(key::Enter, 80);
        rt::Value d = rt::ui::appFocus();
        for (int guard = 0; guard < 5 && d.isObject() && !rt::isDerivedFrom(d, "ResourceDialog"); ++guard)
            d = send(d, "setParent");
        return d;
    }
    void typeUtf8(rt::ui::Part* p, const std::string& utf8) {
        ui::typeQtKey(p, kQtKeyA, 0, utf8);
        pumpEvents(10);
    }
    // Moves into a text before its closing quote.
    void beforeLastChar(rt::ui::Part* p) {
        ui::typeKey(p, key::Ctrl + key::End);
        ui::typeKey(p, key::Left);
    }
    // The delete button of the editor's button bar, clicked.
    void clickDelete(const rt::Value& w) {
        rt::Value buttons = member(member(w, "BtnBar"), "Button");
        ASSERT_EQ(buttons.arr()->size(), 4u);
        ui::moveMouse(part(buttons.arr()->items[3]), {10, 10});
        pumpEvents();
        ui::click(part(buttons.arr()->items[3]), {10, 10});
        pumpEvents(120);
    }
    void click(const rt::Value& d, const char* button) {
        ui::click(part(member(d, button)), {50, 12});
        pumpEvents(80);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        int n = int(send(windows, "numItems").asInt());
        for (int i = 1; i <= n; ++i) {
            rt::Value it = send(windows, "getItem", {i});
            rt::Value cap = it.arr() && it.arr()->size() ? it.arr()->items[0] : rt::Value();
            if (cap.isStr() && cap.sv().size() > 6 && cap.sv()[0] == '~') out.push_back(std::string(cap.sv().substr(6)));
        }
        return out;
    }
    void shot(const rt::Value& w, const std::string& name) {
        ASSERT_TRUE(ui::screenshot(part(w), uitest::outDir() + "/" + name + ".png"));
    }

    basetest::ScratchDir dir;
    rt::Value main, windows, browse;
    std::vector<std::string> boxes;
    std::deque<int> answers;
    rt::ui::MessageBoxHook prevHook;
};

TEST_F(MsgEdTest, TheWindowShowsTheTableOnceWithItsColumnsAndFonts) {
    openDelivered();
    rt::Value w = open();
    ASSERT_TRUE(w.isObject());
    ASSERT_NE(wb(), nullptr);
    EXPECT_EQ(send(w, "getTitle").isStr() ? send(w, "getTitle").str() : member(w, "title").str(), "Resources");
    ASSERT_EQ(wb()->colCount(), 4);
    std::vector<std::string> heads;
    for (int i = 1; i <= 4; ++i) {
        rt::Value cap = send(member(send(browse, "getColumn", {i}), "heading"), "getCell", {1});
        heads.push_back(cap.isStr() ? cap.str() : "?");
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"Resource ID", "Russian", "Latvian", "Owner"}));
    auto font = [&](int n) { return dynamic_cast<rt::ui::Column*>(send(browse, "getColumn", {n}).obj())->dataFontName(); };
    EXPECT_EQ(font(2), "9.Arial Cyr");
    EXPECT_EQ(font(3), "9.Arial Baltic");

    // A text over two lines shows as one line: the line break one blank, 40 characters.
    goToKey("DWRD_MONTHS");
    rt::Value cell = rt::evalBlock(member(send(browse, "getColumn", {2}), "dataLink"));
    ASSERT_TRUE(cell.isStr());
    EXPECT_EQ(cell.str().size(), 40u);
    std::string stored = field("RUSSIAN").str();
    std::size_t br = stored.find("\r\n");
    ASSERT_NE(br, std::string::npos);
    if (br < 39) {
        EXPECT_EQ(cell.str().substr(br, 2), " " + stored.substr(br + 2, 1));
    }
    EXPECT_EQ(cell.str().find('\r'), std::string::npos);
    shot(w, "msged_browse");

    // A second call brings the same window forward and answers NIL.
    EXPECT_TRUE(voska::RESBROWSE().isNil());
    EXPECT_EQ(listed(), std::vector<std::string>{"Resources"});
}

TEST_F(MsgEdTest, EditsARussianAndALatvianTextInTheirCodePages) {
    openDelivered();
    rt::Value w = open();
    rt::Value d = openTexts("QST_SAVE");
    ASSERT_TRUE(rt::isDerivedFrom(d, "ResourceDialog"));
    EXPECT_EQ(member(d, "title").str(), "QST_SAVE");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Resources", "QST_SAVE"}));
    const std::string oldRu = field("RUSSIAN").str(), oldLv = field("LATVIAN").str();
    EXPECT_EQ(send(member(d, "Edit1"), "editBuffer").str(), oldRu);

    // The browse moves on meanwhile: the dialog still writes its own record.
    rt::ui::Part* e1 = part(member(d, "Edit1"));
    rt::ui::Part* e2 = part(member(d, "Edit2"));
    beforeLastChar(e1);
    typeUtf8(e1, " Ж");
    beforeLastChar(e2);
    typeUtf8(e2, " ā");
    shot(d, "msged_dialog");
    goToKey("QST_EXIT");
    click(d, "OkButton");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(listed(), std::vector<std::string>{"Resources"});

    // Windows-1251 "Ж" is 0xC6, Windows-1257 "ā" is 0xE2.
    std::string ru = stored("QST_SAVE", "RUSSIAN"), lv = stored("QST_SAVE", "LATVIAN");
    EXPECT_EQ(ru, oldRu.substr(0, oldRu.size() - 1) + " \xC6\"");
    EXPECT_EQ(lv, oldLv.substr(0, oldLv.size() - 1) + " \xE2\"");
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "QST_EXIT");  // the table stays where the browse is
    EXPECT_TRUE(rsrc()->lockedRecords().empty());
    EXPECT_EQ(voska::RSC(rt::Value("QST_SAVE"), rt::Value(2)).str(), lv.substr(1, lv.size() - 2));
    EXPECT_TRUE(boxes.empty());
    send(w, "destroy");
    pumpEvents();
    // Closed, the text dialog goes, and with the editor's window destroyed
    // so does its browse: the dialog's key blocks held the dialog, and the
    // dialog the browse that had the focus before it.
    std::vector<rt::Value> held;
    for (rt::Value* v : {&d, &w, &browse}) held.push_back(std::move(*v));
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

TEST_F(MsgEdTest, CancelAsksOnlyForChangesAndOneDialogPerKey) {
    openDelivered();
    open();
    struct Case {
        const char* name;
        const char* typed;  // into the Russian text, before its closing quote
        bool esc;           // Esc in the editor instead of the Cancel button
        int answer;         // 0: no question expected
        bool written;
    } cases[] = {
        {"nothing changed", "", false, 0, false},
        {"changed, No", "!", false, rt::ui::mb::ResNo, false},
        {"changed, Esc, No", "?", true, rt::ui::mb::ResNo, false},
        {"changed, Esc, Yes", "?", true, rt::ui::mb::ResYes, true},
        // The question closed with Esc or its close button: the dialog stays
        // with the typed text, and its OK then writes it.
        {"changed, Esc, question closed", "#", true, rt::ui::mb::ResCancel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        if (c.answer) answers.push_back(c.answer);
        const std::string before = stored("QST_EXIT", "RUSSIAN");
        rt::Value d = openTexts("QST_EXIT");
        ASSERT_TRUE(rt::isDerivedFrom(d, "ResourceDialog"));
        // Asked again for the same key: the open dialog comes forward.
        EXPECT_TRUE(voska::RESEDIT().isNil());
        rt::ui::Part* e1 = part(member(d, "Edit1"));
        beforeLastChar(e1);
        typeUtf8(e1, c.typed);
        if (c.esc) {
            ui::typeKey(e1, key::Esc);
            pumpEvents(80);
        } else {
            click(d, "CancelButton");
        }
        ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(boxes[0], "Save changes?");
        }
        if (c.answer == rt::ui::mb::ResCancel) {
            ASSERT_FALSE(part(d)->wasDestroyed());
            EXPECT_EQ(stored("QST_EXIT", "RUSSIAN"), before);
            std::string shown = send(member(d, "Edit1"), "getData").str();
            EXPECT_EQ(shown.substr(shown.size() - 2), "#\"");
            click(d, "OkButton");
        }
        EXPECT_TRUE(part(d)->wasDestroyed());
        std::string want = c.written ? before.substr(0, before.size() - 1) + c.typed + "\"" : before;
        EXPECT_EQ(stored("QST_EXIT", "RUSSIAN"), want);
        // The row shows what the table holds now, not what it read before the dialog.
        pumpEvents();
        EXPECT_EQ(rt::trimRight(wb()->shownCell(wb()->rowPos(), 1)), "QST_EXIT");
        EXPECT_EQ(rt::trimRight(wb()->shownCell(wb()->rowPos(), 2)), want);
    }
}

TEST_F(MsgEdTest, RefusedTextsAndARefusedLockKeepTheDialogAndItsTexts) {
    openDelivered();
    rt::Value w = open();
    rt::Value d = openTexts("MSG_CANCEL");
    ASSERT_TRUE(rt::isDerivedFrom(d, "ResourceDialog"));
    const std::string oldRu = stored("MSG_CANCEL", "RUSSIAN");
    rt::ui::Part* e1 = part(member(d, "Edit1"));

    // A text the lookup would refuse: not stored, the dialog says why and stays.
    ui::typeKey(e1, key::Ctrl + key::End);
    typeUtf8(e1, "+FERASE(\"x\")");
    click(d, "OkButton");
    ASSERT_FALSE(part(d)->wasDestroyed());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(voska::RSC(rt::Value("MSG_RSCNOTSAVED")).arr()->items[0].str(), 0), 0u) << boxes[0];
    EXPECT_NE(boxes[0].find("FERASE() is not allowed"), std::string::npos);
    EXPECT_EQ(stored("MSG_CANCEL", "RUSSIAN"), oldRu);
    shot(d, "msged_refused_text");

    // Mended back; now a second process holds the record.
    for (int i = 0; i < 12; ++i) ui::typeKey(e1, key::Backspace);
    typeUtf8(e1, "+\"!\"");
    rt::WorkArea* a = rsrc();
    std::uint32_t rec = std::uint32_t(member(d, "nRec").asInt());
    (void)a;
    OtherProcess other([&] { return tabletest::holdLock(dir.file("voskrsc.dbf"), rec); });
    ASSERT_EQ(other.ready(), 'y');
    boxes.clear();
    click(d, "OkButton");
    ASSERT_FALSE(part(d)->wasDestroyed());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], voska::RSC(rt::Value("PRM_DENIED")).str());
    EXPECT_EQ(stored("MSG_CANCEL", "RUSSIAN"), oldRu);
    EXPECT_EQ(send(member(d, "Edit1"), "editBuffer").str(), oldRu + "+\"!\"");

    other.release();
    boxes.clear();
    click(d, "OkButton");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(stored("MSG_CANCEL", "RUSSIAN"), oldRu + "+\"!\"");
    send(w, "destroy");
}

TEST_F(MsgEdTest, F7CopiesAndTheKeyColumnRefusesADuplicate) {
    openDelivered();
    rt::Value w = open();
    rt::WorkArea* a = rsrc();
    const std::uint32_t before = a->lastRec();
    goToKey("HLP_DEL");
    const std::string ru = field("RUSSIAN").str();
    browseKey(kF7, 80);
    ASSERT_EQ(a->lastRec(), before + 1);
    EXPECT_EQ(stored("HLP_DEL", "RUSSIAN"), ru);
    a->goTo(before + 1);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "HLP_DEL");
    EXPECT_EQ(field("RUSSIAN").str(), ru);
    EXPECT_EQ(field("OWNER").str(), "SYS");
    EXPECT_TRUE(a->lockedRecords().empty());
    // The order of the message table takes a key once: the copy waits for
    // a key of its own. A key typed that another record has is refused.
    goToKey("HLP_DEL");
    const std::uint32_t source = a->recNo();
    browseKey(key::Home);
    browseKey(key::Enter);
    for (int i = 0; i < 16; ++i) press(key::Backspace, 5);
    for (char c : std::string("QST_SAVE")) press(static_cast<unsigned char>(c), 5);
    press(key::Enter, 80);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Resource already exists");
    a->goTo(source);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "HLP_DEL");
    shot(w, "msged_duplicate");
    press(key::Esc);  // the browse opened the cell again: left as it was

    // A new key is taken; the key a record already has too (the record itself).
    boxes.clear();
    goToKey("HLP_DEL");
    browseKey(key::Enter);
    for (int i = 0; i < 16; ++i) press(key::Backspace, 5);
    for (char c : std::string("HLP_DELETE")) press(static_cast<unsigned char>(c), 5);
    press(key::Enter, 80);
    EXPECT_TRUE(boxes.empty());
    a->goTo(source);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "HLP_DELETE");
    goToKey("QST_SAVE");
    browseKey(key::Enter);
    press(key::Enter, 80);
    EXPECT_TRUE(boxes.empty());

    // A table locked by another process: F7 appends nothing.
    OtherProcess other([&] { return tabletest::holdLock(dir.file("voskrsc.dbf"), 0); });
    ASSERT_EQ(other.ready(), 'y');
    browseKey(kF7, 80);
    EXPECT_EQ(a->lastRec(), before + 1);
    EXPECT_FALSE(boxes.empty());
    other.release();
    send(w, "destroy");
}

// Keys are looked up in capitals: a key typed in small letters is taken in
// capitals, so a key another record has is refused in any case, and a new
// one is found by the lookup.
TEST_F(MsgEdTest, AKeyTypedInSmallLettersIsTakenInCapitals) {
    openDelivered();
    rt::Value w = open();
    rt::WorkArea* a = rsrc();
    goToKey("HLP_DEL");
    const std::uint32_t source = a->recNo();
    auto retype = [&](const std::string& typed) {
        browseKey(key::Home);
        browseKey(key::Enter);
        for (int i = 0; i < 16; ++i) press(key::Backspace, 5);
        for (char c : typed) press(static_cast<unsigned char>(c), 5);
        press(key::Enter, 80);
    };
    retype("qst_save");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Resource already exists");
    a->goTo(source);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "HLP_DEL");
    press(key::Esc);

    boxes.clear();
    goToKey("HLP_DEL");
    retype("hlp_gone");
    EXPECT_TRUE(boxes.empty());
    a->goTo(source);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "HLP_GONE");
    EXPECT_EQ(stored("HLP_GONE", "RSCNAME").substr(0, 8), "HLP_GONE");
    rt::Value text = voska::RSC(rt::Value("HLP_GONE"), rt::Value(2));
    EXPECT_TRUE(text.isStr() && !text.str().empty());
    EXPECT_TRUE(boxes.empty());
    send(w, "destroy");
}

// A full disk while the texts are written leaves the record as it was, not
// one text new and the other old, and the dialog keeps what was typed.
TEST_F(MsgEdTest, AFullDiskKeepsTheRecordWholeAndTheTextsInTheDialog) {
    openDelivered();
    rt::Value w = open();
    rt::Value d = openTexts("QST_SAVE");
    ASSERT_TRUE(rt::isDerivedFrom(d, "ResourceDialog"));
    const std::string oldRu = field("RUSSIAN").str(), oldLv = field("LATVIAN").str();
    rt::ui::Part* e1 = part(member(d, "Edit1"));
    rt::ui::Part* e2 = part(member(d, "Edit2"));
    // The Russian text keeps its length (written where it stands), the
    // Latvian one grows past its blocks and needs room the disk lacks.
    beforeLastChar(e1);
    ui::typeKey(e1, key::Backspace);
    typeUtf8(e1, "Ж");
    beforeLastChar(e2);
    typeUtf8(e2, std::string(3000, 'x'));
    rt::setWriteFaultHook([](const rt::WriteRequest& r) {
        if (r.pastEnd == 0) return rt::WriteOutcome{r.bytes, 0};
        return rt::WriteOutcome{r.bytes - r.pastEnd, ENOSPC};
    });
    click(d, "OkButton");
    rt::setWriteFaultHook({});
    EXPECT_FALSE(part(d)->wasDestroyed());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(voska::RSC(rt::Value("MSG_DRECVERR")).str(), 0), 0u) << boxes[0];
    EXPECT_EQ(stored("QST_SAVE", "RUSSIAN"), oldRu);
    EXPECT_EQ(stored("QST_SAVE", "LATVIAN"), oldLv);
    EXPECT_TRUE(rsrc()->lockedRecords().empty());

    // With room again the same texts are written.
    click(d, "OkButton");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(stored("QST_SAVE", "RUSSIAN"), oldRu.substr(0, oldRu.size() - 2) + "\xC6\"");
    EXPECT_EQ(stored("QST_SAVE", "LATVIAN"), oldLv.substr(0, oldLv.size() - 1) + std::string(3000, 'x') + "\"");
    EXPECT_EQ(boxes.size(), 1u);
    send(w, "destroy");
}

TEST_F(MsgEdTest, ATableOfThreeFieldsAndTheDeleteButton) {
    voska::DbOpenArgs args;
    args.file = rt::Value(dir.file("small"));
    args.alias = rt::Value("Rsrc");
    args.structure = rt::makeArray({row("RSCNAME", "C", 16), row("RUSSIAN", "M", 10), row("LATVIAN", "M", 10)});
    args.isNew = rt::Value(true);
    args.index = rt::Value("RSCNAME");
    ASSERT_TRUE(voska::DBOPEN(args));
    rt::WorkArea* a = rsrc();
    for (const char* k : {"ALPHA", "BETA", "BROWSE_MENU", "GAMMA"}) {
        ASSERT_TRUE(a->append(false));
        a->putField(0, rt::Value(k));
        bool menu = std::string(k) == "BROWSE_MENU";  // the browse asks for its captions
        a->putField(1, rt::Value(menu ? "{\"Find\",\"Back\",\"Print\"}" : "\"ru " + std::string(k) + "\""));
        a->putField(2, rt::Value(menu ? "{\"Find\",\"Back\",\"Print\"}" : "\"lv " + std::string(k) + "\""));
    }
    a->commit();
    a->unlockAll();
    rt::publicCreate("__RSCNUM__", rt::Value(1));

    rt::Value w = open();
    ASSERT_NE(wb(), nullptr);
    EXPECT_EQ(wb()->colCount(), 3);
    goToKey("BETA");
    shot(w, "msged_three_fields");

    // The delete button asks in plain words; Yes deletes.
    clickDelete(w);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Delete record?");
    a->goTo(2);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "BETA");
    EXPECT_TRUE(a->deleted());
    send(w, "destroy");
}

TEST(MessageTextCheck, FindsWhatTheLookupWouldRefuse) {
    struct Case {
        const char* text;
        const char* fault;  // "" when the text is taken
    } cases[] = {
        {"\"plain\"", ""},
        {"", ""},
        {"  \r\n ", ""},
        {"{\"a\",\r\n \"b\"}", ""},
        {"\"Day \" + STR(DAY(DATE()))", ""},
        {"cUndefinedVariable + \"x\"", ""},  // variables are looked up only at the lookup
        {"IIF(.T., \"a\", FERASE(\"x\"))", "function FERASE() is not allowed at 15"},
        {"\"a\" + FOPEN(\"x\")", "function FOPEN() is not allowed at 7"},
        {"{|| 1}", "code blocks are not allowed at 2"},
        {"Rsrc->RscName", "fields are not allowed at 1"},
        {"\"open", "text without its closing quote at 1"},
        {"\"a\" \"b\"", "unexpected text at 5"},
        {"x := 1", "unexpected text at 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(voska::messageTextFault(c.text), c.fault);
    }
}

}  // namespace

TEST_F(MsgEdTest, ATableThatCannotBeWrittenIsSaidSoInTheUsersLanguageAndNoEditorOpens) {
    // Opened read-only, as the lookup opens a table this account may not write.
    voska::SETOPENREADONLY(rt::Value(true));
    std::string src = std::string(QRF_SOURCE_DIR) + "/examples/voskrsc";
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
        std::filesystem::copy_file(src + ext, dir.file(std::string("voskrsc") + ext));
    const bool opened = voska::OPENRESRC(rt::Value(dir.file("voskrsc")));
    voska::SETOPENREADONLY(rt::Value(false));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(rsrc()->readOnly());
    rt::publicCreate("StdLang");
    struct LanguageBack {
        ~LanguageBack() { rt::memvarRelease("StdLang"); }
    } back;
    // Windows-1257 "Ziņojumu" and Windows-1251 "Таблицу": the table's own words.
    for (auto [lang, word] : {std::pair{2, "Zi\xF2ojumu"}, std::pair{1, "\xD2\xE0\xE1\xEB\xE8\xF6\xF3"}}) {
        rt::memvarSet("StdLang", rt::Value(lang));
        boxes.clear();
        EXPECT_TRUE(voska::RESBROWSE().isNil());
        pumpEvents();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(word, 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find("voskrsc"), std::string::npos) << boxes[0];
        EXPECT_TRUE(listed().empty());
    }
}

// A host program that sorts its own tables the Latvian way: the editor
// still moves through the message table, ordered byte by byte, and writes
// it (the runtime refuses an order read under another collation than it
// was built with), and the host's collation stays in force.
TEST_F(MsgEdTest, TheEditorWorksUnderTheHostsLatvianCollation) {
    struct ByteOrderAtEnd {
        ~ByteOrderAtEnd() { rt::callFunction("SETCOLLATION", {rt::Value(0)}); }
    } byteOrderAtEnd;
    openDelivered();
    voska::SETLOCALCOLLATIONTABLE();
    const double latvian = rt::callFunction("SETCOLLATION").n();
    rt::Value w = open();
    ASSERT_NE(wb(), nullptr);
    EXPECT_EQ(rt::callFunction("SETCOLLATION").n(), latvian);
    rt::WorkArea* a = rsrc();
    const std::uint32_t before = a->lastRec();

    // Moves, a copy on F7 and a new key typed into the copy's key cell.
    goToKey("HLP_DEL");
    browseKey(key::PgDn);
    browseKey(key::Ctrl + key::PgDn);
    goToKey("HLP_DEL");
    browseKey(kF7, 80);
    ASSERT_EQ(a->lastRec(), before + 1);
    goToKey("HLP_DEL");
    browseKey(key::Home);
    browseKey(key::Enter);
    for (int i = 0; i < 16; ++i) press(key::Backspace, 5);
    for (char c : std::string("HLP_DELETE")) press(static_cast<unsigned char>(c), 5);
    press(key::Enter, 80);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(stored("HLP_DELETE", "RUSSIAN"), stored("HLP_DEL", "RUSSIAN"));

    // The texts of a key, saved.
    rt::Value d = openTexts("QST_EXIT");
    ASSERT_TRUE(rt::isDerivedFrom(d, "ResourceDialog"));
    const std::string oldRu = stored("QST_EXIT", "RUSSIAN");
    rt::ui::Part* e1 = part(member(d, "Edit1"));
    beforeLastChar(e1);
    typeUtf8(e1, "!");
    click(d, "OkButton");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(stored("QST_EXIT", "RUSSIAN"), oldRu.substr(0, oldRu.size() - 1) + "!\"");

    // The delete button.
    goToKey("HLP_DELETE");
    const std::uint32_t renamed = a->recNo();
    clickDelete(w);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Delete record?");
    a->goTo(renamed);
    EXPECT_TRUE(a->deleted());
    EXPECT_EQ(rt::callFunction("SETCOLLATION").n(), latvian);
    EXPECT_EQ(voska::RSC(rt::Value("QST_EXIT"), rt::Value(1)).str().back(), '!');
    send(w, "destroy");
}

// A process of its own: the search runs the dialog's own event loop, which
// would also take down what the editor's other tests left to Qt to delete.
class MsgEdSearchTest : public MsgEdTest {};

TEST_F(MsgEdSearchTest, TakesRussianLettersForTheRussianColumnInALatvianSession) {
    struct SessionCodePage {
        int before = rt::ui::defaultCodePage();
        SessionCodePage() { rt::ui::setDefaultCodePage(1257); }
        ~SessionCodePage() { rt::ui::setDefaultCodePage(before); }
    } latvianSession;
    // The search's result table goes to the host's data folder.
    rt::publicCreate("DataPath", rt::Value(dir.path() + "/"));
    rt::memvarSet("DataPath", rt::Value(dir.path() + "/"));
    openDelivered();
    rt::Value w = open();
    ASSERT_NE(wb(), nullptr);
    // A piece of each stored text, within its quotes, as the user reads it.
    goToKey("QST_SAVE");
    auto piece = [&](const char* name, int cp) {
        std::string t = field(name).str();
        return rt::ui::toUtf8(t.substr(1, std::min<std::size_t>(10, t.size() - 2)), cp);
    };
    const std::string ru = piece("RUSSIAN", 1251), lv = piece("LATVIAN", 1257);
    browseKey(key::CtrlPgUp);

    rt::ui::Part* window = part(w)->topLevel();
    std::string typedRu, typedLv;
    auto typeIn = [&](const std::string& utf8, std::string& buffer) {
        // One key for each letter, as the keyboard sends them.
        const QString letters = QString::fromUtf8("*" + utf8 + "*");
        for (QChar c : letters) typeUtf8(focused(), QString(c).toStdString());
        buffer = send(rt::ui::appFocus(), "editBuffer").str();
    };
    auto drive = uitest::driveModal(
        [&] { return focused() && focused()->topLevel() != window; },
        {[&] { press(key::Tab); }, [&] { typeIn(ru, typedRu); }, [&] { press(key::Tab); },
         [&] { typeIn(lv, typedLv); }, [&] { press(key::Enter); }},
        [&] {
            press(key::Esc);
            rt::ui::wakeAppEvent();
        });
    browseKey(key::F1 + 1, 80);  // F2
    ASSERT_TRUE(uitest::waitFor([&] { return drive->gaveUp || (drive->done == 5 && uitest::idle()); }, 60000));
    drive->end();
    // Typed in the code pages of their columns: Windows-1251 and Windows-1257.
    EXPECT_NE(typedRu.find(rt::ui::fromUtf8(ru, 1251)), std::string::npos) << typedRu;
    EXPECT_NE(typedLv.find(rt::ui::fromUtf8(lv, 1257)), std::string::npos) << typedLv;
    ASSERT_TRUE(wb()->inSearch()) << (boxes.empty() ? std::string() : boxes[0]);
    rt::WorkArea* found = wb()->curArea();
    ASSERT_NE(found, nullptr);
    // One record found, the browse standing on it.
    EXPECT_EQ(found->lastRec(), 1u);
    EXPECT_EQ(rt::trimRight(field("RSCNAME").str()), "QST_SAVE");
    EXPECT_TRUE(boxes.empty());
    wb()->back();
    send(w, "destroy");
}

}  // namespace msgedtest
