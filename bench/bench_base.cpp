// Base services: settings-file reads from the kept text, cutting a large
// report form into its line list, an XML export written record by record, and
// a temporary file named in a folder that old ones fill.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "figure.h"
#include "scratch_dir.h"
#include "library/base/convert.h"
#include "library/base/rwini.h"
#include "library/base/tokens.h"
#include "library/base/xmldata.h"
#include "runtime/core/runtime.h"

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

// Seconds to write n records of three fields through XMLData, as a host
// program's export does.
double xmlExportSeconds(int n) {
    rt::PrivateFrame frame;
    voska::xmlDataClass();
    rt::privateCreate("oX", rt::evalText("XMLData():new()"));
    rt::privateCreate("nN", rt::Value(n));
    rt::evalText("oX:fieldID := 'field name', oX:valueID := 'value'");
    const auto t0 = std::chrono::steady_clock::now();
    rt::evalText("AEVAL(ARRAY(nN), {|x, i| oX:bTag('record'), oX:FieldValue('NAME', 'Client ' + LTrim(Str(i))), "
                 "oX:FieldValue('SUM', '12345.67'), oX:FieldValue('DATE', '20261215'), oX:eTag('record')})");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The time per record of a small and of an eight times larger export, in the
// same run: a writer that copies what it wrote before on every call takes
// eight times as long per record for the larger one.
void BM_XmlExport(benchmark::State& state) {
    const int small = 2000, large = 16000;
    double perSmall = 0, perLarge = 0;
    for (auto _ : state) {
        perSmall = xmlExportSeconds(small) / small;
        perLarge = xmlExportSeconds(large) / large;
    }
    state.counters["xml_export_small_record:us"] = perSmall * 1e6;
    state.counters["xml_export_large_record:us"] = perLarge * 1e6;
    state.counters["xml_export_large_over_small:ratio"] = perLarge / perSmall;
    qrfbench::work(state, "xml_export_small", small, "records");
    qrfbench::work(state, "xml_export_large", large, "records");
}
BENCHMARK(BM_XmlExport)->Iterations(1)->Unit(benchmark::kMillisecond);

// Seconds for one TEMPFILE in a folder where `left` old temporary files
// (a search table and its index each) were never removed.
double tempFileSeconds(int left) {
    const std::string dir = qrfbench::scratchDir() + "/temp" + std::to_string(left);
    std::filesystem::create_directories(dir);
    char name[32];
    for (int n = 1; n <= left; ++n) {
        std::snprintf(name, sizeof name, "/TMP%05d.SWP", n);
        std::ofstream(dir + name).flush();
        std::snprintf(name, sizeof name, "/TMP%05d.cdx", n);
        std::ofstream(dir + name).flush();
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::string made = voska::TEMPFILE(dir + "/", "SWP");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (made.empty()) std::fprintf(stderr, "TEMPFILE made no file in %s\n", dir.c_str());
    std::filesystem::remove_all(dir);
    return s;
}

// One new temporary file beside 100 and beside 5,000 left from earlier
// runs, in the same run: the larger folder should cost about what its
// listing costs, not a look through the folder for every name taken.
void BM_TempFileAmongOld(benchmark::State& state) {
    double few = 0, many = 0;
    for (auto _ : state) {
        few = tempFileSeconds(100);
        many = tempFileSeconds(5000);
    }
    state.counters["tempfile_beside_100_old:ms"] = few * 1e3;
    state.counters["tempfile_beside_5000_old:ms"] = many * 1e3;
}
BENCHMARK(BM_TempFileAmongOld)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
