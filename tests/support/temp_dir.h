#pragma once
// A folder of its own for each test process: ctest runs tests of one
// program side by side, and a shared folder lets one open another's tables.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

inline std::filesystem::path makeTempDir(const std::string& prefix) {
    std::string t = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(t.data())) throw std::runtime_error("cannot create a folder under " + t);
    return t;
}

// A fresh folder removed with all it holds when the test is over.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qrftest") : path_(makeTempDir(prefix).string()) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // A file of the bytes given; its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

private:
    std::string path_;
};

}  // namespace testsupport
