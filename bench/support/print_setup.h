// Common set-up of the printing benchmarks: a scratch folder, the public
// variables the print job reads and the delivered message table; the pages
// of a printed file.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "library/base/rsc.h"
#include "runtime/core/memvar.h"
#include "runtime/ui/app.h"
#include "tests/support/library_tables.h"
#include "tests/support/temp_dir.h"

namespace printbench {

inline std::string scratch(const char* stem) { return testsupport::makeTempDir(stem).string(); }

// The pages of a printed PDF file, as its reader counts them (0: none).
inline int pdfPages(const std::string& pdf) {
    int pages = 0;
    if (FILE* p = ::popen(("pdfinfo '" + pdf + "' 2>/dev/null").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p))
            std::sscanf(line, "Pages: %d", &pages);
        ::pclose(p);
    }
    return pages;
}

inline void setUp(const std::string& dir) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    rt::ui::initApplication();
    struct Var {
        const char* name;
        rt::Value v;
    } vars[] = {{"StdLang", rt::Value(1)},          {"PrnLang", rt::Value(2)},         {"StdPrnFntSize", rt::Value(8)},
                {"StdBrwsFntName", rt::Value("Arial")}, {"StdDlgFntName", rt::Value("Arial")}, {"StdDlgFntSize", rt::Value(9)},
                {"__STDPROGT__", rt::Value("QRFView")}};
    for (auto& v : vars) {
        rt::publicCreate(v.name, v.v);
        rt::memvarSet(v.name, v.v);
    }
    testsupport::openDeliveredMessages(dir);
}

}  // namespace printbench
