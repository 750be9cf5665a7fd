// Helpers every window test uses: sending a message to an object, the folder
// screenshots go to, and the settings variables the library's windows read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"

namespace uitest {

inline rt::Value send(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}

inline std::string outDir() {
    auto d = std::filesystem::path(QRF_BIN_DIR) / ".." / "test-output";
    std::filesystem::create_directories(d);
    return d.string();
}

inline void defineSettings() {
    struct Var {
        const char* name;
        rt::Value v;
    } vars[] = {{"StdLang", rt::Value(1)},          {"PrnLang", rt::Value(2)},
                {"StdBrwsFntSize", rt::Value(9)},   {"StdBrwsFntName", rt::Value("Arial")},
                {"StdDlgFntSize", rt::Value(9)},    {"StdDlgFntName", rt::Value("Arial")},
                {"__STDPROGT__", rt::Value("QRFView")}};
    for (auto& v : vars) {
        rt::publicCreate(v.name, v.v);
        rt::memvarSet(v.name, v.v);
    }
}

}  // namespace uitest
