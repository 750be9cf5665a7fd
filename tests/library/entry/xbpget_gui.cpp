// The edit field with real key and mouse input: typing through the template,
// the letter toggle, marking with Shift and the arrows, the clipboard with
// Baltic and Cyrillic text, the context menu, the hidden-text field.
#include "entry_testutil.h"
#include "tests/support/value_text.h"
#include "library/base/collation_lv.h"
#include "runtime/core/date.h"
#include "runtime/core/text.h"
#include "runtime/ui/codepage.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QLineEdit>
#include <QKeyEvent>
#include <QTimer>
#include <cstring>

using namespace entrytest;

namespace {

// The field's text as Unicode, as the user sees it.
QString shown(const rt::Value& f) { return static_cast<QLineEdit*>(widget(f))->text(); }

// A form with one controller so that the fields edit.
struct Form {
    rt::Value dlg;
    rt::Ref<voska::XbpGetController> ctl;
};

}  // namespace

class XbpGetTest : public EntryTest {
protected:
    Form form(const std::function<void(const rt::Value& dlg)>& fields) {
        Form f;
        f.dlg = dialog();
        fields(f.dlg);
        f.ctl = voska::XbpGetController::make(f.dlg);
        f.ctl->create();
        f.ctl->setData();
        controllers.push_back(f.ctl);
        return f;
    }
    // A number field with a text field after it to leave it for.
    Form numberForm(const Var& amount, rt::Value& fAmount, const Var& other, rt::Value& fOther) {
        return form([&](const rt::Value& d) {
            fAmount = addField(d, {10, 150}, amount, "999.99");
            fOther = addField(d, {10, 110}, other);
        });
    }
    // The controller and the parts it serves hold each other until it is
    // destroyed, as the window that made it does when it closes.
    void TearDown() override {
        for (auto& c : controllers)
            if (!c->destroyed()) c->destroy();
        controllers.clear();
        EntryTest::TearDown();
    }
    std::vector<rt::Ref<voska::XbpGetController>> controllers;
};

TEST_F(XbpGetTest, TypingGoesThroughTheTemplateAndTheLetterToggle) {
    Var name(rt::Value("          ")), amount(rt::Value::num(12.5, 2));
    rt::Value fName, fAmount;
    Form f = form([&](const rt::Value& d) {
        fName = addField(d, {10, 150}, name);
        fAmount = addField(d, {10, 110}, amount, "999.99");
    });
    EXPECT_EQ(field(fName).get("bufferLength").asInt(), 10);
    EXPECT_EQ(field(fAmount).get("bufferLength").asInt(), 6);
    focus(fName);
    ASSERT_TRUE(field(fName).engine()->hasFocus());

    voska::USESELFLVTOGGLE(true);
    // Backquote then a base key: the Windows-1257 letter; a key in no list
    // is typed as it is and leaves the field disarmed.
    rt::settings().insert = false;
    for (int k : std::vector<int>{96, 's', 96, 'S', 96, ';', 96, 'b', 96, 96, 'a'}) type(fName, k);
    EXPECT_EQ(field(fName).get("value").str(), "\xF0\xD0\xF6" "b\xE2     ");
    EXPECT_FALSE(field(fName).get("lLVchar").b());
    // A real key typing a Latvian letter arrives as its Windows-1257 byte.
    rt::ui::testing::typeQtKey(rt::ui::partOf(fName), Qt::Key_unknown, 0, "\xC4\xAB");  // ī
    handled();
    EXPECT_EQ(field(fName).get("value").str(), "\xF0\xD0\xF6" "b\xE2\xEE    ");
    EXPECT_EQ(shown(fName), QString::fromUtf8("šŠöbāī    "));
    // Switch off: the backquote is an ordinary character.
    voska::USESELFLVTOGGLE(false);
    type(fName, 96);
    EXPECT_EQ(field(fName).get("value").str(), "\xF0\xD0\xF6" "b\xE2\xEE`   ");
    EXPECT_TRUE(field(fName).fieldChanged);

    // A number: the first digit replaces it, the decimal key moves on.
    focus(fAmount);
    typeText(fAmount, "7,5");
    EXPECT_EQ(shown(fAmount), "  7.50");
    EXPECT_EQ(testsupport::show(field(fAmount).get("value")), "7.50");
    // Undo goes back to the value loaded (the bound variable keeps the edit
    // until the field stores again).
    type(fAmount, 26);
    EXPECT_EQ(shown(fAmount), " 12.50");
    EXPECT_FALSE(field(fAmount).fieldChanged);
}

TEST_F(XbpGetTest, ShiftAndArrowsMarkAndTypingReplacesTheMarking) {
    Var v(rt::Value("abcdefgh"));
    rt::Value fld;
    Form f = form([&](const rt::Value& d) { fld = addField(d, {10, 150}, v); });
    rt::settings().insert = true;
    focus(fld);
    EXPECT_EQ(marked(fld), std::make_pair(1, 1));  // insert mode: an empty marking
    type(fld, key::Right);
    type(fld, key::Right);
    type(fld, key::Shift + key::Right);
    EXPECT_EQ(marked(fld), std::make_pair(3, 4));
    EXPECT_EQ(field(fld).engine()->pos(), 3);
    type(fld, key::Shift + key::Right);
    type(fld, key::Shift + key::Right);
    EXPECT_EQ(marked(fld), std::make_pair(3, 6));
    type(fld, 'x');
    EXPECT_EQ(field(fld).get("value").str(), "abxfgh  ");
    // Shift+Left from the cursor marks leftwards.
    type(fld, key::Shift + key::Left);
    type(fld, key::Shift + key::Left);
    EXPECT_EQ(marked(fld), std::make_pair(4, 2));
    type(fld, key::Del);
    EXPECT_EQ(field(fld).get("value").str(), "afgh    ");
    // Shift+End marks to the end; Delete removes it.
    type(fld, key::Home);
    type(fld, key::Right);
    type(fld, key::Shift + key::End);
    EXPECT_EQ(marked(fld), std::make_pair(2, 9));
    type(fld, key::Del);
    EXPECT_EQ(field(fld).get("value").str(), "a       ");
    // Overstrike: the cursor is one character wide; the Insert key switches
    // the mode for every field.
    type(fld, key::Ins);
    EXPECT_FALSE(rt::settings().insert);
    type(fld, key::Home);
    EXPECT_EQ(marked(fld), std::make_pair(1, 2));
    type(fld, 'z');
    EXPECT_EQ(field(fld).get("value").str(), "z       ");
    EXPECT_EQ(marked(fld), std::make_pair(2, 3));
}

TEST_F(XbpGetTest, ClipboardCarriesBalticAndCyrillicText) {
    Var lv(rt::Value("R\xEEga \xD0" "ampa")), ru(rt::Value(std::string(12, ' '))), pw(rt::Value("secret"));
    rt::Value fLv, fRu, fPw;
    Form f = form([&](const rt::Value& d) {
        fLv = addField(d, {10, 170}, lv);
        fRu = addField(d, {10, 130}, ru);
        field(fRu).setFontCompoundName("9.Arial Cyr");
        fPw = addField(d, {10, 90}, pw);
        fPw.obj()->set("unReadable", rt::Value(true));
        send(fPw, "configure");
    });
    rt::settings().insert = true;
    QClipboard* cb = QApplication::clipboard();
    focus(fLv);
    type(fLv, key::Shift + key::End);
    type(fLv, 3);  // Ctrl+C
    EXPECT_EQ(cb->text(), QString::fromUtf8("Rīga Šampa"));
    EXPECT_EQ(marked(fLv), std::make_pair(1, 11));  // copying leaves the marking

    // Cyrillic from the clipboard into a field with a Cyrillic font: its
    // Windows-1251 bytes.
    cb->setText(QString::fromUtf8("Привет"));
    focus(fRu);
    type(fRu, 22);  // Ctrl+V
    EXPECT_EQ(field(fRu).get("value").str(), "\xCF\xF0\xE8\xE2\xE5\xF2      ");
    EXPECT_EQ(shown(fRu), QString::fromUtf8("Привет      "));

    // Cut: the marked text goes to the clipboard and out of the field.
    type(fRu, key::Home);
    type(fRu, key::Shift + key::Right);
    type(fRu, key::Shift + key::Right);
    type(fRu, 24);  // Ctrl+X
    EXPECT_EQ(cb->text(), QString::fromUtf8("Пр"));
    EXPECT_EQ(shown(fRu), QString::fromUtf8("ивет        "));
    // A marked range limits a paste to its width.
    cb->setText(QString::fromUtf8("Šķūnis"));
    type(fRu, key::Home);
    type(fRu, key::Shift + key::Right);
    type(fRu, key::Shift + key::Right);
    type(fRu, key::Shift + key::Ins);
    EXPECT_EQ(shown(fRu), QString::fromUtf8("ивет        "));  // Latvian letters are not in Windows-1251

    // The hidden text never reaches the clipboard.
    cb->setText("before");
    focus(fPw);
    typeText(fPw, "abc");
    type(fPw, key::Shift + key::Home);
    type(fPw, 3);
    type(fPw, 24);
    type(fPw, key::Shift + key::Del);
    EXPECT_EQ(cb->text(), "before");
    EXPECT_EQ(field(fPw).get("value").str().substr(0, 3), "abc");
}

TEST_F(XbpGetTest, ContextMenuOffersWhatTheFieldCanDo) {
    Var v(rt::Value("alpha beta")), pw(rt::Value("hidden"));
    rt::Value fld, fPw;
    Form f = form([&](const rt::Value& d) {
        fld = addField(d, {10, 150}, v);
        fPw = addField(d, {10, 100}, pw);
        fPw.obj()->set("unReadable", rt::Value(true));
        send(fPw, "configure");
    });
    rt::settings().insert = true;
    QApplication::clipboard()->clear();
    focus(fld);
    QStringList enabled;
    QString pick = "Select &All";
    // The menu pops up on the release of the right button; the test picks an
    // item with the mouse, as the user would.
    bool answered = false;
    // Right click, wait for the menu to be answered and its item to be run.
    auto rightClick = [&](const rt::Value& field) {
        rt::ui::testing::click(rt::ui::partOf(field), {20, 10}, 2);
        EXPECT_TRUE(uitest::waitFor([&] { return answered && uitest::idle(); }));
    };
    auto choose = [&] {
        answered = false;
        auto* poll = new QTimer;
        poll->setInterval(30);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!m) return;
            poll->stop();
            poll->deleteLater();
            enabled.clear();
            QAction* target = nullptr;
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                if (a->isEnabled()) enabled << a->text();
                if (a->text() == pick) target = a;
            }
            // The item is chosen with the keyboard: Down to it, then Enter.
            m->setActiveAction(nullptr);
            QAction* at = nullptr;
            for (int guard = 0; target && target->isEnabled() && at != target && guard < 20; ++guard) {
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QApplication::sendEvent(m, &down);
                at = m->activeAction();
            }
            QKeyEvent enter(QEvent::KeyPress, at == target && target ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(m, &enter);
            answered = true;
        });
        poll->start();
    };
    choose();
    rightClick(fld);
    // Nothing marked, nothing changed, an empty clipboard, no post block.
    EXPECT_EQ(enabled, QStringList({"Select &All"}));
    EXPECT_EQ(marked(fld), std::make_pair(1, 11));

    // With the text marked: Copy, then Paste is on offer too.
    pick = "&Copy";
    choose();
    rightClick(fld);
    EXPECT_TRUE(enabled.contains("Cu&t"));
    EXPECT_FALSE(enabled.contains("Select &All"));
    EXPECT_EQ(QApplication::clipboard()->text(), "alpha beta");
    type(fld, key::Home);
    type(fld, key::Del);
    EXPECT_EQ(shown(fld), "lpha beta ");
    pick = "&Undo";
    choose();
    rightClick(fld);
    EXPECT_TRUE(enabled.contains("&Undo"));
    EXPECT_TRUE(enabled.contains("&Paste"));
    EXPECT_EQ(shown(fld), "alpha beta");

    // The hidden-text field offers neither Cut nor Copy.
    focus(fPw);
    typeText(fPw, "abc");
    type(fPw, key::Shift + key::Home);
    ASSERT_EQ(marked(fPw), std::make_pair(4, 1));
    voska::enableXbpGetMenuItems(field(fPw));
    auto* menu = qobject_cast<QMenu*>(widget(voska::xbpGetContextMenu()));
    ASSERT_NE(menu, nullptr);
    QStringList on;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) on << a->text();
    EXPECT_FALSE(on.contains("Cu&t"));
    EXPECT_FALSE(on.contains("&Copy"));
    EXPECT_TRUE(on.contains("&Delete"));
}

TEST_F(XbpGetTest, ListButtonSitsBesideTheFieldAndPicksAValue) {
    Var v(rt::Value("AB"));
    rt::Value fld;
    rt::Value seen;
    Form f = form([&](const rt::Value& d) {
        rt::Value da = send(d, "drawingArea");
        fld = voska::XbpGet::make(da, {10, 10}, {100, 20});
        fld.obj()->set("dataLink", v.block());
        fld.obj()->set("bListLink", rt::makeBlock([&seen](rt::Args& a) {
            seen = a[0];
            return rt::Value("CD");
        }));
        send(fld, "create");
    });
    rt::Value btn = fld.obj()->get("ListButton");
    ASSERT_TRUE(btn.isObject());
    EXPECT_EQ(testsupport::show(send(btn, "currentPos")), "{112, 10}");
    EXPECT_EQ(testsupport::show(send(btn, "currentSize")), "{20, 20}");
    EXPECT_EQ(testsupport::show(send(fld, "currentSize")), "{122, 20}");
    rt::Value size = rt::makeArray({122, 20});
    send(fld, "setSize", {size});
    EXPECT_EQ(testsupport::show(size), "{100, 20}");
    EXPECT_EQ(testsupport::show(send(btn, "currentPos")), "{112, 10}");
    focus(fld);
    type(fld, key::F1 + 2);  // F3
    EXPECT_EQ(seen.str(), "AB");
    EXPECT_EQ(v.value().str(), "CD");
    EXPECT_EQ(shown(fld), "CD");
    // A click on the button picks as well.
    seen = rt::Value();
    rt::ui::testing::click(rt::ui::partOf(btn), {5, 5});
    ASSERT_TRUE(uitest::waitFor([&] { return !seen.isNil(); }));
    EXPECT_EQ(seen.str(), "CD");
    // Nothing holds the field once its form is gone: the button's block finds
    // the field beside it instead of holding it.
    f.ctl->destroy();
    send(f.dlg, "destroy");
    handled();
    dialogs.clear();
    f = Form();
    std::vector<rt::Value> held = {fld, btn};
    fld = btn = rt::Value();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

TEST_F(XbpGetTest, PasteKeepsWhatFitsOnOneLine) {
    Var word(rt::Value("abcdefghij")), wide(rt::Value(std::string(24, ' '))), ru(rt::Value(std::string(10, ' ')));
    rt::Value fWord, fWide, fRu;
    Form f = form([&](const rt::Value& d) {
        fWord = addField(d, {10, 170}, word);
        fWide = addField(d, {10, 130}, wide);
        fRu = addField(d, {10, 90}, ru);
        field(fRu).setFontCompoundName("9.Arial Cyr");
    });
    QClipboard* cb = QApplication::clipboard();
    // A text longer than the field: what fits is pasted, the rest dropped;
    // the field's last character is not overwritten by the text's last.
    cb->setText("ABCDEFGHIJKLMNOP");
    rt::settings().insert = false;
    focus(fWord);
    type(fWord, 22);
    EXPECT_EQ(field(fWord).get("value").str(), "ABCDEFGHIJ");
    type(fWord, 26);
    rt::settings().insert = true;
    type(fWord, key::Home);
    type(fWord, key::Right);
    type(fWord, key::Shift + key::Ins);
    EXPECT_EQ(field(fWord).get("value").str(), "aABCDEFGHI");
    EXPECT_EQ(shown(fWord), "aABCDEFGHI");

    // Lines from another program, with either line end, and a tab: one line
    // with a blank for each, never control characters in the value.
    for (const char* lines : {"one\r\ntwo\tend", "one\ntwo\tend", "one\rtwo\tend"}) {
        SCOPED_TRACE(lines);
        cb->setText(lines);
        focus(fWide);
        type(fWide, key::Home);
        type(fWide, 22);
        type(fWide, key::Tab);
        EXPECT_EQ(wide.value().str(), "one two end" + std::string(13, ' '));
        send(fWide, "setData", {rt::Value(std::string(24, ' '))});
    }
    // Cyrillic lines into a short field: the first ten letters.
    cb->setText(QString::fromUtf8("Первая строка\r\nвторая"));
    focus(fRu);
    type(fRu, 22);
    EXPECT_EQ(shown(fRu), QString::fromUtf8("Первая стр"));
    // The clipboard object reads a line end as one CR LF.
    cb->setText("a\r\nb");
    rt::Value clip = rt::newObject("XbpClipboard");
    send(clip, "create");
    send(clip, "open");
    EXPECT_EQ(send(clip, "getBuffer", {rt::Value(1)}).str(), "a\r\nb");
    send(clip, "close");
    send(clip, "destroy");
}

// What replaces the whole of a long text (a report cell edits hundreds of
// places), pasted or typed, is what the field shows: the cursor stands behind
// it, and the view at its start, not at the far end of the blanks that the
// marking had scrolled into view.
TEST_F(XbpGetTest, WhatReplacesTheWholeOfALongTextStaysInView) {
    struct Case {
        std::vector<int> keys;  // after Shift+End has marked the whole text
        const char* text;
    };
    const Case cases[] = {{{22}, "Ventspils"}, {{'A', 'b', 'c'}, "Abc"}, {{key::Del, 'Z'}, "Z"}};
    for (bool ins : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + (ins ? " insert" : " overstrike"));
            Var v(rt::Value("Jelgava" + std::string(93, ' '))), other(rt::Value("x"));
            rt::Value fv, fOther;
            Form f = form([&](const rt::Value& d) {
                fv = addField(d, {10, 150}, v);
                fOther = addField(d, {10, 110}, other);
            });
            rt::settings().insert = ins;
            QApplication::clipboard()->setText("Ventspils");
            focus(fv);
            type(fv, key::Shift + key::End);
            for (int k : c.keys) type(fv, k);
            const std::string stored = c.text + std::string(100 - std::strlen(c.text), ' ');
            EXPECT_EQ(field(fv).get("value").str(), stored);
            EXPECT_EQ(marked(fv).first, int(std::strlen(c.text)) + 1);
            // The start of the text is at the field's left edge.
            auto* edit = static_cast<QLineEdit*>(widget(fv));
            EXPECT_EQ(edit->cursorPositionAt(QPoint(4, edit->height() / 2)), 0);
            type(fv, key::Tab);
            EXPECT_EQ(v.value().str(), stored);
        }
    }
}

// Letters the field's code page lacks are neither pasted nor typed: the
// field would store a '?' for each. A field of the other code page takes them.
TEST_F(XbpGetTest, LettersTheCodePageLacksAreNotStoredAsQuestionMarks) {
    Var lv(rt::Value("Anna      ")), ru(rt::Value(std::string(10, ' ')));
    rt::Value fLv, fRu;
    Form f = form([&](const rt::Value& d) {
        fLv = addField(d, {10, 170}, lv);
        fRu = addField(d, {10, 130}, ru);
        field(fRu).setFontCompoundName("9.Arial Cyr");
    });
    auto leftAsItWas = [&](const std::function<void()>& put) {
        focus(fLv);
        put();
        EXPECT_EQ(shown(fLv), "Anna      ");
        type(fLv, key::Tab);
        EXPECT_EQ(lv.value().str(), "Anna      ");
    };
    for (bool ins : {false, true}) {
        rt::settings().insert = ins;
        for (const char* text : {"Привет", "Aл", "Ok \xF0\x9F\x99\x82"}) {
            SCOPED_TRACE(text);
            leftAsItWas([&] {
                QApplication::clipboard()->setText(QString::fromUtf8(text));
                type(fLv, 22);  // Ctrl+V
            });
        }
        leftAsItWas([&] {
            rt::ui::testing::typeQtKey(rt::ui::partOf(fLv), Qt::Key_unknown, 0, "Д");
            handled();
        });
    }
    focus(fRu);
    rt::ui::testing::typeQtKey(rt::ui::partOf(fRu), Qt::Key_unknown, 0, "Д");
    handled();
    EXPECT_EQ(shown(fRu), QString::fromUtf8("Д         "));
    type(fRu, key::Tab);
    EXPECT_EQ(ru.value().str(), "\xC4         ");
}

// With the host's code-page table in force, a letter of the other alphabet
// is typed in the code page the table names for it, and the field takes
// that code page's font; a letter whose byte the table gives to another
// font than its own still types nothing.
TEST_F(XbpGetTest, ATypedLetterOfTheOtherAlphabetChoosesItsCodePage) {
    CodePageTableInForce table;
    Var lv(rt::Value(std::string(10, ' '))), ru(rt::Value(std::string(10, ' ')));
    rt::Value fLv, fRu;
    Form f = form([&](const rt::Value& d) {
        fLv = addField(d, {10, 170}, lv);
        fRu = addField(d, {10, 130}, ru);
        field(fLv).setFontCompoundName("9.Arial Baltic");
        field(fRu).setFontCompoundName("9.Arial Cyr");
    });
    auto typeLetter = [&](const rt::Value& fld, const char* utf8) {
        rt::ui::testing::typeQtKey(rt::ui::partOf(fld), Qt::Key_unknown, 0, utf8);
        handled();
    };
    // Д (Windows-1251 0xC4) into the Baltic field; В (0xC2) is Ā's byte,
    // which the table gives to the Baltic font: not typed.
    focus(fLv);
    typeLetter(fLv, "В");
    typeLetter(fLv, "Д");
    EXPECT_EQ(field(fLv).fontName(), "9.Arial Cyr");
    EXPECT_EQ(shown(fLv), QString::fromUtf8("Д         "));
    type(fLv, key::Tab);
    EXPECT_EQ(lv.value().str(), "\xC4         ");
    // š (Windows-1257 0xF0) into the Cyrillic field.
    focus(fRu);
    typeLetter(fRu, "š");
    EXPECT_EQ(field(fRu).fontName(), "9.Arial Baltic");
    EXPECT_EQ(shown(fRu), QString::fromUtf8("š         "));
    type(fRu, key::Tab);
    EXPECT_EQ(ru.value().str(), "\xF0         ");
}

// A number or a date from the clipboard is taken whole, as another program
// copied it (either decimal sign, digits grouped, a four-digit year), in
// either typing mode; a text that is no such value, or that the field cannot
// show as it is, is not pasted and the field keeps its value.
TEST_F(XbpGetTest, APastedNumberOrDateIsTakenWholeOrNotAtAll) {
    struct Case {
        const char* clip;
        const char* shown;   // after the paste
        const char* stored;  // after leaving the field
    };
    const Case numbers[] = {
        {"12,5", "  12.50", "12.50"},         {"-12.5", " -12.50", "-12.50"},
        {"1 234,50", "1234.50", "1234.50"},   {"1,234.50", "1234.50", "1234.50"},
        {"1.234,50", "1234.50", "1234.50"},   {"  7 ", "   7.00", "7.00"},
        {"1,234", "  98.75", "98.75"},        {"1,234,567", "  98.75", "98.75"},
        {"12345", "  98.75", "98.75"},        {"12.345", "  98.75", "98.75"},
        {"1e5", "  98.75", "98.75"},          {"abc", "  98.75", "98.75"},
        {"-", "  98.75", "98.75"},
    };
    const Case dates[] = {
        {"01.03.2025", "01.03.25", "20250301"}, {"1.3.25", "01.03.25", "19250301"},
        {"2025-03-01", "29.02.24", "20240229"}, {"31.02.2025", "29.02.24", "20240229"},
        {"soon", "29.02.24", "20240229"},
    };
    // The value, its picture and the cases; Ctrl+V or Shift+Insert.
    auto run = [&](const rt::Value& start, const char* picture, const auto& cases, int pasteKey) {
        for (bool ins : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.clip) + (ins ? " insert" : " overstrike"));
                Var v(start), other(rt::Value("x"));
                rt::Value fv, fOther;
                Form f = form([&](const rt::Value& d) {
                    fv = addField(d, {10, 150}, v, picture);
                    fOther = addField(d, {10, 110}, other);
                });
                rt::settings().insert = ins;
                QApplication::clipboard()->setText(c.clip);
                focus(fv);
                const QString before = shown(fv);
                type(fv, pasteKey);
                EXPECT_EQ(shown(fv), c.shown);
                // A value taken: the cursor behind it, where End puts it.
                const auto afterPaste = marked(fv);
                type(fv, key::End);
                if (shown(fv) != before) {
                    EXPECT_EQ(afterPaste, marked(fv));
                }
                type(fv, key::Tab);
                EXPECT_EQ(v.value().isDate() ? rt::dateToStorage(v.value().day()) : testsupport::show(v.value()),
                          c.stored);
            }
        }
    };
    run(rt::Value::num(98.75, 2), "9999.99", numbers, 22);
    run(rt::Value::date(rt::storageToDate("20240229")), nullptr, dates, key::Shift + key::Ins);
}

TEST_F(XbpGetTest, CursorKeysAndLeavingKeepANumberNotTypedInto) {
    // A number field just entered empties at the first character typed;
    // End, Shift+End and leaving it must keep the number all the same.
    struct Case {
        const char* name;
        std::vector<int> keys;
    };
    for (const Case& c : {Case{"leave", {key::Tab}}, Case{"End", {key::End, key::Tab}},
                          Case{"Shift+End", {key::Shift + key::End, key::Tab}}}) {
        for (bool ins : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ins ? " insert" : " overstrike"));
            Var amount(rt::Value::num(123.56, 2)), other(rt::Value("x"));
            rt::Value fAmount, fOther;
            Form f = numberForm(amount, fAmount, other, fOther);
            rt::settings().insert = ins;
            focus(fAmount);
            for (int k : c.keys) type(fAmount, k);
            ASSERT_TRUE(uitest::waitFor([&] { return rt::ui::partOf(fOther)->hasInputFocus() && uitest::idle(); }));
            EXPECT_EQ(shown(fAmount), "123.56");
            EXPECT_EQ(testsupport::show(amount.value()), "123.56");
            focus(fAmount);
            EXPECT_EQ(shown(fAmount), "123.56");
        }
    }
    // The decimal key as the first key still starts a new number.
    Var amount(rt::Value::num(123.56, 2));
    rt::Value fAmount;
    Form f = form([&](const rt::Value& d) { fAmount = addField(d, {10, 150}, amount, "999.99"); });
    rt::settings().insert = false;
    focus(fAmount);
    typeText(fAmount, ".5");
    EXPECT_EQ(testsupport::show(field(fAmount).get("value")), "0.50");
}

// An upper-case field takes the national letters into capitals as it takes
// "a" to "z": Latvian letters typed on the keyboard or after the toggle key,
// Cyrillic ones in a field with a Cyrillic font; a value loaded in small
// letters shows in capitals.
TEST_F(XbpGetTest, UpperCaseFieldsCapitaliseNationalLetters) {
    struct Case {
        const char* picture;
        const char* font;  // nullptr: the dialog's
        std::vector<const char*> keys;  // UTF-8 text of each key
        const char* shownAfter;
    };
    for (const Case& c : {Case{"@!", nullptr, {"r", "ī", "g", "a", "ž", "š"}, "RĪGAŽŠ"},
                          Case{"!!!!!!", nullptr, {"ķ", "ē", "ņ", "x", "ļ", "ū"}, "ĶĒŅXĻŪ"},
                          Case{"@!", "9.Arial Cyr", {"ж", "у", "ч", "я", "ш", "q"}, "ЖУЧЯШQ"}}) {
        SCOPED_TRACE(c.shownAfter);
        Var v(rt::Value("      "));
        rt::Value fld;
        Form f = form([&](const rt::Value& d) {
            fld = addField(d, {10, 150}, v, c.picture);
            if (c.font) field(fld).setFontCompoundName(c.font);
        });
        rt::settings().insert = false;
        focus(fld);
        for (const char* k : c.keys) {
            rt::ui::testing::typeQtKey(rt::ui::partOf(fld), Qt::Key_unknown, 0, k);
            handled();
        }
        EXPECT_EQ(shown(fld), QString::fromUtf8(c.shownAfter));
    }
    // The letter toggle's small letters become capitals too; a value in small
    // letters loads in capitals.
    Var typed(rt::Value("   ")), loaded(rt::Value("r\xEEga"));
    rt::Value fTyped, fLoaded;
    Form f = form([&](const rt::Value& d) {
        fTyped = addField(d, {10, 150}, typed, "@!");
        fLoaded = addField(d, {10, 110}, loaded, "@!");
    });
    EXPECT_EQ(shown(fLoaded), QString::fromUtf8("RĪGA"));
    voska::USESELFLVTOGGLE(true);
    rt::settings().insert = false;
    focus(fTyped);
    for (int k : std::vector<int>{96, 's', 96, 'a', 'b'}) type(fTyped, k);
    EXPECT_EQ(field(fTyped).get("value").str(), "\xD0\xC2" "B");
}

// A form loads its fields again (another record, say) with values longer
// than the ones the fields were made for: each field shows the whole value,
// and the keys edit what the user sees.
TEST_F(XbpGetTest, AFieldLoadedWithALongerValueShowsAndEditsItWhole) {
    struct Case {
        rt::Value first, later;
        const char* shownLater;
        const char* shownTyped;  // after End and "7"
    };
    for (const Case& c : {Case{rt::Value("abc"), rt::Value("abcdefghij"), "abcdefghij", "abcdefghi7"},
                          Case{rt::Value::num(5, 0), rt::Value::num(-123456789012.0, 0), "       -123456789012",
                               "       -123456789017"}}) {
        SCOPED_TRACE(c.shownLater);
        Var v(c.first), other(rt::Value("x"));
        rt::Value fld;
        Form f = form([&](const rt::Value& d) {
            fld = addField(d, {10, 150}, v);
            addField(d, {10, 110}, other);
        });
        v.cell->value = c.later;
        f.ctl->setData();
        EXPECT_EQ(shown(fld).toStdString(), c.shownLater);
        rt::settings().insert = false;
        focus(fld);
        EXPECT_EQ(shown(fld).toStdString(), c.shownLater);
        type(fld, key::End);
        type(fld, '7');
        EXPECT_EQ(shown(fld).toStdString(), c.shownTyped);
        type(fld, key::Shift + key::Home);
        EXPECT_EQ(marked(fld).second, 1);
        EXPECT_EQ(marked(fld).first, int(std::string(c.shownTyped).size()) + 1);
    }
}

// A field whose text is wider than the field shows the start of its text
// until the user edits it: a long address padded with blanks showed its end,
// or nothing but the blanks, as if the field were empty.
TEST_F(XbpGetTest, AFieldWiderThanItsRoomShowsItsTextFromTheStart) {
    Var address(rt::Value("Street 123, Riga, the address goes on here" + std::string(58, ' ')));
    Var start(rt::Value("Street 1"));
    rt::Value longField, shortField;
    form([&](const rt::Value& d) {
        longField = addField(d, {10, 150}, address, nullptr, 120);
        shortField = addField(d, {10, 110}, start, nullptr, 120);
    });
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    // The first letters of both fields look alike.
    QRect head(0, 0, 40, widget(longField)->height());
    EXPECT_EQ(widget(longField)->grab(head).toImage(), widget(shortField)->grab(head).toImage());
}

// The letter toggle types its letter as the field's code page holds it: a
// field with a Cyrillic font, or any field without a Baltic one in a Russian
// session, lacks the Latvian and Estonian letters and types nothing for them
// (the Cyrillic letter at the Baltic byte showed and was stored); a Baltic
// field in a Russian session types them. The memo editor does the same.
TEST_F(XbpGetTest, TheToggledLetterIsTypedInTheFieldsCodePage) {
    const int session = rt::ui::defaultCodePage();
    struct Case {
        int sessionCodePage;
        const char* font;  // nullptr: the session's
        const char* stored;
    };
    const Case cases[] = {
        {1257, nullptr, "\xE2\xC4x"},       {1257, "9.Arial Cyr", "x  "},
        {1251, nullptr, "x  "},             {1251, "9.Arial Baltic", "\xE2\xC4x"},
        {1257, "9.Arial Baltic", "\xE2\xC4x"},
    };
    const int keys[] = {96, 'a', 96, '"', 'x'};
    voska::USESELFLVTOGGLE(true);
    rt::settings().insert = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sessionCodePage) + " " + (c.font ? c.font : "session font"));
        rt::ui::setDefaultCodePage(c.sessionCodePage);
        Var text(rt::Value("   ")), note(rt::Value(""));
        rt::Value fText, memo;
        Form f = form([&](const rt::Value& d) {
            fText = addField(d, {10, 150}, text);
            if (c.font) field(fText).setFontCompoundName(c.font);
            memo = rt::newObject("XbpMemoEdit", {send(d, "drawingArea"), rt::Value(), rt::makeArray({10, 20}),
                                                 rt::makeArray({200, 80})});
            send(memo, "create");
            if (c.font) rt::ui::partOf(memo)->setFontCompoundName(c.font);
        });
        focus(fText);
        for (int k : keys) type(fText, k);
        type(fText, key::Tab);
        EXPECT_EQ(text.value().str(), c.stored);
        focus(memo);
        for (int k : keys) type(memo, k);
        EXPECT_EQ(send(memo, "editBuffer").str(), std::string(rt::trimRight(c.stored)));
    }
    rt::ui::setDefaultCodePage(session);
}

// Digits are stored where they were typed or not at all: a digit beyond the
// whole places waits before the decimal point instead of running on into the
// decimals, and one inserted into a full whole part pushes no digit out.
TEST_F(XbpGetTest, DigitsStayInTheWholePartTheyWereTypedInto) {
    struct Case {
        double start;
        std::vector<int> keys;
        const char* overstrike;  // stored after leaving the field
        const char* insert;
    };
    const Case cases[] = {
        {12.5, {'9', '9', '9', '9'}, "999.00", "999.00"},
        {12.5, {'1', '2', '3', '4', '.', '5'}, "123.50", "123.50"},
        {12.5, {'9', '9', '9', key::Backspace, '8', '7'}, "998.00", "998.00"},
        // The decimal key, an arrow or a click goes on into the decimals.
        {12.5, {'9', '9', '9', key::Right, '8'}, "999.80", "999.80"},
        {12.5, {'9', '9', '9', ',', '8', '7'}, "999.87", "999.87"},
        // Before the 1 of 12.50: the blank the number is aligned with makes room.
        {12.5, {key::Left, key::Right, '4'}, "42.50", "412.50"},
        {12.5, {key::Left, '4'}, "412.50", "412.50"},
        {123.5, {key::Left, '4'}, "423.50", "123.50"},
    };
    for (bool ins : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.keys) + (ins ? " insert" : " overstrike"));
            Var amount(rt::Value::num(c.start, 2)), other(rt::Value("x"));
            rt::Value fAmount, fOther;
            Form f = numberForm(amount, fAmount, other, fOther);
            rt::settings().insert = ins;
            focus(fAmount);
            for (int k : c.keys) type(fAmount, k);
            type(fAmount, key::Tab);
            EXPECT_EQ(testsupport::show(amount.value()), ins ? c.insert : c.overstrike);
        }
    }
}

// Insert mode in a text typed full: the letter typed is refused, none is
// pushed out at the end; a marking typed over, or room at the end, still
// takes it.
TEST_F(XbpGetTest, InsertIntoAFullTextPushesNoLetterOut) {
    struct Case {
        const char* start;
        std::vector<int> keys;
        const char* stored;  // after leaving the field
    };
    const Case cases[] = {
        {"abcd", {key::Right, 'x'}, "abcd"},
        {"abcd", {key::End, 'x', 'y'}, "abcd"},
        {"abc ", {key::Right, 'x', 'y'}, "axbc"},
        {"abcd", {key::Shift + key::Right, 'x'}, "xbcd"},
        {"abcd", {key::Right, key::Del, 'x'}, "axcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + testing::PrintToString(c.keys));
        Var name(rt::Value(c.start)), other(rt::Value("x"));
        rt::Value fName, fOther;
        Form f = form([&](const rt::Value& d) {
            fName = addField(d, {10, 150}, name);
            fOther = addField(d, {10, 110}, other);
        });
        rt::settings().insert = true;
        focus(fName);
        for (int k : c.keys) type(fName, k);
        EXPECT_EQ(shown(fName).toStdString(), c.stored);
        type(fName, key::Tab);
        EXPECT_EQ(name.value().str(), c.stored);
    }
}

// Keys the field leaves to the edit's own handling never change the text
// behind the template: the edit's word deletions (Ctrl+Delete, with Shift
// the Backspace ones) deleted letters that showed gone but were stored all
// the same. Backspace with Shift held is the Backspace key.
TEST_F(XbpGetTest, WhatTheFieldShowsIsWhatItStores) {
    struct Case {
        const char* name;
        int key, modifiers;
        const char* shows;
    };
    const Case cases[] = {{"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, "abc def   "},
                          {"Ctrl+Shift+Delete", Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier, "abc def   "},
                          {"Ctrl+Shift+Backspace", Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, "abc def   "},
                          {"Shift+Backspace", Qt::Key_Backspace, Qt::ShiftModifier, "ac def    "}};
    for (bool ins : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ins ? " inserting" : " overstriking"));
            Var v(rt::Value("abc def   ")), other(rt::Value(std::string(10, ' ')));
            rt::Value fld, fOther;
            Form f = form([&](const rt::Value& d) {
                fld = addField(d, {10, 150}, v);
                fOther = addField(d, {10, 110}, other);
            });
            rt::settings().insert = ins;
            focus(fld);
            type(fld, key::Right);
            type(fld, key::Right);
            rt::ui::testing::typeQtKey(rt::ui::partOf(fld), c.key, c.modifiers);
            handled();
            EXPECT_EQ(shown(fld), c.shows);
            type(fld, key::Tab);
            ASSERT_TRUE(field(fOther).hasInputFocus());
            EXPECT_EQ(v.value().str(), c.shows);
            EXPECT_EQ(shown(fld), c.shows);
            f.ctl->destroy();
            send(f.dlg, "destroy");
            handled();
        }
    }
}

// A click past the end of the text (in an empty field, anywhere) puts the
// cursor right behind the text, or at the start of an empty field, and every
// letter typed then is kept: the cursor went behind the field's trailing
// blanks, where typing was lost. So for a click that brings the focus and a
// click into the field that has it, overstriking and inserting; a click
// inside the text stays where it was clicked.
TEST_F(XbpGetTest, TypingAfterAClickPastTheTextsEndIsKept) {
    struct Case {
        const char* start;
        int x;  // where the click lands
        const char* inserted;
        const char* overstruck;
    } cases[] = {
        {"", 100, "Ogre", "Ogre"},
        {"", 3, "Ogre", "Ogre"},
        {"Riga", 150, "RigaOgre", "RigaOgre"},
        {"Riga", 2, "OgreRiga", "Ogre"},
    };
    for (bool ins : {false, true}) {
        for (bool focused : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.start) + " at " + std::to_string(c.x) + (ins ? ", inserting" : ", overstriking") +
                             (focused ? ", focused before" : ""));
                const std::string stored = ins ? c.inserted : c.overstruck;
                Var city(rt::Value(std::string(c.start) + std::string(20 - std::strlen(c.start), ' '))), other(rt::Value("x"));
                rt::Value fCity, fOther;
                Form f = form([&](const rt::Value& d) {
                    fCity = addField(d, {10, 150}, city);
                    fOther = addField(d, {10, 110}, other);
                });
                rt::settings().insert = ins;
                focus(focused ? fCity : fOther);
                rt::ui::testing::focusingClick(rt::ui::partOf(fCity), {c.x, 12});
                handled();
                typeText(fCity, "Ogre");
                EXPECT_EQ(rt::trimRight(shown(fCity).toStdString()), stored);
                type(fCity, key::Tab);
                EXPECT_EQ(rt::trimRight(city.value().str()), stored);
            }
        }
    }
}
