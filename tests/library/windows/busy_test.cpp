// The busy marker between processes and the rights settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Another process, its files made under the umask given, marks the current
// folder busy for a second and a half, then frees it; with `release` it
// holds the marker until the pipe end it leaves there is closed, and ends
// without freeing it. Its id once the marker is there, or -1 when it could
// not mark it.
pid_t holdTheFolder(mode_t mask, int* release = nullptr) {
    int ready[2], hold[2] = {-1, -1};
    if (::pipe(ready) != 0 || (release && ::pipe(hold) != 0)) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::umask(mask);
        int h = voska::SETSYSTEMBUSY("");
        char c = h >= 0 ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        if (release) {
            ::close(hold[1]);
            (void)!::read(hold[0], &c, 1);  // until the parent closes its end
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        voska::SETSYSTEMREADY(h, "");
        ::_exit(0);
    }
    if (release) {
        ::close(hold[0]);
        *release = hold[1];
    }
    char c = 0;
    bool marked = ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
    ::close(ready[1]);
    return marked ? child : -1;
}

TEST(BusyMarker, SecondProcessWaitsWhileTheFirstHoldsIt) {
    basetest::InTempDir tmp;
    voska::CHECKSYSTEMBUSY("");  // no marker: returns at once
    // A stale marker (nobody holds it) is removed.
    std::ofstream("SYSBUSY.$$$").close();
    voska::CHECKSYSTEMBUSY("");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));

    pid_t child = holdTheFolder(0);
    ASSERT_GT(child, 0);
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

// A holder whose files only its own account may read (umask 077) keeps the
// folder busy for the other accounts too: another account could not open its
// marker to look whether it was held, took it for a stale one, erased it and
// went on with the folder in use.
TEST(BusyMarker, AnotherAccountWaitsForAHolderWithPrivateFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as two accounts needs root";
    basetest::InTempDir tmp;
    std::filesystem::permissions(tmp.path(), std::filesystem::perms::all);
    pid_t holder = holdTheFolder(077);
    ASSERT_GT(holder, 0);
    // Another account (nobody) checks the folder.
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
    auto start = std::chrono::steady_clock::now();
    voska::CHECKSYSTEMBUSY("");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_GT(waited, 1.0) << "the other account took the folder while it was in use";
    EXPECT_LT(waited, 15.0);  // a loaded machine adds seconds
}

// SETSYSTEMREADY tries again, a second apart, only while a marker is there
// that it cannot erase yet: a marker already gone (a second call) ends it
// at once (it waited its ten tries), and one another process holds is left
// to that process after the tries. The pauses are counted, not timed.
TEST(BusyMarker, ReadyWaitsOnlyForAMarkerAnotherProcessHolds) {
    basetest::InTempDir tmp;
    int pauses = 0;
    auto previous = voska::setBusyPause([&pauses](int hundredths) {
        EXPECT_EQ(hundredths, 100);
        ++pauses;
    });
    int h = voska::SETSYSTEMBUSY("");
    ASSERT_GE(h, 0);
    voska::SETSYSTEMREADY(h, "");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));
    EXPECT_EQ(pauses, 0);
    voska::SETSYSTEMREADY(h, "");  // the marker is gone already
    EXPECT_EQ(pauses, 0);

    // Another process holds the folder; this one's marking failed (-1), and
    // its ready must not free the folder under the holder.
    int release = -1;
    pid_t holder = holdTheFolder(0, &release);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(voska::SETSYSTEMBUSY(""), -1);
    voska::SETSYSTEMREADY(-1, "");
    EXPECT_EQ(pauses, 10);
    EXPECT_TRUE(std::filesystem::exists("SYSBUSY.$$$")) << "the holder's marker was erased";
    ::close(release);
    int status = 0;
    ::waitpid(holder, &status, 0);
    // The holder ended without its ready: the stale marker is erased at once.
    voska::SETSYSTEMREADY(-1, "");
    EXPECT_FALSE(std::filesystem::exists("SYSBUSY.$$$"));
    EXPECT_EQ(pauses, 10);
    voska::setBusyPause(previous);
}

TEST(Rights, SavingRuleAndSetByName) {
    EXPECT_EQ(voska::SYS_USERPRTY(), 0);
    EXPECT_EQ(voska::SYS_REPSAVEPRTY(), -1);
    EXPECT_TRUE(voska::mayUserSaveReports());
    voska::SYS_REPSAVEPRTY(2);
    for (auto [rank, may] : {std::pair{0, true}, {2, true}, {3, false}}) {
        voska::SYS_USERPRTY(rank);
        EXPECT_EQ(voska::mayUserSaveReports(), may) << rank;
    }
    // Called by name with one argument, each stores it; with none or two it
    // only answers; a value that is no number is refused and stores nothing.
    EXPECT_EQ(evalText("Sys_RepSavePrty(5)").n(), 5);
    EXPECT_EQ(evalText("Sys_RepSavePrty(), Sys_RepSavePrty(7, 8)").n(), 5);
    EXPECT_EQ(evalText("Sys_UserPrty(1), Sys_UserPrty()").n(), 1);
    EXPECT_TRUE(voska::mayUserSaveReports());
    EXPECT_ANY_THROW(evalText("Sys_UserPrty('9')"));
    EXPECT_EQ(voska::SYS_USERPRTY(), 1);
    // A rank keeps its fraction: 1.5 ranks below a saving rank of 1.
    EXPECT_EQ(evalText("Sys_RepSavePrty(1), Sys_UserPrty(1.5)").n(), 1.5);
    EXPECT_FALSE(voska::mayUserSaveReports());
    EXPECT_EQ(evalText("Sys_RepSavePrty(1.5)").n(), 1.5);
    EXPECT_TRUE(voska::mayUserSaveReports());
    voska::SYS_USERPRTY(0);
    voska::SYS_REPSAVEPRTY(-1);
}

}  // namespace
