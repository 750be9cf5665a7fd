// Files, folders, paths and the environment, called through the registry;
// and the argument errors of the whole library.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"

#include "tests/support/other_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/value_text.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

using testsupport::call;

std::string windowsStyle(std::string p) {
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

void writeFile(const fs::path& p, const std::string& s) {
    std::ofstream f(p, std::ios::binary);
    f << s;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fresh folder per test, removed afterwards.
class StdFiles : public ::testing::Test {
protected:
    testsupport::TempDir tmp_{"qrf-stdfiles-"};
    fs::path dir_{tmp_.path()};
    std::string win_{windowsStyle(dir_.string())};  // the folder written with backslashes
};

TEST_F(StdFiles, NameWithBackslashesAndOtherCaseOpens) {
    // The fixture is stored as core/forms/report.frm.
    std::string name = windowsStyle(QRF_FIXTURES) + "\\CORE\\Forms\\REPORT.FRM";
    EXPECT_TRUE(call("FILE", {name}).b());
    int h = int(call("FOPEN", {name, 64}).asInt());
    ASSERT_GE(h, 5);
    EXPECT_EQ(call("FERROR").asInt(), 0);
    auto buf = make<VarCell>(Value(std::string(9, ' ')));
    EXPECT_EQ(call("FREAD", {h, Value::ref(buf), 9}).asInt(), 9);
    EXPECT_EQ(buf->value.str(), "[Control]");
    EXPECT_EQ(call("FSEEK", {h, 0, 2}).asInt(), 25);
    EXPECT_TRUE(call("FCLOSE", {h}).b());
    EXPECT_EQ(call("MEMOREAD", {name}).str(), "[Control]\r\nFont=8.Arial\r\n");
    EXPECT_EQ(call("MEMOREAD", {windowsStyle(QRF_FIXTURES) + "/core\\FORMS/report.FRM"}).str().size(), 25u);
}

TEST_F(StdFiles, FailedOpenGivesMinusOneAndFerrorSaysWhy) {
    fs::create_directory(dir_ / "sub");
    struct Case {
        std::string name;
        int mode;
        int error;
    } cases[] = {
        {win_ + "\\nosuch.txt", 0, FE_NOTFOUND},
        {win_ + "\\nofolder\\x.txt", 0, FE_NOPATH},
        {win_ + "\\sub", 0, FE_ACCESS},  // a folder is no file
        {"", 0, FE_NOTFOUND},
        {win_ + "\\nosuch.txt", 3, FE_BADACCESS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("FOPEN", {c.name, c.mode}).asInt(), -1) << c.name;
        EXPECT_EQ(call("FERROR").asInt(), c.error) << c.name;
    }
    // Operations on a handle that is not open fail the same way.
    EXPECT_FALSE(call("FCLOSE", {123456}).b());
    EXPECT_EQ(call("FERROR").asInt(), FE_BADHANDLE);
    auto buf = make<VarCell>(Value("xxxx"));
    EXPECT_EQ(call("FREAD", {-1, Value::ref(buf), 4}).asInt(), 0);
    EXPECT_EQ(call("FERROR").asInt(), FE_BADHANDLE);
    EXPECT_EQ(buf->value.str(), "xxxx");
    EXPECT_EQ(call("FWRITE", {123456, "abc"}).asInt(), 0);
    EXPECT_EQ(call("FERROR").asInt(), FE_BADHANDLE);

    // Writing through a handle opened for reading writes nothing.
    writeFile(dir_ / "r.txt", "abc");
    int h = int(call("FOPEN", {win_ + "\\R.TXT", 0}).asInt());
    ASSERT_GE(h, 5);
    EXPECT_EQ(call("FWRITE", {h, "zz"}).asInt(), 0);
    EXPECT_EQ(call("FERROR").asInt(), FE_ACCESS);
    call("FCLOSE", {h});
    EXPECT_EQ(readFile(dir_ / "r.txt"), "abc");
    // And reading through one opened for writing reads nothing.
    h = int(call("FOPEN", {win_ + "\\r.txt", 1}).asInt());
    ASSERT_GE(h, 5);
    EXPECT_EQ(call("FREADSTR", {h, 3}).str(), "");
    EXPECT_EQ(call("FERROR").asInt(), FE_ACCESS);
    call("FCLOSE", {h});
    EXPECT_EQ(fileErrorText(FE_SHARING), "Sharing violation");
}

TEST_F(StdFiles, ExclusiveAndSharedModes) {
    writeFile(dir_ / "t.dbf", "0123456789");
    std::string name = win_ + "\\T.DBF";
    int ex = int(call("FOPEN", {name, 17}).asInt());  // write access, exclusive
    ASSERT_GE(ex, 5);
    EXPECT_EQ(call("FOPEN", {name, 64}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_SHARING);
    EXPECT_EQ(call("FOPEN", {name, 0}).asInt(), -1);
    EXPECT_EQ(call("FCREATE", {name}).asInt(), -1);  // nor emptied meanwhile
    EXPECT_EQ(readFile(dir_ / "t.dbf"), "0123456789");
    EXPECT_TRUE(call("FCLOSE", {ex}).b());

    int a = int(call("FOPEN", {name, 66}).asInt());
    int b = int(call("FOPEN", {name, 64}).asInt());
    ASSERT_GE(a, 5);
    ASSERT_GE(b, 5);
    EXPECT_NE(a, b);
    EXPECT_EQ(call("FOPEN", {name, 17}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_SHARING);
    call("FCLOSE", {a});
    call("FCLOSE", {b});
    int again = int(call("FOPEN", {name, 17}).asInt());
    EXPECT_GE(again, 5);
    // Handles are not reused: a stale one cannot reach another file.
    EXPECT_NE(again, a);
    EXPECT_NE(again, b);
    call("FCLOSE", {again});
}

// Another process (or the table engine) holding the file exclusively refuses
// every open here, and the other way round.
TEST_F(StdFiles, SharingHoldsAcrossProcesses) {
    writeFile(dir_ / "shared.dbf", "data");
    std::string name = win_ + "\\SHARED.DBF";
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = int(fileOpen(name, FO_READWRITE | FO_EXCLUSIVE)) >= 5 ? 'y' : 'n';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);  // hold the file until the parent is done
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(call("FOPEN", {name, 64}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_SHARING);
    EXPECT_EQ(call("FOPEN", {name, 1}).asInt(), -1);  // write-only opens too
    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    int h = int(call("FOPEN", {name, 64}).asInt());
    EXPECT_GE(h, 5);

    // An open file is neither erased nor renamed, as on Windows.
    EXPECT_EQ(call("FERASE", {name}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_SHARING);
    EXPECT_EQ(call("FRENAME", {name, win_ + "\\moved.dbf"}).asInt(), -1);
    EXPECT_TRUE(fs::exists(dir_ / "shared.dbf"));

    // Now this process holds it shared: an exclusive open elsewhere is refused.
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(fileOpen(name, FO_READ | FO_EXCLUSIVE) < 0 && fileError() == FE_SHARING ? 0 : 1);
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    call("FCLOSE", {h});
    EXPECT_EQ(call("FERASE", {name}).asInt(), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST_F(StdFiles, CreateWriteSeekRead) {
    writeFile(dir_ / "new.txt", "old contents");
    int h = int(call("FCREATE", {win_ + "\\NEW.TXT"}).asInt());
    ASSERT_GE(h, 5);
    EXPECT_EQ(readFile(dir_ / "new.txt"), "");  // an existing file is emptied
    EXPECT_EQ(call("FWRITE", {h, "hello"}).asInt(), 5);
    EXPECT_EQ(call("FWRITE", {h, "abcdef", 3}).asInt(), 3);
    EXPECT_EQ(call("FWRITE", {h, std::string("\0\xff", 2)}).asInt(), 2);
    EXPECT_EQ(call("FWRITE", {h, ""}).asInt(), 0);
    EXPECT_EQ(call("FSEEK", {h, 0}).asInt(), 0);
    EXPECT_EQ(call("FREADSTR", {h, 100}).str(), "helloabc");  // ends at the NUL byte
    EXPECT_EQ(call("FSEEK", {h, -3, 2}).asInt(), 7);
    EXPECT_EQ(call("FSEEK", {h, 1, 1}).asInt(), 8);
    auto buf = make<VarCell>(Value("......"));
    EXPECT_EQ(call("FREAD", {h, Value::ref(buf), 6}).asInt(), 2);
    EXPECT_EQ(buf->value.str(), std::string("\0\xff....", 6));  // the rest of the buffer stays
    EXPECT_EQ(call("FSEEK", {h, -100, 0}).asInt(), -1);
    EXPECT_NE(call("FERROR").asInt(), 0);
    EXPECT_TRUE(call("FCLOSE", {h}).b());
    EXPECT_EQ(readFile(dir_ / "new.txt"), std::string("helloabc\0\xff", 10));

    // A new file in a folder found in another case keeps the name as written.
    fs::create_directory(dir_ / "sub");
    int h2 = int(call("FCREATE", {win_ + "\\SUB\\Made.TXT"}).asInt());
    ASSERT_GE(h2, 5);
    call("FCLOSE", {h2});
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "Made.TXT"));
}

TEST_F(StdFiles, WholeFilesKeepEveryByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    bytes += "\x1a";
    std::string name = win_ + "\\Memo.bin";
    EXPECT_TRUE(call("MEMOWRIT", {name, bytes}).b());
    EXPECT_EQ(readFile(dir_ / "Memo.bin"), bytes);
    EXPECT_EQ(call("MEMOREAD", {win_ + "\\MEMO.BIN"}).str(), bytes);
    EXPECT_TRUE(call("MEMOWRIT", {name, ""}).b());
    EXPECT_EQ(readFile(dir_ / "Memo.bin"), "");
    EXPECT_EQ(call("MEMOREAD", {win_ + "\\missing.txt"}).str(), "");
    EXPECT_EQ(call("FERROR").asInt(), FE_NOTFOUND);
    EXPECT_FALSE(call("MEMOWRIT", {win_ + "\\nofolder\\x.txt", "x"}).b());
    EXPECT_EQ(call("FERROR").asInt(), FE_NOPATH);

    // A full disk part way: the file keeps what it held, and nothing is left beside it.
    writeFile(dir_ / "Memo.bin", bytes);
    setWriteFaultHook([](const WriteRequest& r) { return WriteOutcome{r.bytes / 2, ENOSPC}; });
    EXPECT_FALSE(call("MEMOWRIT", {name, std::string(20000, 'n')}).b());
    setWriteFaultHook({});
    EXPECT_EQ(call("FERROR").asInt(), FE_DISKFULL);
    EXPECT_EQ(readFile(dir_ / "Memo.bin"), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StdFiles, CopyReplacesTheTargetOnlyWhenWhole) {
    writeFile(dir_ / "src.dbf", std::string(5000, 's'));
    writeFile(dir_ / "Dst.dbf", "old contents");
    // A full disk in the middle of the copy: the old target stays, no
    // temporary file is left beside it.
    setWriteFaultHook([](const WriteRequest& r) { return WriteOutcome{r.bytes / 2, ENOSPC}; });
    EXPECT_FALSE(copyFile(win_ + "\\SRC.DBF", win_ + "\\dst.dbf"));
    setWriteFaultHook({});
    EXPECT_EQ(fileError(), FE_DISKFULL);
    EXPECT_EQ(readFile(dir_ / "Dst.dbf"), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    EXPECT_TRUE(copyFile(win_ + "\\SRC.DBF", win_ + "\\dst.dbf"));
    EXPECT_EQ(readFile(dir_ / "Dst.dbf"), std::string(5000, 's'));
    EXPECT_FALSE(copyFile(win_ + "\\missing.dbf", win_ + "\\dst.dbf"));
    EXPECT_EQ(fileError(), FE_NOTFOUND);
    EXPECT_EQ(readFile(dir_ / "Dst.dbf"), std::string(5000, 's'));

    // Folders: one level, an existing name refused, only an empty one removed.
    EXPECT_TRUE(makeDirectory(win_ + "\\Sub"));
    EXPECT_FALSE(makeDirectory(win_ + "\\SUB"));
    EXPECT_EQ(fileError(), FE_EXISTS);
    EXPECT_FALSE(makeDirectory(win_ + "\\no\\deeper"));
    writeFile(dir_ / "Sub" / "x.txt", "x");
    EXPECT_FALSE(removeDirectory(win_ + "\\sub"));
    EXPECT_TRUE(fs::exists(dir_ / "Sub" / "x.txt"));
    fs::remove(dir_ / "Sub" / "x.txt");
    EXPECT_FALSE(removeDirectory(win_ + "\\src.dbf"));  // a file is no folder
    EXPECT_TRUE(removeDirectory(win_ + "\\sub"));
    EXPECT_FALSE(fs::exists(dir_ / "Sub"));
}

TEST_F(StdFiles, ExistsEraseRenameAndDirectory) {
    writeFile(dir_ / "a.txt", "aa");
    writeFile(dir_ / "B.TXT", "bbb");
    writeFile(dir_ / "c.dbf", "c");
    writeFile(dir_ / "README", "r");
    writeFile(dir_ / ".hidden", "h");
    fs::create_directory(dir_ / "Sub");

    EXPECT_TRUE(call("FILE", {win_ + "\\A.TXT"}).b());
    EXPECT_TRUE(call("FILE", {win_ + "\\*.txt"}).b());
    EXPECT_TRUE(call("FILE", {win_ + "\\?.DBF"}).b());
    EXPECT_FALSE(call("FILE", {win_ + "\\*.cdx"}).b());
    EXPECT_FALSE(call("FILE", {win_ + "\\sub"}).b());  // a folder is no file

    Value list = call("DIRECTORY", {win_ + "\\*.TXT"});
    ASSERT_EQ(list.arr()->size(), 2u);
    Value first = list.arr()->items[0];
    EXPECT_EQ(first.arr()->items[0].str(), "a.txt");
    EXPECT_EQ(first.arr()->items[1].asInt(), 2);
    EXPECT_TRUE(first.arr()->items[2].isDate());
    EXPECT_EQ(first.arr()->items[3].str().size(), 8u);
    EXPECT_EQ(first.arr()->items[4].str(), "A");
    EXPECT_EQ(list.arr()->items[1].arr()->items[0].str(), "B.TXT");
    EXPECT_EQ(call("DIRECTORY", {win_ + "\\*.*"}).arr()->size(), 4u);  // README too, no folder, no hidden file
    EXPECT_EQ(call("DIRECTORY", {win_ + "\\*.*", "D"}).arr()->size(), 5u);
    EXPECT_EQ(call("DIRECTORY", {win_ + "\\*.*", "DH"}).arr()->size(), 6u);
    EXPECT_EQ(call("DIRECTORY", {win_ + "\\nofolder\\*.*"}).arr()->size(), 0u);

    // A rename never replaces a file that exists.
    EXPECT_EQ(call("FRENAME", {win_ + "\\A.TXT", win_ + "\\b.txt"}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_EXISTS);
    EXPECT_EQ(readFile(dir_ / "a.txt"), "aa");
    EXPECT_EQ(readFile(dir_ / "B.TXT"), "bbb");
    EXPECT_EQ(call("FRENAME", {win_ + "\\A.TXT", win_ + "\\Renamed.txt"}).asInt(), 0);
    EXPECT_EQ(readFile(dir_ / "Renamed.txt"), "aa");
    EXPECT_EQ(call("FRENAME", {win_ + "\\nosuch", win_ + "\\x"}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_NOTFOUND);

    EXPECT_EQ(call("FERASE", {win_ + "\\RENAMED.TXT"}).asInt(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "Renamed.txt"));
    EXPECT_EQ(call("FERASE", {win_ + "\\RENAMED.TXT"}).asInt(), -1);
    EXPECT_EQ(call("FERROR").asInt(), FE_NOTFOUND);
    EXPECT_EQ(call("FERASE", {win_ + "\\Sub"}).asInt(), -1);
    EXPECT_TRUE(fs::exists(dir_ / "Sub"));
}

// A pipe or a device under a name that is read, locked or erased as a file
// is never waited on: a pipe some process reads is no file to lock for a
// write, a whole-file read of plain files refuses a pipe nobody writes and
// a device without end, and FERASE erases a pipe nobody writes. The calls
// run in a child that an alarm ends, so one that waits fails the test.
TEST_F(StdFiles, APipeOrADeviceIsNeverWaitedOn) {
    const std::string pipe = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int rc = testsupport::runGuarded(20, [&] {
        int bad = 0;
        const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        const int lock = holdWriteLock(pipe, 0);
        if (lock >= 0 || fileError() != FE_ACCESS) bad |= 1;
        releaseFileLock(lock);
        ::close(reader);
        std::string out;
        for (const std::string& name : {pipe, std::string("/dev/zero")})
            if (readPlainFile(name, out) || fileError() != FE_ACCESS) bad |= 2;
        if (call("FERASE", {pipe}).asInt() != 0) bad |= 4;
        return bad;
    });
    EXPECT_EQ(rc, 0) << (rc == 128 + SIGALRM ? "a call waited" : "wrong answers");
    struct stat st {};
    EXPECT_NE(::lstat(pipe.c_str(), &st), 0);
}

TEST_F(StdFiles, PathResolution) {
    fs::create_directories(dir_ / "data" / "Forms");
    writeFile(dir_ / "data" / "Forms" / "logo.bmp", "x");
    std::string d = dir_.string();
    EXPECT_EQ(resolvePath(win_ + "\\DATA\\forms\\LOGO.BMP"), d + "/data/Forms/logo.bmp");
    EXPECT_EQ(resolvePath(win_ + "/Data//FORMS\\Logo.Bmp"), d + "/data/Forms/logo.bmp");
    // The part that does not exist stays as written.
    EXPECT_EQ(resolvePath(win_ + "\\DATA\\New\\File.TXT"), d + "/data/New/File.TXT");
    EXPECT_EQ(resolvePath(win_ + "\\DATA\\"), d + "/data/");
    EXPECT_EQ(resolvePath(""), "");
    // Blanks and full stops at the end of a name do not count, as on Windows.
    EXPECT_EQ(resolvePath(win_ + "\\DATA\\FORMS\\LOGO.BMP   "), d + "/data/Forms/logo.bmp");
    EXPECT_EQ(resolvePath(win_ + "\\DATA\\Forms."), d + "/data/Forms");
    EXPECT_EQ(mapPathSyntax("a/.."), "a/..");

    // Two names that differ only in case: the one written wins, else the first in byte order.
    writeFile(dir_ / "x.txt", "lower");
    writeFile(dir_ / "X.TXT", "upper");
    EXPECT_EQ(resolvePath(win_ + "\\x.txt"), d + "/x.txt");
    EXPECT_EQ(resolvePath(win_ + "\\X.txt"), d + "/X.TXT");

    // Drive letters: mapped through a setting or QRF_DRIVE_<letter>, else dropped.
    setDriveMapping('q', d);
    EXPECT_EQ(resolvePath("Q:\\DATA\\FORMS\\LOGO.BMP"), d + "/data/Forms/logo.bmp");
    EXPECT_EQ(call("MEMOREAD", {"q:\\data\\forms\\logo.bmp"}).str(), "x");
    setDriveMapping('Q', "");
    ::setenv("QRF_DRIVE_R", (d + "/data/").c_str(), 1);
    EXPECT_EQ(resolvePath("r:\\forms\\logo.BMP"), d + "/data/Forms/logo.bmp");
    EXPECT_EQ(resolvePath("R:forms"), d + "/data/Forms");
    ::unsetenv("QRF_DRIVE_R");
    EXPECT_EQ(mapPathSyntax("C:\\DATA\\X.DBF"), "/DATA/X.DBF");
    EXPECT_EQ(mapPathSyntax("C:X.DBF"), "X.DBF");
    EXPECT_EQ(mapPathSyntax("\\\\server\\share\\x"), "/server/share/x");

    struct Match {
        const char* pattern;
        const char* name;
        bool expected;
    } matches[] = {
        {"*.*", "README", true}, {"*.*", "a.txt", true}, {"*.dbf", "A.DBF", true}, {"*.dbf", "a.dbf.bak", false},
        {"?b*", "ab", true},     {"?b*", "b", false},    {"TMP?????.SWP", "tmp00001.swp", true},
        {"a*c", "abxbc", true},  {"a*c", "abcb", false},
    };
    for (const auto& m : matches) EXPECT_EQ(wildcardMatch(m.pattern, m.name), m.expected) << m.pattern << " " << m.name;
}

// Restores environment variables a test changes.
struct EnvGuard {
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (auto& n : names_) {
            const char* v = std::getenv(n.c_str());
            saved_.emplace_back(v != nullptr, v ? v : "");
        }
    }
    ~EnvGuard() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i].first) ::setenv(names_[i].c_str(), saved_[i].second.c_str(), 1);
            else ::unsetenv(names_[i].c_str());
        }
    }
    std::vector<std::string> names_;
    std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(StdFiles, WindowsFolderIsADocumentedFolderNeverTheRoot) {
    EnvGuard guard({"windir", "WINDIR", "XDG_CONFIG_HOME", "HOME"});
    ::unsetenv("WINDIR");
    ::setenv("windir", (dir_ / "win").c_str(), 1);
    EXPECT_EQ(call("GETENV", {"windir"}).str(), (dir_ / "win").string());
    EXPECT_TRUE(fs::is_directory(dir_ / "win"));
    EXPECT_EQ(call("GETENV", {"WinDir"}).str(), (dir_ / "win").string());

    ::unsetenv("windir");
    ::setenv("XDG_CONFIG_HOME", (dir_ / "cfg").c_str(), 1);
    EXPECT_EQ(call("GETENV", {"windir"}).str(), (dir_ / "cfg" / "qrfview").string());
    EXPECT_TRUE(fs::is_directory(dir_ / "cfg" / "qrfview"));

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    EXPECT_EQ(call("GETENV", {"windir"}).str(), (dir_ / "home" / ".config" / "qrfview").string());

    ::setenv("HOME", "/", 1);
    std::string w = call("GETENV", {"windir"}).str();
    EXPECT_NE(w, "/");
    EXPECT_FALSE(w.empty());

    // The viewer's settings file goes there, named the Windows way.
    ::setenv("windir", (dir_ / "win").c_str(), 1);
    std::string ini = call("GETENV", {"windir"}).str() + "\\QRFVIEW.INI";
    EXPECT_TRUE(call("MEMOWRIT", {ini, "[QRFVIEW]\r\n"}).b());
    EXPECT_TRUE(fs::exists(dir_ / "win" / "QRFVIEW.INI"));
}

// A service account's home ("/nonexistent") cannot hold the folder: its
// settings then go where an account without a home keeps them, so the
// language chosen at the first start is not asked again at every start.
TEST_F(StdFiles, AHomeThatCannotHoldTheWindowsFolderKeepsSettingsInTmp) {
    EnvGuard guard({"windir", "WINDIR", "XDG_CONFIG_HOME", "HOME"});
    ::unsetenv("windir");
    ::unsetenv("WINDIR");
    ::unsetenv("XDG_CONFIG_HOME");
    std::ofstream(dir_ / "plainfile") << "x";
    const std::string inTmp = "/tmp/qrfview-" + std::to_string(::getuid());
    for (const fs::path& home : {dir_ / "plainfile" / "home", dir_ / "plainfile"}) {
        SCOPED_TRACE(home.string());
        ::setenv("HOME", home.c_str(), 1);
        std::string w = call("GETENV", {"windir"}).str();
        EXPECT_EQ(w, inTmp);
        EXPECT_TRUE(fs::is_directory(w));
        std::string ini = w + "\\QRFVIEW.INI";
        EXPECT_TRUE(call("MEMOWRIT", {ini, "[QRFVIEW]\r\n"}).b());
        EXPECT_EQ(call("MEMOREAD", {ini}).str(), "[QRFVIEW]\r\n");
    }
    // A folder named through windir is the user's own choice and stays.
    ::setenv("windir", (dir_ / "plainfile" / "win").c_str(), 1);
    EXPECT_EQ(call("GETENV", {"windir"}).str(), (dir_ / "plainfile" / "win").string());
}

// /tmp is every account's: a name there that another account could have
// made first (its folder, a link, a folder anyone may write to, a file) is
// not taken for this account's settings.
TEST_F(StdFiles, AFolderInTmpIsUsedOnlyWhenItIsThisAccountsOwn) {
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directory(elsewhere);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, true},
        {"own folder", [](const fs::path& p) { fs::create_directory(p); }, true},
        {"link", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }, false},
        {"anyone may write",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::all);
         },
         false},
        {"plain file", [](const fs::path& p) { std::ofstream(p) << "x"; }, false},
        {"another account's",
         [](const fs::path& p) {
             fs::create_directory(p);
             if (::getuid() == 0 && ::chown(p.c_str(), 65534, 65534) != 0) FAIL() << "chown";
         },
         ::getuid() != 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "settings" + std::to_string(n++);
        c.make(dir_ / name);
        const std::string got = rt::ownFolderIn(dir_.string(), name);
        EXPECT_EQ(got == (dir_ / name).string(), c.kept) << got;
        struct stat st;
        ASSERT_EQ(::lstat(got.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 022, 0u);
        // Asked again, the same folder: settings are not spread over several.
        EXPECT_EQ(rt::ownFolderIn(dir_.string(), name), got);
    }
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(StdFiles, EnvironmentFolderAndSleep) {
    EnvGuard guard({"QRF_TEST_VAR"});
    ::setenv("QRF_TEST_VAR", "value", 1);
    EXPECT_EQ(call("GETENV", {"QRF_TEST_VAR"}).str(), "value");
    EXPECT_EQ(call("GETENV", {"qrf_test_var"}).str(), "value");
    EXPECT_EQ(call("GETENV", {"QRF_NO_SUCH_VARIABLE"}).str(), "");

    fs::path before = fs::current_path();
    fs::current_path(dir_);
    std::string cur = call("CURDIR").str();
    fs::current_path(before);
    EXPECT_EQ("\\" + cur, win_);
    EXPECT_EQ(resolvePath("\\" + cur), fs::canonical(dir_).string());

    auto t0 = std::chrono::steady_clock::now();
    call("SLEEP", {5});
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 45);  // five hundredths at least
    call("SLEEP", {-1});
}

// Wrong argument types raise the argument error naming the function; nothing crashes.
TEST(StdArgumentErrors, NameTheFunction) {
    struct Case {
        const char* fn;
        std::vector<Value> args;
    };
    Value blk = makeBlock([](Args&) { return Value(); });
    std::vector<Case> cases = {
        {"LEN", {Value()}},          {"LEN", {5}},
        {"SUBSTR", {1, 1}},          {"SUBSTR", {"abc", "1"}},
        {"LEFT", {"abc"}},           {"RIGHT", {Value(), 1}},
        {"AT", {1, "a"}},            {"RAT", {"a", Value()}},
        {"UPPER", {5}},              {"LOWER", {makeArray()}},
        {"TRIM", {Value()}},         {"LTRIM", {1}},
        {"ALLTRIM", {true}},         {"PADR", {"a", "3"}},
        {"PADL", {blk, 3}},          {"SPACE", {"3"}},
        {"REPLICATE", {"a", "2"}},   {"STRTRAN", {5, "a"}},
        {"STUFF", {"abc", 1}},       {"CHR", {"A"}},
        {"ASC", {65}},               {"ISALPHA", {1}},
        {"MEMOLINE", {1}},           {"MLCOUNT", {Value()}},
        {"HARDCR", {1}},             {"TRANSFORM", {makeArray(), ""}},
        {"TRANSFORM", {1, 5}},       {"VAL", {5}},
        {"STR", {"5"}},              {"STR", {5, "10"}},
        {"STRZERO", {Value()}},      {"ROUND", {"1", 2}},
        {"ROUND", {1.5}},            {"INT", {"1"}},
        {"ABS", {Value()}},          {"MAX", {1, "a"}},
        {"MIN", {"a", 1}},           {"MOD", {"1", 2}},
        {"SQRT", {"4"}},             {"EXP", {Value()}},
        {"LOG", {true}},             {"DAY", {"x"}},
        {"MONTH", {1}},              {"YEAR", {Value()}},
        {"DOW", {"x"}},              {"CDOW", {1}},
        {"CMONTH", {1}},             {"DTOC", {"01.01.24"}},
        {"CTOD", {5}},               {"DTOS", {"x"}},
        {"STOD", {20240101}},        {"ARRAY", {"3"}},
        {"ARRAY", {}},               {"AADD", {Value(), 1}},
        {"ASIZE", {makeArray(), "1"}}, {"ADEL", {"abc", 1}},
        {"AINS", {5, 1}},            {"ASCAN", {"abc", "a"}},
        {"ASORT", {Value()}},        {"ASORT", {makeArray({1, 2}), 1, 2, "x"}},
        {"ACOPY", {makeArray(), 5}}, {"AEVAL", {makeArray({1}), 5}},
        {"AFILL", {Value(), 1}},     {"ATAIL", {"x"}},
        {"FILE", {Value()}},         {"FERASE", {1}},
        {"FRENAME", {"a", 2}},       {"FOPEN", {5}},
        {"FOPEN", {"x", "0"}},       {"FCREATE", {Value()}},
        {"FREAD", {"1", "buf", 1}},  {"FREAD", {5, 5, 1}},
        {"FREADSTR", {5, "1"}},      {"FWRITE", {5, 5}},
        {"FSEEK", {"5", 0}},         {"FCLOSE", {Value()}},
        {"MEMOREAD", {5}},           {"MEMOWRIT", {"x", 5}},
        {"DIRECTORY", {5}},          {"GETENV", {5}},
        {"SLEEP", {"5"}},            {"SET", {makeArray()}},
        {"__MVGET", {5}},            {"__MVPUT", {Value(), 1}},
    };
    for (const auto& c : cases) {
        try {
            call(c.fn, c.args);
            ADD_FAILURE() << c.fn << ": no error";
        } catch (const RuntimeError& e) {
            ErrorInfo i = errorInfoOf(e.error());
            EXPECT_EQ(i.genCode, EG_ARG) << c.fn;
            EXPECT_EQ(i.operation, c.fn);
        }
    }
    // Lengths past any sensible text raise the string overflow, not an abort.
    try {
        call("REPLICATE", {"ab", 1e12});
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(errorInfoOf(e.error()).genCode, EG_STROVERFLOW);
        EXPECT_EQ(errorInfoOf(e.error()).operation, "REPLICATE");
    }
    EXPECT_THROW(call("SPACE", {1e15}), RuntimeError);
}

}  // namespace
