#pragma once
// A folder of its own for each test process: ctest runs tests of one
// program side by side, and a shared folder lets one open another's tables.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testsupport {

inline std::filesystem::path makeTempDir(const std::string& prefix) {
    std::string t = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("cannot create a folder under " + t);
    return t;
}

}  // namespace testsupport
