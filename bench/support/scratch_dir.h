#pragma once
// A scratch folder for a benchmark's files, removed when the program ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace qrfbench {

inline const std::string& scratchDir() {
    static const std::string dir = testsupport::makeTempDir("qrfbench").string();
    // Registered after the name is made, so it runs before the name goes.
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// The scratch folder of a benchmark that opens tables there: closeAll
// closes them before the folder goes.
inline const std::string& scratchDirClosing(void (*closeAll)()) {
    static void (*close)() = closeAll;
    static const bool closeFirst = [] {
        scratchDir();
        std::atexit([] { close(); });
        return true;
    }();
    (void)closeFirst;
    return scratchDir();
}

}  // namespace qrfbench
