#pragma once
// Small helpers shared by the base-service tests: scratch folders, whole
// files as bytes, and fixture paths.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace basetest {

inline std::string fixture(const std::string& rel) {
    const char* env = std::getenv("QRF_FIXTURES");
    std::string root = env && *env ? env : QRF_FIXTURES;
    return root + "/base/" + rel;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string t = (std::filesystem::temp_directory_path() / "qrfbaseXXXXXX").string();
        path_ = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A scratch folder that is the current folder for the test's length.
class InTempDir {
public:
    InTempDir() {
        dir_ = std::filesystem::temp_directory_path() /
               ("qrf_base_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~InTempDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::filesystem::path dir_, old_;
};

}  // namespace basetest
