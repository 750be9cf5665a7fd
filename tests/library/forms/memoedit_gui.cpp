// The memo edit window over a real table, offscreen, with real keys and
// clicks: OK saves into the record current at construction, Cancel asks
// only for a real change, a lock held by a second process refuses the save
// and keeps the window and its text, and the modal variant.
#include "forms_testutil.h"
#include "library/forms/memoedit.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"

using namespace formtest;

namespace {

class MemoTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        notes = makeTable("NOTES", rt::makeArray({row("CODE", "C", 4), row("TEXT", "M", 10)}),
                          {{"A", "first note"}, {"B", "second note"}, {"C", ""}});
    }
    std::string memoOf(std::uint32_t rec) {
        rt::WorkArea* w = rt::areaByAlias("NOTES");
        rt::PositionKeeper keep(w);
        w->goTo(rec);
        rt::Value v = w->getField(1);
        return v.isStr() ? v.str() : std::string();
    }
    // A memo window on record rec of NOTES, created and activated.
    rt::Value open(std::uint32_t rec, const char* field = "NOTES->TEXT", const std::function<void(rt::Value&)>& before = {}) {
        notes->goTo(rec);
        rt::Value d = rt::newObject(voska::MEDialog::classDesc(), {main.main, rt::Value("Note"), rt::Value(field)});
        if (before) before(d);
        send(d, "create");
        send(d, "activate");
        EXPECT_TRUE(uitest::waitFor([&] { return focusIn(d); }));
        return d;
    }
    rt::ui::Part* edit(const rt::Value& d) { return part(member(d, "Edit")); }
    // Types at the end of the memo's text.
    void typeText(rt::ui::Part* p, const std::string& text) {
        ui::typeKey(p, rt::ui::key::Ctrl + rt::ui::key::End);
        formtest::typeText(p, text);
    }
    void click(const rt::Value& d, const char* button) {
        ui::click(part(member(d, button)), {48, 12});
        handled();
    }

    MainWithList main;
    rt::WorkArea* notes = nullptr;
};

TEST_F(MemoTest, OkSavesIntoTheRecordOfConstruction) {
    rt::Value d = open(2);
    EXPECT_EQ(main.titles(), std::vector<std::string>{"Note"});
    EXPECT_EQ(member(d, "Alias").str(), "NOTES");
    typeText(edit(d), " and more");
    shot(d, "memo_edit");
    // The table moves on before OK: the record of construction is written,
    // and the table is back where it was.
    notes->goTo(3);
    rt::ui::setAppFocus(rt::Value());
    click(d, "okBtn");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(memoOf(2), "second note and more");
    EXPECT_EQ(memoOf(1), "first note");
    EXPECT_EQ(notes->recNo(), 3u);
    EXPECT_TRUE(boxes.empty());  // OK never asks
    EXPECT_TRUE(main.titles().empty());
    EXPECT_TRUE(notes->lockedRecords().empty());
}

TEST_F(MemoTest, CancelAsksOnlyForARealChange) {
    struct Case {
        const char* name;
        std::uint32_t rec;
        const char* typed;
        int answer;  // 0: no question expected
        const char* stored;
    } cases[] = {
        {"blanks at the end only", 1, "   ", 0, "first note"},
        {"an empty memo stays empty", 3, "  ", 0, ""},
        {"a change, answered No", 1, "!", rt::ui::mb::ResNo, "first note"},
        {"a change, answered Yes", 2, "!", rt::ui::mb::ResYes, "second note!"},
        // Esc or the close button on the question: the window stays with the
        // typed text, and its OK then writes it.
        {"a change, the question closed", 2, "#", rt::ui::mb::ResCancel, "second note!#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        if (c.answer) answers.push_back(c.answer);
        rt::Value d = open(c.rec);
        typeText(edit(d), c.typed);
        click(d, "EscBtn");
        if (c.answer == rt::ui::mb::ResCancel) {
            ASSERT_FALSE(part(d)->wasDestroyed());
            EXPECT_EQ(memoOf(c.rec), "second note!");
            EXPECT_EQ(send(member(d, "Edit"), "getData").str(), c.stored);
            click(d, "okBtn");
        }
        EXPECT_TRUE(part(d)->wasDestroyed());
        EXPECT_EQ(boxes.size(), c.answer ? 1u : 0u);
        if (c.answer && !boxes.empty()) {
            EXPECT_EQ(boxes[0], "Save the changes?");
        }
        EXPECT_EQ(memoOf(c.rec), c.stored);
    }
}

TEST_F(MemoTest, TheMessageTableAsksInEnglishAndBareFieldNames) {
    // A bare field name edits the table current at construction.
    rt::selectAreaNo(notes->number());
    answers.push_back(rt::ui::mb::ResYes);
    rt::Value d = open(1, "TEXT");
    EXPECT_EQ(member(d, "Alias").str(), "NOTES");
    EXPECT_EQ(member(d, "cField").str(), "TEXT");
    typeText(edit(d), "?");
    // Esc in the memo: the form controller posts the close event.
    ui::typeKey(edit(d), rt::ui::key::Esc);
    handled();
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(memoOf(1), "first note?");

    // Blanks around "->": the alias loses them, the field name keeps its own.
    rt::Value rsrc = rt::newObject(voska::MEDialog::classDesc(), {main.main, rt::Value("Message"), rt::Value(" rSrc -> RUSSIAN")});
    EXPECT_EQ(member(rsrc, "Alias").str(), "rSrc");
    EXPECT_EQ(member(rsrc, "cField").str(), " RUSSIAN");
    send(rsrc, "create");
    send(rsrc, "activate");
    ASSERT_TRUE(uitest::waitFor([&] { return focusIn(rsrc); }));
    typeText(edit(rsrc), "x");
    boxes.clear();
    answers.push_back(rt::ui::mb::ResNo);
    click(rsrc, "EscBtn");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Save changes?");
}

// Another user wrote a longer note into the record after the host's table
// came to it: the window opens with that note, and OK stores it with what
// this user added (the window showed the note as the table had read it, and
// OK wrote that old note back over the other user's).
TEST_F(MemoTest, TheWindowOpensWithTheNoteAsTheFileHoldsItNow) {
    notes->goTo(2);
    const std::string theirs = "rewritten by another user, " + std::string(600, 'x');
    {
        OtherProcess other([&] {
            rt::WorkArea* w = rt::useArea(0, file("NOTES.dbf"), "OTHERPROC", true, false);
            if (!w || !w->lockRecord(2)) return false;
            w->goTo(2);
            w->putField(1, rt::Value(theirs));
            w->commit();
            w->unlockAll();
            return true;
        });
        ASSERT_EQ(other.ready(), 'y');
    }
    rt::Value d = rt::newObject(voska::MEDialog::classDesc(), {main.main, rt::Value("Note"), rt::Value("NOTES->TEXT")});
    send(d, "create");
    send(d, "activate");
    ASSERT_TRUE(uitest::waitFor([&] { return focusIn(d); }));
    EXPECT_EQ(send(member(d, "Edit"), "getData").str(), theirs);
    typeText(edit(d), "!");
    click(d, "okBtn");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(memoOf(2), theirs + "!");
}

TEST_F(MemoTest, ALockHeldElsewhereKeepsTheWindowAndItsText) {
    std::string table = file("NOTES.dbf");
    OtherProcess other([&] { return holdLock(table, 2); });
    ASSERT_EQ(other.ready(), 'y');

    bool toldSaved = false, exited = false;
    rt::Value d = open(2, "NOTES->TEXT", [&](rt::Value& dlg) {
        dlg.obj()->set("atSaved", rt::makeBlock([&](rt::Args&) { toldSaved = true; return rt::Value(); }));
        dlg.obj()->set("atExit", rt::makeBlock([&](rt::Args&) { exited = true; return rt::Value(); }));
    });
    typeText(edit(d), " changed");
    click(d, "okBtn");
    // Refused: the refusal is shown, nothing is written, the window stays with the text.
    ASSERT_FALSE(part(d)->wasDestroyed());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "NOTES:  locked by another user");
    EXPECT_EQ(memoOf(2), "second note");
    EXPECT_FALSE(member(d, "lSaved").b());
    EXPECT_FALSE(toldSaved);
    EXPECT_FALSE(exited);
    EXPECT_EQ(send(member(d, "Edit"), "getData").str(), "second note changed");
    EXPECT_EQ(main.titles(), std::vector<std::string>{"Note"});
    shot(d, "memo_refused");

    // Cancel, Yes, refused again: still open.
    boxes.clear();
    answers.push_back(rt::ui::mb::ResYes);
    click(d, "EscBtn");
    EXPECT_FALSE(part(d)->wasDestroyed());
    EXPECT_EQ(boxes.size(), 2u);  // the question, then the refusal

    // Once the other process lets go, OK saves and closes.
    other.release();
    click(d, "okBtn");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(memoOf(2), "second note changed");
    EXPECT_TRUE(toldSaved);
    EXPECT_TRUE(exited);
}

// OK cannot store the text: the table is open for reading only (the write
// would end the program and lose it), or another user deleted the record
// while the window was open (the text went into the deleted record, where
// nobody sees it again). OK says nothing was saved and which file, and the
// window stays with the text until the user lets it go.
TEST_F(MemoTest, ATextThatCannotBeStoredKeepsTheWindowAndItsText) {
    const rt::Value hidden = rt::set(rt::Set::Deleted, rt::Value(true));
    rt::AtScopeExit back([&] { rt::set(rt::Set::Deleted, hidden); });
    auto otherUserDeletes = [&] {
        OtherProcess other([&] { return tabletest::deleteRecords(file("NOTES.dbf"), {2}); });
        ASSERT_EQ(other.ready(), 'y');
    };
    struct Case {
        const char* name;
        bool readOnly;
    } cases[] = {{"a record another user deleted", false}, {"a table open for reading only", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        if (c.readOnly) notes = reopenReadOnly("NOTES");
        bool toldSaved = false;
        rt::Value d = open(2, "NOTES->TEXT", [&](rt::Value& dlg) {
            dlg.obj()->set("atSaved", rt::makeBlock([&](rt::Args&) { toldSaved = true; return rt::Value(); }));
        });
        typeText(edit(d), " changed");
        if (!c.readOnly) otherUserDeletes();
        click(d, "okBtn");
        ASSERT_FALSE(part(d)->wasDestroyed());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], notSaved(file("NOTES.dbf")));
        EXPECT_EQ(memoOf(2), "second note");  // the deleted record's too
        EXPECT_FALSE(member(d, "lSaved").b());
        EXPECT_FALSE(toldSaved);
        EXPECT_EQ(send(member(d, "Edit"), "getData").str(), "second note changed");
        EXPECT_TRUE(notes->lockedRecords().empty());
        EXPECT_EQ(voska::sysLockList().pos(), 0);
        // Leaving without saving closes the window as the user would.
        answers.push_back(rt::ui::mb::ResNo);
        click(d, "EscBtn");
        EXPECT_TRUE(part(d)->wasDestroyed());
    }
}

// Another user rewrote the note while this window was open: OK stores
// nothing over their text unasked. The user is shown the note stored now
// and chooses: Yes writes this text over it, No takes the stored note into
// the window, Esc on the question keeps the window with this text, and OK
// once more, now told, stores it.
TEST_F(MemoTest, OkAsksBeforeItOverwritesANoteAnotherUserWroteMeanwhile) {
    struct Case {
        const char* name;
        int answer;
        const char* stored;  // after the first OK
        const char* shown;   // in the window after it, when it stays
    } cases[] = {
        {"Yes: this text", rt::ui::mb::ResYes, "second note changed", nullptr},
        {"No: the stored note", rt::ui::mb::ResNo, "theirs", "theirs"},
        {"the question closed", rt::ui::mb::ResCancel, "theirs", "second note changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        bool toldSaved = false;
        rt::Value d = open(2, "NOTES->TEXT", [&](rt::Value& dlg) {
            dlg.obj()->set("atSaved", rt::makeBlock([&](rt::Args&) { toldSaved = true; return rt::Value(); }));
        });
        typeText(edit(d), " changed");
        {
            OtherProcess other([&] {
                rt::WorkArea* w = rt::useArea(0, file("NOTES.dbf"), "OTHERPROC", true, false);
                if (!w || !w->lockRecord(2)) return false;
                w->goTo(2);
                w->putField(1, rt::Value("theirs"));
                w->commit();
                w->unlockAll();
                return true;
            });
            ASSERT_EQ(other.ready(), 'y');
        }
        answers.push_back(c.answer);
        click(d, "okBtn");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("theirs"), std::string::npos) << boxes[0];
        EXPECT_EQ(memoOf(2), c.stored);
        EXPECT_TRUE(notes->lockedRecords().empty());
        EXPECT_EQ(voska::sysLockList().pos(), 0);
        EXPECT_EQ(toldSaved, !c.shown);
        EXPECT_EQ(part(d)->wasDestroyed(), !c.shown);
        if (c.shown) {
            EXPECT_EQ(send(member(d, "Edit"), "getData").str(), c.shown);
            // OK once more stores what the window shows, unasked.
            click(d, "okBtn");
            EXPECT_TRUE(part(d)->wasDestroyed());
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(memoOf(2), c.shown);
            EXPECT_TRUE(toldSaved);
        }
        // The next case starts from the note as it was.
        notes->goTo(2);
        ASSERT_TRUE(notes->lockRecord(2));
        notes->putField(1, rt::Value("second note"));
        notes->commit();
        notes->unlockAll();
    }
}

// activate takes no arguments: a block passed to it (as to a part's callback
// method) is passed over, and the window still opens and runs its read.
TEST_F(MemoTest, ActivateGivenABlockStillOpensTheWindow) {
    notes->goTo(1);
    rt::Value d = rt::newObject(voska::MEDialog::classDesc(), {main.main, rt::Value("Note"), rt::Value("NOTES->TEXT")});
    send(d, "create");
    bool ran = false;
    rt::Value result = send(d, "activate", {rt::makeBlock([&](rt::Args&) {
                                ran = true;
                                return rt::Value();
                            })});
    EXPECT_TRUE(result.sameIdentity(d));
    ASSERT_TRUE(uitest::waitFor([&] { return focusIn(d); }));
    typeText(edit(d), "!");
    click(d, "okBtn");
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(memoOf(1), "first note!");
    EXPECT_FALSE(ran);
}

// A host may end the window with destroy instead of close: it leaves the
// window list as on a close, and nothing of it (its controller, its
// buttons, its editor's data link) still holds it afterwards.
TEST_F(MemoTest, AWindowTheHostDestroysLeavesTheListAndIsLetGo) {
    struct Case {
        const char* name;
        bool byHost;
    } cases[] = {{"closed by the user", false}, {"destroyed by the host", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::Value d = open(1);
        ASSERT_EQ(main.titles(), std::vector<std::string>{"Note"});
        if (c.byHost) send(d, "destroy");
        else click(d, "EscBtn");
        handled();
        EXPECT_TRUE(part(d)->wasDestroyed());
        EXPECT_TRUE(main.titles().empty());
        EXPECT_EQ(d.obj()->refCount(), 1) << "something still holds the window";
    }
    // A modal one gives its owner back and ends its read.
    notes->goTo(1);
    rt::ui::setAppWindow(main.main);
    rt::Value d = rt::newObject(voska::MEDialog::classDesc(), {main.main, rt::Value("Modal"), rt::Value("NOTES->TEXT")});
    d.obj()->set("lModal", rt::Value(true));
    send(d, "create");
    auto host = uitest::driveModal([&] { return focusIn(d); }, {[&] { send(d, "destroy"); }},
                                   [&] {
                                       ui::closeByUser(part(d));
                                       rt::ui::wakeAppEvent();
                                   });
    send(d, "activate");
    host->over = true;
    EXPECT_FALSE(host->gaveUp);
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_TRUE(part(main.main)->isEnabled());
}

TEST_F(MemoTest, ModalWindowWithHostBlocks) {
    std::string handed;
    notes->goTo(1);
    rt::ui::setAppWindow(main.main);
    rt::Value d = rt::newObject(voska::MEDialog::classDesc(), {main.main, rt::Value("Modal"), rt::Value("NOTES->TEXT")});
    d.obj()->set("lModal", rt::Value(true));
    d.obj()->set("bGetData", rt::makeBlock([](rt::Args&) { return rt::Value("from the host"); }));
    d.obj()->set("bSaveData", rt::makeBlock([&](rt::Args& a) {
        handed = a[0].str();
        return rt::Value();
    }));
    send(d, "create");
    EXPECT_TRUE(member(d, "oOwner").sameIdentity(main.main));
    auto user = uitest::driveModal([&] { return focusIn(d); },
                                   {[&] {
                                       EXPECT_EQ(part(d)->modalState(), rt::ui::kAppModal);
                                       typeText(edit(d), "!");
                                       ui::click(part(member(d, "okBtn")), {48, 12});
                                   }},
                                   [&] {
                                       ui::closeByUser(part(d));
                                       rt::ui::wakeAppEvent();
                                   });
    send(d, "activate");  // returns when the read ends
    user->over = true;
    EXPECT_FALSE(user->gaveUp);
    EXPECT_TRUE(part(d)->wasDestroyed());
    EXPECT_EQ(handed, "from the host!");
    EXPECT_EQ(memoOf(1), "first note");  // bSaveData took the text instead of the field
    EXPECT_TRUE(part(main.main)->isEnabled());
    EXPECT_TRUE(rt::ui::appWindow().sameIdentity(main.main));
    EXPECT_TRUE(main.titles().empty());  // a modal window is not listed
}

}  // namespace
