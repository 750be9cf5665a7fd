// The busy marker between processes and the rights settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/library/base/base_testutil.h"
#include "library/windows/busy.h"
#include "runtime/core/runtime.h"

using namespace rt;

namespace {

TEST(BusyMarker, SecondProcessWaitsWhileTheFirstHoldsIt) {
    basetest::InTempDir tmp;
    voska::CHECKSYSTEMBUSY("");  // no marker: returns at once
    // A stale marker (nobody holds it) is removed.
    std::ofstream("SYSBUSY.$$$").close();
    voska::CHECKSYSTEMBUSY("");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        int h = voska::SETSYSTEMBUSY("");
        char c = h >= 0 ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        voska::SETSYSTEMREADY(h, "");
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    EXPECT_EQ(voska::SETSYSTEMBUSY(""), -1);  // held by the other process
    auto start = std::chrono::steady_clock::now();
    voska::CHECKSYSTEMBUSY("");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Held for 1.5 s and looked at again every 3 s: well under 15 s unless
    // the wait missed the release (a loaded machine adds seconds).
    EXPECT_GT(waited, 1.0);
    EXPECT_LT(waited, 15.0);
    int status = 0;
    ::waitpid(child, &status, 0);

    // A holder that dies leaves a marker that blocks nobody.
    child = ::fork();
    if (child == 0) {
        voska::SETSYSTEMBUSY("");
        ::_exit(0);  // no SETSYSTEMREADY
    }
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(std::filesystem::exists("SYSBUSY.$$$"));
    voska::CHECKSYSTEMBUSY("");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));
}

TEST(Rights, SavingRuleAndReadOnlyFromForms) {
    EXPECT_EQ(voska::SYS_USERPRTY(), 0);
    EXPECT_EQ(voska::SYS_REPSAVEPRTY(), -1);
    EXPECT_TRUE(voska::mayUserSaveReports());
    voska::SYS_REPSAVEPRTY(2);
    for (auto [rank, may] : {std::pair{0, true}, {2, true}, {3, false}}) {
        voska::SYS_USERPRTY(rank);
        EXPECT_EQ(voska::mayUserSaveReports(), may) << rank;
    }
    // A form cannot raise its own rights.
    EXPECT_EQ(evalText("Sys_RepSavePrty(99), Sys_RepSavePrty()").n(), 2);
    EXPECT_EQ(evalText("Sys_UserPrty(0), Sys_UserPrty()").n(), 3);
    voska::SYS_USERPRTY(0);
    voska::SYS_REPSAVEPRTY(-1);
}

}  // namespace
