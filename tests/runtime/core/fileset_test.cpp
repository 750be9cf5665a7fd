// Files replaced together through a journal: a commit puts every new file in
// place; a process that ends part way leaves a journal the next settle
// finishes (all new) or takes back (all old); a living owner's journal is
// never touched; a journal that names what no commit of ours made moves and
// erases nothing.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "runtime/core/files.h"
#include "tests/support/kill_point.h"
#include "tests/support/temp_dir.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

class FileSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testsupport::makeTempDir("qrffileset");
        put("a", "old a");
        put("b", "old b");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& n) const { return (dir / n).string(); }
    std::string journal() const { return path("a.~journal"); }
    void put(const std::string& n, const std::string& text) const { std::ofstream(path(n), std::ios::binary) << text; }
    std::string get(const std::string& n) const {
        std::ifstream in(path(n), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    // The new files of "a" and "b" written in a set, committed.
    static bool replaceBoth(const std::string& a, const std::string& b, const std::string& journal) {
        FileSet set;
        if (!set.begin(journal)) return false;
        for (const auto& [target, text] : {std::pair{a, std::string("new a")}, std::pair{b, std::string("new b, longer")}}) {
            std::string temp = set.addBeside(target);
            if (temp.empty()) return false;
            std::ofstream(temp, std::ios::binary) << text;
        }
        return set.commit();
    }
    // The same in a child process killed at the k-th write or rename.
    void killedAt(std::size_t k) const {
        const int status = testsupport::runKilledAt(k, [&] { replaceBoth(path("a"), path("b"), journal()); });
        ASSERT_TRUE(testsupport::killedBySignal(status)) << "status " << status;
    }
    fs::path dir;
};

TEST_F(FileSetTest, ACommitReplacesEveryFileAndLeavesNothingBehind) {
    ASSERT_TRUE(replaceBoth(path("a"), path("b"), journal()));
    EXPECT_EQ(get("a"), "new a");
    EXPECT_EQ(get("b"), "new b, longer");
    EXPECT_EQ(names(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(settleFileSet(journal()), FE_OK);

    // Given up: the new files go, the old ones stay.
    {
        FileSet set;
        ASSERT_TRUE(set.begin(journal()));
        std::ofstream(set.addBeside(path("a"))) << "newer";
    }
    EXPECT_EQ(get("a"), "new a");
    EXPECT_EQ(names(), (std::set<std::string>{"a", "b"}));
}

TEST_F(FileSetTest, AKillAtAnyPointSettlesToAllOldOrAllNew) {
    std::size_t points = 0, renames = 0;
    setWriteFaultHook([&](const WriteRequest& r) {
        ++points;
        renames += r.rename;
        return WriteOutcome{r.bytes, 0};
    });
    ASSERT_TRUE(replaceBoth(path("x"), path("y"), path("x.~journal")));
    setWriteFaultHook({});
    fs::remove(path("x"));
    fs::remove(path("y"));
    ASSERT_EQ(renames, 2u);
    bool sawOld = false, sawNew = false;
    for (std::size_t k = 1; k <= points; ++k) {
        killedAt(k);
        EXPECT_EQ(settleFileSet(journal()), FE_OK) << "killed at " << k;
        const bool isNew = get("a") == "new a";
        EXPECT_EQ(get("b"), isNew ? "new b, longer" : "old b") << "killed at " << k;
        EXPECT_EQ(names(), (std::set<std::string>{"a", "b"})) << "killed at " << k;
        (isNew ? sawNew : sawOld) = true;
        put("a", "old a");
        put("b", "old b");
    }
    EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(FileSetTest, ALivingOwnersJournalIsLeftAlone) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileSet set;
        bool ok = set.begin(journal()) && !set.addBeside(path("a")).empty();
        char c = ok ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);  // a normal end would erase the new file: this one is killed below
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(settleFileSet(journal()), FE_SHARING);
    FileSet mine;
    EXPECT_FALSE(mine.begin(journal()));
    EXPECT_EQ(names().size(), 4u);  // a, b, the journal and the owner's new file
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Its owner gone, the journal (never completed) is taken back.
    EXPECT_EQ(settleFileSet(journal()), FE_OK);
    EXPECT_EQ(names(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(get("a"), "old a");
}

// A journal left complete (killed at its first rename), then changed: what
// its entries name is moved or erased only when it is what the commit made.
TEST_F(FileSetTest, AJournalThatDoesNotMatchItsFilesMovesNothing) {
    std::size_t firstRename = 0, n = 0;
    setWriteFaultHook([&](const WriteRequest& r) {
        ++n;
        if (r.rename && !firstRename) firstRename = n;
        return WriteOutcome{r.bytes, 0};
    });
    ASSERT_TRUE(replaceBoth(path("x"), path("y"), path("x.~journal")));
    setWriteFaultHook({});
    fs::remove(path("x"));
    fs::remove(path("y"));
    put("precious", "keep me");
    auto newFileOf = [&](const std::string& target) {
        for (const auto& name : names())
            if (name.rfind(target + ".~", 0) == 0 && name != target + ".~journal") return name;
        return std::string();
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& newA)> change;
        int settles;     // what settleFileSet answers
        bool aIsNew;     // what "a" holds after it
    };
    const std::vector<Case> cases = {
        {"a new file of another size", [&](const std::string& na) { put(na, "new a, changed"); }, FE_GENERAL, false},
        {"a new file that is a link", [&](const std::string& na) {
             fs::remove(path(na));
             fs::create_symlink(path("precious"), path(na));
         }, FE_GENERAL, false},
        {"a journal cut short", [&](const std::string&) { fs::resize_file(journal(), fs::file_size(journal()) - 3); }, FE_OK, false},
        {"a journal with an entry outside the pattern", [&](const std::string&) {
             std::ofstream(journal(), std::ios::app) << "N ../../ " << path("precious") << "\n";
         }, FE_OK, false},
        {"a journal as written", [](const std::string&) {}, FE_OK, true},
    };
    for (const Case& c : cases) {
        killedAt(firstRename);
        const std::string na = newFileOf("a");
        ASSERT_FALSE(na.empty()) << c.what;
        c.change(na);
        EXPECT_EQ(settleFileSet(journal()), c.settles) << c.what;
        EXPECT_EQ(get("precious"), "keep me") << c.what;
        EXPECT_EQ(get("a"), c.aIsNew ? "new a" : "old a") << c.what;
        EXPECT_EQ(get("b"), c.aIsNew ? "new b, longer" : "old b") << c.what;
        if (c.settles == FE_OK) {
            EXPECT_EQ(names(), (std::set<std::string>{"a", "b", "precious"})) << c.what;
        }
        for (const auto& name : names())
            if (name.find(".~") != std::string::npos) fs::remove(path(name));
        put("a", "old a");
        put("b", "old b");
    }
}


// Killed between its two renames, then the folder moved or copied whole:
// the journal names its files relative to itself, so the settle finishes
// the swap where it now lies and never touches the folder it came from.
TEST_F(FileSetTest, AFolderMovedOrCopiedAfterAKillSettlesInItself) {
    std::size_t secondRename = 0, n = 0, renames = 0;
    setWriteFaultHook([&](const WriteRequest& r) {
        ++n;
        if (r.rename && ++renames == 2) secondRename = n;
        return WriteOutcome{r.bytes, 0};
    });
    ASSERT_TRUE(replaceBoth(path("x"), path("y"), path("x.~journal")));
    setWriteFaultHook({});
    fs::remove(path("x"));
    fs::remove(path("y"));
    ASSERT_GT(secondRename, 0u);
    const fs::path other = dir.string() + "-elsewhere";
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copied" : "moved");
        killedAt(secondRename);
        ASSERT_EQ(get("a"), "new a");
        ASSERT_EQ(get("b"), "old b");
        const std::set<std::string> left = names();
        fs::remove_all(other);
        if (copy) fs::copy(dir, other);
        else fs::rename(dir, other);
        EXPECT_EQ(settleFileSet((other / "a.~journal").string()), FE_OK);
        std::ifstream a(other / "a"), b(other / "b");
        std::string ta, tb;
        std::getline(a, ta);
        std::getline(b, tb);
        EXPECT_EQ(ta, "new a");
        EXPECT_EQ(tb, "new b, longer");
        std::set<std::string> there;
        for (const auto& e : fs::directory_iterator(other)) there.insert(e.path().filename().string());
        EXPECT_EQ(there, (std::set<std::string>{"a", "b"}));
        if (copy) {
            // The folder it came from is as the kill left it.
            EXPECT_EQ(names(), left);
            EXPECT_EQ(get("b"), "old b");
            EXPECT_EQ(settleFileSet(journal()), FE_OK);
        } else {
            fs::rename(other, dir);
        }
        EXPECT_EQ(get("b"), "new b, longer");
        put("a", "old a");
        put("b", "old b");
    }
    fs::remove_all(other);
}

}  // namespace
