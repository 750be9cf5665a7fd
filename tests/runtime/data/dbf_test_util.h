#pragma once
// Helpers shared by the table-engine tests: fixture paths, scratch folders,
// hashes as the fixture notes define them, and the independent reader.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/settings.h"
#include "runtime/data/workarea.h"
#include "tests/support/temp_dir.h"

namespace dbftest {

inline std::string fixture(const std::string& name) {
    const char* env = std::getenv("QRF_FIXTURES");
    return std::string(env ? env : QRF_FIXTURES) + "/data/" + name;
}

inline std::string cdxFixtureDir() {
    const char* env = std::getenv("QRF_FIXTURES");
    return std::string(env ? env : QRF_FIXTURES) + "/cdx/";
}

inline std::uint32_t fnv(const void* p, std::size_t n, std::uint32_t h = 0x811C9DC5u) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 0x01000193u;
    }
    return h;
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The key of record i in the deep-tree tests: long shared prefixes keep
// leaves small, so splits come often and the trees are several levels deep.
inline std::string code(std::uint32_t i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%05u    ", (i * 7919u) % 100000u);
    return b;
}

// The hash of a list of record numbers, each as four bytes, low byte first.
inline std::uint32_t fnv(const std::vector<std::uint32_t>& recs) {
    std::uint32_t h = 0x811C9DC5u;
    for (auto r : recs)
        for (int i = 0; i < 4; ++i) h = (h ^ ((r >> (8 * i)) & 0xFF)) * 0x01000193u;
    return h;
}

// A scratch folder removed with its files at the end of the test.
class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("qrfdbf") {}
    // A writable copy of a fixture file in the folder.
    std::string copy(const std::string& fixtureName) const {
        std::filesystem::copy_file(fixture(fixtureName), file(fixtureName), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(file(fixtureName), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        return file(fixtureName);
    }
};

// Runs a Python script through the system interpreter (python3-dbf lives
// there) and answers its standard output; "" and a failed test on error.
inline std::string python(const std::string& script, const TempDir& dir) {
    std::string sp = dir.file("check.py");
    {
        std::ofstream o(sp);
        o << script;
    }
    std::string cmd = "/usr/bin/python3 " + sp + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

inline bool haveIndependentReader() { return std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") == 0; }

// Every test starts with no table open and default settings.
class DataTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::closeAll();
        rt::settings().deleted = false;
        rt::settings().exclusive = false;
        rt::setNetErr(false);
        saved_ = rt::settings();
    }
    void TearDown() override {
        try {
            rt::closeAll();
        } catch (...) {
        }
        rt::settings().deleted = false;
        rt::settings().dateFormat = saved_.dateFormat;
        rt::settings().century = saved_.century;
        rt::settings().epoch = saved_.epoch;
    }
    TempDir tmp;

private:
    rt::Settings saved_;
};

}  // namespace dbftest
