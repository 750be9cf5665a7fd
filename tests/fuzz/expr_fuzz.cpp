// Expressions: any text compiled and evaluated as a macro expression.

#include "fuzz_support.h"
#include "runtime/core/compiler.h"
#include "runtime/core/runtime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 100000) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::guarded([&] { rt::evalText(text); });
    fuzz::guarded([&] { rt::typeOfText(text); });
    return 0;
}
