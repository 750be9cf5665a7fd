#pragma once
// A locale that writes numbers with a decimal comma (Latvian), set for
// LC_NUMERIC while the object lives. A host program may set such a locale
// itself; numbers in forms, fields, settings and print output keep their
// full stop all the same. Built with localedef into a temporary folder (the
// machine need not have it); active() is false where that cannot be done.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class CommaLocale {
public:
    CommaLocale() {
        dir_ = std::filesystem::temp_directory_path() / ("qrf-loc-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const std::string def = "localedef -i lv_LV -f UTF-8 '" + (dir_ / "lv_LV.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(def.c_str()) != 0) return;
        ::setenv("LOCPATH", dir_.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "lv_LV.UTF-8") != nullptr;
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, "C");
        ::unsetenv("LOCPATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::filesystem::path dir_;
    bool active_ = false;
};

}  // namespace testsupport
