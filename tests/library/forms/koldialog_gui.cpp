// The list maintenance dialog over a real table, offscreen, with real keys
// and clicks: the list filtered, Enter starts, Ins appends through the
// host's Edit, Del asks and deletes (refused by a lock held elsewhere),
// Enter on a button acts like a click, Esc closes and keeps the geometry.
#include "forms_testutil.h"
#include "library/base/sysvar.h"
#include "library/forms/koldialog.h"
#include "runtime/ui/enclosing.h"

using namespace formtest;

namespace {

class ListDialogTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        groups = makeTable("GROUPS", rt::makeArray({row("NAME", "C", 12), row("HIDDEN", "L", 1)}),
                           {{"Fruit", false}, {"Secret", true}, {"Nuts", false}, {"Roots", false}});
    }
    rt::Value open() {
        rt::Value d = rt::newObject(voska::KOLDialog::classDesc(), {main.main, rt::Value("Groups"), rt::Value("GROUPS"),
                                                                   rt::Value(), rt::Value("GroupList")});
        rt::Object& o = *d.obj();
        // The filter runs in the current work area: the host names the table.
        o.set("bFilter", rt::makeBlock([this](rt::Args&) { return rt::Value(!groups->getField(1).b()); }));
        o.set("Start", rt::makeBlock([this](rt::Args&) {
            started.push_back(groups->recNo());
            return rt::Value();
        }));
        o.set("Edit", rt::makeBlock([this](rt::Args& a) {
            if (!a[0].b()) return rt::Value(false);
            rt::WorkArea* w = rt::currentArea();
            w->append(false);
            w->putField(0, rt::Value("Grains"));
            w->commit();
            w->unlockAll();
            return rt::Value(true);
        }));
        send(d, "create");
        send(d, "AddButton", {rt::Value("Open"), rt::makeBlock([this](rt::Args&) {
                                  ++opened;
                                  return rt::Value();
                              })});
        send(d, "AddButton", {rt::Value("Close"), rt::makeBlock([](rt::Args& a) {
                                  // The button's dialog, found as the dialog's own blocks find it.
                                  return send(rt::ui::enclosing<voska::KOLDialog>(a[2])->self(), "close");
                              })});
        send(d, "show");
        handled();
        return d;
    }
    std::vector<std::string> lines(const rt::Value& d) {
        std::vector<std::string> out;
        for (auto& it : member(d, "Items").arr()->items) {
            std::string s = it.arr()->items[0].str();
            while (!s.empty() && s.back() == ' ') s.pop_back();
            out.push_back(s);
        }
        return out;
    }
    rt::ui::Part* list(const rt::Value& d) { return part(member(d, "ListBox")); }

    MainWithList main;
    rt::WorkArea* groups = nullptr;
    std::vector<std::uint32_t> started;
    int opened = 0;
};

TEST_F(ListDialogTest, KeysStartAppendDeleteAndClose) {
    rt::Value d = open();
    EXPECT_EQ(main.titles(), std::vector<std::string>{"Groups"});
    EXPECT_EQ(lines(d), std::vector<std::string>({"Fruit", "Nuts", "Roots"}));
    shot(d, "koldialog");

    // Down to "Nuts", Enter starts it.
    ui::click(list(d), {20, list(d)->currentSize().h - 10});
    handled();
    ui::typeKey(list(d), rt::ui::key::Down);
    handled();
    ui::typeKey(list(d), rt::ui::key::Enter);
    handled();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], 3u);

    // Ins appends through Edit; the new record is the selected line.
    ui::typeKey(list(d), rt::ui::key::Ins);
    handled();
    EXPECT_EQ(lines(d), std::vector<std::string>({"Fruit", "Nuts", "Roots", "Grains"}));
    EXPECT_EQ(member(d, "CurrentRec").asInt(), 5);
    EXPECT_EQ(member(d, "CurrentItem").arr()->items[0].asInt(), 4);

    // Del asks; No keeps, Yes deletes and selects the record before it.
    answers.push_back(rt::ui::mb::ResNo);
    ui::typeKey(list(d), rt::ui::key::Del);
    handled();
    EXPECT_EQ(lines(d).size(), 4u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Delete the line?");
    answers.push_back(rt::ui::mb::ResYes);
    ui::typeKey(list(d), rt::ui::key::Del);
    handled();
    groups->goTo(5);
    EXPECT_TRUE(groups->deleted());
    EXPECT_TRUE(groups->lockedRecords().empty());

    // Enter on a button acts like a click.
    rt::Value first = member(d, "Buttons").arr()->items[0];
    rt::ui::setAppFocus(first);
    ui::typeKey(part(first), rt::ui::key::Enter);
    handled();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(member(d, "PointerPos").arr()->items[0].asInt(), 0);

    // Esc closes; a dialog that was not moved writes no geometry.
    ui::typeKey(list(d), rt::ui::key::Esc);
    handled();
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_TRUE(main.titles().empty());
    voska::iniCacheClear();
    EXPECT_EQ(voska::READINIENTRY(rt::Value("GroupList"), rt::Value("Windows"), rt::Value(file("USERS.INI")), rt::Value("none")).str(),
              "none");
    // Nothing holds the closed dialog, its list or its buttons.
    std::vector<rt::Value> held = {d, member(d, "ListBox"), first};
    d = first = rt::Value();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

// Del and Ins on a table open for reading only say so at once: Del asks
// nothing and keeps the record, Ins does not run the host's append.
TEST_F(ListDialogTest, ATableOpenForReadingOnlyKeepsItsRecordsOnDelAndIns) {
    groups = reopenReadOnly("GROUPS");
    rt::Value d = open();
    send(d, "setCurrent", {rt::Value(1)});
    ui::typeKey(list(d), rt::ui::key::Del);
    handled();
    ui::typeKey(list(d), rt::ui::key::Ins);
    handled();
    EXPECT_EQ(boxes, std::vector<std::string>(2, notSaved(file("GROUPS.dbf"))));
    groups->goTo(1);
    EXPECT_FALSE(groups->deleted());
    EXPECT_EQ(groups->lastRec(), 4u);
    EXPECT_EQ(lines(d), std::vector<std::string>({"Fruit", "Nuts", "Roots"}));
    EXPECT_EQ(member(d, "CurrentItem").arr()->items[0].asInt(), 1);
    EXPECT_TRUE(focusIn(d));
}

TEST_F(ListDialogTest, ADeleteRefusedByALockKeepsTheRecord) {
    OtherProcess other([&] { return holdLock(file("GROUPS.dbf"), 1); });
    ASSERT_EQ(other.ready(), 'y');
    rt::Value d = open();
    send(d, "setCurrent", {rt::Value(1)});
    answers.push_back(rt::ui::mb::ResYes);
    ui::typeKey(list(d), rt::ui::key::Del);
    handled();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "GROUPS:  locked by another user");
    groups->goTo(1);
    EXPECT_FALSE(groups->deleted());
    EXPECT_EQ(lines(d), std::vector<std::string>({"Fruit", "Nuts", "Roots"}));
    send(d, "close");
}

TEST_F(ListDialogTest, TheFilterRunsInTheCallersAreaAndListsOnlyOnTrue) {
    rt::Value d = open();
    rt::WorkArea* other = makeTable("OTHER", rt::makeArray({row("X", "C", 2)}), {{"a"}});
    rt::selectAreaNo(other->number());
    std::vector<std::string> ranIn;
    // Secret gives NIL and Nuts a text: only a true result lists the record.
    d.obj()->set("bFilter", rt::makeBlock([&](rt::Args&) {
        ranIn.push_back(rt::currentAlias());
        std::string name = groups->getField(0).str();
        if (name.rfind("Secret", 0) == 0) return rt::Value();
        if (name.rfind("Nuts", 0) == 0) return rt::Value("yes");
        return rt::Value(true);
    }));
    send(d, "LoadItems");
    EXPECT_EQ(lines(d), std::vector<std::string>({"Fruit", "Roots"}));
    EXPECT_EQ(ranIn, std::vector<std::string>(4, "OTHER"));
    EXPECT_EQ(rt::currentAreaNo(), other->number());
    send(d, "close");
}

TEST_F(ListDialogTest, StoredGeometryAndLayout) {
    voska::WRITEINIENTRY(rt::Value("GroupList"), rt::Value("30,0,520,400"), rt::Value("Windows"), rt::Value(file("USERS.INI")));
    voska::iniCacheClear();
    rt::Value d = open();
    // A stored 0 keeps the computed value for that place only.
    EXPECT_EQ(part(d)->currentPos().x, 30);
    EXPECT_EQ(part(d)->currentSize().w, 520);
    EXPECT_EQ(part(d)->currentSize().h, 400);
    EXPECT_EQ(list(d)->currentSize().w, 520 - 154);
    rt::Value last = member(d, "Buttons").arr()->items[1];
    EXPECT_EQ(part(last)->currentPos().x, 520 - 135);
    EXPECT_EQ(part(last)->currentPos().y, 400 - 75 - 32);
    send(d, "close");

    // A size too small to use is not taken, nor its place: the list opens
    // as on its first use, as every window that keeps its size does.
    std::filesystem::remove(file("USERS.INI"));
    voska::iniCacheClear();
    rt::Value fresh = open();
    const rt::ui::Point firstPos = part(fresh)->currentPos();
    const rt::ui::Size firstSize = part(fresh)->currentSize();
    send(fresh, "close");
    voska::WRITEINIENTRY(rt::Value("GroupList"), rt::Value("30,20,148,90"), rt::Value("Windows"), rt::Value(file("USERS.INI")));
    voska::iniCacheClear();
    rt::Value tiny = open();
    EXPECT_EQ(part(tiny)->currentSize(), firstSize);
    EXPECT_EQ(part(tiny)->currentPos(), firstPos);
    send(tiny, "close");
}

}  // namespace
