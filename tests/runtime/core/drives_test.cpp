// Drive mapping files: the user's qrfview/drives.ini before the system's,
// a folder on a drive before the whole drive, and the mappings of a setting
// or QRF_DRIVE_<letter> before any file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/path.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DriveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "user" / "qrfview");
        fs::create_directories(dir / "sys1" / "qrfview");
        fs::create_directories(dir / "sys2" / "qrfview");
        keep("XDG_CONFIG_HOME", (dir / "user").string());
        keep("XDG_CONFIG_DIRS", (dir / "sys1").string() + ":relative/ignored:" + (dir / "sys2").string());
        keep("QRF_DRIVE_C", "");
        ::unsetenv("QRF_DRIVE_C");
    }
    void TearDown() override {
        for (auto& [name, value] : saved) {
            if (value.empty()) ::unsetenv(name.c_str());
            else ::setenv(name.c_str(), value.c_str(), 1);
        }
        rt::reloadDriveMappingFiles();
    }
    void keep(const std::string& name, const std::string& value) {
        const char* v = std::getenv(name.c_str());
        saved.emplace_back(name, v ? v : "");
        if (!value.empty()) ::setenv(name.c_str(), value.c_str(), 1);
    }
    void file(const char* where, const std::string& text) {
        std::ofstream(dir / where / "qrfview" / "drives.ini", std::ios::binary) << text;
    }
    testsupport::TempDir tempDir{"qrfdrives_"};
    fs::path dir{tempDir.path()};
    std::vector<std::pair<std::string, std::string>> saved;
};

}  // namespace

TEST_F(DriveFiles, UserBeforeSystemFolderBeforeDriveSettingBeforeFiles) {
    file("user", "; the user's\r\n[Drives]\r\nc:\\Pelvanor\\System\\ = /home/u/sys\r\n[Other]\r\nD:=/nowhere\r\n");
    file("sys1", "[drives]\nC:=/srv/c\nC:\\Pelvanor\\System=/usr/share/qrfview\nC:\\Pelvanor=/srv/pelvanor\nE:=/srv/e/\n"
                 "bad=/x\nF:\n");
    file("sys2", "[Drives]\r\nD:=/srv/d\r\nE:=/srv/other-e\r\n");
    rt::reloadDriveMappingFiles();
    auto files = rt::driveMappingFiles();
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(files[0], (dir / "user" / "qrfview" / "drives.ini").string());
    EXPECT_EQ(files[1], (dir / "sys1" / "qrfview" / "drives.ini").string());
    EXPECT_EQ(files[2], (dir / "sys2" / "qrfview" / "drives.ini").string());

    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"C:\\PELVANOR\\SYSTEM\\VOSKRSC.DBF", "/home/u/sys/VOSKRSC.DBF"},  // the user's file first
        {"c:/pelvanor/system", "/home/u/sys"},
        {"C:\\Pelvanor\\Forms\\A.FRM", "/srv/pelvanor/Forms/A.FRM"},      // the longest folder of a file
        {"C:\\PelvanorX\\A.FRM", "/srv/c/PelvanorX/A.FRM"},               // a folder ends at a separator
        {"C:\\DATA\\X.DBF", "/srv/c/DATA/X.DBF"},
        {"C:X.DBF", "/srv/c/X.DBF"},
        {"D:\\X", "/srv/d/X"},                                             // only the [Drives] section
        {"E:\\X", "/srv/e/X"},                                             // the first system folder first
        {"F:\\X", "/X"},                                                   // an entry without a folder maps nothing
        {"G:\\X", "/X"},
    };
    for (auto& c : cases) EXPECT_EQ(rt::mapPathSyntax(c.name), c.path) << c.name;

    // A drive mapped today keeps its mapping: the environment, then a setting.
    ::setenv("QRF_DRIVE_C", "/env/c", 1);
    EXPECT_EQ(rt::mapPathSyntax("C:\\Pelvanor\\System\\X"), "/env/c/Pelvanor/System/X");
    rt::setDriveMapping('C', "/set/c");
    EXPECT_EQ(rt::mapPathSyntax("C:\\Pelvanor\\System\\X"), "/set/c/Pelvanor/System/X");
    rt::setDriveMapping('C', "");
    ::unsetenv("QRF_DRIVE_C");

    // Without files, drives are dropped as before.
    fs::remove_all(dir / "user");
    fs::remove_all(dir / "sys1");
    fs::remove_all(dir / "sys2");
    rt::reloadDriveMappingFiles();
    EXPECT_EQ(rt::mapPathSyntax("C:\\PELVANOR\\SYSTEM\\VOSKRSC.DBF"), "/PELVANOR/SYSTEM/VOSKRSC.DBF");
}

// A drives.ini saved by an editor that writes a byte-order mark: UTF-8 with
// its mark, or UTF-16LE ("Unicode" of Windows editors), a target folder
// with letters beyond ASCII.
TEST_F(DriveFiles, FilesWithAByteOrderMark) {
    const std::string folder = "/srv/r\xC4\xAB" "ga";  // "rīga" in UTF-8
    file("user", "\xEF\xBB\xBF[Drives]\r\nD:=" + folder + "\r\n");
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[Drives]\r\nE:=/srv/r")) utf16 += std::string{c, '\0'};
    utf16 += std::string("\x2B\x01", 2);  // U+012B ī
    utf16 += std::string("g\0a\0/\0", 6);
    utf16 += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600 as a surrogate pair
    utf16 += std::string("\r\0\n\0", 4);
    file("sys1", utf16);
    rt::reloadDriveMappingFiles();
    EXPECT_EQ(rt::mapPathSyntax("D:\\X.DBF"), folder + "/X.DBF");
    EXPECT_EQ(rt::mapPathSyntax("E:\\X.DBF"), folder + "/\xF0\x9F\x98\x80/X.DBF");
}
