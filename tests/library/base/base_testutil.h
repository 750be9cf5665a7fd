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

#include "tests/support/temp_dir.h"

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

using ScratchDir = testsupport::TempDir;

// A scratch folder that is the current folder for the test's length.
class InTempDir {
public:
    InTempDir() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
    ~InTempDir() { std::filesystem::current_path(old_); }
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;
    std::filesystem::path path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_{"qrf_base_"};
    std::filesystem::path old_;
};

}  // namespace basetest
