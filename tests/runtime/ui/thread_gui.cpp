// The class "Thread" over the GUI thread: a body run once ends the thread
// (atStart before it, atEnd after it); with an interval the body runs again
// from the event loop until quit; synchronize waits for the end; a thread
// that holds its starter lets go of it when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "runtime/core/block.h"
#include "runtime/core/object.h"
#include "runtime/ui/app.h"
#include "runtime/ui/thread.h"
#include "tests/support/ui_testutil.h"

using rt::ui::Thread;

namespace {

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { rt::ui::initApplication(); }
    // A subclass with atStart, execute and atEnd that log their calls.
    rt::Value logged(std::vector<std::string>& log) {
        rt::ClassDesc* cls = rt::findClass("TestLoggedThread");
        if (!cls) {
            cls = rt::defineClass("TestLoggedThread", {Thread::classDesc()});
            rt::setNativeFactory<Thread>(cls);
            cls->addMember("log");
            for (const char* m : {"atStart", "execute", "atEnd"})
                cls->addMethod(m, [m](rt::Object& o, rt::Args&) {
                    rt::Value l = o.get("log");
                    if (l.isBlock()) rt::evalBlock(l, {rt::Value(m)});
                    return rt::Value();
                });
        }
        rt::Value t = rt::newObject(cls);
        t.obj()->set("log", rt::makeBlock([&log](rt::Args& a) {
            log.push_back(a[0].str());
            return rt::Value();
        }, 1));
        return t;
    }
};

TEST_F(ThreadTest, ABodyRunOnceEndsTheThread) {
    std::vector<std::string> log;
    rt::Value t = logged(log);
    // The block given to start is the body, with the arguments after it.
    int ran = 0;
    rt::Value body = rt::makeBlock([&](rt::Args& a) {
        ran += int(a[0].asInt());
        return rt::Value();
    }, 1);
    EXPECT_TRUE(t.obj()->send("start", {body, rt::Value(3)}).b());
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(t.obj()->get("active").b());
    EXPECT_EQ(log, (std::vector<std::string>{"atStart", "atEnd"}));
    // Without a block the object's execute is the body.
    log.clear();
    EXPECT_TRUE(t.obj()->send("start").b());
    EXPECT_EQ(log, (std::vector<std::string>{"atStart", "execute", "atEnd"}));
}

TEST_F(ThreadTest, AnIntervalRepeatsTheBodyUntilQuit) {
    std::vector<std::string> log;
    rt::Value t = logged(log);
    t.obj()->send("setInterval", {rt::Value(2)});
    EXPECT_EQ(t.obj()->get("interval").asInt(), 2);
    EXPECT_TRUE(t.obj()->send("start").b());
    EXPECT_FALSE(t.obj()->send("start").b());  // already running
    EXPECT_TRUE(uitest::waitFor([&] { return std::count(log.begin(), log.end(), "execute") >= 4; }, 5000));
    t.obj()->send("quit");
    EXPECT_FALSE(t.obj()->get("active").b());
    EXPECT_EQ(log.back(), "atEnd");
    std::size_t n = log.size();
    rt::ui::processEvents(100);
    EXPECT_EQ(log.size(), n);  // nothing runs after quit
}

TEST_F(ThreadTest, SynchronizeRunsTheDueSliceAndWaitsForTheEnd) {
    rt::Ref<rt::Object> keep = Thread::classDesc()->instantiate();
    auto* t = static_cast<Thread*>(keep.get());
    int passes = 0;
    bool stop = false;
    // A body that turns itself into a loop of passes, as a routine that
    // loops does; it ends the thread once told to stop.
    t->start(rt::makeBlock([&, t](rt::Args&) {
        t->repeat([&, t] {
            ++passes;
            if (stop) t->quit();
        }, 50);
        return rt::Value();
    }));
    EXPECT_TRUE(t->active());
    // A limit shorter than the pace: the due slice runs, the thread goes on.
    EXPECT_FALSE(t->synchronize(1));
    EXPECT_EQ(passes, 1);
    stop = true;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t->synchronize(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(t->active());
}

TEST_F(ThreadTest, AnEndedThreadLetsGoOfItsBody) {
    rt::ClassDesc* holder = rt::findClass("TestThreadHolder");
    if (!holder) holder = rt::buildClass("TestThreadHolder", {"oThread"});
    rt::Value owner = rt::newObject(holder);
    rt::Value thread = rt::newObject(Thread::classDesc());
    owner.obj()->set("oThread", thread);
    // The body holds the owner, which holds the thread: a cycle while it runs.
    thread.obj()->send("setInterval", {rt::Value(1)});
    thread.obj()->send("start", {rt::makeBlock([owner](rt::Args&) { return rt::Value(); })});
    EXPECT_TRUE(thread.obj()->get("active").b());
    thread.obj()->send("quit");
    std::vector<rt::Value> held = {owner};
    owner = rt::Value();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

}  // namespace
