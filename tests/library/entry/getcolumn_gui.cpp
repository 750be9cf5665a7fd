// The browse cell editor over a table another program wrote, with real
// keys: what the user typed is stored only when it is a value.
#include "entry_testutil.h"

#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

#include "library/base/locks.h"
#include "library/entry/combocolumn.h"
#include "library/entry/getcolumn.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "library/browse/wbrowse.h"
#include "runtime/core/block.h"
#include "runtime/core/date.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/browse.h"
#include "tests/support/library_tables.h"
#include "tests/support/temp_dir.h"

using namespace entrytest;

namespace {

class CellEditorTest : public EntryTest {
protected:
    void SetUp() override {
        EntryTest::SetUp();
        rt::closeAll();
        voska::sysLockList().init();
        voska::USERSINI(rt::Value(dir.file("USERS.INI")));
        rt::publicCreate("StdLang", rt::Value(1));
        rt::publicCreate("StdBrwsFntSize", rt::Value(9));
        rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
        rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
        ASSERT_TRUE(testsupport::openMessageTable(
            dir.path(), {testsupport::message("PRM_DENIED", "\"Record is locked\""),
                         testsupport::message("BROWSE_MENU", "{\"Add\",\"Delete\"}"),
                         testsupport::message("WGETSTD_BTN", "{\"Ok\",\"Cancel\"}")}));
        // file.dbf of the peer samples: NAME C10, WAGE N7.2, BORN D, GRADUATED L, AMBITION M.
        for (const char* f : {"file.dbf", "file.fpt"})
            std::filesystem::copy_file(std::string(QRF_FIXTURES) + "/data/samples/" + f, dir.file(f));
        ASSERT_NE(rt::useArea(0, dir.file("file.dbf"), "PEER", true, false), nullptr);
    }
    void TearDown() override {
        if (dlg.isObject()) send(dlg, "destroy");
        handled();
        rt::closeAll();
        voska::sysLockList().init();
        EntryTest::TearDown();
    }
    void open(const rt::Value& fields = rt::makeArray({"NAME", "WAGE", "BORN"}), const rt::Value& pp = {}) {
        dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("People"), rt::Value("CellEditorTest")});
        rt::ui::partOf(dlg)->setSize({520, 300});
        browse = rt::newObject(voska::WBrowse::classDesc(), {dlg, fields, rt::makeArray({"Name", "Wage", "Born"})});
        if (pp.isNil()) send(browse, "create");
        else send(browse, "create", {pp});
        send(dlg, "show");
        b()->setInputFocus();
        handled();
    }
    voska::WBrowse* b() { return dynamic_cast<voska::WBrowse*>(browse.obj()); }
    bool editorOpen() { return b()->get("GetActivated").b(); }
    // A key to the part with the focus, once a cell may open again (a column
    // refuses a second opening within a tenth of a second).
    void key(int code) {
        ASSERT_TRUE(uitest::waitFor([&] {
            double now = voska::win::monotonicSeconds();
            for (int i = 1; i <= b()->colCount(); ++i) {
                rt::Value last = b()->column(i)->get("LastEvalTime");
                if (last.isNum() && last.n() != 0 && now - last.n() <= 0.1) return false;
            }
            return true;
        }));
        rt::ui::Part* target = b();
        if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus())) target = f;
        rt::ui::testing::typeKey(target, code);
        ASSERT_TRUE(uitest::handled());
    }
    void keys(const std::string& text) {
        for (char c : text) key(static_cast<unsigned char>(c));
    }
    // The date on disk, as another reader sees it.
    std::string bornOnDisk(std::uint32_t rec) {
        rt::WorkArea* w = rt::useArea(0, dir.file("file.dbf"), "READER", true, true);
        w->goTo(rec);
        std::string d = rt::dateToStorage(w->getField(w->fieldIndex("BORN")).day());
        rt::closeArea(w->number());
        rt::selectAreaNo(rt::areaNoOfAlias("PEER"));
        return d;
    }

    testsupport::TempDir dir;
    rt::Value dlg, browse;
};

}  // namespace

TEST_F(CellEditorTest, AnImpossibleDateIsNeverStored) {
    rt::settings().dateFormat = "dd.mm.yyyy";
    rt::settings().insert = false;
    open();
    rt::WorkArea* peer = rt::areaByAlias("PEER");
    std::uint32_t first = peer->recNo();
    const std::string born = bornOnDisk(first);
    key(key::Right);
    key(key::Right);
    ASSERT_EQ(b()->colPos(), 3);
    // 31 February: on the way the cell passes valid dates (31 of the old
    // month), none of which the user meant.
    struct Case {
        const char* name;
        int leave;
    };
    for (const Case& c : {Case{"Enter", key::Enter}, Case{"Down", key::Down}, Case{"Tab back", key::ShiftTab}}) {
        SCOPED_TRACE(c.name);
        if (!editorOpen()) key(key::Enter);
        ASSERT_TRUE(editorOpen());
        keys("3102");
        key(c.leave);
        EXPECT_EQ(bornOnDisk(first), born);
        if (editorOpen()) key(key::Esc);
        peer->goTo(first);
        b()->refreshAll();
        while (b()->colPos() < 3) key(key::Right);
        handled();
    }
    // A real date typed over it is stored.
    key(key::Enter);
    ASSERT_TRUE(editorOpen());
    keys("29022000");
    key(key::Enter);
    EXPECT_EQ(bornOnDisk(first), "20000229");
}

// A word typed into a closed cell while the program is busy: its first
// letter opens the cell, the rest follow it there in the order typed; Tab
// typed ahead stores the cell and what follows goes to the next one.
TEST_F(CellEditorTest, KeysTypedAheadFollowTheLetterThatOpenedTheCell) {
    rt::settings().insert = false;
    open();
    rt::WorkArea* peer = rt::areaByAlias("PEER");
    std::uint32_t first = peer->recNo();
    auto typeAhead = [&](const std::vector<int>& codes) {
        // Each key reaches the window system's focus at once; none is
        // handled before the last one is in.
        for (int k : codes) rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), k);
        handled();
    };
    typeAhead({'B', 'e', 'r', 't', 'a', key::Tab, '4', '2', key::Enter});
    peer->goTo(first);
    EXPECT_EQ(peer->getField(peer->fieldIndex("NAME")).str(), "Berta     ");
    EXPECT_EQ(peer->getField(peer->fieldIndex("WAGE")).n(), 42);
}

// The letter toggle typed into a closed cell: the browse takes the toggle
// key, and the letter it arms is the cell's first input.
TEST_F(CellEditorTest, TheToggledLetterOpensTheCell) {
    rt::settings().insert = false;
    voska::USESELFLVTOGGLE(true);
    open();
    rt::WorkArea* peer = rt::areaByAlias("PEER");
    std::uint32_t first = peer->recNo();
    auto name = [&] { return peer->getField(peer->fieldIndex("NAME")).str(); };
    key('`');
    EXPECT_FALSE(editorOpen());
    key('s');
    ASSERT_TRUE(editorOpen());
    key('`');
    key('Z');
    key(key::Enter);
    peer->goTo(first);
    EXPECT_EQ(name().substr(0, 2), "\xF0\xDE");  // Windows-1257 s and Z with caron
    // A key in no list opens the cell as it is, and the browse is disarmed.
    b()->refreshAll();
    while (b()->colPos() > 1) key(key::Left);
    key('`');
    key('b');
    key(key::Enter);
    peer->goTo(first);
    EXPECT_EQ(name().substr(0, 2), "b\xDE");
    EXPECT_FALSE(b()->get("lLVchar").b());
    // Cells in a Cyrillic font lack the letter: it opens no cell, where the
    // Cyrillic letter at the Baltic byte was typed and stored.
    send(dlg, "destroy");
    dlg = rt::Value();
    handled();
    rt::Value pp = voska::STDPRESPARM();
    pp.arr()->push(rt::makeArray({rt::Value(rt::ui::pp::DaFont), rt::Value("9.Arial Cyr")}));
    open(rt::makeArray({"NAME", "WAGE", "BORN"}), pp);
    key('`');
    key('s');
    EXPECT_FALSE(editorOpen());
    peer->goTo(first);
    EXPECT_EQ(name().substr(0, 2), "b\xDE");
}

// A column whose cells are in another code page than the browse (Russian
// names in a Latvian program): the open cell shows the names as the column
// does, and Russian letters typed into it are stored as the column's bytes.
TEST_F(CellEditorTest, AColumnInACyrillicFontIsEditedInIt) {
    rt::settings().insert = false;
    rt::WorkArea* peer = rt::areaByAlias("PEER");
    std::uint32_t first = peer->recNo();
    const int nameField = peer->fieldIndex("NAME");
    struct Case {
        const char* how;
        std::function<void()> open;
    };
    auto cyrFont = [](rt::Value pp) {
        pp.arr()->push(rt::makeArray({rt::Value(rt::ui::pp::DaFont), rt::Value("9.Arial Cyr")}));
        return pp;
    };
    rt::Value ownColumn;
    for (const Case& c : {
             Case{"font of the browse's columns", [&] { open(rt::makeArray({"NAME", "WAGE", "BORN"}), cyrFont(voska::STDPRESPARM())); }},
             Case{"font given to a host's column", [&] {
                      ownColumn = rt::newObject(voska::GetColumn::classDesc(), {});
                      ownColumn.obj()->set("dataLink", rt::compileBlock("{|x| IIf(x == NIL, PEER->NAME, WriteField('PEER->NAME', x))}"));
                      ownColumn.obj()->set("Font", rt::Value("9.Arial Cyr"));
                      open(rt::makeArray({ownColumn, "WAGE", "BORN"}));
                      send(ownColumn, "create");
                  }}}) {
        SCOPED_TRACE(c.how);
        peer->goTo(first);
        ASSERT_TRUE(voska::lockRecord());
        peer->putField(nameField, rt::Value("\xCC\xEE\xF1\xEA\xE2\xE0"));  // Moskva in Windows-1251
        peer->commit();
        peer->unlockRecord(first);
        c.open();
        EXPECT_EQ(b()->column(1)->dataFontName(), "9.Arial Cyr");
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        rt::Value editor = b()->column(1)->get("xbpGet");
        auto* line = static_cast<QLineEdit*>(widget(editor));
        EXPECT_EQ(line->text().trimmed(), QString::fromUtf8("Москва"));
        for (const char* k : {"Ж", "у"}) {
            rt::ui::testing::typeQtKey(rt::ui::partOf(editor), Qt::Key_unknown, 0, k);
            handled();
        }
        rt::ui::testing::screenshot(rt::ui::partOf(dlg), outDir() + "/cell_editor_cyrillic.png");
        key(key::Enter);
        peer->goTo(first);
        EXPECT_EQ(peer->getField(nameField).str(), "\xC6\xF3\xF1\xEA\xE2\xE0    ");
        send(dlg, "destroy");
        dlg = rt::Value();
        handled();
    }
}

// With the host's code-page table in force, a letter of the other alphabet
// typed into a cell switches the cell's editor to that alphabet's font, as
// in a data-entry field; every cell opened later starts in its column's own
// font again, and the same letter switches it again instead of showing as
// the column's letter of that byte.
TEST_F(CellEditorTest, ALetterOfTheOtherAlphabetSwitchesTheFontInEveryCell) {
    CodePageTableInForce table;
    rt::settings().insert = false;
    rt::Value pp = voska::STDPRESPARM();
    pp.arr()->push(rt::makeArray({rt::Value(rt::ui::pp::DaFont), rt::Value("9.Arial Baltic")}));
    open(rt::makeArray({"NAME", "WAGE", "BORN"}), pp);
    rt::WorkArea* peer = rt::areaByAlias("PEER");
    const int nameField = peer->fieldIndex("NAME");
    for (int row = 1; row <= 2; ++row) {
        SCOPED_TRACE(row);
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        rt::Value editor = b()->column(1)->get("xbpGet");
        EXPECT_EQ(rt::ui::partOf(editor)->fontName(), "9.Arial Baltic");
        // Д is 0xC4 in Windows-1251, the byte of Ä in Windows-1257.
        rt::ui::testing::typeQtKey(rt::ui::partOf(editor), Qt::Key_unknown, 0, "Д");
        handled();
        EXPECT_EQ(rt::ui::partOf(editor)->fontName(), "9.Arial Cyr");
        auto* line = static_cast<QLineEdit*>(widget(editor));
        EXPECT_EQ(line->text().left(1), QString::fromUtf8("Д"));
        rt::ui::testing::screenshot(rt::ui::partOf(dlg), outDir() + "/cell_editor_other_alphabet.png");
        key(key::Enter);
        EXPECT_EQ(peer->getField(nameField).str().substr(0, 1), "\xC4");
        key(key::Down);
        while (b()->colPos() > 1) key(key::Left);
    }
}

// A value the column's post-validation refuses is dropped, whichever key
// left the cell: Enter opens the same cell again showing the stored value,
// Tab, Down and Up move on and open the next cell there. Nothing refused
// reaches the table, and a value the validation takes is stored.
TEST_F(CellEditorTest, ARefusedValueIsDroppedAndTheKeyMovesOn) {
    rt::settings().insert = false;
    rt::WorkArea* peer = rt::areaByAlias("PEER");
    ASSERT_GE(peer->lastRec(), 3u);
    auto nameOf = [&](std::uint32_t rec) {
        rt::WorkArea* w = rt::useArea(0, dir.file("file.dbf"), "READER", true, true);
        w->goTo(rec);
        std::string n = w->getField(w->fieldIndex("NAME")).str();
        rt::closeArea(w->number());
        rt::selectAreaNo(rt::areaNoOfAlias("PEER"));
        return n;
    };
    std::vector<std::string> names;
    for (std::uint32_t r = 1; r <= 3; ++r) names.push_back(nameOf(r));
    struct Case {
        const char* name;
        int row;  // the row the cell is opened on
        int leave;
        int col, rowAfter;  // where the cursor is then, with a cell open
    } cases[] = {
        {"Enter", 2, key::Enter, 1, 2},
        {"Tab", 2, key::Tab, 2, 2},
        {"Down", 2, key::Down, 1, 3},
        {"Up", 2, key::Up, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer->goTop();
        open();
        b()->column(1)->set("postValid", rt::compileBlock("{|o| !('X' $ o:editBuffer())}"));
        for (int r = 1; r < c.row; ++r) key(key::Down);
        key(key::Enter);
        ASSERT_TRUE(editorOpen());
        keys("QX");
        key(c.leave);
        EXPECT_TRUE(editorOpen());
        EXPECT_EQ(b()->colPos(), c.col);
        EXPECT_EQ(b()->rowPos(), c.rowAfter);
        EXPECT_EQ(peer->recNo(), std::uint32_t(c.rowAfter));
        // The open cell shows its record's stored value, not what was typed.
        rt::Value open = b()->column(c.col)->get("xbpGet");
        ASSERT_TRUE(open.isObject());
        const std::string shown = static_cast<QLineEdit*>(widget(open))->text().toStdString();
        if (c.col == 1) {
            EXPECT_EQ(rt::trimRight(shown), rt::trimRight(names[std::size_t(c.rowAfter - 1)]));
        }
        EXPECT_EQ(shown.find('X'), std::string::npos) << shown;
        for (std::uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(nameOf(r), names[r - 1]) << "record " << r;
        key(key::Esc);
        EXPECT_FALSE(editorOpen());
        send(dlg, "destroy");
        dlg = rt::Value();
        handled();
    }
    // A value the validation takes is stored.
    peer->goTop();
    open();
    b()->column(1)->set("postValid", rt::compileBlock("{|o| !('X' $ o:editBuffer())}"));
    key(key::Enter);
    keys("QZ");
    key(key::Enter);
    EXPECT_FALSE(editorOpen());
    EXPECT_EQ(nameOf(1).substr(0, 2), "QZ");
}

// A text a combo box cell stores that its list does not know joins the list
// the user opens, in its sorted place, and the entry keeps showing it.
TEST_F(EntryTest, AComboCellsNewTextJoinsTheOpenedList) {
    rt::Value d = dialog();
    rt::Value da = send(d, "drawingArea");
    rt::Value box = rt::newObject(voska::XbpGetCombobox::classDesc(),
                                  {da, da, rt::makeArray({10, 10}), rt::makeArray({200, 120})});
    auto& b = static_cast<voska::XbpGetCombobox&>(*box.obj());
    b.at(rt::ui::ComboBox::M::type) = rt::Value(2);
    b.createNow();
    b.setItemList(rt::makeArray({rt::Value("AB"), rt::Value("CD")}));
    auto* list = qobject_cast<QComboBox*>(widget(box));
    ASSERT_NE(list, nullptr);
    for (const char* typed : {"bc", "Cd", "ZZ"}) {
        b.setEditText(typed);
        b.getDataText();
        EXPECT_EQ(list->currentText().toStdString(), typed);
    }
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
    EXPECT_EQ(shown, (QStringList{"AB", "bc", "CD", "ZZ"}));
    EXPECT_EQ(send(box, "getItems").arr()->size(), 4u);
}

// A combo box's bufferLength limits what can be typed into its entry part,
// given before or after the box is made; what is not a number is ignored
// and leaves the limit in force.
TEST_F(EntryTest, AComboBoxTakesNoMoreLettersThanItsBufferLength) {
    struct Case {
        const char* name;
        std::vector<rt::Value> before, after;  // assigned before and after create
        rt::Value length;                      // bufferLength then
        const char* shown;
    } cases[] = {
        {"none", {}, {}, rt::Value(), "ABCDEFGH"},
        {"5 before create", {rt::Value(5)}, {}, rt::Value(5), "ABCDE"},
        {"4 after create", {}, {rt::Value(4)}, rt::Value(4), "ABCD"},
        {"a text", {rt::Value("3")}, {rt::Value("3")}, rt::Value(), "ABCDEFGH"},
        {"6, then a text and a date", {rt::Value(6)}, {rt::Value("2"), rt::Value::date(1)}, rt::Value(6), "ABCDEF"},
    };
    rt::Value d = dialog();
    rt::Value da = send(d, "drawingArea");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Value box = rt::newObject(voska::XbpGetCombobox::classDesc(),
                                      {da, da, rt::makeArray({10, 10}), rt::makeArray({200, 120})});
        for (const rt::Value& v : c.before) box.obj()->set("bufferLength", v);
        send(box, "create");
        for (const rt::Value& v : c.after) box.obj()->set("bufferLength", v);
        EXPECT_EQ(box.obj()->get("bufferLength").isNum() ? box.obj()->get("bufferLength").n() : -1,
                  c.length.isNum() ? c.length.n() : -1);
        rt::ui::setAppFocus(box);
        handled();
        for (char k : std::string("ABCDEFGH")) rt::ui::testing::typeKey(rt::ui::partOf(box), k);
        handled();
        EXPECT_EQ(send(box, "editBuffer").str(), c.shown);
        send(box, "destroy");
        handled();
    }
}
