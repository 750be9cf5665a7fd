// The viewer program run as a process: start-up messages, the settings file
// and the language choice, answered by the program's scripted-answer mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode;
    std::string err;  // what the boxes and the dialog were asked
};

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "win");
    }

    RunResult run(const std::string& args, int language = 1, const std::string& env = "") {
        std::string cmd = "cd '" + dir.string() + "' && timeout 120 env QT_QPA_PLATFORM=offscreen windir='" + (dir / "win").string() +
                          "' QRF_BOX_ANSWER=1 QRF_LANGUAGE_ANSWER=" + std::to_string(language) + " " + env + " '" QRF_BIN_DIR "/QRFView' " +
                          args + " 2>&1 >/dev/null | grep -aE '^(BOX|LANGUAGE) '";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::array<char, 512> buf{};
        while (std::fgets(buf.data(), int(buf.size()), p)) out += buf.data();
        int status = ::pclose(p);
        (void)status;
        // The exit code of the program itself (the pipe reports grep's).
        std::string rc = "cd '" + dir.string() + "' && timeout 120 env QT_QPA_PLATFORM=offscreen windir='" + (dir / "win").string() +
                         "' QRF_BOX_ANSWER=1 QRF_LANGUAGE_ANSWER=" + std::to_string(language) + " " + env + " '" QRF_BIN_DIR "/QRFView' " +
                         args + " >/dev/null 2>&1";
        int code = std::system(rc.c_str());
        return {WEXITSTATUS(code), out};
    }
    // The bundled message table in a system folder the settings name.
    void deliveredMessages() {
        fs::create_directories(dir / "sys");
        for (const char* ext : {".dbf", ".fpt", ".cdx"})
            fs::copy_file(fs::path(QRF_SOURCE_DIR) / "examples" / (std::string("voskrsc") + ext),
                          dir / "sys" / (std::string("voskrsc") + ext));
        std::ofstream(dir / "win" / "QRFVIEW.INI", std::ios::binary)
            << "[QRFVIEW.INI]\r\nSysPath=" << (dir / "sys").string() << "\r\nDialogLanguage=2\r\n";
    }
    std::string read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string ini() {
        std::ifstream f(dir / "win" / "QRFVIEW.INI", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    testsupport::TempDir tempDir{"qrfview_it_"};
    fs::path dir{tempDir.path()};
};

TEST_F(Viewer, NoArgumentOrMissingFileStopsBeforeTheSettings) {
    // Nothing shown: the exit code says it failed.
    RunResult r = run("");
    EXPECT_EQ(r.err, "BOX MsgBox||QRFView: <filename>\n");
    EXPECT_NE(r.exitCode, 0);
    r = run("'  '");
    EXPECT_EQ(r.err, "BOX MsgBox||QRFView: <filename>\n");
    // A name in letters of no one code page is said as typed; "?" and "*"
    // are letters of a name, not a pattern that another file answers.
    std::ofstream(dir / "a.qrf") << "x";
    for (const std::string& name : {std::string("Missing.QRF"), std::string("P\xC4\x81rskats_\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.QRF"),
                                   std::string("?.qrf"), std::string("*.qrf")}) {
        SCOPED_TRACE(name);
        r = run("'" + name + "'");
        EXPECT_EQ(r.err, "BOX ConfirmBox|QRFView|Unable to locate " + name + "\n");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(fs::exists(dir / "win" / "QRFVIEW.INI"));
    }
    // A folder is there, but it is no report: said so, not as a lost file.
    fs::create_directories(dir / "Reports");
    for (const std::string& name : {std::string("Reports"), std::string("Reports/"), std::string("REPORTS")}) {
        SCOPED_TRACE(name);
        r = run("'" + name + "'");
        EXPECT_EQ(r.err, "BOX ConfirmBox|QRFView|Unable to open " + name + ": it is a folder, not a report file\n");
        EXPECT_NE(r.exitCode, 0);
        EXPECT_FALSE(fs::exists(dir / "win" / "QRFVIEW.INI"));
    }
}

TEST_F(Viewer, FirstStartCreatesTheSettingsAndAsksTheLanguageOnce) {
    std::ofstream(dir / "report.qrf") << "x";
    RunResult r = run("report.qrf", 1);
    // Language 2 preselected; then the start-up goes on to the message table,
    // which this folder does not have.
    EXPECT_EQ(r.err.substr(0, 11), "LANGUAGE 2\n");
    EXPECT_NE(r.err.find("VOSKRSC"), std::string::npos) << r.err;
    EXPECT_EQ(ini(),
              "[QRFVIEW.INI]\r\nSysPath=C:\\Pelvanor\\System\r\nDialogLanguage=1\r\nBaseFontName=Arial\r\n"
              "DialogFontName=\r\nDialogFontSize=9\r\nBrowseFontSize=9\r\nPrintFontSize=8\r\nSelfKbdToggle=No\r\n");
    r = run("report.qrf", 1);
    EXPECT_EQ(r.err.find("LANGUAGE"), std::string::npos) << r.err;  // not asked again
}

TEST_F(Viewer, CancelledLanguageEndsQuietly) {
    std::ofstream(dir / "report.qrf") << "x";
    RunResult r = run("report.qrf", 0);
    EXPECT_EQ(r.err, "LANGUAGE 2\n");
    EXPECT_EQ(r.exitCode, 1);  // nothing shown
    EXPECT_NE(ini().find("DialogLanguage=0\r\n"), std::string::npos);
}

TEST_F(Viewer, AFileThatIsNoFormIsSaidSoAndTheExitCodeTellsIt) {
    deliveredMessages();
    std::ofstream(dir / "cut.frm", std::ios::binary) << "[Control]\r\nFormName=Cut\r\n[Declare]\r\nn := 1\r\n";
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise.push_back(char((i * 7919 + 13) % 256));
    std::ofstream(dir / "random.qrf", std::ios::binary) << noise;
    // A name in Cyrillic letters, which the Latvian session's code page lacks.
    const std::string cyrillic = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.qrf";
    std::ofstream(dir / cyrillic, std::ios::binary) << noise;
    // The box speaks the user's language: Latvian (Windows-1257) as the
    // settings say, then Russian (Windows-1251).
    struct Case {
        std::string file;
        const char* language;
        std::string said;
    } cases[] = {
        {"cut.frm", "2", "nav piln\xEEga atskaites forma: taj\xE2 nav rindas [Begin] (fails ir nepiln\xEEgs vai t\xE2 nav forma)"},
        {"random.qrf", "2", "nav atskaites forma: taj\xE2 ir bin\xE2ri dati"},
        {cyrillic, "2", "nav atskaites forma: taj\xE2 ir bin\xE2ri dati"},
        {"cut.frm", "1", "\xED\xE5 \xFF\xE2\xEB\xFF\xE5\xF2\xF1\xFF \xEF\xEE\xEB\xED\xEE\xE9 \xF4\xEE\xF0\xEC\xEE\xE9 "
                         "\xEE\xF2\xF7\xB8\xF2\xE0: \xE2 \xED\xB8\xEC \xED\xE5\xF2 \xF1\xF2\xF0\xEE\xEA\xE8 [Begin] "
                         "(\xF4\xE0\xE9\xEB \xEE\xE1\xF0\xE5\xE7\xE0\xED \xE8\xEB\xE8 \xFD\xF2\xEE \xED\xE5 "
                         "\xF4\xEE\xF0\xEC\xE0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.language);
        std::ofstream(dir / "win" / "QRFVIEW.INI", std::ios::binary)
            << "[QRFVIEW.INI]\r\nSysPath=" << (dir / "sys").string() << "\r\nDialogLanguage=" << c.language << "\r\n";
        RunResult r = run("'" + c.file + "'");
        EXPECT_EQ(r.err, std::string("BOX ConfirmBox|QRFView|") + c.file + " " + c.said + "\n");
        EXPECT_NE(r.exitCode, 0);
    }
}

TEST_F(Viewer, AFormWithLfLineEndsShowsItsReport) {
    deliveredMessages();
    std::ofstream(dir / "lf.frm", std::ios::binary)
        << "[Control]\nFormName=Lf\nFont=9.Arial\n[Declare]\nn := 0\n[Begin]\nDO WHILE n < 2\nn := n + 1\n"
           "{'row ' + LTRIM(STR(n)), 50}\nENDDO\n[End]\n";
    RunResult r = run("lf.frm", 1, "QRF_SAVE_SHOWN='" + (dir / "shown.txt").string() + "'");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(read(dir / "shown.txt"), "row 1\r\nrow 2\r\n");
    // Nothing of the program's is left in the current folder.
    EXPECT_FALSE(fs::exists(dir / "USERS.INI"));
}

// Users in Latvia and Russia run with a locale whose decimal mark is a
// comma; the toolkit must not make it the program's own, or 12.5 in a form
// reads as 12 and a price of 3.75 as 3.
TEST_F(Viewer, AFormKeepsItsDecimalsUnderALocaleWithADecimalComma) {
    deliveredMessages();
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    for (const char* name : {"lv_LV", "ru_RU"}) {
        const std::string def = "localedef -i " + std::string(name) + " -f UTF-8 '" + (locales / name).string() +
                                ".UTF-8' >/dev/null 2>&1";
        if (std::system(def.c_str()) != 0) GTEST_SKIP() << "no locale definitions (the locales package) to build " << name;
    }
    std::ofstream(dir / "num.frm", std::ios::binary)
        << "[Control]\r\nFont=9.Arial\r\nPrintEmptyDigit=Yes\r\n[Begin]\r\n"
           "{12.5 * 2, 20}{VAL('3.75') + 0.004, 20}{TRANSFORM(1234.5, '9999.99'), 20}{STR(98765432109876.5, 20, 1), 25}\r\n"
           "[End]\r\n";
    const std::string want = "        25.0\t         3.754\t1234.50\t    98765432109876.5\r\n";
    for (const char* locale : {"C", "lv_LV.UTF-8", "ru_RU.UTF-8"}) {
        const fs::path shown = dir / (std::string(locale) + ".txt");
        RunResult r = run("num.frm", 1,
                          "LOCPATH='" + locales.string() + "' LANG=" + locale + " LC_ALL=" + locale + " QRF_SAVE_SHOWN='" +
                              shown.string() + "'");
        EXPECT_EQ(r.exitCode, 0) << locale;
        EXPECT_EQ(read(shown), want) << locale;
    }
}

TEST_F(Viewer, SystemFolderFromTheSettingsNamesTheMessageTable) {
    std::ofstream(dir / "report.qrf") << "x";
    fs::create_directories(dir / "sys");
    std::ofstream(dir / "win" / "QRFVIEW.INI", std::ios::binary)
        << "[QRFVIEW.INI]\r\nSysPath=  " << (dir / "sys").string() << "  \r\nDialogLanguage=2\r\n";
    RunResult r = run("report.qrf");
    std::string upper = (dir / "sys").string();
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(r.err.find(upper + "\\VOSKRSC.DBF"), std::string::npos) << r.err;
    EXPECT_NE(r.exitCode, 0);
}

// A picture the form names without a folder: the system folder does not
// have it, so it is taken from beside the form. A saved report whose picture
// is a named pipe is shown with the picture's error row at once; reading it
// would wait for a writer for ever.
TEST_F(Viewer, PicturesBesideTheFormAndNeverFromAPipe) {
    deliveredMessages();
    fs::create_directories(dir / "forms");
    fs::copy_file(fs::path(QRF_SOURCE_DIR) / "examples" / "logo.bmp", dir / "forms" / "mylogo.bmp");
    std::ofstream(dir / "forms" / "logo.frm", std::ios::binary)
        << "[Control]\r\nFont=9.Arial\r\n[Begin]\r\nBITMAP 'mylogo.bmp;20,R'\r\n{'after', 50}\r\n[End]\r\n";
    RunResult r = run("forms/logo.frm", 1, "QRF_SAVE_SHOWN='" + (dir / "logo.qrf").string() + "'");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    std::string saved;
    for (char c : read(dir / "logo.qrf"))
        if (c != 0) saved.push_back(c);
    EXPECT_NE(saved.find("BITMAP \"" + (dir / "forms" / "MYLOGO.BMP").string() + ";R;\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Error"), std::string::npos) << saved;

    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    std::string text = "[Control]\r\nFont=8\r\nViewPortLimit=1.0\r\nPrintEmptyDigit=No\r\nDoublePrn=No\r\n         \r\n"
                       "[Declare]\r\n         \r\n[Begin]\r\nBITMAP \"" + (dir / "pipe.bmp").string() +
                       ";R;;\"\r\n{\"after\",50,\"8.Arial\",\"\",\"L\"}\r\n[End]\r\n";
    std::string utf16("\xFF\xFE");
    for (char c : text) (utf16 += c) += '\0';
    std::ofstream(dir / "pipe.qrf", std::ios::binary) << utf16;
    r = run("pipe.qrf", 1, "QRF_SAVE_SHOWN='" + (dir / "pipe.txt").string() + "'");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    // A BITMAP line is read in capitals, as the form language reads it.
    std::string pipe = (dir / "pipe.bmp").string();
    for (char& c : pipe) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(read(dir / "pipe.txt"), "Error loading " + pipe + "\r\nafter\r\n");
}

}  // namespace
