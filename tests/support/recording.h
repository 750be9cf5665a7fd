#pragma once
// A recording presentation space whose texts measure 10 units a character,
// so drawn positions can be written down exactly; and small BMP files.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "runtime/ui/ps.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

struct TenPerChar : rt::ui::RecordingDevice {
    double textWidth(std::string_view t, const rt::ui::FontSpec&) override { return 10.0 * double(t.size()); }
};

// A 24-bit BMP of w x h pixels in a folder of the test process's own: a
// name shared by every process (other checkouts run the same tests at the
// same time) lets one process remove or rewrite the file another is reading.
inline std::string writeBmp(const std::string& name, int w, int h) {
    static const struct Dir {
        std::filesystem::path path = makeTempDir("qrfbmp");
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } dir;
    auto path = (dir.path / name).string();
    int row = (w * 3 + 3) & ~3;
    int size = 54 + row * h;
    std::string b(std::size_t(size), '\0');
    auto put = [&](int off, int v, int n) {
        for (int i = 0; i < n; ++i) b[std::size_t(off + i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, w, 4);
    put(22, h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, row * h, 4);
    std::ofstream(path, std::ios::binary) << b;
    return path;
}

}  // namespace testsupport
