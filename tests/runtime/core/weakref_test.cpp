// A block that another object keeps and that acts on the object that made
// it: it runs while its maker lives, and answers NIL without touching it
// once the maker is freed (an event served late runs such blocks).
#include <gtest/gtest.h>

#include "runtime/core/block.h"
#include "runtime/core/object.h"

namespace {

TEST(WeakRef, ABlockActsOnItsMakerWhileItLivesAndNotAfter) {
    rt::ClassDesc* cls = rt::defineClass("TestWeakMaker");
    cls->addMember("n");
    rt::Value maker = rt::newObject(cls);
    maker.obj()->set("n", rt::Value(1));
    rt::Value block = rt::weakBlock(maker.obj(), [](rt::Object& o, rt::Args&) {
        o.set("n", rt::Value(o.get("n").asInt() + 1));
        return o.get("n");
    });
    rt::WeakRef<rt::Object> weak(maker.obj());
    EXPECT_EQ(rt::evalBlock(block).asInt(), 2);
    EXPECT_EQ(weak.lock().get(), maker.obj());
    EXPECT_EQ(maker.obj()->refCount(), 1);  // the block does not hold it

    maker = rt::Value();
    EXPECT_TRUE(rt::evalBlock(block).isNil());
    EXPECT_FALSE(weak.lock());
    // A new object at the same address is no revival of the old one.
    rt::Value other = rt::newObject(cls);
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(rt::evalBlock(block).isNil());
}

}  // namespace
