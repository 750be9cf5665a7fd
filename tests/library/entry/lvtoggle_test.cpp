// The dataLink block over a variable and the letter toggle's replacement,
// through the registered functions as forms and host programs call them.
#include <gtest/gtest.h>

#include "library/entry/lvtoggle.h"
#include "runtime/core/runtime.h"

using namespace rt;

namespace {

struct Toggle {
    explicit Toggle(bool on) { voska::USESELFLVTOGGLE(on); }
    ~Toggle() { voska::USESELFLVTOGGLE(false); }
};

// The key after the toggle key, as a control's key handler offers it.
int replaced(Object& ctl, int key) {
    voska::CHARREPLACE(key, ctl);
    return key;
}

}  // namespace

TEST(VarBlock, ReadsAndWritesTheVariableItself) {
    publicCreate("VBX", Value("a"));
    evalText("VBB := VARBLOCK(@VBX)");
    EXPECT_EQ(evalText("EVAL(VBB)").str(), "a");
    EXPECT_EQ(evalText("EVAL(VBB, 'b')").str(), "b");
    EXPECT_EQ(memvarGet("VBX").str(), "b");
    evalText("VBX := 'c'");
    EXPECT_EQ(evalText("EVAL(VBB)").str(), "c");
    // Two arguments read; one NIL argument stores NIL.
    EXPECT_EQ(evalText("EVAL(VBB, 'x', 'y')").str(), "c");
    EXPECT_EQ(memvarGet("VBX").str(), "c");
    evalText("EVAL(VBB, NIL)");
    EXPECT_TRUE(memvarGet("VBX").isNil());
    // Passed by value: a private copy.
    evalText("VBX := 1");
    evalText("VBC := VARBLOCK(VBX)");
    evalText("EVAL(VBC, 2)");
    EXPECT_EQ(memvarGet("VBX").asInt(), 1);
    EXPECT_EQ(evalText("EVAL(VBC)").asInt(), 2);
}

TEST(LetterToggle, ReplacesTheKeyAfterTheToggleOnly) {
    ClassDesc* cls = buildClass("ToggleProbe", {"lLVchar"});
    Value probe = newObject(cls);
    Object& ctl = *probe.obj();
    auto arm = [&] { ctl.set("lLVchar", Value(true)); };
    {
        Toggle on(true);
        struct Case {
            int key, expected;
        } cases[] = {{'s', 240}, {'S', 208}, {'a', 226}, {'A', 194}, {';', 246}, {'"', 196}, {']', 245},
                     {'z', 254}, {'b', 'b'}, {65575 /* Right */, 65575}};
        for (auto c : cases) {
            arm();
            EXPECT_EQ(replaced(ctl, c.key), c.expected) << c.key;
            EXPECT_FALSE(ctl.get("lLVchar").b()) << c.key;
        }
        // Not armed: nothing is replaced.
        EXPECT_EQ(replaced(ctl, 's'), 's');
        // Through the registered function, the key by reference.
        arm();
        publicCreate("NKEYT", Value('u'));
        publicCreate("OPROBE", probe);
        evalText("CHARREPLACE(@NKEYT, OPROBE)");
        EXPECT_EQ(memvarGet("NKEYT").asInt(), 251);
    }
    // Armed while the switch was on, then switched off: the flag stays and
    // nothing is replaced; switched on again, the next key is replaced.
    Toggle on(true);
    arm();
    voska::USESELFLVTOGGLE(false);
    EXPECT_EQ(replaced(ctl, 's'), 's');
    EXPECT_TRUE(ctl.get("lLVchar").b());
    voska::USESELFLVTOGGLE(true);
    EXPECT_EQ(replaced(ctl, 's'), 240);
}
