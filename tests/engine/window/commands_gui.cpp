// The viewer window's commands with real keys and mouse: Ctrl+S saves as a
// saved report, TXT or CSV by the name; the closing question (Yes, No,
// Cancel) and the in-place save; the save right; a double click edits the
// cell drawn there, also one linked to a table field (and a lock held by a
// second process changes nothing); Alt+O hands the sections to the export form.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/window/entry.h"
#include "engine/output/outputmodel.h"
#include "engine/window/qrfdialog.h"
#include "library/windows/busy.h"
#include "library/base/convert.h"
#include "library/base/msgbox.h"
#include "library/entry/xbpget.h"
#include "runtime/core/get.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/msgbox.h"
#include "tests/engine/formlang/support.h"
#include "tests/library/base/tables_testutil.h"
#include "tests/engine/window/viewer_testutil.h"
#include "tests/library/windows/windows_testutil.h"
#include "runtime/core/date.h"
#include "runtime/core/files.h"
#include "runtime/ui/codepage.h"
#include "tests/support/ui_testutil.h"

using namespace wintest;
using namespace viewertest;
using qrfeng::HFElement;
using rt::ui::partOf;

namespace {

using viewertest::kEsc;
constexpr int kEnter = 13, kCtrlS = 19, kAltO = 327759, kCtrlY = 25;

// A key pressed and released on a widget of a real dialog.
void press(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, k, mods, text), up(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(w, &down);
    QApplication::sendEvent(w, &up);
}

class ViewerCommands : public viewertest::ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        savedInsert = rt::settings().insert;
        rt::settings().insert = true;
        // Message boxes are answered here and noted.
        prevBoxes = rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            asked.push_back(r.text);
            if (aProgressWindowShows()) withProgress.push_back(r.text);
            if (answers.empty()) return 1;
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    void TearDown() override {
        ViewerTest::TearDown();
        rt::ui::setMessageBoxHook(prevBoxes);
        rt::settings().insert = savedInsert;
        voska::SYS_REPSAVEPRTY(-1);
        voska::SYS_USERPRTY(0);
    }
    bool open() { return isOpen(); }
    using ViewerTest::open;
    HFElement* cell(int row, int n) {
        rt::Array* r = (*q()->get("QRFTable").arr())[std::size_t(row - 1)].arr();
        return HFElement::of((*r)[std::size_t(n - 1)]);
    }
    std::string text(int row, int n) { return cell(row, n)->get(HFElement::Data).str(); }
    bool changed() { return q()->get("lChanged").b(); }
    // A table STOCK of one record (QTY 3) and a form of one row of cells over it.
    void openStock(const std::string& cells) {
        const std::string table = dir.file("stock.dbf");
        rt::createTable(table, {{"QTY", 'N', 6, 2}});
        {
            rt::WorkArea* w = rt::useArea(0, table, "MAKESTOCK", false, false);
            w->append(false);
            w->putField(0, rt::Value(3));
            w->commit();
            rt::closeArea(w->number());
        }
        open(form("stock.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                               "IIF(Select('STOCK') == 0, DbUseArea(.T., , '" + table + "', 'STOCK', .T.), NIL)\r\n" +
                                   cells + "\r\n[End]\r\n"),
             "Stock");
    }

    // A wait window (saving, exporting) standing on the screen.
    static bool aProgressWindowShows() {
        for (auto& w : partOf(rt::ui::appDesktop())->childList())
            if (rt::isDerivedFrom(w, "MsgDialog") && partOf(w) && partOf(w)->isVisible()) return true;
        return false;
    }

    std::vector<std::string> asked;
    // The boxes shown while a wait window stood behind them.
    std::vector<std::string> withProgress;
    std::vector<int> answers;
    rt::ui::MessageBoxHook prevBoxes;
    bool savedInsert = false;
};

constexpr int Yes = 6, No = 7, Cancel = 2;

std::string simpleForm() {
    return "[Control]\r\nFormName=Simple\r\nFont=9.Arial\r\nLeftBorder=7\r\n[Begin]\r\n"
           "{'R" "\xE2" "ga', 50, , 'LRBT'}{'12.50', 50, , , 'R'}\r\n{'Second', 100}\r\n[End]\r\n";
}

TEST_F(ViewerCommands, CtrlSWritesBySuffixAndAsksBeforeOverwriting) {
    open(form("simple.frm", simpleForm()), "Sales 1/2: v.3");
    // The proposal: slashes of a title that names no file become "-", ":" and
    // "." blanks, and the extension gives way to the report file's.
    const std::string qrf = dir.file("out.qrf"), txt = dir.file("out.txt"), csv = dir.file("out.csv");
    fileAnswers = {qrf};
    key(kCtrlS);
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_TRUE(fileRequests[0].save);
    EXPECT_EQ(fileRequests[0].title, "Save report");
    EXPECT_EQ(fileRequests[0].defExtension, "qrf");
    EXPECT_EQ(fileRequests[0].defaultFile, "Sales 1-2  v.qrf");
    ASSERT_EQ(fileRequests[0].filters.size(), 3u);
    EXPECT_EQ(fileRequests[0].filters[1].first, "CSV file (EXCEL format)");
    std::string saved = readFile(qrf);
    ASSERT_GT(saved.size(), 2u);
    EXPECT_EQ(saved.substr(0, 2), "\xFF\xFE");
    // It opens again with the same texts.
    rt::Value back = qrfeng::REPORT(qrf, rt::Value(), true, false);
    ASSERT_TRUE(back.isArray());
    rt::Array* rows = (*back.arr())[3].arr();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(HFElement::of((*(*rows)[0].arr())[0])->get(HFElement::Data).str(), " R\xE2ga");
    EXPECT_EQ(HFElement::of((*(*rows)[1].arr())[0])->get(HFElement::Data).str(), "Second");
    EXPECT_TRUE(asked.empty());

    fileAnswers = {txt};
    key(kCtrlS);
    EXPECT_EQ(readFile(txt), "R\xE2ga\t12.50\r\nSecond\r\n");
    fileAnswers = {csv};
    key(kCtrlS);
    const std::string dec = rt::callFunction("SysNlsDecimal").str();
    EXPECT_EQ(readFile(csv), "R\xE2ga;12" + dec + "50\r\nSecond\r\n");

    // An existing file: No asks for the name again, Yes overwrites.
    std::ofstream(txt, std::ios::binary) << "old";
    fileAnswers = {txt, txt};
    answers = {No, Yes};
    key(kCtrlS);
    EXPECT_EQ(fileRequests.size(), 5u);
    EXPECT_EQ(asked, (std::vector<std::string>{"The file exists. Overwrite it?", "The file exists. Overwrite it?"}));
    EXPECT_EQ(readFile(txt), "R\xE2ga\t12.50\r\nSecond\r\n");

    // A name of another kind is refused and touches nothing.
    asked.clear();
    const std::string frm = form("keep.frm", "keep");
    fileAnswers = {frm};
    key(kCtrlS);
    EXPECT_EQ(asked, std::vector<std::string>{"Unable to create  " + frm});
    EXPECT_EQ(readFile(frm), "keep");
    // No file of the temporary kind is left beside it.
    for (auto& e : std::filesystem::directory_iterator(dir.file("")))
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
}

// A report saved over a file that a link names, or that has a second name,
// is written into that file: the link was replaced by a file of its own and
// the file it led to kept the old report. A write that fails part way (a
// full disk) leaves the old report whole and says so.
TEST_F(ViewerCommands, SavingThroughALinkOrASecondNameWritesTheOneFile) {
    namespace fs = std::filesystem;
    open(form("simple.frm", simpleForm()), "Simple");
    const std::string target = dir.file("target.qrf"), link = dir.file("current.qrf"), other = dir.file("other.qrf");
    std::ofstream(target, std::ios::binary) << "old";
    fs::create_symlink("target.qrf", link);
    fs::create_hard_link(target, other);
    for (const std::string& name : {link, other}) {
        SCOPED_TRACE(name);
        std::ofstream(target, std::ios::binary) << "old";
        fileAnswers = {name};
        answers = {Yes};
        key(kCtrlS);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::hard_link_count(target), 2u);
        EXPECT_EQ(readFile(target).substr(0, 2), "\xFF\xFE");
        EXPECT_EQ(readFile(other), readFile(target));
    }

    const std::string whole = readFile(target);
    auto before = rt::setWriteFaultHook([](const rt::WriteRequest& w) {
        return rt::WriteOutcome{w.bytes - w.pastEnd, w.pastEnd > 0 ? ENOSPC : 0};
    });
    asked.clear();
    q()->set("lChanged", rt::Value(true));
    fileAnswers = {link};
    answers = {Yes};
    key(kCtrlS);
    rt::setWriteFaultHook(before);
    EXPECT_EQ(asked.back(), "Write error");
    // The box stands alone: the saving is over, its wait window gone.
    EXPECT_TRUE(withProgress.empty()) << withProgress.front();
    EXPECT_EQ(readFile(target), whole);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(changed());
    for (auto& e : fs::directory_iterator(dir.file("")))
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
}

// A name chosen with national letters (the file system's UTF-8, as the
// dialog answers) that cannot be created is named in the message with its
// letters, not with the bytes of their UTF-8 form, nor with '?' for the
// Cyrillic ones the Latvian session's code page lacks.
TEST_F(ViewerCommands, ANameThatCannotBeCreatedIsNamedWithItsLetters) {
    open(form("simple.frm", simpleForm()), "Simple");
    const std::string name = dir.file("gone/R\xC4\x93\xC4\xB7ins \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.qrf");  // "Rēķins Отчёт.qrf" in a missing folder
    fileAnswers = {name};
    key(kCtrlS);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(rt::ui::boxTextUtf8(asked[0], rt::ui::defaultCodePage()), "Unable to create  " + name);
    EXPECT_TRUE(open());
}

// The real save dialog: a name typed without extension, or with an ending
// that is no file type of the dialog (a date, a number), is saved as the
// file type picked in the dialog; it was refused as a file that could not
// be created. A name ending in a type the dialog offers keeps it.
TEST_F(ViewerCommands, ANameWithoutAKnownExtensionTakesTheFileTypePicked) {
    // Titled with its file's name, as the viewer program titles it: the
    // dialog opens in that folder.
    open(form("simple.frm", simpleForm()));
    const std::string dec = rt::callFunction("SysNlsDecimal").str();
    const std::string csv = "R\xE2ga;12" + dec + "50\r\nSecond\r\n";
    struct Case {
        int typeSteps;  // Down presses in the list of types: 0 saved report, 1 CSV, 2 TXT
        std::string typed, saved, starts;
    } cases[] = {
        {1, "picked", "picked.csv", csv},
        {2, "Sales 16.12.2026", "Sales 16.12.2026.txt", "R\xE2ga\t"},
        {0, "Invoice No.5", "Invoice No.5.qrf", "\xFF\xFE"},
        {2, "kept.CSV", "kept.CSV", csv},
    };
    auto before = rt::ui::setFileDialogHook({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto driver = uitest::driveSteps(
            {{[] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
              [&] {
                  auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                  auto* types = d->findChild<QComboBox*>("fileTypeCombo");
                  auto* name = d->findChild<QLineEdit*>("fileNameEdit");
                  ASSERT_TRUE(types && name);
                  for (int i = 0; i < c.typeSteps; ++i) press(types, Qt::Key_Down);
                  press(name, Qt::Key_A, Qt::ControlModifier);
                  for (char ch : c.typed)
                      press(name, std::toupper(static_cast<unsigned char>(ch)), Qt::NoModifier, QString(QChar(ch)));
                  press(name, Qt::Key_Return);
              }}},
            [] {
                if (QWidget* m = QApplication::activeModalWidget()) m->close();
            });
        key(kCtrlS);
        driver->end();
        ASSERT_FALSE(driver->gaveUp);
        EXPECT_TRUE(asked.empty()) << asked.front();
        ASSERT_TRUE(std::filesystem::exists(dir.file(c.saved)));
        EXPECT_EQ(readFile(dir.file(c.saved)).substr(0, c.starts.size()), c.starts);
        if (c.typed != c.saved) {
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.typed)));
        }
    }
    rt::ui::setFileDialogHook(before);
}

// File names are the file system's own (UTF-8 here): a report opened from
// a folder named with national letters proposes that folder, and a name
// typed with them is the name the file gets.
TEST_F(ViewerCommands, NationalLettersInFolderAndFileNamesReachTheFileSystem) {
    const std::string folder = dir.file("R\xC4\xAB" "ga");  // "Rīga" in UTF-8
    std::filesystem::create_directories(folder);
    const std::string src = folder + "/simple.frm";
    std::ofstream(src, std::ios::binary) << simpleForm();
    open(src);
    auto before = rt::ui::setFileDialogHook({});
    QString shownIn;
    auto driver = uitest::driveSteps(
        {{[] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
              shownIn = d->directory().absolutePath();
              auto* name = d->findChild<QLineEdit*>("fileNameEdit");
              ASSERT_TRUE(name);
              press(name, Qt::Key_A, Qt::ControlModifier);
              for (QChar c : QString::fromUtf8("P\xC4\x81rskats.qrf")) press(name, Qt::Key_unknown, Qt::NoModifier, QString(c));
              press(name, Qt::Key_Return);
          }}},
        [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
    key(kCtrlS);
    driver->end();
    rt::ui::setFileDialogHook(before);
    ASSERT_FALSE(driver->gaveUp);
    EXPECT_EQ(shownIn.toStdString(), folder);
    EXPECT_TRUE(std::filesystem::exists(folder + "/P\xC4\x81rskats.qrf"));  // "Pārskats"
}

// The real save dialog on a file that exists: the viewer asks once whether
// to overwrite it, the dialog does not ask as well.
TEST_F(ViewerCommands, AnExistingFileChosenInTheRealDialogIsAskedAboutOnce) {
    open(form("simple.frm", simpleForm()));
    const std::string txt = dir.file("simple.txt");
    std::ofstream(txt, std::ios::binary) << "old";
    auto before = rt::ui::setFileDialogHook({});
    bool dialogAsked = false;
    auto driver = uitest::driveSteps(
        {{[] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
              auto* name = d->findChild<QLineEdit*>("fileNameEdit");
              ASSERT_TRUE(name);
              press(name, Qt::Key_A, Qt::ControlModifier);
              for (QChar c : QString("simple.txt")) press(name, Qt::Key_unknown, Qt::NoModifier, QString(c));
              // Return from the dialog's own loop, so a question it opens is
              // served by the next step.
              QTimer::singleShot(0, name, [name] { press(name, Qt::Key_Return); });
          }},
         // The dialog's own question, if it comes, is answered Yes.
         {[] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
          [&] {
              dialogAsked = true;
              qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->button(QMessageBox::Yes)->click();
          }}},
        [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
    answers = {Yes};
    key(kCtrlS);
    driver->end();
    rt::ui::setFileDialogHook(before);
    EXPECT_FALSE(dialogAsked);
    EXPECT_EQ(asked, std::vector<std::string>{"The file exists. Overwrite it?"});
    EXPECT_EQ(readFile(txt), "R\xE2ga\t12.50\r\nSecond\r\n");
}

TEST_F(ViewerCommands, TheProposalAndANameWithoutExtensionSaveAReport) {
    // A form's own name, as the viewer program titles it: the proposal is
    // the same name as a report file, and taken as it is, it is saved.
    const std::string src = form("INVOICES.FRM", simpleForm());
    open(src, src);
    std::string proposed;
    auto prev = rt::ui::setFileDialogHook([&](const rt::ui::FileDialogRequest& r) -> std::optional<std::string> {
        proposed = r.defaultFile;
        return r.defaultFile;
    });
    key(kCtrlS);
    rt::ui::setFileDialogHook(prev);
    EXPECT_EQ(proposed, dir.file("INVOICES.qrf"));
    EXPECT_TRUE(asked.empty()) << asked[0];
    EXPECT_EQ(readFile(dir.file("INVOICES.qrf")).substr(0, 2), "\xFF\xFE");
    // A name typed without an extension gets the report file's.
    fileAnswers = {dir.file("typed")};
    key(kCtrlS);
    EXPECT_TRUE(asked.empty()) << asked[0];
    EXPECT_EQ(readFile(dir.file("typed.qrf")).substr(0, 2), "\xFF\xFE");
    EXPECT_FALSE(std::filesystem::exists(dir.file("typed")));

    // A form in a folder whose name holds full stops: the proposal is beside
    // it, the folder's name as it is.
    send(viewer, "destroy");
    std::filesystem::create_directory(dir.file("2026.11"));
    const std::string deep = form("2026.11/INVOICES.FRM", simpleForm());
    open(deep, deep);
    prev = rt::ui::setFileDialogHook([&](const rt::ui::FileDialogRequest& r) -> std::optional<std::string> {
        proposed = r.defaultFile;
        return r.defaultFile;
    });
    key(kCtrlS);
    rt::ui::setFileDialogHook(prev);
    EXPECT_EQ(proposed, dir.file("2026.11/INVOICES.qrf"));
    EXPECT_EQ(readFile(dir.file("2026.11/INVOICES.qrf")).substr(0, 2), "\xFF\xFE");
}

TEST_F(ViewerCommands, ClosingQuestionSavesInPlaceOrKeepsTheWindow) {
    // A saved report opened as the viewer program opens it.
    const std::string src = form("src.frm", simpleForm());
    open(src, "Simple");
    const std::string qrf = dir.file("report.qrf");
    fileAnswers = {qrf};
    key(kCtrlS);
    send(viewer, "destroy");
    open(qrf);
    const std::string before = readFile(qrf);
    doubleClick(rowPoint(2, 40));
    ASSERT_TRUE(q()->get("GetActivate").b());
    rt::ui::testing::screenshot(q(), outDir() + "/viewer_editing.png");
    key(kCtrlY);
    type("Changed");
    key(kEnter);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(2, 1), "Changed");
    EXPECT_TRUE(changed());
    rt::ui::testing::screenshot(q(), outDir() + "/viewer_edited.png");

    // Cancel keeps the window; Yes writes the file it was read from, at once.
    answers = {Cancel};
    key(kEsc);
    EXPECT_TRUE(open());
    EXPECT_EQ(asked, std::vector<std::string>{"Save the changes?"});
    answers = {Yes};
    const std::size_t dialogs = fileRequests.size();
    key(kEsc);
    EXPECT_FALSE(open());
    EXPECT_EQ(fileRequests.size(), dialogs);
    const std::string after = readFile(qrf);
    EXPECT_NE(after, before);
    rt::Value back = qrfeng::REPORT(qrf, rt::Value(), true, false);
    ASSERT_TRUE(back.isArray());
    rt::Array* rows = (*back.arr())[3].arr();
    EXPECT_EQ(HFElement::of((*(*rows)[1].arr())[0])->get(HFElement::Data).str(), "Changed");
    // Its [Control] values are the ones the file held (copied from the form before).
    EXPECT_NE(after.find(std::string("L\0e\0f\0t\0B\0o\0r\0d\0e\0r\0=\0" "7", 23)), std::string::npos);

    // No closes without saving.
    open(qrf);
    doubleClick(rowPoint(1, 30));
    type("x");
    key(kEnter);
    answers = {No};
    key(kEsc);
    EXPECT_FALSE(open());
    EXPECT_EQ(readFile(qrf), after);

    // A report from a form asks for the name; a save that fails keeps the
    // window, its edit and the old file.
    open(src, "Simple");
    doubleClick(rowPoint(1, 30));
    type("y");
    key(kEnter);
    std::filesystem::create_directories(dir.file("folder.qrf"));
    fileAnswers = {dir.file("folder.qrf")};
    asked.clear();
    answers = {Yes};
    key(kEsc);
    EXPECT_TRUE(open());
    EXPECT_TRUE(changed());
    EXPECT_EQ(asked, (std::vector<std::string>{"Save the changes?", "Write error"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.qrf")));
    // Yes, then a file that is there picked in the dialog: it is replaced
    // only when the user says so; No shows the dialog again.
    const std::string other = dir.file("other.qrf");
    std::ofstream(other, std::ios::binary) << "another report";
    fileAnswers = {other};
    asked.clear();
    answers = {Yes, No};
    key(kEsc);
    EXPECT_TRUE(open());
    EXPECT_TRUE(changed());
    EXPECT_EQ(asked, (std::vector<std::string>{"Save the changes?", "The file exists. Overwrite it?"}));
    EXPECT_EQ(readFile(other), "another report");
    // Yes, then the file dialog cancelled: nothing saved, nothing lost.
    asked.clear();
    answers = {Yes};
    const std::size_t requests = fileRequests.size();
    key(kEsc);
    EXPECT_EQ(fileRequests.size(), requests + 1);
    EXPECT_TRUE(open());
    EXPECT_TRUE(changed());
    EXPECT_EQ(asked, std::vector<std::string>{"Save the changes?"});
    answers = {No};
    key(kEsc);
    EXPECT_FALSE(open());
}

// Ctrl+S while a cell is being edited saves the text the cell shows: the
// edit is taken first, as a double click on another cell takes it.
TEST_F(ViewerCommands, SavingWhileACellIsEditedSavesTheTypedText) {
    open(form("typed.frm", simpleForm()), "Typed");
    doubleClick(rowPoint(2, 40));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(kCtrlY);
    type("Typed");
    const std::string txt = dir.file("typed.txt");
    fileAnswers = {txt};
    key(kCtrlS);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(2, 1), "Typed");
    EXPECT_FALSE(changed());
    EXPECT_EQ(readFile(txt), "R\xE2ga\t12.50\r\nTyped\r\n");
    // Closing now loses nothing and asks nothing.
    key(kEsc);
    EXPECT_FALSE(open());
    EXPECT_TRUE(asked.empty());
}

TEST_F(ViewerCommands, WithoutTheSaveRightNothingIsSavedOrAsked) {
    voska::SYS_REPSAVEPRTY(1);
    voska::SYS_USERPRTY(5);
    open(form("noright.frm", simpleForm()), "No right");
    fileAnswers = {dir.file("never.qrf")};
    key(kCtrlS);
    EXPECT_TRUE(fileRequests.empty());
    doubleClick(rowPoint(1, 30));
    type("z");
    key(kEnter);
    EXPECT_TRUE(changed());
    key(kEsc);
    EXPECT_FALSE(open());
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.qrf")));
}

TEST_F(ViewerCommands, DoubleClickEditsTheCellDrawnThere) {
    int counter = 0;
    rt::registerFunction("VIEWERTESTCOUNTER", [&](rt::Args&) { return rt::Value(++counter); });
    open(form("edit.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                          "{'Alpha', 40}{'Beta', 30, , , 'R'}{REFRESH('VIEWERTESTCOUNTER()'), 30}\r\n"
                          "{'Gamma', 30}\r\n{FrmGoHalf()}\r\n{'Delta', 30}\r\n[End]\r\n"),
         "Edit");
    // A row without cells takes no room on the screen; the half-page cell
    // moves the rows after it.
    rt::Array* table = q()->get("QRFTable").arr();
    ASSERT_EQ(table->size(), 4u);
    table->items.insert(table->items.begin() + 1, rt::makeArray());
    area()->invalidate();
    handled();
    const double width = dev("ScreenWidth");
    // Above the first row, right of the short row's cell: nothing opens.
    doubleClick({100, int(dev("StartY") + dev("vStep") * 2)});
    EXPECT_FALSE(q()->get("GetActivate").b());
    doubleClick(rowPoint(2, int(16 + width * 0.6)));
    EXPECT_FALSE(q()->get("GetActivate").b());
    // The second drawn row is row 3; the left margin edits its first cell.
    doubleClick(rowPoint(2, 4));
    ASSERT_TRUE(q()->get("GetActivate").b());
    EXPECT_EQ(q()->get("EditRow").n(), 3);
    EXPECT_EQ(q()->get("EditPos").n(), 1);
    // Esc discards; the report is not changed.
    type("zz");
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(3, 1), "Gamma");
    EXPECT_FALSE(changed());
    EXPECT_TRUE(open());
    // So does the window manager's close (its button, or Alt+F4, which it
    // keeps for itself): the window stays with the report as it was.
    doubleClick(rowPoint(2, 4));
    ASSERT_TRUE(q()->get("GetActivate").b());
    type("zz");
    rt::ui::testing::closeByUser(partOf(viewer));
    handled();
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(3, 1), "Gamma");
    EXPECT_TRUE(open());

    // Delta is drawn one row under the half page.
    const double half = std::trunc(dev("PageHeight") / 2) - 3 * dev("vStep");
    doubleClick({30, int(half - std::trunc(dev("vStep") / 4) + dev("vStep") / 2)});
    ASSERT_TRUE(q()->get("GetActivate").b());
    EXPECT_EQ(q()->get("EditRow").n(), 5);
    key(kEsc);

    // The second cell of row 1, by its drawn place; Enter writes, the
    // computed cell of the row is computed again.
    const int shown = counter;
    doubleClick(rowPoint(1, int(16 + width * 0.55)));
    ASSERT_TRUE(q()->get("GetActivate").b());
    EXPECT_EQ(q()->get("EditPos").n(), 2);
    rt::ui::Part* field = partOf(q()->get("XbpGet"));
    EXPECT_NEAR(field->currentPos().x, 16 + width * 0.4, 1);
    key(kCtrlY);
    type("Delta");
    key(kEnter);
    EXPECT_EQ(text(1, 2), "Delta");
    EXPECT_EQ(text(1, 3), voska::XTOC(rt::Value(shown + 1)));
    EXPECT_TRUE(changed());
    // A long text is not cut.
    const std::string longText(600, 'w');
    cell(3, 1)->setText(longText);
    doubleClick(rowPoint(2, 30));
    key(kEnter);
    EXPECT_EQ(text(3, 1), longText);
}

// A click into the open cell editor past the end of its text puts the
// cursor right behind the text, inserting and overstriking, and the letters
// typed then reach the cell: they were lost behind the editor's blanks.
TEST_F(ViewerCommands, TypingAfterAClickPastTheEndOfTheCellsTextIsKept) {
    open(form("click.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{'Alpha', 60}{'', 40}\r\n[End]\r\n"), "Click");
    const double width = dev("ScreenWidth");
    struct Case {
        int cell;
        double x;  // the double click, in parts of the screen's width
        const char* typed;
        const char* text;
    } cases[] = {{1, 0.1, "Beta", "AlphaBeta"}, {2, 0.8, "Ogre", "Ogre"}};
    for (bool ins : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + (ins ? ", inserting" : ", overstriking"));
            rt::settings().insert = ins;
            cell(1, c.cell)->setText(c.cell == 1 ? "Alpha" : "");
            doubleClick(rowPoint(1, int(16 + width * c.x)));
            ASSERT_TRUE(q()->get("GetActivate").b());
            EXPECT_EQ(q()->get("EditPos").n(), c.cell);
            rt::ui::Part* editor = partOf(q()->get("XbpGet"));
            const auto sz = editor->currentSize();
            rt::ui::testing::focusingClick(editor, {sz.w * 2 / 3, sz.h / 2});
            handled();
            type(c.typed);
            key(kEnter);
            EXPECT_FALSE(q()->get("GetActivate").b());
            EXPECT_EQ(text(1, c.cell), c.text);
        }
    }
}

TEST_F(ViewerCommands, ALinkedCellWritesItsFieldUnlessTheRecordIsLocked) {
    const std::string table = dir.file("parts.dbf");
    rt::createTable(table, {{"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKEPARTS", false, false);
        w->append(false);
        w->putField(0, rt::Value("APPLE"));
        w->putField(1, rt::Value(3));
        w->commit();
        rt::closeArea(w->number());
    }
    open(form("linked.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                            "IIF(Select('PARTS') == 0, DbUseArea(.T., , '" + table + "', 'PARTS', .T.), NIL)\r\n"
                            "{DBFIELDEDIT('PARTS->NAME'), 50}{DBFIELDEDIT('PARTS->QTY'), 50, , , 'R'}\r\n[End]\r\n"),
         "Linked");
    // A number without a template shows as text from the start.
    EXPECT_EQ(text(1, 2), voska::XTOC(rt::Value(3)));
    auto stored = [&](const char* field) { return rt::evalText(std::string("PARTS->") + field); };
    // The name cell opened, emptied, typed into and left with Enter.
    auto retypeName = [&](const std::string& typed) {
        doubleClick(rowPoint(1, 30));
        key(kCtrlY);
        type(typed);
        key(kEnter);
    };

    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(kCtrlY);
    type("PEAR");
    key(kEnter);
    EXPECT_EQ(stored("NAME").str(), "PEAR      ");
    EXPECT_EQ(text(1, 1), "PEAR");
    EXPECT_TRUE(changed());
    // The edit holds as many places as the field: typing stops at its end,
    // so what the user sees before Enter is what the table keeps.
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    auto* nameField = dynamic_cast<voska::XbpGet*>(q()->get("XbpGet").obj());
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->engine()->buffer(), "PEAR      ");
    key(kCtrlY);
    type("BLACKCURRANT");
    EXPECT_EQ(nameField->engine()->buffer(), "BLACKCURRA");
    key(kEnter);
    EXPECT_EQ(stored("NAME").str(), "BLACKCURRA");
    EXPECT_EQ(text(1, 1), "BLACKCURRA");
    retypeName("PEAR");

    q()->set("lChanged", rt::Value(false));
    {
        tabletest::OtherProcess holder([&] { return tabletest::holdLock(table, 1); });
        ASSERT_EQ(holder.ready(), 'y');
        retypeName("PLUM");
        EXPECT_EQ(asked, std::vector<std::string>{"PARTS:  Access denied"});
        // What was typed stays open over the cell.
        EXPECT_TRUE(q()->get("GetActivate").b());
    }
    EXPECT_EQ(stored("NAME").str(), "PEAR      ");
    EXPECT_EQ(text(1, 1), "PEAR");
    EXPECT_FALSE(changed());
    // Enter once the other user let the record go writes it.
    key(kEnter);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(stored("NAME").str(), "PLUM      ");
    EXPECT_EQ(text(1, 1), "PLUM");
    EXPECT_TRUE(changed());

    // The table open for reading only (a folder the account may not write):
    // nothing saved, and which file, in the message table's words (not that
    // another user holds it, nor the table engine's English); Esc drops the
    // typing.
    asked.clear();
    rt::closeArea(rt::areaNoOfAlias("PARTS"));
    rt::useArea(0, table, "PARTS", true, true);
    retypeName("KIWI");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Write error"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("parts.dbf"), std::string::npos) << asked[0];
    EXPECT_TRUE(q()->get("GetActivate").b());
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(stored("NAME").str(), "PLUM      ");
    EXPECT_EQ(text(1, 1), "PLUM");

    // The table closed meanwhile (by the form or the host program): the
    // reason is said, the window and the edit stay; Esc drops the typing.
    asked.clear();
    rt::closeArea(rt::areaNoOfAlias("PARTS"));
    retypeName("FIG");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("PARTS"), std::string::npos) << asked[0];
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(q()->get("GetActivate").b());
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(1, 1), "PLUM");
}

TEST_F(ViewerCommands, ANumberTooWideForItsFieldIsSaidAndNothingIsLost) {
    openStock("{DBFIELDEDIT('STOCK->QTY'), 50, , , 'R'}{REFRESH('STOCK->QTY * 2'), 50}");
    auto qty = [] { return rt::evalText("STOCK->QTY").n(); };
    const std::string shown = text(1, 1);
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(kCtrlY);
    type("12345");
    key(kEnter);
    // Said, with the field; the table, the cell and the report stay as they were.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("QTY"), std::string::npos) << asked[0];
    EXPECT_EQ(qty(), 3);
    EXPECT_EQ(text(1, 1), shown);
    EXPECT_FALSE(changed());
    // The typed text stays open to be mended, and no lock is left behind.
    EXPECT_TRUE(q()->get("GetActivate").b());
    ASSERT_NE(rt::areaByAlias("STOCK"), nullptr);
    EXPECT_TRUE(rt::areaByAlias("STOCK")->lockedRecords().empty());
    // A double click on another cell does not drop it either.
    doubleClick(rowPoint(1, int(16 + dev("ScreenWidth") * 0.75)));
    EXPECT_TRUE(q()->get("GetActivate").b());
    EXPECT_EQ(asked.size(), 2u);
    // Esc drops it; the window and the table are as before.
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_TRUE(open());
    EXPECT_EQ(qty(), 3);

    doubleClick(rowPoint(1, 30));
    key(kCtrlY);
    type("45.5");
    key(kEnter);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(qty(), 45.5);
    EXPECT_EQ(text(1, 2), voska::XTOC(rt::evalText("STOCK->QTY * 2")));
    EXPECT_TRUE(changed());
}

// Two viewers edit one linked cell: another user, in a process of its own,
// stores a value while this viewer's cell is open. Enter writes nothing
// over it unasked: the question shows the stored value, Yes writes what was
// typed, No takes the stored value into the cell, Esc keeps the edit open
// with the typing (and Enter then writes over the value now seen). A cell
// left as it opened takes the other user's value unasked; a cell opened
// after the other user wrote opens with the stored value.
TEST_F(ViewerCommands, ALinkedCellAsksBeforeItOverwritesAnotherUsersValue) {
    openStock("{DBFIELDEDIT('STOCK->QTY', '9999.99'), 50, , , 'R'}");
    const std::string table = dir.file("stock.dbf");
    auto qty = [] { return rt::evalText("STOCK->QTY").n(); };
    auto otherUserStores = [&](double v) {
        tabletest::OtherProcess other([&] {
            rt::WorkArea* w = rt::useArea(0, table, "OTHERVIEWER", true, false);
            if (!w || !w->lockRecord(1)) return false;
            w->goTo(1);
            w->putField(0, rt::Value(v));
            w->commit();
            w->unlockAll();
            return true;
        });
        ASSERT_EQ(other.ready(), 'y');
    };
    auto shown = [&] {
        auto* f = dynamic_cast<voska::XbpGet*>(q()->get("XbpGet").obj());
        return f ? std::string(rt::trimBoth(f->text())) : std::string("(closed)");
    };
    struct Case {
        const char* name;
        const char* typed;  // nullptr: Enter on the cell as it opened
        int answer;         // 0: no question expected
        double stored;      // after Enter
        const char* cell;   // the cell's text after Enter; nullptr: still open
    } cases[] = {
        {"Yes writes what was typed", "88", Yes, 88, "88.00"},
        {"No takes the stored value", "88", No, 11, "11.00"},
        {"the question closed keeps the edit", "88", Cancel, 11, nullptr},
        {"an untouched cell takes the stored value", nullptr, 0, 11, "11.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        otherUserStores(3);
        q()->set("lChanged", rt::Value(false));
        asked.clear();
        doubleClick(rowPoint(1, 30));
        ASSERT_TRUE(q()->get("GetActivate").b());
        if (c.typed) {
            key(kCtrlY);
            type(c.typed);
        }
        otherUserStores(11);
        if (c.answer) answers.push_back(c.answer);
        key(kEnter);
        ASSERT_EQ(asked.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_NE(asked[0].find("Changed meanwhile, now:"), std::string::npos) << asked[0];
            EXPECT_NE(asked[0].find("11.00"), std::string::npos) << asked[0];
        }
        EXPECT_EQ(qty(), c.stored);
        EXPECT_TRUE(rt::areaByAlias("STOCK")->lockedRecords().empty());
        if (!c.cell) {
            EXPECT_TRUE(q()->get("GetActivate").b());
            EXPECT_EQ(shown().substr(0, 2), "88") << shown();
            EXPECT_FALSE(changed());
            // Told, Enter writes over the value now seen.
            key(kEnter);
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_EQ(qty(), 88);
            EXPECT_EQ(rt::trimBoth(text(1, 1)), "88.00");
            continue;
        }
        EXPECT_FALSE(q()->get("GetActivate").b());
        EXPECT_EQ(rt::trimBoth(text(1, 1)), c.cell);
        EXPECT_TRUE(changed());
    }

    // Stored after the report showed the cell: the cell opens with it.
    otherUserStores(22);
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    EXPECT_EQ(shown(), "22.00");
    key(kEsc);
}

// Another user, in a process of its own, deletes the record of a linked
// cell, as the viewer runs with deleted records hidden: Enter says that
// nothing was saved and in which file, writes nothing into the deleted
// record (where nobody would see it again) and keeps the edit open with the
// typing; Esc drops it.
TEST_F(ViewerCommands, ALinkedCellOfARecordAnotherUserDeletedSavesNothing) {
    const rt::Value hidden = rt::set(rt::Set::Deleted, rt::Value(true));
    rt::AtScopeExit back([&] { rt::set(rt::Set::Deleted, hidden); });
    openStock("{DBFIELDEDIT('STOCK->QTY', '9999.99'), 50, , , 'R'}");
    const std::string table = dir.file("stock.dbf");
    rt::WorkArea* stock = rt::areaByAlias("STOCK");
    ASSERT_NE(stock, nullptr);
    const std::string shown = text(1, 1);
    for (bool openFirst : {true, false}) {
        SCOPED_TRACE(openFirst ? "deleted while the cell was open" : "deleted before the cell opened");
        {
            // The record back as it was, for each case.
            ASSERT_TRUE(stock->lockRecord(1));
            stock->goTo(1);
            stock->recall();
            stock->commit();
            stock->unlockAll();
        }
        auto otherUserDeletes = [&] {
            tabletest::OtherProcess other([&] { return tabletest::deleteRecords(table, {1}); });
            ASSERT_EQ(other.ready(), 'y');
        };
        q()->set("lChanged", rt::Value(false));
        asked.clear();
        if (!openFirst) otherUserDeletes();
        doubleClick(rowPoint(1, 30));
        ASSERT_TRUE(q()->get("GetActivate").b());
        key(kCtrlY);
        type("88");
        if (openFirst) otherUserDeletes();
        key(kEnter);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("Write error", 0), 0u) << asked[0];
        EXPECT_NE(asked[0].find("stock.dbf"), std::string::npos) << asked[0];
        EXPECT_TRUE(q()->get("GetActivate").b());
        EXPECT_EQ(text(1, 1), shown);
        EXPECT_FALSE(changed());
        EXPECT_TRUE(stock->lockedRecords().empty());
        stock->goTo(1);
        EXPECT_TRUE(stock->deleted());
        EXPECT_EQ(stock->getField(0).n(), 3);
        key(kEsc);
        EXPECT_FALSE(q()->get("GetActivate").b());
        EXPECT_EQ(text(1, 1), shown);
    }
}

// The form's own block run after a write (DBFIELDEDIT's third argument)
// fails: the user is told why, the value written stays, and the viewer with
// the user's other edits goes on.
TEST_F(ViewerCommands, AnErrorInTheBlockAfterAWriteIsSaidAndTheViewerGoesOn) {
    openStock("{DBFIELDEDIT('STOCK->QTY', , 'NOSUCHFUNC()'), 50, , , 'R'}");
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(kCtrlY);
    type("7");
    key(kEnter);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("NOSUCHFUNC"), std::string::npos) << asked[0];
    EXPECT_EQ(rt::evalText("STOCK->QTY").n(), 7);
    EXPECT_TRUE(rt::areaByAlias("STOCK")->lockedRecords().empty());
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_TRUE(changed());
    EXPECT_TRUE(open());
}

// A date overwritten figure by figure passes through other dates on its
// way (20.07.79, 31.07.79, 31.02.79): the day that does not exist at the end
// is refused as the library's date fields refuse it, and none of the dates
// on the way reaches the table.
TEST_F(ViewerCommands, AnImpossibleDateIsRefusedAndNoDateOnTheWayIsWritten) {
    // The viewer program's date format and epoch.
    struct Format {
        rt::Settings before = rt::settings();
        Format() {
            rt::settings().dateFormat = "dd.mm.yy";
            rt::settings().century = false;
            rt::settings().epoch = 1989;
        }
        ~Format() { rt::settings() = before; }
    } format;
    const std::string table = dir.file("born.dbf");
    rt::createTable(table, {{"BORN", 'D', 8, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKEBORN", false, false);
        w->append(false);
        w->putField(0, rt::Value::date(rt::storageToDate("19790720")));
        w->commit();
        rt::closeArea(w->number());
    }
    open(form("born.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                          "IIF(Select('BORN') == 0, DbUseArea(.T., , '" + table + "', 'BORN', .T.), NIL)\r\n"
                          "{DBFIELDEDIT('BORN->BORN'), 50}\r\n[End]\r\n"),
         "Born");
    auto born = [] { return rt::dateToStorage(rt::evalText("BORN->BORN").day()); };
    const std::string shown = text(1, 1);
    rt::settings().insert = false;
    auto retype = [&](const std::string& figures) {
        doubleClick(rowPoint(1, 30));
        ASSERT_TRUE(q()->get("GetActivate").b());
        key(65572);  // Home
        type(figures);
        key(kEnter);
    };
    // 31 February: the field shows the cell's date again and stays open.
    retype("310280");
    EXPECT_TRUE(q()->get("GetActivate").b());
    EXPECT_EQ(born(), "19790720");
    EXPECT_EQ(text(1, 1), shown);
    EXPECT_FALSE(changed());
    auto* field = dynamic_cast<voska::XbpGet*>(q()->get("XbpGet").obj());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), shown);
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(born(), "19790720");
    // A date that exists is written; a year left as it was keeps its
    // century, though the epoch reads 79 typed anew as 2079.
    retype("2106");
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(born(), "19790621");
    EXPECT_EQ(text(1, 1), voska::XTOC(rt::Value::date(rt::storageToDate("19790621"))));
    EXPECT_TRUE(changed());
    retype("150395");
    EXPECT_EQ(born(), "19950315");
}

TEST_F(ViewerCommands, AComputedCellThatFailsAfterAnEditSaysErrorAndTheReportStays) {
    const std::string table = dir.file("share.dbf");
    rt::createTable(table, {{"PARTS", 'N', 6, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKESHARE", false, false);
        w->append(false);
        w->putField(0, rt::Value(5));
        w->commit();
        rt::closeArea(w->number());
    }
    open(form("share.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                           "IIF(Select('SHARE') == 0, DbUseArea(.T., , '" + table + "', 'SHARE', .T.), NIL)\r\n"
                           "{DBFIELDEDIT('SHARE->PARTS'), 50, , , 'R'}{REFRESH('100 / SHARE->PARTS'), 50}\r\n[End]\r\n"),
         "Share");
    EXPECT_EQ(text(1, 2), voska::XTOC(rt::evalText("100 / 5")));
    doubleClick(rowPoint(1, 30));
    key(kCtrlY);
    type("0");
    key(kEnter);
    EXPECT_TRUE(open());
    EXPECT_EQ(rt::evalText("SHARE->PARTS").n(), 0);
    EXPECT_EQ(text(1, 2), "Error");
    EXPECT_TRUE(changed());
    doubleClick(rowPoint(1, 30));
    key(kCtrlY);
    type("4");
    key(kEnter);
    EXPECT_EQ(text(1, 2), voska::XTOC(rt::evalText("100 / 4")));
}

TEST_F(ViewerCommands, AltOHandsTheRecordedSectionRowsToTheExportForm) {
    const std::string table = dir.file("items.dbf");
    rt::createTable(table, {{"NAME", 'C', 8, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKEITEMS", false, false);
        for (const char* n : {"one", "two", "three"}) {
            w->append(false);
            w->putField(0, rt::Value(n));
        }
        w->commit();
        rt::closeArea(w->number());
    }
    const std::string exportForm =
        form("export.frm", "[Begin]\r\nxHead := GETSECTIONDATA('Head')\r\nxTail := GETSECTIONDATA('Tail')\r\n"
                           "xOpen := GETSECTIONDATA('Open')\r\nxParm := QRF_PARM(1)\r\nQRF_PARM(1, 'changed')\r\n[End]\r\n");
    for (const char* v : {"xHead", "xTail", "xOpen", "xParm"}) rt::publicCreate(v, rt::Value());
    formtest::FunctionOverride path("FormFilePath", [&](rt::Args& a) -> rt::Value { return rt::Value(dir.file(a.str(0))); });
    qrfeng::SENDPARAMETERS({rt::Value("first")});
    open(form("sections.frm",
              "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
              "IIF(Select('ITEMS') == 0, DbUseArea(.T., , '" + table + "', 'ITEMS', .T.), NIL)\r\n"
              "{SetExportFrmFile('export.frm')}\r\n"
              "SECTION BEGIN Head\r\n{'h1', 50}{'h2', 50}\r\nSECTION END Head\r\n"
              "INSERT TABLE ITEMS\r\n{'Name', 'ITEMS->NAME', 50}\r\nEND\r\n"
              "SECTION BEGIN Tail\r\n{'t1', 100}\r\n{'t2', 100}\r\nSECTION END Tail\r\n"
              "SECTION BEGIN Open\r\n{'o1', 100}\r\n[End]\r\n"),
         "Sections");
    auto texts = [](const char* var) {
        std::vector<std::string> out;
        rt::Value v = rt::memvarGet(var);
        if (rt::Array* rows = v.arr())
            for (auto& r : rows->items) {
                std::string line;
                for (auto& c : r.arr()->items) line += (line.empty() ? "" : "|") + (c.isStr() ? c.str() : "?");
                out.push_back(line);
            }
        return out;
    };
    key(kAltO);
    EXPECT_EQ(texts("xHead"), std::vector<std::string>{"h1|h2"});
    EXPECT_EQ(texts("xTail"), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(texts("xOpen"), std::vector<std::string>{"o1"});
    EXPECT_EQ(rt::memvarGet("xParm").str(), "first");
    // The second export sees the parameter as the first one left it; the
    // sections and parameters are cleared after each.
    key(kAltO);
    EXPECT_EQ(rt::memvarGet("xParm").str(), "changed");
    EXPECT_EQ(qrfeng::SYSSENDINGSECTIONS().arr()->size(), 0u);
    EXPECT_EQ(qrfeng::SYSSENDINGPARM().arr()->size(), 0u);
    EXPECT_TRUE(asked.empty());
}

TEST_F(ViewerCommands, AltOSaysWhenTheExportFormIsNotThere) {
    formtest::FunctionOverride path("FormFilePath", [&](rt::Args& a) -> rt::Value { return rt::Value(dir.file(a.str(0))); });
    open(form("exports.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{SetExportFrmFile('gone.frm')}\r\n{'row', 100}\r\n[End]\r\n"),
         "Exports");
    key(kAltO);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("No export form for this report:"), std::string::npos) << asked[0];  // the message table's text
    EXPECT_NE(asked[0].find(dir.file("gone.frm")), std::string::npos) << asked[0];
    EXPECT_TRUE(open());
}

// The export form's rows are never shown: a line of it that fails is said
// in a box naming the form and the line, and the lines after it still run.
TEST_F(ViewerCommands, AltOSaysTheLinesOfTheExportFormThatFailed) {
    formtest::FunctionOverride path("FormFilePath", [&](rt::Args& a) -> rt::Value { return rt::Value(dir.file(a.str(0))); });
    rt::publicCreate("xWritten", rt::Value());
    const std::string failing =
        form("failing.frm", "[Begin]\r\nNOSUCHFUNCTION()\r\nxWritten := 'after'\r\n[End]\r\n");
    open(form("exporting.frm",
              "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{SetExportFrmFile('failing.frm')}\r\n{'row', 100}\r\n[End]\r\n"),
         "Exporting");
    key(kAltO);
    ASSERT_EQ(asked.size(), 1u);
    const std::string said = rt::ui::boxTextUtf8(asked[0], rt::ui::defaultCodePage());
    EXPECT_NE(said.find("Not every line of the form ran:"), std::string::npos) << said;  // the message table's text
    EXPECT_NE(said.find(failing), std::string::npos) << said;
    EXPECT_NE(said.find("Error: {NOSUCHFUNCTION(), 0}"), std::string::npos) << said;
    EXPECT_EQ(rt::memvarGet("xWritten").str(), "after");
    EXPECT_TRUE(open());
    // An export whose lines all run says nothing.
    asked.clear();
    form("failing.frm", "[Begin]\r\nxWritten := 'again'\r\n[End]\r\n");
    key(kAltO);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(rt::memvarGet("xWritten").str(), "again");
    rt::memvarRelease("xWritten");
}

// A box the export form shows (a warning, a notice, a question, the lines
// that failed) stands alone: the export's progress window steps aside while
// it is up and comes back for the lines after it.
TEST_F(ViewerCommands, TheExportsProgressWindowStepsAsideForEveryBox) {
    formtest::FunctionOverride path("FormFilePath", [&](rt::Args& a) -> rt::Value { return rt::Value(dir.file(a.str(0))); });
    rt::publicCreate("xShown", rt::Value());
    form("boxes.frm", "[Begin]\r\nMSGWARN('warned')\r\nxShown := MSGOBJECT():isVisible()\r\nMSGINFO('told')\r\n"
                      "YESNO('asked')\r\nNOSUCHFUNCTION()\r\n[End]\r\n");
    open(form("boxing.frm",
              "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{SetExportFrmFile('boxes.frm')}\r\n{'row', 100}\r\n[End]\r\n"),
         "Boxing");
    key(kAltO);
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_TRUE(withProgress.empty()) << withProgress.front();
    // Between the boxes the export's window shows that the export goes on.
    EXPECT_TRUE(rt::memvarGet("xShown").b());
    EXPECT_FALSE(aProgressWindowShows());
    EXPECT_TRUE(voska::MSGOBJECT().isNil());
    rt::memvarRelease("xShown");
}

// Ctrl+S or Alt+O pressed while a cell is edited takes the typing into the
// cell first, as Enter does, whether the command then runs or is cancelled:
// nothing typed is lost and the file or the export sees it.
TEST_F(ViewerCommands, ACommandWhileACellIsEditedTakesTheTypingIntoTheCell) {
    formtest::FunctionOverride path("FormFilePath", [&](rt::Args& a) -> rt::Value { return rt::Value(dir.file(a.str(0))); });
    form("quiet.frm", "[Begin]\r\n{'nothing', 100}\r\n[End]\r\n");
    open(form("editing.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{SetExportFrmFile('quiet.frm')}\r\n"
                             "{'Alpha', 100}\r\n[End]\r\n"),
         "Editing");
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(kCtrlY);
    type("a");
    key(kCtrlS);  // the file dialog cancelled
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(1, 1), "a");
    EXPECT_TRUE(changed());
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(65571);  // End
    type("b");
    key(kAltO);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(text(1, 1), "ab");
    EXPECT_TRUE(changed());
}

TEST_F(ViewerCommands, AltOWithoutAnExportFormDoesNothing) {
    int ran = 0;
    formtest::FunctionOverride path("FormFilePath", [&](rt::Args&) -> rt::Value {
        ++ran;
        return rt::Value("");
    });
    open(form("plain.frm", simpleForm()), "Plain");
    key(kAltO);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(open());
}

}  // namespace
