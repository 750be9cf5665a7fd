// Settings files: any bytes as a settings file, read whole and key by key,
// then changed (a value set, a key and a section deleted) and read again.

#include "fuzz_support.h"
#include "library/base/rwini.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 200000) return 0;
    fuzz::writeFile("F.INI", data, size);
    const rt::Value file(fuzz::path("F.INI"));
    voska::iniCacheClear();
    // Names taken from the input itself reach its sections and keys.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string section = "Main", key = "Key";
    if (auto a = text.find('['), b = text.find(']'); a != std::string::npos && b != std::string::npos && a < b)
        section = text.substr(a + 1, b - a - 1);
    if (auto eq = text.find('='); eq != std::string::npos) {
        auto nl = text.rfind('\n', eq);
        key = text.substr(nl == std::string::npos ? 0 : nl + 1, eq - (nl == std::string::npos ? 0 : nl + 1));
    }
    fuzz::guarded([&] {
        voska::R_INIREAD(rt::Value(section), rt::Value(), rt::Value(), file);
        voska::R_INIREAD(rt::Value(section), rt::Value(key), rt::Value("x"), file);
        voska::R_INIWRITE(rt::Value(section), rt::Value(key), rt::Value("new value"), file);
        voska::R_INIWRITE(rt::Value("Added"), rt::Value("K"), rt::Value("v"), file);
        voska::R_INIREAD(rt::Value(section), rt::Value(key), rt::Value("x"), file);
        voska::R_INIWRITE(rt::Value(section), rt::Value(key), rt::Value(), file);
        voska::R_INIWRITE(rt::Value(section), rt::Value(), rt::Value(), file);
        voska::R_INIREAD(rt::Value("Added"), rt::Value(), rt::Value(), file);
    });
    return 0;
}
