// The message boxes over the runtime's box hook: texts,
// titles, styles, default buttons, result mapping, the hidden message window.
#include <gtest/gtest.h>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/msgbox.h"

using namespace rt;

namespace {

// One shown box, copied field by field from the request the hook receives, so each assertion can
// read what a box was asked to show.
struct ShownBox {
    std::string text, title;
    // -1 marks a value the hook has not filled in. Every entry pushed in SetUp copies both values
    // from the request, so a -1 never reaches an assertion.
    long long buttons = -1, style = -1;
    int defButton = 0;  // 1-based
};

class MsgBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        // The default title: a box shown without a title of its own, like the first SAYWAIT below,
        // carries this value.
        publicCreate("__STDPROGT__", Value("QRFView"));
        // Each box is recorded and logged as "box" in the same list the window methods write to,
        // so the hide, box, show order can be checked. The box is answered with the current value
        // of answer.
        rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            calls.push_back({r.text, r.title, r.buttons, r.style, r.defaultButton});
            events.push_back("box");
            return answer;
        });
        // Only PRM_DENIED has a text here. SAYPD builds its line from that text, with or without
        // an alias and two spaces in front.
        voska::setMessageLookup([](const Value& key, const Value&) { return Value(key.str() == "PRM_DENIED" ? "Access denied" : ""); });
        // A window class whose hide and show methods only log an event. This lets the test see
        // when a registered message window is hidden and shown around each box.
        ClassDesc* w = defineClass("TestMsgWindow");
        w->addMethod("hide", [this](Object&, Args&) { events.push_back("hide"); return Value(); });
        w->addMethod("show", [this](Object&, Args&) { events.push_back("show"); return Value(); });
    }
    void TearDown() override {
        // Clears the registered window before the hooks go, so a window from one test is not
        // hidden and shown around the boxes of the next.
        voska::MSGOBJECT(Value());
        rt::ui::setMessageBoxHook({});
        voska::setMessageLookup({});
    }
    std::vector<ShownBox> calls;
    std::vector<std::string> events;
    // The button result the hook returns for every box. QuestionsMapResults sets it before each
    // question.
    int answer = 1;
};

TEST_F(MsgBoxes, NoticesJoinLinesWithTitleAndIcon) {
    voska::SAYWAIT(makeArray({Value("one"), Value("two")}));
    voska::MSGWARN(Value("careful"), Value("Own title"));
    voska::SAYPD(Value("ORDERS"));
    voska::SAYPD();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].text, "one\r\ntwo");
    EXPECT_EQ(calls[0].title, "QRFView");
    EXPECT_EQ(calls[0].style, 64);
    EXPECT_EQ(calls[0].buttons, 0);
    EXPECT_EQ(calls[1].title, "Own title");
    EXPECT_EQ(calls[1].style, 16);
    EXPECT_EQ(calls[2].text, "ORDERS:  Access denied");
    EXPECT_EQ(calls[3].text, "Access denied");
    // A number among the array's lines is refused with RuntimeError instead of being joined.
    EXPECT_THROW(voska::SAYWAIT(makeArray({Value("a"), Value(1)})), RuntimeError);
}

TEST_F(MsgBoxes, QuestionsMapResults) {
    // Each row holds a raw button result and what YESNO and YESNOCONT make of it. 6, 1 and 9 all
    // count as yes and 7 as no. 2 is where they differ: false for YESNO, 3 for YESNOCONT.
    const struct {
        int answer;
        Value yesno, yesnocont;
    } cases[] = {
        {6, Value(true), Value(1)}, {1, Value(true), Value(1)}, {9, Value(true), Value(1)},
        {7, Value(false), Value(2)}, {2, Value(false), Value(3)},  // closing the box is Cancel
    };
    for (auto& c : cases) {
        answer = c.answer;
        EXPECT_EQ(voska::YESNO(Value("q")).b(), c.yesno.b()) << c.answer;
        EXPECT_EQ(voska::YESNOCONT(Value("q")).n(), c.yesnocont.n()) << c.answer;
    }
    // Only the four boxes from here on are checked, indexed in call order.
    calls.clear();
    voska::YESNO(Value("q"), Value(), Value(), Value(), Value(2));
    voska::NOYES(Value("q"));
    voska::YESNO(Value("q"));
    // The third argument 48 replaces the first part of the style while 131072 is still added, as
    // comparing calls[2] with calls[3] shows. The fifth argument picks the third button.
    voska::YESNOCONT(Value("q"), Value(), Value(48), Value("T"), Value(3));
    EXPECT_EQ(calls[0].defButton, 2);
    EXPECT_EQ(calls[1].defButton, 2);
    EXPECT_EQ(calls[2].defButton, 1);
    EXPECT_EQ(calls[2].style, 32 + 131072);
    EXPECT_EQ(calls[2].buttons, 4);
    EXPECT_EQ(calls[3].buttons, 3);
    EXPECT_EQ(calls[3].style, 48 + 131072);
    EXPECT_EQ(calls[3].defButton, 3);
    EXPECT_EQ(calls[3].title, "T");
}

// A question and a notice alike: the progress window is not left standing
// behind the box as if the box were part of the work it shows.
TEST_F(MsgBoxes, RegisteredMessageWindowHidesDuringEveryBox) {
    Value win = newObject("TestMsgWindow");
    voska::MSGOBJECT(win);
    voska::YESNO(Value("q"));
    voska::SAYWAIT(Value("notice"));
    EXPECT_EQ(events, (std::vector<std::string>{"hide", "box", "show", "hide", "box", "show"}));
    // MsgObject(NIL) clears the registration from the language side too; after that MsgObject()
    // yields NIL.
    EXPECT_TRUE(evalText("MsgObject(NIL), MsgObject() == NIL").b());
}

TEST_F(MsgBoxes, CenterOnAParent) {
    ClassDesc* p = defineClass("TestParent");
    // The parent reports width 1024 and height 768; this is the only size it offers.
    p->addMethod("currentSize", [](Object&, Args&) { return makeArray({Value(1024), Value(768)}); });
    Value parent = newObject("TestParent");
    // Expected x is half the width left over, rounded down: (1024-200)/2 = 412, and (1024-201)/2 =
    // 411.5 becomes 411. Expected y is 12 more than half the height left over: 668/2 = 334 gives
    // 346, and 667/2 = 333.5 gives 345.
    Value pos = voska::CENTERXY(makeArray({Value(200), Value(100)}), parent);
    EXPECT_EQ((*pos.arr())[0].n(), 412);
    EXPECT_EQ((*pos.arr())[1].n(), 346);
    pos = voska::CENTERXY(makeArray({Value(201), Value(101)}), parent);
    EXPECT_EQ((*pos.arr())[0].n(), 411);
    EXPECT_EQ((*pos.arr())[1].n(), 345);
}

}  // namespace
