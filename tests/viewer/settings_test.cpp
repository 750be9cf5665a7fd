// The viewer's settings start-up in the process: variables, their types,
// the system folder and the key toggle.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/common/common.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"
#include "viewer/viewer.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace rt;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("windir", dir.c_str(), 1);
        common::setLanguageAnswer([this](int) {
            asked++;
            return 1;
        });
        memvarRelease("lSelfKbdToggle");
        callFunction("USESELFLVTOGGLE", {Value(false)});
    }
    void TearDown() override {
        common::setLanguageAnswer({});
    }
    void write(const std::string& body) {
        std::ofstream(dir / "QRFVIEW.INI", std::ios::binary) << "[QRFVIEW.INI]\r\n" << body;
    }
    testsupport::TempDir tempDir{"qrfview_set_"};
    fs::path dir{tempDir.path()};
    int asked = 0;
};

TEST_F(Settings, VariablesTakeTheFilesValuesAndTypes) {
    write("SysPath=  D:\\Data\\Sys  \r\nDialogLanguage=2\r\nDialogFontSize=11\r\nSelfKbdToggle=yes\r\n");
    qrfview::CFGINI();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(memvarGet("SysPath").str(), "D:\\Data\\Sys\\");
    EXPECT_EQ(memvarGet("StdLang").n(), 2);
    EXPECT_EQ(memvarGet("StdDlgFntSize").n(), 11);
    EXPECT_EQ(memvarGet("StdBrwsFntSize").n(), 9);  // missing key: default
    EXPECT_EQ(memvarGet("StdPrnFntSize").n(), 8);
    EXPECT_TRUE(memvarGet("BaseFntName").isStr());
    EXPECT_FALSE(memvarExists("lSelfKbdToggle"));  // released once the toggle is on
    EXPECT_TRUE(callFunction("USESELFLVTOGGLE").b());
}

TEST_F(Settings, ToggleValuesAndALanguageThatIsNoNumber) {
    const std::pair<const char*, bool> cases[] = {{"Yes", true}, {"y", true}, {"True", true}, {"No", false}, {"1", false}, {"", false}};
    for (auto& [text, on] : cases) {
        callFunction("USESELFLVTOGGLE", {Value(false)});
        write(std::string("DialogLanguage=x\r\nSysPath=C:\\S\\\r\nSelfKbdToggle=") + text + "\r\n");
        asked = 0;
        qrfview::CFGINI();
        EXPECT_EQ(asked, 1) << text;  // "x" reads as 0: asked again
        EXPECT_EQ(callFunction("USESELFLVTOGGLE").b(), on) << text;
        EXPECT_EQ(memvarGet("SysPath").str(), "C:\\S\\\\");
        if (!on) {
            EXPECT_FALSE(memvarGet("lSelfKbdToggle").b());
        }
    }
}

// A language the message table has no texts for (a file edited by hand)
// is asked again like a missing one, and the answer replaces it in the file:
// the viewer no longer ends on the first message it looks up.
TEST_F(Settings, ALanguageWithoutTextsIsAskedAgain) {
    for (const char* text : {"3", "-1", "99", "0"}) {
        write(std::string("DialogLanguage=") + text + "\r\n");
        asked = 0;
        qrfview::CFGINI();
        EXPECT_EQ(asked, 1) << text;
        EXPECT_EQ(memvarGet("StdLang").n(), 1) << text;
        std::ifstream in(dir / "QRFVIEW.INI", std::ios::binary);
        const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(ini.find("DialogLanguage=1\r\n"), std::string::npos) << text;
    }
    write("DialogLanguage=2\r\n");
    asked = 0;
    qrfview::CFGINI();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(memvarGet("StdLang").n(), 2);
}

// A settings folder the account may only read (set up for it by someone
// else) is still where its settings are: the language and the system folder
// in it are taken, not defaults or another file in /tmp. What cannot be
// written there is kept for the start-up to say, and nothing else is lost.
TEST_F(Settings, AFolderForReadingOnlyKeepsItsSettingsAndSaysWhatItCouldNotSave) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account";
    struct Case {
        const char* what;
        const char* ini;    // QRFVIEW.INI, or none
        const char* other;  // a second file in the folder
        bool kept;          // the folder stays the settings folder
        bool asked;
        const char* sysPath;
        bool unsaved;
    };
    const Case cases[] = {
        {"settings there", "[QRFVIEW.INI]\r\nSysPath=D:\\Firm\r\nDialogLanguage=2\r\n", "USERS.INI", true, false,
         "D:\\Firm\\", false},
        {"language never chosen", "[QRFVIEW.INI]\r\nSysPath=D:\\Firm\r\n", "USERS.INI", true, true, "D:\\Firm\\",
         true},
        {"only the layouts there", nullptr, "users.ini", true, true, "C:\\Pelvanor\\System\\", true},
        // A drive map alone holds no settings: they go where they can be kept.
        {"only a drive map there", nullptr, "drives.ini", false, false, "", false},
    };
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const fs::perms readable = fs::perms::owner_read | fs::perms::others_read;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path home = dir / c.what, folder = home / ".config" / "qrfview";
        fs::create_directories(folder);
        std::ofstream(folder / c.other, std::ios::binary) << "[Windows]\r\n";
        if (c.ini) std::ofstream(folder / "QRFVIEW.INI", std::ios::binary) << c.ini;
        // Whatever the mask of the test's process: the home and its
        // .config are the account's, the settings folder root's.
        fs::permissions(home, fs::perms::all);
        fs::permissions(home / ".config", fs::perms::all);
        fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const char* f : {c.other, "QRFVIEW.INI"})
            if (fs::exists(folder / f)) fs::permissions(folder / f, fs::perms::owner_write | readable);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            ::unsetenv("windir");
            ::unsetenv("XDG_CONFIG_HOME");
            ::setenv("HOME", home.c_str(), 1);
            if (!c.kept) ::_exit(rt::windowsFolder() == folder.string() ? 16 : 0);
            qrfview::CFGINI();
            int bad = 0;
            if ((asked > 0) != c.asked) bad |= 1;
            if (memvarGet("StdLang").n() != (c.asked ? 1 : 2)) bad |= 2;
            if (memvarGet("SysPath").str() != c.sysPath) bad |= 4;
            const std::string expected = c.unsaved ? (folder / "QRFVIEW.INI").string() : std::string();
            if (qrfview::unsavedSettingsFile() != expected) bad |= 8;
            ::_exit(bad);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(fs::exists(folder / "QRFVIEW.INI"), c.ini != nullptr);
    }
}

}  // namespace
