// System helpers: folders, task priorities, processors and boxes.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_testutil.h"
#include "library/base/syshelp.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/ps.h"

using namespace rt;

namespace {

TEST(SystemHelpers, DirectoriesPrioritiesAndBoxes) {
    // The Sub folder is created and removed inside a scratch folder.
    basetest::InTempDir tmp;
    EXPECT_TRUE(voska::CREATEDIRECTORY("Sub"));
    EXPECT_FALSE(voska::CREATEDIRECTORY("Sub"));
    // RmDir is given the name in capitals and still removes Sub, so REMOVEDIRECTORY then returns
    // false because the folder is gone.
    EXPECT_TRUE(evalText("RmDir('SUB')").b());  // found in any letter case
    EXPECT_FALSE(voska::REMOVEDIRECTORY("Sub"));
    EXPECT_EQ(voska::CR_LF(), "\r\n");
    voska::SETTASKPRTY(3);
    voska::SETTASKPRTY(0);
    EXPECT_EQ(voska::lastTaskPriority(), 0);
    voska::SETTASKPRTY(9);
    // Nine is expected to be stored as -2, not as given.
    EXPECT_EQ(voska::lastTaskPriority(), -2);
    publicCreate("SysReportsPrty", Value(0));
    voska::SETTASKPRTY(3);
    voska::SETSPECIALPRTY();
    EXPECT_EQ(voska::lastTaskPriority(), 0);
    memvarSet("SysReportsPrty", Value(2));
    // With SysReportsPrty at 2, SETSPECIALPRTY is expected to store 1; with 0 it stores 0.
    voska::SETSPECIALPRTY();
    EXPECT_EQ(voska::lastTaskPriority(), 1);
    voska::SETNORMALPRTY();
    EXPECT_EQ(voska::lastTaskPriority(), 0);
    EXPECT_NE(voska::GETSYSCPU(), 0);
    // Two boxes, the inner one unit inside; the caller's arrays unchanged.
    auto rec = std::make_shared<rt::ui::RecordingDevice>(96);
    PrivateFrame f;
    privateCreate("oPS", Value(rt::Ref<Object>(rt::ui::PresSpace::forDevice(rec).get())));
    privateCreate("aLL", makeArray({Value(0), Value(0)}));
    privateCreate("aUR", makeArray({Value(100), Value(50)}));
    evalText("GraDblBox(oPS, aLL, aUR)");
    EXPECT_EQ(rec->log, (std::vector<std::string>{"box 0 0 100 50 fill 1 line -1", "box 1 1 99 49 fill 1 line -1"}));
    EXPECT_EQ(evalText("aLL[1] + aUR[2]").n(), 50);
    // Without a presentation space, GraDblBox raises a runtime error instead of drawing.
    EXPECT_THROW(evalText("GraDblBox(NIL, aLL, aUR)"), RuntimeError);
}

TEST(SystemHelpers, ProcessorMaskHoldsForEveryThread) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // CPU_ISSET numbers processors from 0 and SETSYSCPU numbers them from 1, so these checks cover
    // processors 2 and 3.
    if (!CPU_ISSET(1, &allowed) || !CPU_ISSET(2, &allowed)) GTEST_SKIP() << "needs processors 2 and 3";
    // In a child process, so that this one keeps its processors.
    pid_t child = ::fork();
    if (child == 0) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        // Because this thread starts before SETSYSCPU, its mask shows whether the setting reaches
        // threads that already exist.
        std::thread other([&] {
            std::unique_lock l(m);
            cv.wait(l, [&] { return done; });
        });
        auto maskOf = [](pthread_t t) {
            cpu_set_t s;
            pthread_getaffinity_np(t, sizeof s, &s);
            long long mask = 0;
            for (int i = 0; i < 8; ++i)
                if (CPU_ISSET(i, &s)) mask |= 1LL << i;
            return mask;
        };
        // Each kind of failure sets its own bit, and the total becomes the child's exit status.
        int failed = 0;
        for (auto [cpu, mask] : {std::pair{3, 4LL}, {2, 2LL}}) {
            if (!voska::SETSYSCPU(cpu)) failed |= 1;
            if (voska::GETSYSCPU() != mask) failed |= 2;
            if (maskOf(other.native_handle()) != mask) failed |= 4;  // a thread started before the call
        }
        if (voska::SETSYSCPU(5)) failed |= 8;
        {
            std::lock_guard l(m);
            done = true;
        }
        cv.notify_all();
        // The thread is joined before _exit, which skips the exit handlers and destructors copied
        // from the parent.
        other.join();
        ::_exit(failed);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
