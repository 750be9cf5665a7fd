// Report forms: any text as a form, run over a copy of the example tables.

#include <filesystem>

#include "engine/formlang/report.h"
#include "fuzz_support.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/msgbox.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = fuzz::scratch();
    // The example tables, fresh for every input (a form may change them).
    fs::create_directories(dir + "/tables");
    for (const auto& e : fs::directory_iterator(std::string(QRF_SOURCE_DIR) + "/examples"))
        if (e.is_regular_file()) fs::copy_file(e.path(), dir + "/tables/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
    // What a host program defines: its settings and where its files are.
    rt::publicCreate("StdLang", rt::Value(1));
    rt::memvarSet("StdLang", rt::Value(1));
    rt::publicCreate("StdPrnFntSize", rt::Value(8));
    rt::memvarSet("StdPrnFntSize", rt::Value(8));
    rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
    rt::memvarSet("StdBrwsFntName", rt::Value("Arial"));
    rt::registerFunction("ResourcePath", [](rt::Args&) { return rt::Value(fuzz::path("run/")); });
    // No box waits for a user.
    rt::ui::setMessageBoxHook([](const rt::ui::MessageBoxRequest&) { return 0; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 20000) return 0;
    const std::string run = fuzz::path("run");
    std::error_code ec;
    fs::remove_all(run, ec);
    fs::create_directories(run);
    for (const auto& e : fs::directory_iterator(fuzz::path("tables"))) fs::copy_file(e.path(), run + "/" + e.path().filename().string());
    fuzz::writeFile("run/F.FRM", data, size);
    fuzz::guarded([&] { qrfeng::REPORT(run + "/F.FRM", rt::Value(), true, false); });
    fuzz::guarded([] { rt::closeAll(); });
    return 0;
}
