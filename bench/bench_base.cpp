// Base services: settings-file reads from the kept text, and cutting a
// large report form into its line list.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "figure.h"
#include "scratch_dir.h"
#include "library/base/rwini.h"
#include "library/base/tokens.h"

namespace {

struct IniFile {
    std::string path;
    std::vector<std::pair<std::string, std::string>> keys;  // section, key
    IniFile() {
        path = qrfbench::scratchDir() + "/BENCH.INI";
        std::string text;
        for (int s = 0; s < 10; ++s) {
            std::string sec = "Section" + std::to_string(s);
            text += "[" + sec + "]\r\n";
            for (int k = 0; k < 100; ++k) {
                std::string key = "Key" + std::to_string(s) + "_" + std::to_string(k);
                text += key + "=value of " + key + "\r\n";
                keys.emplace_back(sec, key);
            }
            text += "\r\n";
        }
        std::ofstream(path, std::ios::binary) << text;
    }
};

void BM_IniReadCached(benchmark::State& state) {
    static IniFile ini;
    rt::Value file(ini.path);
    rt::Value def("");
    std::vector<std::pair<rt::Value, rt::Value>> keys;
    for (const auto& [s, k] : ini.keys) keys.emplace_back(rt::Value(s), rt::Value(k));
    voska::R_INIREAD(keys[0].first, keys[0].second, def, file);  // loads the file once
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [s, k] = keys[i];
        benchmark::DoNotOptimize(voska::R_INIREAD(s, k, def, file));
        if (++i == keys.size()) i = 0;
    }
    qrfbench::rate(state, "ini_reads_cached", "reads/s", 1, "reads");
}
BENCHMARK(BM_IniReadCached);

std::string formText(std::size_t size) {
    const std::string head =
        "[Control]\r\nFont=9.Arial\r\nAutoWidth=Yes\r\n[Declare]\r\nnCount := 0\r\n[Begin]\r\n";
    const std::string body =
        "{'Clients', , 'Bold', 'B', 'C'}\r\n"
        "// list of clients;\r\n"
        "INSERT DATA CLIENTS\r\n"
        "   nCount := nCount +;\r\n"
        "      1\r\n"
        "{CLIENTS->NAME, 40}{CLIENTS->DEBT, 12, , , 'R'}\r\n"
        "END\r\n"
        "{\"Total for all\r\n"
        "  clients\", 20}\r\n"
        "{\"Total:\", 0,;\r\n"
        " \"B\"}\r\n"
        "IF nCount > 10\r\n"
        "{'Total: ' + LTRIM(STR(nCount)), 30, '8.Arial Bold', 'T', 'R'}\r\n"
        "ENDIF\r\n";
    std::string text = head;
    while (text.size() < size) text += body;
    text += "[End]\r\n";
    return text;
}

void BM_FrmStoa(benchmark::State& state) {
    static const std::string text = formText(1 << 20);
    std::size_t lines = 0;
    for (auto _ : state) {
        auto list = voska::FRM_STOA(text, "\r\n");
        lines = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    qrfbench::rate(state, "frm_stoa_throughput", "MB/s", double(text.size()) / 1e6, "MB");
    qrfbench::work(state, "frm_stoa_form", double(lines), "lines");
}
BENCHMARK(BM_FrmStoa)->Unit(benchmark::kMillisecond);

}  // namespace
