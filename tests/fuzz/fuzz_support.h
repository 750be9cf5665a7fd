#pragma once
// What the fuzz targets share. Inputs are written into a scratch folder that
// is the current folder; expressions and damaged files may ask for any file
// (erasing included), so scripts/fuzz runs the targets in a sandbox where
// nothing but that folder can be written. A runtime error is an answer to
// bad input, never a finding: anything else that escapes (another C++
// exception, a crash, a sanitizer report) is one.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/core/error.h"

namespace fuzz {

inline std::string& madeScratch() {
    static std::string made;
    return made;
}

// The scratch folder (made once): $QRF_FUZZ_SCRATCH when set, else a new
// folder under the temporary folder, removed at exit. The home and
// configuration folders point there too, so settings the runtime writes
// stay inside.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::string d;
        if (const char* e = std::getenv("QRF_FUZZ_SCRATCH"); e && *e) {
            d = e;
        } else {
            const char* t = std::getenv("TMPDIR");
            std::string tmpl = std::string(t && *t ? t : "/tmp") + "/qrffuzzXXXXXX";
            if (char* m = mkdtemp(tmpl.data())) d = m;
            madeScratch() = d;
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(madeScratch(), ec);
            });
        }
        if (d.empty() || chdir(d.c_str()) != 0) {
            std::fprintf(stderr, "fuzz: no scratch folder\n");
            std::abort();
        }
        setenv("HOME", d.c_str(), 1);
        setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        setenv("windir", d.c_str(), 1);
        return d;
    }();
    return dir;
}

inline std::string path(const std::string& name) { return scratch() + "/" + name; }

inline void writeFile(const std::string& name, const std::uint8_t* p, std::size_t n) {
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    if (!f) std::abort();
    if (n && std::fwrite(p, 1, n, f) != n) std::abort();
    std::fclose(f);
}

// Runs f; the runtime's own errors and breaks are answers.
template <class F>
void guarded(F&& f) {
    try {
        f();
    } catch (const rt::RuntimeError&) {
    } catch (const rt::BreakException&) {
    }
}

}  // namespace fuzz
