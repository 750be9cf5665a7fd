// Saved reports: any bytes as a .qrf file opened as the viewer opens it. A
// saved report is data: whatever it holds, no file beside it may change
// (a canary file stays as it was, and no other file appears).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/formlang/report.h"
#include "fuzz_support.h"
#include "library/base/rsc.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/msgbox.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch();
    rt::publicCreate("StdLang", rt::Value(1));
    rt::memvarSet("StdLang", rt::Value(1));
    rt::publicCreate("StdPrnFntSize", rt::Value(8));
    rt::memvarSet("StdPrnFntSize", rt::Value(8));
    rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
    rt::memvarSet("StdBrwsFntName", rt::Value("Arial"));
    rt::registerFunction("ResourcePath", [](rt::Args&) { return rt::Value(fuzz::path("run/")); });
    // The refusal's message needs no message table; no box waits for a user.
    voska::setMessageLookup([](const rt::Value& key, const rt::Value&) { return key; });
    rt::ui::setMessageBoxHook([](const rt::ui::MessageBoxRequest&) { return 0; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200000) return 0;
    const std::string run = fuzz::path("run");
    std::error_code ec;
    fs::remove_all(run, ec);
    fs::create_directories(run);
    const std::string canary = run + "/victim.txt";
    std::ofstream(canary, std::ios::binary) << "keep me";
    fuzz::writeFile("run/F.QRF", data, size);
    fuzz::guarded([&] { qrfeng::REPORT(run + "/F.QRF", rt::Value(), true, false); });
    fuzz::guarded([] { rt::closeAll(); });
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(run)) {
        (void)e;
        ++files;
    }
    if (contents(canary) != "keep me" || files != 2) {
        std::fprintf(stderr, "fuzz: a saved report changed the files beside it\n");
        std::abort();
    }
    return 0;
}
