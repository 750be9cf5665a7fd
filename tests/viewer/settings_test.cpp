// The viewer's settings start-up in the process: variables, their types,
// the system folder and the key toggle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/common/common.h"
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

}  // namespace
