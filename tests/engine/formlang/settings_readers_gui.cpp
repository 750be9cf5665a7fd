// One settings text read by every reader of such texts: a settings file, a
// saved report's header, a drive mapping file and a menu definition agree on
// what a header is and where a section ends; a menu definition alone takes a
// tab around the brackets for text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/formlang/formlang.h"
#include "library/base/rwini.h"
#include "library/windows/menusys.h"
#include "run_support.h"
#include "runtime/core/object.h"
#include "runtime/core/path.h"
#include "runtime/ui/app.h"
#include "tests/support/ui_testutil.h"

namespace {

rt::Value sendTo(const rt::Value& o, const char* name, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, name, args.data(), nullptr, nullptr, int(args.size()));
}

// The bar as "title{caption|caption}|...".
std::string menuText(const rt::Value& menu) {
    std::string out;
    const long long n = sendTo(menu, "numItems").asInt();
    for (long long i = 1; i <= n; ++i) {
        const rt::Value item = sendTo(menu, "getItem", {rt::Value(i)});
        const rt::Value& c = (*item.arr())[0];
        if (i > 1) out += "|";
        if (c.isObject()) out += c.obj()->get("title").str() + "{" + menuText(c) + "}";
        else out += c.isStr() ? c.str() : std::string("?");
    }
    return out;
}

TEST(SettingsReaders, OneTextReadAlikeByEveryReader) {
    rt::ui::initApplication();
    uitest::defineSettings();
    formtest::defineHostSettings();
    formtest::TempDir dir;
    // A line that begins with "[" ends a section even when it is no header;
    // a tab before the brackets still makes a header, but not in a menu.
    const std::string text =
        "; every kind of settings text\r\n[Root]\r\nDrives;[Drives]\r\nControl;[Control]\r\n[Drives]\r\n"
        "C:=/srv/c\r\n[broken\r\nD:=/srv/d\r\n\t[Control]\r\nFont=7.Courier\r\n[Control]\r\nFont=9.Arial\r\n";

    // A settings file.
    const std::string ini = dir.write("every.ini", text);
    voska::iniCacheClear();
    const rt::Value drives = voska::R_INIREAD(rt::Value("Drives"), rt::Value(), rt::Value(""), rt::Value(ini));
    ASSERT_TRUE(drives.isArray());
    ASSERT_EQ(drives.arr()->size(), 1u);
    EXPECT_EQ((*(*drives.arr())[0].arr())[0].str(), "C:");
    EXPECT_EQ(voska::R_INIREAD(rt::Value("Control"), rt::Value("Font"), rt::Value(), rt::Value(ini)).str(), "7.Courier");

    // A saved report's header.
    const rt::Value settings = qrfeng::newQRFSettingsOfHeader(ini, text);
    EXPECT_EQ(qrfeng::setting(settings, qrfeng::Setting::Font).str(), "7.Courier");

    // A drive mapping file.
    const char* oldHome = std::getenv("XDG_CONFIG_HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    const std::string home = dir.file("config");
    std::filesystem::create_directories(home + "/qrfview");
    std::ofstream(home + "/qrfview/drives.ini", std::ios::binary) << text;
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    rt::reloadDriveMappingFiles();
    const std::string c = rt::mapPathSyntax("C:\\X"), d = rt::mapPathSyntax("D:\\X");
    if (oldHome) ::setenv("XDG_CONFIG_HOME", keptHome.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    rt::reloadDriveMappingFiles();
    EXPECT_EQ(c, "/srv/c/X");
    EXPECT_EQ(d, "/X");

    // A menu definition.
    rt::Value main = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(), rt::makeArray({0, 0}),
                                                 rt::makeArray({400, 300})});
    sendTo(main, "create");
    voska::buildMenuBar(main, rt::Value(text));
    EXPECT_EQ(menuText(sendTo(main, "MenuBar")), "Drives{C:=/srv/c}|Control{Font=9.Arial}");
    sendTo(main, "destroy");
}

}  // namespace
