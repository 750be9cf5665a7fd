// The tree maintenance dialog over a real table of folders and items,
// offscreen, with real keys, clicks and pop-up menus: the tree built by the
// host, the table following the selection, Enter opening folders and
// starting items, adding through the add menu, renaming a folder through
// EDITFOLDERNAME, copying, deleting (refused for folders with items and the
// top folder), moving items and folders through the move menu (a cycle
// refused), a lock held elsewhere refusing delete and move, resizing and the
// saved geometry.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "forms_testutil.h"
#include "library/base/sysvar.h"
#include "library/entry/wgetdlg.h"
#include "library/forms/treedialog.h"
#include "library/windows/popupmenu.h"
#include "runtime/core/error.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/ui/controls.h"

using namespace formtest;

namespace {

enum Field { NAME, ID, PARENT, FOLDER };

// ID is a folder's identifier; PARENT the identifier of the folder a record
// lies in (0: the top level).
struct Rec {
    const char* name;
    int id, parent;
    bool folder;
};
const Rec kRecs[] = {
    {"Fruit", 1, 0, true},    // 1
    {"Apple", 0, 1, false},   // 2
    {"Pear", 0, 1, false},    // 3
    {"Citrus", 4, 1, true},   // 4
    {"Lemon", 0, 4, false},   // 5
    {"Nuts", 2, 0, true},     // 6
    {"Walnut", 0, 2, false},  // 7
    {"Empty", 3, 0, true},    // 8
    {"Loose", 0, 0, false},   // 9
};

std::string trimmed(const rt::Value& v) {
    std::string s = v.isStr() ? v.str() : std::string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

rt::Value block(std::function<rt::Value(rt::Args&)> f) { return rt::makeBlock(std::move(f)); }

void mouseOn(QWidget* w, QPoint p, QEvent::Type t) {
    QMouseEvent e(t, p, w->mapToGlobal(p), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Clicks the entry of that caption in the pop-up menu that is open.
void clickEntry(QMenu* m, const QString& caption) {
    for (QAction* a : m->actions()) {
        if (a->text() != caption) continue;
        QPoint p = m->actionGeometry(a).center();
        // A menu takes a release as a choice only after the mouse moved in it.
        for (int i = 7; i >= 0; --i) mouseOn(m, p + QPoint(i, 0), QEvent::MouseMove);
        mouseOn(m, p, QEvent::MouseButtonPress);
        mouseOn(m, p, QEvent::MouseButtonRelease);
        return;
    }
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(m, &esc);
}

class TreeDialogTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        std::vector<std::vector<rt::Value>> rows;
        for (const Rec& r : kRecs) rows.push_back({r.name, r.id, r.parent, r.folder});
        items = makeTable("ITEMS", rt::makeArray({row("NAME", "C", 16), row("ID", "N", 4), row("PARENT", "N", 4),
                                                  row("FOLDER", "L", 1)}),
                          rows);
    }
    void TearDown() override {
        if (dlg.isObject() && !part(dlg)->wasDestroyed()) send(dlg, "close");
        FormsTest::TearDown();
    }

    // The host's tree: the records of a folder, folders with their own items.
    void build(const rt::Value& parent, double folderId) {
        struct Found {
            std::string name;
            std::uint32_t rec;
            bool folder;
            double id;
        };
        std::vector<Found> found;
        for (std::uint32_t r = 1; r <= items->lastRec(); ++r) {
            items->goTo(r);
            if (!items->deleted() && items->getField(PARENT).n() == folderId)
                found.push_back({trimmed(items->getField(NAME)), r, items->getField(FOLDER).b(), items->getField(ID).n()});
        }
        for (const Found& f : found) {
            int image = f.folder ? 403 : 404;
            rt::Value item = send(parent, "addItem", {rt::Value(f.name), rt::Value(image), rt::Value(image),
                                                      rt::Value(f.folder ? 402 : 404)});
            rt::Value rec(double(f.rec));
            item.obj()->set("dataLink", block([rec](rt::Args&) { return rec; }));
            if (f.folder) build(item, f.id);
        }
    }

    rt::Value open(const std::function<void(rt::Object&)>& host = {}) {
        // The geometry is kept under the name of the routine that builds the dialog.
        rt::ProcScope routine("ITEMTREE");
        dlg = rt::newObject(voska::TreeDialog::classDesc(), {main.main, rt::Value("Items"), rt::Value("ITEMS")});
        rt::Object& o = *dlg.obj();
        o.set("BuildTree", block([this](rt::Args& a) {
            ++builds;
            build(a[0], a[1].isNum() ? a[1].n() : 0);
            return rt::Value();
        }));
        o.set("foldID", block([this](rt::Args&) { return items->getField(ID); }));
        o.set("movBlock", block([this](rt::Args& a) {
            if (a.count() == 0 || a[0].isNil()) return items->getField(PARENT);
            items->putField(PARENT, a[0]);
            return a[0];
        }));
        o.set("Start", block([this](rt::Args&) {
            started.push_back(items->recNo());
            return rt::Value();
        }));
        o.set("Edit", block([this](rt::Args& a) {
            edits.push_back(rt::currentArea()->recNo());
            return a[0].b() ? rt::Value("Edited") : rt::Value();
        }));
        o.set("atAppend", block([this](rt::Args& a) {
            // The table stands on the folder the new record goes to.
            double parentId = items->eof() ? 0 : items->getField(ID).n();
            bool folder = a[0].b();
            items->append(false);
            items->putField(NAME, rt::Value(folder ? "New folder" : "New item"));
            items->putField(PARENT, rt::Value(parentId));
            items->putField(FOLDER, rt::Value(folder));
            if (folder) items->putField(ID, rt::Value(double(10 + items->recNo())));
            items->commit();
            items->unlockAll();
            return rt::Value(folder ? "New folder" : "New item");
        }));
        o.set("Copy", block([this](rt::Args&) {
            std::vector<rt::Value> rec;
            for (int f : {NAME, ID, PARENT, FOLDER}) rec.push_back(items->getField(f));
            items->append(false);
            std::string name = trimmed(rec[0]) + " copy";
            items->putField(NAME, rt::Value(name));
            for (int f : {ID, PARENT, FOLDER}) items->putField(f, rec[std::size_t(f)]);
            items->commit();
            items->unlockAll();
            return rt::Value(name);
        }));
        o.set("editNameBlock", block([this](rt::Args& a) {
            rt::Value rename = a[0];
            rt::Value name = items->getField(NAME);
            voska::EDITFOLDERNAME(name, rt::Value("Folder"), rt::Value("Name"), block([this, rename](rt::Args& b) {
                                      items->putField(NAME, b[0]);
                                      rt::evalBlock(rename, {rt::Value(trimmed(b[0]))});
                                      return rt::Value();
                                  }));
            return rt::Value();
        }));
        rt::Value d = dlg;
        auto call = [d](const char* m) { return block([d, m](rt::Args&) { return send(d, m); }); };
        o.set("oMenu", voska::DEFINEMENU(rt::makeArray({"Move", "Copy"}), rt::makeArray({call("initMove"), call("copy")})));
        o.set("addMenu", voska::DEFINEMENU(rt::makeArray({"Folder", "Item"}),
                                           rt::makeArray({call("addFolder"), call("addItem")})));
        if (host) host(o);
        send(dlg, "create");
        send(dlg, "AddButton", {rt::Value("Open"), call("start")});
        send(dlg, "AddButton", {rt::Value("Edit"), call("edit")});
        send(dlg, "AddButton", {rt::Value("Close"), call("close")});
        send(dlg, "show");
        handled();
        return dlg;
    }

    rt::ui::TreeView* tree() { return dynamic_cast<rt::ui::TreeView*>(part(member(dlg, "oTree"))); }

    // The tree as text: caption(children,...).
    static std::string dump(const rt::Value& item) {
        std::string s;
        auto* t = rt::ui::treeItemOf(item);
        bool first = true;
        for (const rt::Value& c : t->childItems()) {
            s += first ? "" : ",";
            first = false;
            s += rt::ui::treeItemOf(c)->caption();
            if (!rt::ui::treeItemOf(c)->childItems().empty()) s += "(" + dump(c) + ")";
        }
        return s;
    }
    std::string dump() { return dump(tree()->rootItem()); }

    rt::Value find(const rt::Value& under, const std::string& caption) {
        for (const rt::Value& c : rt::ui::treeItemOf(under)->childItems()) {
            if (rt::ui::treeItemOf(c)->caption() == caption) return c;
            if (rt::Value f = find(c, caption); f.isObject()) return f;
        }
        return {};
    }
    rt::Value find(const std::string& caption) { return find(tree()->rootItem(), caption); }

    // A point inside the item's row, in the tree's coordinates.
    rt::ui::Point at(const std::string& caption) {
        rt::ui::TreeItem* it = rt::ui::treeItemOf(find(caption));
        EXPECT_NE(it, nullptr) << caption;
        if (!it) return {0, 0};
        rt::Value r = tree()->itemRect(*it);
        auto n = [&](int i) { return int(r.arr()->items[std::size_t(i)].asInt()); };
        return {n(0) + 40, (n(1) + n(3)) / 2};
    }
    void clickOn(const std::string& caption) {
        ui::click(tree(), at(caption));
        handled();
    }
    void key(int code) {
        ui::typeKey(tree(), code);
        handled();
    }
    std::string selectedCaption() {
        auto* t = rt::ui::treeItemOf(tree()->selectedItem());
        return t ? t->caption() : std::string();
    }
    double fieldOf(std::uint32_t rec, Field f) {
        items->goTo(rec);
        return items->getField(f).n();
    }

    // Runs trigger and picks `choice` from the menu it pops up; the captions
    // of that menu, empty when none popped up.
    std::vector<std::string> choose(const std::function<void()>& trigger, const QString& choice, bool expected = true) {
        std::vector<std::string> seen;
        bool done = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!m || done) return;
            done = true;
            for (QAction* a : m->actions())
                if (!a->isSeparator()) seen.push_back(a->text().toStdString());
            if (shotName) m->grab().save(QString::fromStdString(outDir() + "/" + shotName + ".png"));
            clickEntry(m, choice);
        });
        poll.start();
        trigger();
        // A loaded machine may take a while to pop the menu up.
        uitest::waitFor([&] { return done; }, expected ? 5000 : 300);
        poll.stop();
        handled();
        shotName = nullptr;
        return seen;
    }
    std::vector<std::string> rightClick(const std::string& caption, const QString& choice, bool expected = true) {
        return choose([&] { ui::click(tree(), at(caption), 2); }, choice, expected);
    }
    // Answers the next EDITFOLDERNAME prompt: types the text and Enter, or
    // Esc for no text.
    void answerPrompt(const std::string& text, bool* seen = nullptr) {
        auto* poll = new QTimer;
        poll->setInterval(20);
        int tries = 0;
        QObject::connect(poll, &QTimer::timeout, [poll, text, seen, tries]() mutable {
            rt::Value get = voska::ACTIVEWGETOBJ();
            rt::ui::Part* p = part(get);
            // The prompt is up once the focus is in its field.
            rt::ui::Part* field = part(rt::ui::appFocus());
            bool up = p && !p->wasDestroyed() && p->isVisible() && field && field->topLevel() == p;
            if (++tries > 500 || up) {
                poll->stop();
                poll->deleteLater();
            }
            if (!up) return;
            if (seen) *seen = true;
            if (seen) shot(get, "treedialog_rename");
            for (unsigned char c : text) ui::typeKey(field, c);
            ui::typeKey(field, text.empty() ? rt::ui::key::Esc : rt::ui::key::Enter);
        });
        poll->start();
    }
    // Marks an item with the left button, then moves it with the move menu
    // opened on the target.
    void markForMove(const std::string& caption) {
        clickOn(caption);
        rightClick(caption, "Move");
        ASSERT_TRUE(member(dlg, "moveItem").isObject()) << caption;
    }

    MainWithList main;
    rt::WorkArea* items = nullptr;
    rt::Value dlg;
    std::vector<std::uint32_t> started, edits;
    int builds = 0;
    const char* shotName = nullptr;
};

TEST_F(TreeDialogTest, ShowsTheTreeAndFollowsTheSelection) {
    open();
    EXPECT_EQ(main.titles(), std::vector<std::string>{"Items"});
    EXPECT_EQ(dump(), "Items(Fruit(Apple,Pear,Citrus(Lemon)),Nuts(Walnut),Empty,Loose)");
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(rt::ui::appFocus().sameIdentity(member(dlg, "oTree")));

    // Enter opens and shuts a folder and starts nothing; the table goes to
    // the folder's record, for the top folder to the table's end.
    clickOn("Items");
    key(rt::ui::key::Enter);
    EXPECT_TRUE(items->eof());
    EXPECT_FALSE(rt::ui::treeItemOf(find("Items"))->isExpanded());
    key(rt::ui::key::Enter);
    EXPECT_TRUE(rt::ui::treeItemOf(find("Items"))->isExpanded());
    clickOn("Fruit");
    EXPECT_FALSE(rt::ui::treeItemOf(find("Fruit"))->isExpanded());
    key(rt::ui::key::Enter);
    EXPECT_EQ(items->recNo(), 1u);
    EXPECT_TRUE(rt::ui::treeItemOf(find("Fruit"))->isExpanded());
    shot(dlg, "treedialog");
    key(rt::ui::key::Enter);
    EXPECT_FALSE(rt::ui::treeItemOf(find("Fruit"))->isExpanded());
    key(rt::ui::key::Enter);
    EXPECT_TRUE(started.empty());

    // Enter and a double click start an item; a double click on an empty
    // folder (a folder by its field) starts nothing.
    clickOn("Pear");
    key(rt::ui::key::Enter);
    EXPECT_EQ(items->recNo(), 3u);
    ui::doubleClick(tree(), at("Apple"));
    handled();
    ui::doubleClick(tree(), at("Empty"));
    handled();
    EXPECT_EQ(started, (std::vector<std::uint32_t>{3, 2}));
    // The Open button starts the selected item.
    rt::Value openBtn = member(dlg, "Buttons").arr()->items[0];
    clickOn("Loose");
    ui::click(part(openBtn), {10, 10});
    handled();
    EXPECT_EQ(started.back(), 9u);
}

TEST_F(TreeDialogTest, AddRenameCopyAndDelete) {
    open();
    // Ins pops up the add menu; "Item" adds a record in the selected folder
    // and edits it as new.
    clickOn("Fruit");
    shotName = "treedialog_addmenu";
    std::vector<std::string> menu = choose([&] { key(rt::ui::key::Ins); }, "Item");
    EXPECT_EQ(menu, (std::vector<std::string>{"Folder", "Item"}));
    EXPECT_EQ(items->lastRec(), 10u);
    EXPECT_EQ(fieldOf(10, PARENT), 1);
    EXPECT_EQ(edits, std::vector<std::uint32_t>{10});
    EXPECT_EQ(selectedCaption(), "Edited");
    EXPECT_EQ(dump(), "Items(Fruit(Apple,Pear,Citrus(Lemon),Edited),Nuts(Walnut),Empty,Loose)");
    EXPECT_TRUE(items->lockedRecords().empty());

    // A new folder at the top level (an item selected there adds beside it).
    clickOn("Loose");
    answerPrompt("");  // the new folder's name is asked for; cancelled
    choose([&] { key(rt::ui::key::Ins); }, "Folder");
    EXPECT_EQ(fieldOf(11, PARENT), 0);
    EXPECT_TRUE(items->getField(FOLDER).b());

    // The Edit button on a folder renames it through EDITFOLDERNAME: the first
    // key typed replaces the old name.
    clickOn("Nuts");
    bool prompted = false;
    answerPrompt("Seeds", &prompted);
    ui::click(part(member(dlg, "Buttons").arr()->items[1]), {10, 10});
    uitest::waitFor([&] { return trimmed(items->getField(NAME)) == "Seeds"; });
    EXPECT_TRUE(prompted);
    EXPECT_EQ(trimmed(items->getField(NAME)), "Seeds");
    EXPECT_EQ(items->recNo(), 6u);
    EXPECT_TRUE(find("Seeds").isObject());
    EXPECT_TRUE(items->lockedRecords().empty());

    // Copy from the context menu: right button on the marked item.
    clickOn("Seeds");
    key(rt::ui::key::Enter);
    clickOn("Walnut");
    EXPECT_EQ(rightClick("Walnut", "Copy"), (std::vector<std::string>{"Move", "Copy"}));
    EXPECT_EQ(items->lastRec(), 12u);
    EXPECT_EQ(fieldOf(12, PARENT), 2);
    EXPECT_EQ(dump(), "Items(Fruit(Apple,Pear,Citrus(Lemon),Edited),Seeds(Walnut,Edited),Empty,Loose,New folder)");

    // Del: a folder with items and the top folder are kept without a question.
    clickOn("Fruit");
    key(rt::ui::key::Del);
    clickOn("Items");
    key(rt::ui::key::Del);
    EXPECT_TRUE(boxes.empty());
    // An item is deleted after Yes; an empty folder like an item.
    clickOn("Loose");
    answers.push_back(rt::ui::mb::ResNo);
    key(rt::ui::key::Del);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Delete the line?");
    EXPECT_TRUE(find("Loose").isObject());
    answers.push_back(rt::ui::mb::ResYes);
    key(rt::ui::key::Del);
    answers.push_back(rt::ui::mb::ResYes);
    clickOn("Empty");
    key(rt::ui::key::Del);
    items->goTo(9);
    EXPECT_TRUE(items->deleted());
    items->goTo(8);
    EXPECT_TRUE(items->deleted());
    EXPECT_FALSE(find("Loose").isObject());
    EXPECT_FALSE(find("Empty").isObject());
    EXPECT_TRUE(items->lockedRecords().empty());
    shot(dlg, "treedialog_edited");
}

TEST_F(TreeDialogTest, MovingItemsAndFolders) {
    open();
    clickOn("Fruit");
    key(rt::ui::key::Enter);
    clickOn("Nuts");
    key(rt::ui::key::Enter);

    // The context menu's Move marks the item and changes the pointer.
    markForMove("Apple");
    EXPECT_EQ(tree()->pointerId(), rt::ui::pointer::Move);
    // A right press outside the last marked item shows no menu.
    EXPECT_TRUE(rightClick("Pear", "Move here", false).empty());
    // On the target the move menu offers moving and cancelling.
    clickOn("Nuts");
    shotName = "treedialog_movemenu";
    EXPECT_EQ(rightClick("Nuts", "Move here"), (std::vector<std::string>{"Move here", "Cancel move"}));
    EXPECT_EQ(fieldOf(2, PARENT), 2);
    EXPECT_EQ(dump(), "Items(Fruit(Pear,Citrus(Lemon)),Nuts(Walnut,Apple),Empty,Loose)");
    EXPECT_EQ(selectedCaption(), "Apple");
    EXPECT_FALSE(member(dlg, "moveItem").isObject());
    EXPECT_EQ(tree()->pointerId(), rt::ui::pointer::Arrow);
    EXPECT_TRUE(items->lockedRecords().empty());

    // Onto an item: into that item's folder.
    markForMove("Pear");
    clickOn("Walnut");
    rightClick("Walnut", "Move here");
    EXPECT_EQ(fieldOf(3, PARENT), 2);

    // A folder moves with its items, each shown once.
    markForMove("Citrus");
    clickOn("Nuts");
    rightClick("Nuts", "Move here");
    EXPECT_EQ(fieldOf(4, PARENT), 2);
    EXPECT_EQ(dump(), "Items(Fruit,Nuts(Walnut,Apple,Pear,Citrus(Lemon)),Empty,Loose)");
    EXPECT_GE(builds, 2);

    // Into itself or below itself: refused, nothing written, the move ended.
    clickOn("Citrus");
    key(rt::ui::key::Enter);
    for (const char* target : {"Lemon", "Citrus", "Nuts"}) {
        markForMove("Nuts");
        clickOn(target);
        rightClick(target, "Move here");
        EXPECT_EQ(fieldOf(6, PARENT), 0) << target;
        EXPECT_FALSE(member(dlg, "moveItem").isObject()) << target;
    }
    // Onto its own folder: nothing written.
    markForMove("Walnut");
    clickOn("Apple");
    rightClick("Apple", "Move here");
    EXPECT_EQ(fieldOf(7, PARENT), 2);
    // Cancelled: pointer back, nothing written.
    markForMove("Walnut");
    clickOn("Empty");
    rightClick("Empty", "Cancel move");
    EXPECT_EQ(fieldOf(7, PARENT), 2);
    EXPECT_EQ(tree()->pointerId(), rt::ui::pointer::Arrow);
    // Onto a top-level item: to the top folder (the empty record's identifier).
    markForMove("Walnut");
    clickOn("Loose");
    rightClick("Loose", "Move here");
    EXPECT_EQ(fieldOf(7, PARENT), 0);
    EXPECT_EQ(dump(), "Items(Fruit,Nuts(Apple,Pear,Citrus(Lemon)),Empty,Loose,Walnut)");
    shot(dlg, "treedialog_moved");
}

TEST_F(TreeDialogTest, ARefusedLockKeepsTheItemWhereItWas) {
    OtherProcess other([&] { return holdLock(file("ITEMS.dbf"), 3); });
    ASSERT_EQ(other.ready(), 'y');
    open();
    clickOn("Fruit");
    key(rt::ui::key::Enter);
    const std::string before = "Items(Fruit(Apple,Pear,Citrus(Lemon)),Nuts(Walnut),Empty,Loose)";
    // Delete: the record and its item stay.
    clickOn("Pear");
    answers.push_back(rt::ui::mb::ResYes);
    key(rt::ui::key::Del);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "ITEMS:  locked by another user");
    items->goTo(3);
    EXPECT_FALSE(items->deleted());
    EXPECT_EQ(dump(), before);
    // Move: nothing written, the tree unchanged, the move ended.
    markForMove("Pear");
    clickOn("Empty");
    rightClick("Empty", "Move here");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2], "ITEMS:  locked by another user");
    EXPECT_EQ(fieldOf(3, PARENT), 1);
    EXPECT_EQ(dump(), before);
    EXPECT_FALSE(member(dlg, "moveItem").isObject());
}

// Two users on one tree: a folder the other user moved an item into is not
// deleted (the item would go with it, never shown again), and a folder the
// other user deleted takes no item (it would lie under a folder nobody sees)
// and leaves this tree. Nothing is written either time.
TEST_F(TreeDialogTest, AFolderAnotherUserChangedLosesNoItem) {
    const rt::Value hidden = rt::set(rt::Set::Deleted, rt::Value(true));
    rt::AtScopeExit back([&] { rt::set(rt::Set::Deleted, hidden); });
    auto otherUser = [&](const std::function<void(rt::WorkArea&)>& change) {
        OtherProcess other([&] {
            rt::WorkArea* w = rt::useArea(0, file("ITEMS.dbf"), "OTHERPROC", true, false);
            if (!w || !w->lockFile()) return false;
            change(*w);
            w->commit();
            w->unlockAll();
            return true;
        });
        ASSERT_EQ(other.ready(), 'y');
    };
    auto noLocks = [&] {
        EXPECT_TRUE(items->lockedRecords().empty());
        EXPECT_EQ(voska::sysLockList().pos(), 0);
    };
    open();
    const std::string before = "Items(Fruit(Apple,Pear,Citrus(Lemon)),Nuts(Walnut),Empty,Loose)";
    ASSERT_EQ(dump(), before);
    // "Loose" (record 9) goes into "Empty" (record 8, folder 3) elsewhere.
    otherUser([](rt::WorkArea& w) {
        w.goTo(9);
        w.putField(PARENT, rt::Value(3));
    });
    clickOn("Empty");
    answers.push_back(rt::ui::mb::ResYes);
    key(rt::ui::key::Del);
    ASSERT_EQ(boxes.size(), 2u);  // the question, then the refusal
    EXPECT_EQ(boxes[1], "Cannot delete");
    items->goTo(8);
    EXPECT_FALSE(items->deleted());
    EXPECT_EQ(dump(), before);
    noLocks();

    // "Loose" comes back to the top and "Empty" is deleted elsewhere; here
    // "Loose" is moved onto "Empty".
    boxes.clear();
    otherUser([](rt::WorkArea& w) {
        w.goTo(9);
        w.putField(PARENT, rt::Value(0));
        w.goTo(8);
        w.deleteRecord();
    });
    markForMove("Loose");
    clickOn("Empty");
    rightClick("Empty", "Move here");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], notSaved(file("ITEMS.dbf")));
    EXPECT_EQ(fieldOf(9, PARENT), 0);
    EXPECT_EQ(dump(), "Items(Fruit(Apple,Pear,Citrus(Lemon)),Nuts(Walnut),Loose)");
    EXPECT_FALSE(member(dlg, "moveItem").isObject());
    noLocks();
}

// Deleting the item marked for moving ends the move: the right button on
// another item opens the context menu again, and the deleted item neither
// comes back into the tree nor has its record written.
TEST_F(TreeDialogTest, DeletingTheItemMarkedForMovingEndsTheMove) {
    open();
    clickOn("Fruit");
    key(rt::ui::key::Enter);
    markForMove("Pear");
    answers.push_back(rt::ui::mb::ResYes);
    key(rt::ui::key::Del);
    const std::string after = "Items(Fruit(Apple,Citrus(Lemon)),Nuts(Walnut),Empty,Loose)";
    EXPECT_EQ(dump(), after);
    EXPECT_FALSE(member(dlg, "moveItem").isObject());
    EXPECT_EQ(tree()->pointerId(), rt::ui::pointer::Arrow);
    clickOn("Nuts");
    EXPECT_EQ(rightClick("Nuts", "Cancel move"), (std::vector<std::string>{"Move", "Copy"}));
    EXPECT_EQ(dump(), after);
    items->goTo(3);
    EXPECT_TRUE(items->deleted());
    EXPECT_EQ(fieldOf(3, PARENT), 1);
}

// On a table open for reading only every change is told at once and none
// reaches the host's blocks: Del asks nothing, adding, copying, editing,
// renaming and moving leave the table and the tree as they were.
TEST_F(TreeDialogTest, ATableOpenForReadingOnlyKeepsTheTreeAsItWas) {
    items = reopenReadOnly("ITEMS");
    open();
    clickOn("Fruit");
    key(rt::ui::key::Enter);
    const std::string before = dump();
    clickOn("Pear");
    key(rt::ui::key::Del);
    clickOn("Fruit");
    choose([&] { key(rt::ui::key::Ins); }, "Item");
    clickOn("Pear");
    rightClick("Pear", "Copy");
    rt::Value editBtn = member(dlg, "Buttons").arr()->items[1];
    for (const char* edited : {"Apple", "Nuts"}) {
        clickOn(edited);
        ui::click(part(editBtn), {10, 10});
        handled();
    }
    markForMove("Pear");
    clickOn("Nuts");
    rightClick("Nuts", "Move here");
    EXPECT_EQ(boxes, std::vector<std::string>(6, notSaved(file("ITEMS.dbf"))));
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(items->lastRec(), 9u);
    items->goTo(3);
    EXPECT_FALSE(items->deleted());
    EXPECT_EQ(fieldOf(3, PARENT), 1);
    EXPECT_FALSE(member(dlg, "moveItem").isObject());
    EXPECT_EQ(tree()->pointerId(), rt::ui::pointer::Arrow);
    EXPECT_TRUE(rt::ui::appFocus().sameIdentity(member(dlg, "oTree")));
}

TEST_F(TreeDialogTest, AnEmptyTreeTakesSeveralNewItemsAtItsTop) {
    // With a top-level identifier of its own the host's items lie under the
    // invisible root; none has it here, so the tree starts empty.
    bool atEnd = false;
    open([&](rt::Object& o) {
        o.set("rootItemID", rt::Value(99));
        o.set("atAppend", block([&](rt::Args&) {
            atEnd = items->eof();
            return rt::makeArray({rt::makeArray({rt::Value("One"), rt::Value(2)}),
                                  rt::makeArray({rt::Value("Two"), rt::Value(3)})});
        }));
    });
    EXPECT_EQ(dump(), "");
    choose([&] { key(rt::ui::key::Ins); }, "Item");
    EXPECT_TRUE(atEnd);
    // Both are added; the last is selected and edited as new.
    EXPECT_EQ(dump(), "One,Edited");
    EXPECT_EQ(edits, std::vector<std::uint32_t>{3});
    EXPECT_EQ(selectedCaption(), "Edited");
}

TEST_F(TreeDialogTest, ResizedButtonsFollowAndTheGeometryIsKept) {
    open();
    rt::ui::Part* d = part(dlg);
    rt::ui::Size before = d->currentSize();
    EXPECT_EQ(before, (rt::ui::Size{550, 456}));
    rt::ui::Part* first = part(member(dlg, "Buttons").arr()->items[0]);
    rt::ui::Point btn = first->currentPos();
    EXPECT_EQ(btn, (rt::ui::Point{550 - 135, 456 - 75}));
    rt::ui::Size box = tree()->currentSize();
    ui::resizeByUser(d, {650, 506});
    uitest::waitFor([&] { return first->currentPos() == rt::ui::Point{btn.x + 100, btn.y + 50}; });
    EXPECT_EQ(first->currentPos(), (rt::ui::Point{btn.x + 100, btn.y + 50}));
    EXPECT_EQ(tree()->currentSize(), (rt::ui::Size{box.w + 100, box.h + 50}));
    EXPECT_EQ(tree()->currentPos(), (rt::ui::Point{5, 5}));
    shot(dlg, "treedialog_resized");
    rt::ui::Point pos = d->currentPos();

    // Esc closes; the routine's entry keeps the geometry, and the dialog
    // reopened by the same routine comes back with it.
    key(rt::ui::key::Esc);
    EXPECT_TRUE(d->wasDestroyed());
    EXPECT_TRUE(main.titles().empty());
    voska::iniCacheClear();
    EXPECT_EQ(voska::READINIENTRY(rt::Value("ITEMTREE"), rt::Value("Windows"), rt::Value(file("USERS.INI"))).str(),
              std::to_string(pos.x) + "," + std::to_string(pos.y) + ",650,506");
    open();
    EXPECT_EQ(part(dlg)->currentSize(), (rt::ui::Size{650, 506}));
    EXPECT_EQ(tree()->currentSize(), (rt::ui::Size{650 - 154, 506 - 44}));
}

}  // namespace
