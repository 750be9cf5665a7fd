// The document form over real tables, offscreen, with real keys: its lines
// copied into a temporary table, edited, a row inserted at a position, a
// row deleted, and the form left with every answer of the save question;
// the host table holds exactly what was saved and the temporary files are
// gone. The browser form in the main window's list, and the open-document
// list.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "forms_testutil.h"
#include "library/browse/wbrowse.h"
#include "library/forms/baseform.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "tests/support/scoped_env.h"

using namespace formtest;

namespace {

std::vector<std::string> tempFiles(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.rfind("TMP", 0) == 0) out.push_back(n);
    }
    return out;
}

class DocumentTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        docs = makeTable("DOCS", rt::makeArray({row("NO", "N", 4), row("NOTE", "C", 20)}), {{1, "first"}, {2, "second"}},
                         rt::Value("NO"));
        lines = makeTable("LINES", rt::makeArray({row("DOCNO", "N", 4), row("ITEM", "C", 10), row("QTY", "N", 6)}),
                          {{1, "apples", 3}, {2, "nuts", 1}, {1, "pears", 5}, {1, "plums", 7}});
    }

    // The lines of document n in the host table, in record order.
    std::vector<std::string> hostLines(int doc) {
        std::vector<std::string> out;
        rt::PositionKeeper keep(lines);
        lines->setOrder(0);
        for (lines->goTop(); !lines->eof(); lines->skip(1))
            if (!lines->deleted() && lines->getField(0).asInt() == doc)
                out.push_back(win(lines->getField(1).str()) + "=" + std::to_string(lines->getField(2).asInt()));
        return out;
    }
    std::vector<std::string> tempLines() {
        std::vector<std::string> out;
        rt::WorkArea* t = rt::areaByAlias("DOCLINES");
        if (!t) return out;
        rt::PositionKeeper keep(t);
        for (t->goTop(); !t->eof(); t->skip(1))
            if (!t->deleted()) out.push_back(win(t->getField(1).str()) + "=" + std::to_string(t->getField(2).asInt()));
        return out;
    }
    static std::string win(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

    // A document form for document 1: a note field, the lines in a browse
    // over the temporary table, a write block that stores both.
    rt::Value makeForm(bool threeChoices = true, const rt::Value& index = {}) {
        rt::selectAreaNo(docs->number());
        docs->goTo(1);
        note = docs->getField(1).str();
        rt::Value f = rt::newObject(voska::BaseForm::classDesc(),
                                    {rt::Value("Document 1"), rt::makeArray({460, 320}), rt::Value(false)});
        f.obj()->set("Alias", rt::Value("DOCS"));
        f.obj()->set("FormAlias", rt::Value("DOCLINES"));
        f.obj()->set("Struct", rt::makeArray({row("DOCNO", "N", 4), row("ITEM", "C", 10), row("QTY", "N", 6)}));
        f.obj()->set("l3ChoiceAtAxit", rt::Value(threeChoices));
        f.obj()->set("StdGetData", rt::Value(true));  // the fields are stored before the write
        f.obj()->set("AccMode", rt::Value(sharedCopy));
        send(f, "OpenBrowse", {index});
        rt::WorkArea* t = rt::areaByAlias("DOCLINES");
        EXPECT_NE(t, nullptr);
        if (!t) return f;
        // The host fills the copy.
        rt::PositionKeeper keep(lines);
        for (lines->goTop(); !lines->eof(); lines->skip(1)) {
            if (lines->getField(0).asInt() != 1) continue;
            t->append(false);
            for (int i = 0; i < 3; ++i) t->putField(i, lines->getField(i));
            recNos.push_back(double(lines->recNo()));
        }
        t->commit();

        rt::Value edit = rt::newObject("XbpSLE", {member(f, "drawingArea"), rt::Value(), rt::makeArray({12, 270}),
                                                  rt::makeArray({200, 24})});
        edit.obj()->set("tabStop", rt::Value(true));
        edit.obj()->set("dataLink", rt::makeBlock([this](rt::Args& a) {
            if (a.count() > 0) note = a[0].str();
            return rt::Value(note);
        }, 1));
        send(edit, "create");
        editPart = part(edit);
        rt::Value browse = rt::newObject(browseClass ? browseClass : voska::WBrowse::classDesc(),
                                         {f, rt::makeArray({"ITEM", "QTY"}), rt::makeArray({"Item", "Qty"})});
        rt::selectAreaNo(t->number());
        send(browse, "create", {voska::FORMPRESPARM(), rt::makeArray({12, 12}), rt::makeArray({430, 240})});
        f.obj()->set("write", rt::makeBlock([this](rt::Args&) { return rt::Value(writeDocument()); }));
        send(f, "create");
        return f;
    }

    // The host's write: the note into the document, the copy's rows over the
    // document's line records, surplus records deleted.
    bool writeDocument() {
        ++writes;
        if (refuseWrite) return false;
        rt::WorkArea* t = rt::areaByAlias("DOCLINES");
        docs->goTo(1);
        docs->lockRecord(1);
        docs->putField(1, rt::Value(note));
        std::size_t used = 0;
        rt::PositionKeeper keep(t);
        for (t->goTop(); !t->eof(); t->skip(1)) {
            if (t->deleted()) continue;
            if (used < recNos.size()) {
                lines->goTo(std::uint32_t(recNos[used]));
                lines->lockRecord(lines->recNo());
            } else {
                lines->append(false);
            }
            for (int i = 1; i < 3; ++i) lines->putField(i, t->getField(i));
            lines->putField(0, rt::Value(1));
            ++used;
        }
        rt::Value list = rt::makeArray();
        for (double r : recNos) list.arr()->push(rt::Value(r));
        rt::inArea(lines->number(), [&] {
            send(form, "DeleteRecordsAtSaving", {rt::Value(false), rt::Value(double(used + 1)), list});
            return 0;
        });
        lines->commit();
        lines->unlockAll();
        return true;
    }

    // Runs the form modally; `during` runs inside its loop once the form is
    // up with the focus in it.
    void run(const std::function<void()>& during) {
        rt::Value f = form;
        auto user = uitest::driveModal([f] { return focusIn(f); },
                                       {[=] {
                                           during();
                                           // The steps ran in nested loops: wake the form's own loop
                                           // so it sees that its read has ended.
                                           rt::ui::postAppEvent(rt::ui::ev::Move, rt::Value(), rt::Value(),
                                                                rt::ui::appDesktop());
                                       }},
                                       [f] {
                                           ui::closeByUser(part(f));
                                           rt::ui::wakeAppEvent();
                                       });
        send(form, "activate");
        user->end();  // the test checks below that nothing holds the closed form
        EXPECT_FALSE(user->gaveUp);
    }

    // The user's edits: the note typed, a row inserted before the second,
    // the first row deleted.
    void edit() {
        rt::ui::setAppFocus(rt::Value(rt::Ref<rt::Object>(editPart)));
        ui::typeKey(editPart, rt::ui::key::Home);
        typeText(editPart, "!");
        rt::WorkArea* t = rt::areaByAlias("DOCLINES");
        t->goTo(2);
        send(form, "insertPosition");
        t->putField(1, rt::Value("figs"));
        t->putField(2, rt::Value(9));
        // The first line goes with the browse's Del key and its question.
        rt::Value browse = member(form, "Browse");
        send(browse, "refreshAll");
        handled();
        ui::typeKey(part(browse), rt::ui::key::CtrlPgUp);
        handled();
        answers.push_back(rt::ui::mb::ResYes);
        ui::typeKey(part(browse), rt::ui::key::Del);
        handled();
    }

    rt::WorkArea* docs = nullptr;
    rt::WorkArea* lines = nullptr;
    rt::Value form;
    rt::ui::Part* editPart = nullptr;
    std::string note;
    std::vector<double> recNos;
    int writes = 0;
    bool refuseWrite = false;
    bool sharedCopy = false;
    rt::ClassDesc* browseClass = nullptr;  // the form's browse: a WBrowse unless set
};

TEST_F(DocumentTest, EveryAnswerOfTheSaveQuestion) {
    using namespace rt::ui::mb;
    struct Case {
        const char* name;
        bool threeChoices;
        std::vector<int> answers;  // one per Esc
        bool saved;
    } cases[] = {
        {"three choices: Yes saves", true, {ResYes}, true},
        {"three choices: No discards", true, {ResNo}, false},
        {"three choices: Cancel stays, then No", true, {ResCancel, ResNo}, false},
        // Two answers: Yes leaves without saving, No stays in the form.
        {"two choices: Yes discards", false, {ResYes}, false},
        {"two choices: No stays, then Yes discards", false, {ResNo, ResYes}, false},
    };
    const std::vector<std::string> before = hostLines(1);
    const std::vector<std::string> edited = {"figs=9", "pears=5", "plums=7"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recNos.clear();
        boxes.clear();
        form = makeForm(c.threeChoices);
        std::string tmpName = member(form, "tmpFile").str();
        EXPECT_NE(tmpName.find("TMP"), std::string::npos);
        EXPECT_FALSE(tempFiles(dir).empty());
        bool stayedOpen = false;
        std::vector<std::string> copy;
        run([&] {
            edit();
            copy = tempLines();
            if (std::string(c.name).find("Cancel") != std::string::npos && c.threeChoices) shot(form, "document_form");
            for (std::size_t i = 0; i < c.answers.size(); ++i) {
                answers.push_back(c.answers[i]);
                ui::typeKey(editPart, rt::ui::key::Esc);
                handled();
                if (i + 1 < c.answers.size()) stayedOpen = !part(form)->wasDestroyed();
            }
        });
        EXPECT_EQ(copy, edited);
        EXPECT_TRUE(part(form)->wasDestroyed());
        EXPECT_EQ(boxes.size(), c.answers.size() + 1);  // the delete question first
        if (c.answers.size() > 1) {
            EXPECT_TRUE(stayedOpen);
        }
        if (c.saved) {
            EXPECT_EQ(hostLines(1), edited);
            EXPECT_EQ(docs->getField(1).str(), "!first              ");
        } else {
            EXPECT_EQ(hostLines(1), before);
            EXPECT_EQ(docs->getField(1).str(), std::string("first") + std::string(15, ' '));
        }
        EXPECT_EQ(hostLines(2), std::vector<std::string>{"nuts=1"});
        EXPECT_TRUE(tempFiles(dir).empty());
        EXPECT_EQ(rt::areaByAlias("DOCLINES"), nullptr);
        EXPECT_TRUE(lines->lockedRecords().empty());
        EXPECT_TRUE(docs->lockedRecords().empty());
        EXPECT_EQ(rt::currentAreaNo(), docs->number());  // the area selected at init
        // The closed form, its controller and its browse hold one another no more.
        std::vector<rt::Value> held = {form, member(form, "oCtrl"), member(form, "Browse")};
        form = rt::Value();
        handled();
        EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
        // Put the host table back for the next case.
        if (c.saved) {
            rt::closeArea(lines->number());
            rt::closeArea(docs->number());
            SetUp();
        }
    }
}

// A row inserted while the copy is shown in the order of an index: the rows
// from the current one on move one record down as in the order of the
// records, and none is written over another (the walk went by the index,
// whose keys the moved values changed, and the last row was lost).
TEST_F(DocumentTest, ARowInsertedInAnIndexOrderLosesNoRow) {
    form = makeForm(true, rt::Value("ITEM"));
    rt::WorkArea* t = rt::areaByAlias("DOCLINES");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->orderNo(), 1);
    std::vector<std::string> byRecord;
    run([&] {
        rt::Value browse = member(form, "Browse");
        send(browse, "refreshAll");
        handled();
        // The user goes down to pears, the second row in the order of items.
        ui::typeKey(part(browse), rt::ui::key::CtrlPgUp);
        handled();
        ui::typeKey(part(browse), rt::ui::key::Down);
        handled();
        ASSERT_EQ(win(t->getField(1).str()), "pears");
        send(form, "insertPosition");
        handled();
        EXPECT_EQ(t->recNo(), 2u);  // the new row stands where pears stood
        EXPECT_EQ(t->orderNo(), 1);
        {
            rt::PositionKeeper keep(t);
            t->setOrder(0);
            for (t->goTop(); !t->eof(); t->skip(1))
                byRecord.push_back(win(t->getField(1).str()) + "=" + std::to_string(t->getField(2).asInt()));
        }
        answers.push_back(rt::ui::mb::ResNo);
        ui::typeKey(editPart, rt::ui::key::Esc);
        handled();
    });
    EXPECT_EQ(byRecord, (std::vector<std::string>{"apples=3", "=0", "pears=5", "plums=7"}));
    EXPECT_TRUE(part(form)->wasDestroyed());
}

// A browse whose host refuses every new row (its addRec says no).
rt::ClassDesc* refusingBrowseClass() {
    rt::ClassDesc* c = rt::findClass("TestRefusingBrowse");
    if (c) return c;
    c = rt::defineClass("TestRefusingBrowse", {voska::WBrowse::classDesc()});
    rt::setNativeFactory<voska::WBrowse>(c);
    c->addMethod("addRec", [](rt::Object&, rt::Args&) { return rt::Value(false); });
    return c;
}

// A row inserted while no row can be added (another user's program holds the
// lock of a shared copy; the host's browse refuses): no row moves (they
// moved before, and the last row was written over the one before it) and
// the cursor stays on the row the user chose; a refused lock is told.
TEST_F(DocumentTest, ARowInsertThatAddsNoRowMovesNoRow) {
    struct Case {
        const char* name;
        bool lockedElsewhere;
    } cases[] = {{"the host's browse refuses", false}, {"a lock held by another process", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sharedCopy = c.lockedElsewhere;
        browseClass = c.lockedElsewhere ? nullptr : refusingBrowseClass();
        recNos.clear();
        form = makeForm();
        rt::WorkArea* t = rt::areaByAlias("DOCLINES");
        ASSERT_NE(t, nullptr);
        std::unique_ptr<OtherProcess> holder;
        if (c.lockedElsewhere) {
            // The form's own lock of the copy let go, another process takes one.
            t->unlockAll();
            holder = std::make_unique<OtherProcess>(
                [&] { return tabletest::holdLock(member(form, "tmpFile").str(), 0); });
            ASSERT_EQ(holder->ready(), 'y');
        }
        std::vector<std::string> after;
        std::uint32_t at = 0, rows = 0;
        boxes.clear();
        run([&] {
            t->goTo(2);
            send(form, "insertPosition");
            handled();
            after = tempLines();
            at = t->recNo();
            rows = t->lastRec();
            holder.reset();
            answers.push_back(rt::ui::mb::ResNo);
            ui::typeKey(editPart, rt::ui::key::Esc);
            handled();
        });
        EXPECT_EQ(after, (std::vector<std::string>{"apples=3", "pears=5", "plums=7"}));
        EXPECT_EQ(at, 2u);
        EXPECT_EQ(rows, 3u);
        if (c.lockedElsewhere) {
            ASSERT_GE(boxes.size(), 2u);  // the refusal, then the save question
            EXPECT_NE(boxes.front().find("locked by another user"), std::string::npos) << boxes.front();
        }
        EXPECT_TRUE(part(form)->wasDestroyed());
        form = rt::Value();
        handled();
    }
}

// Two documents open side by side, each over its own copy: the one opened
// first is closed first, then the other; each leaves its own copy, and the
// program's window is current and enabled again once both are gone.
TEST_F(DocumentTest, TwoDocumentsOpenAndClosedInTheOtherOrder) {
    rt::Value main = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}),
                                                 rt::makeArray({800, 600})});
    send(main, "create");
    send(main, "show");
    rt::ui::setAppWindow(main);
    auto open = [&](const char* title, const char* alias) {
        rt::Value f = rt::newObject(voska::BaseForm::classDesc(),
                                    {rt::Value(title), rt::makeArray({300, 200}), rt::Value(false)});
        f.obj()->set("Alias", rt::Value("DOCS"));
        f.obj()->set("FormAlias", rt::Value(alias));
        f.obj()->set("Struct", rt::makeArray({row("ITEM", "C", 10)}));
        send(f, "OpenBrowse");
        rt::Value edit = rt::newObject("XbpSLE", {member(f, "drawingArea"), rt::Value(), rt::makeArray({12, 100}),
                                                  rt::makeArray({200, 24})});
        edit.obj()->set("tabStop", rt::Value(true));
        send(edit, "create");
        send(f, "create");
        send(f, "activate", {rt::Value(false)});
        handled();
        return f;
    };
    rt::Value first = open("Document A", "COPYA");
    rt::Value second = open("Document B", "COPYB");
    EXPECT_EQ(tempFiles(dir).size(), 2u);
    EXPECT_NE(rt::areaByAlias("COPYA"), nullptr);
    EXPECT_NE(rt::areaByAlias("COPYB"), nullptr);
    answers.push_back(rt::ui::mb::ResNo);
    ui::closeByUser(part(first));
    handled();
    ASSERT_TRUE(part(first)->wasDestroyed());
    EXPECT_EQ(rt::areaByAlias("COPYA"), nullptr);
    EXPECT_NE(rt::areaByAlias("COPYB"), nullptr);
    EXPECT_EQ(tempFiles(dir).size(), 1u);
    EXPECT_FALSE(part(second)->wasDestroyed());
    answers.push_back(rt::ui::mb::ResNo);
    ui::closeByUser(part(second));
    handled();
    ASSERT_TRUE(part(second)->wasDestroyed());
    EXPECT_TRUE(tempFiles(dir).empty());
    rt::Value now = rt::ui::appWindow();
    ASSERT_TRUE(now.isObject());
    EXPECT_FALSE(part(now)->wasDestroyed());
    EXPECT_TRUE(part(main)->isEnabled());
    // A third document after them opens over the program's window.
    rt::Value third = open("Document C", "COPYC");
    EXPECT_FALSE(part(main)->isEnabled());
    answers.push_back(rt::ui::mb::ResNo);
    ui::closeByUser(part(third));
    handled();
    EXPECT_TRUE(part(third)->wasDestroyed());
    EXPECT_TRUE(part(main)->isEnabled());
    send(main, "destroy");
}

TEST_F(DocumentTest, AWriteThatFailsKeepsTheFormAndAsksAgain) {
    form = makeForm();
    refuseWrite = true;
    bool openAfterFirst = false;
    run([&] {
        edit();
        answers.push_back(rt::ui::mb::ResYes);
        ui::typeKey(editPart, rt::ui::key::Esc);
        handled();
        openAfterFirst = !part(form)->wasDestroyed() && !member(form, "lOk").b();
        refuseWrite = false;
        answers.push_back(rt::ui::mb::ResYes);
        ui::typeKey(editPart, rt::ui::key::Esc);
        handled();
    });
    EXPECT_TRUE(openAfterFirst);
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(hostLines(1), std::vector<std::string>({"figs=9", "pears=5", "plums=7"}));
    EXPECT_TRUE(tempFiles(dir).empty());
}

TEST_F(DocumentTest, ATemporaryTableThatCannotBeMadeIsReported) {
    rt::Value f = rt::newObject(voska::BaseForm::classDesc(), {rt::Value("No table"), rt::makeArray({300, 200}), rt::Value(true)});
    f.obj()->set("FormAlias", rt::Value("NOWHERE"));
    f.obj()->set("Struct", rt::makeArray({row("X", "C", 2)}));
    f.obj()->set("tmpPath", rt::Value(file("missing/folder/")));
    f.obj()->set("AccMode", rt::Value(true));
    send(f, "OpenBrowse");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Unable to create file:", 0), 0u) << boxes[0];
    EXPECT_EQ(rt::areaByAlias("NOWHERE"), nullptr);
    send(f, "create");
    f.obj()->set("lOk", rt::Value(true));  // leave without the question
    send(f, "close");
    EXPECT_TRUE(part(f)->wasDestroyed());
}

// A form whose host names no folder for its temporary table makes it in
// the account's own temporary folder, not in the current folder, and erases
// it when it closes.
TEST_F(DocumentTest, WithoutAFolderTheTemporaryTableGoesToTheAccountsTemporaryFolder) {
    const std::string tmpdir = file("systmp");
    std::filesystem::create_directories(tmpdir);
    const testsupport::ScopedEnv tmp("TMPDIR", tmpdir);
    const std::string own = tmpdir + "/qrfview-tmp-" + std::to_string(::getuid()) + "/";
    rt::Value f = rt::newObject(voska::BaseForm::classDesc(), {rt::Value("Copy"), rt::makeArray({300, 200}), rt::Value(true)});
    f.obj()->set("FormAlias", rt::Value("COPYTMP"));
    f.obj()->set("Struct", rt::makeArray({row("X", "C", 2)}));
    f.obj()->set("tmpPath", rt::Value());
    send(f, "OpenBrowse");
    EXPECT_TRUE(boxes.empty());
    // The name keeps the folder upper-cased; the file is where the folder is.
    const std::string table = rt::resolvePath(member(f, "tmpFile").str());
    EXPECT_EQ(table.rfind(own, 0), 0u) << table;
    EXPECT_TRUE(rt::fileExists(table));
    EXPECT_NE(rt::areaByAlias("COPYTMP"), nullptr);
    send(f, "create");
    f.obj()->set("lOk", rt::Value(true));  // leave without the question
    send(f, "close");
    EXPECT_TRUE(part(f)->wasDestroyed());
    EXPECT_FALSE(rt::fileExists(table));
}

TEST_F(DocumentTest, BrowserFormInTheMainWindowsList) {
    MainWithList main;
    // A report window opened on the form's behalf.
    rt::Value report = rt::newObject("WBDialog", {main.main, rt::Value("Report 1"), rt::Value("Rep")});
    send(report, "create", {rt::Value(false), rt::Value(true)});
    rt::selectAreaNo(docs->number());
    rt::Value f = rt::newObject(voska::BrowserForm::classDesc(),
                                {rt::Value("Lines"), rt::makeArray({420, 300}), rt::Value(false), main.main});
    f.obj()->set("FormAlias", rt::Value("BRLINES"));
    f.obj()->set("Struct", rt::makeArray({row("ITEM", "C", 10)}));
    send(f, "OpenBrowse");
    rt::WorkArea* t = rt::areaByAlias("BRLINES");
    ASSERT_NE(t, nullptr);
    t->append(false);
    t->putField(0, rt::Value("one"));
    t->commit();
    rt::Value browse = rt::newObject(voska::WBrowse::classDesc(), {f, rt::makeArray({"ITEM"}), rt::makeArray({"Item"})});
    rt::selectAreaNo(t->number());
    send(browse, "create", {voska::FORMPRESPARM(), rt::makeArray({10, 10}), rt::makeArray({390, 240})});
    send(f, "create");
    EXPECT_EQ(main.titles(), std::vector<std::string>{"Lines"});
    send(f, "activate");  // returns at once
    handled();
    EXPECT_TRUE(part(f)->isVisible());
    EXPECT_EQ(part(f)->currentPos().y, 12);  // near the foot of the main window
    send(f, "AddOpenDList", {rt::Value("Report 1")});
    send(f, "AddOpenDList", {rt::Value("Report 1")});
    EXPECT_EQ(member(f, "OpenDocList").arr()->size(), 1u);
    shot(main.main, "browser_form");

    // The close button leaves without a question and closes the documents opened for it.
    rt::ui::postAppEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), f);
    handled();
    EXPECT_TRUE(part(f)->wasDestroyed());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(main.titles().empty());
    EXPECT_TRUE(part(report)->wasDestroyed());
    EXPECT_TRUE(tempFiles(dir).empty());
}

}  // namespace

// A line typed into a cell of the document's browse and not yet accepted
// when the user closes the window is part of the document the answer Yes
// saves; after Cancel the cell is still open with the typing.
TEST_F(DocumentTest, ACellStillOpenWhenTheWindowClosesIsSaved) {
    using namespace rt::ui::mb;
    const std::vector<std::vector<int>> answerLists = {{ResYes}, {ResCancel, ResYes}};
    for (const auto& answerList : answerLists) {
        SCOPED_TRACE(answerList.size());
        recNos.clear();
        boxes.clear();
        form = makeForm();
        std::vector<std::string> openAfterCancel;
        run([&] {
            rt::Value browse = member(form, "Browse");
            rt::ui::setAppFocus(browse);
            handled();
            // Over "apples": the first key opens the cell, the others go to its editor.
            typeText(part(browse), "K");
            typeText(part(rt::ui::appFocus()), "IWI");
            for (int answer : answerList) {
                answers.push_back(answer);
                ui::closeByUser(part(form));
                handled();
                if (answer == ResCancel) {
                    openAfterCancel.push_back(member(browse, "GetActivated").isLog() &&
                                                      member(browse, "GetActivated").b()
                                                  ? std::string(rt::trimRight(send(rt::ui::appFocus(), "editBuffer").str()))
                                                  : "closed");
                    openAfterCancel.push_back(tempLines().front());
                }
            }
        });
        EXPECT_TRUE(part(form)->wasDestroyed());
        if (answerList.size() > 1) {
            EXPECT_EQ(openAfterCancel, (std::vector<std::string>{"KIWIes", "apples=3"}));
        }
        EXPECT_EQ(hostLines(1), (std::vector<std::string>{"KIWIes=3", "pears=5", "plums=7"}));
        EXPECT_TRUE(tempFiles(dir).empty());
        form = rt::Value();
        rt::closeArea(lines->number());
        rt::closeArea(docs->number());
        SetUp();
    }
}
