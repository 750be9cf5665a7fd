#pragma once
// A scratch folder for a benchmark's files, removed when the program ends.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qrfbench {

inline std::string scratchDir() {
    static const std::string dir = [] {
        char t[] = "/tmp/qrfbenchXXXXXX";
        char* d = mkdtemp(t);
        return std::string(d ? d : "/tmp");
    }();
    // Registered after the name is made, so it runs before the name goes.
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            if (dir != "/tmp") std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

}  // namespace qrfbench
