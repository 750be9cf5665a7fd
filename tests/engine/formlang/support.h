#pragma once
// Shared helpers of the form-language tests: temporary form files, the
// settings variables a host defines, and text lists as runtime arrays.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/formlang/formlang.h"
#include "runtime/core/runtime.h"
#include "tests/support/temp_dir.h"

namespace formtest {

// A folder of its own per test; settings files are cached by name, so every
// test writes files of new names.
using TempDir = testsupport::TempDir;

// Lines joined with CR LF, as form files store them.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string r;
    for (const auto& l : lines) r += l + "\r\n";
    return r;
}

inline rt::Value texts(const std::vector<std::string>& v) {
    std::vector<rt::Value> items;
    for (const auto& s : v) items.emplace_back(s);
    return rt::makeArray(std::move(items));
}

inline std::vector<std::string> strings(const rt::Value& a) {
    std::vector<std::string> r;
    if (auto* arr = a.arr())
        for (const auto& v : arr->items) r.push_back(v.isStr() ? v.str() : "<" + std::string(1, v.typeLetter()) + ">");
    return r;
}

// The settings variables a host program defines before forms run.
inline void defineHostSettings(int lang = 1, int printSize = 8, const char* browseFont = "Arial") {
    rt::publicCreate("StdLang", rt::Value(lang));
    rt::memvarSet("StdLang", rt::Value(lang));
    rt::publicCreate("StdPrnFntSize", rt::Value(printSize));
    rt::memvarSet("StdPrnFntSize", rt::Value(printSize));
    rt::publicCreate("StdBrwsFntName", rt::Value(browseFont));
    rt::memvarSet("StdBrwsFntName", rt::Value(browseFont));
}

// Replaces a registered function for the scope's lifetime (a stand-in for a
// host function, or a probe).
class FunctionOverride {
public:
    FunctionOverride(const char* name, rt::NativeFn fn) {
        entry_ = rt::findFunction(name);
        if (entry_) {
            saved_ = entry_->fn.function();
            entry_->fn = std::move(fn);
        } else {
            entry_ = rt::registerFunction(name, std::move(fn));
        }
    }
    ~FunctionOverride() { entry_->fn = saved_; }
    FunctionOverride(const FunctionOverride&) = delete;
    FunctionOverride& operator=(const FunctionOverride&) = delete;

private:
    rt::FunctionEntry* entry_;
    rt::NativeFn saved_;
};

}  // namespace formtest
