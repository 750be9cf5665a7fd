#pragma once
// Reading printed PDF files in tests with poppler's tools: page count and
// size (pdfinfo), the words and where they stand (pdftotext -bbox), a page
// as a PNG (pdftoppm).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace pdftest {

inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

inline int pages(const std::string& pdf) {
    std::string info = run("pdfinfo " + quote(pdf) + " 2>/dev/null");
    auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Width and height of the first page in points.
inline std::pair<double, double> pageSize(const std::string& pdf) {
    std::string info = run("pdfinfo " + quote(pdf) + " 2>/dev/null");
    auto at = info.find("Page size:");
    double w = 0, h = 0;
    if (at != std::string::npos) std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h);
    return {w, h};
}

struct Word {
    int page = 0;  // from 1
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points, y from the top
    std::string text;
};

inline std::vector<Word> words(const std::string& pdf) {
    std::string html = run("pdftotext -bbox " + quote(pdf) + " - 2>/dev/null");
    std::vector<Word> out;
    int page = 0;
    size_t pos = 0;
    while (true) {
        size_t pg = html.find("<page ", pos), w = html.find("<word ", pos);
        if (w == std::string::npos) break;
        if (pg != std::string::npos && pg < w) {
            ++page;
            pos = pg + 6;
            continue;
        }
        Word word;
        word.page = page;
        std::sscanf(html.c_str() + w, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &word.xMin,
                    &word.yMin, &word.xMax, &word.yMax);
        size_t b = html.find('>', w) + 1, e = html.find("</word>", b);
        word.text = html.substr(b, e - b);
        out.push_back(word);
        pos = e;
    }
    return out;
}

// The pages on which a word stands, a page once for each time it stands there.
inline std::vector<int> pagesOf(const std::vector<Word>& words, const std::string& text) {
    std::vector<int> out;
    for (const Word& w : words)
        if (w.text == text) out.push_back(w.page);
    return out;
}

// 1, 2, ... count: what pagesOf gives for a word on every page once.
inline std::vector<int> everyPage(int count) {
    std::vector<int> out;
    for (int p = 1; p <= count; ++p) out.push_back(p);
    return out;
}

// What PDF checkers say against the file: qpdf's structure check, mupdf
// and Ghostscript drawing every page. Empty for a sound file.
inline std::string checkerComplaints(const std::string& pdf) {
    std::string out;
    const std::string qpdf = run("qpdf --check " + quote(pdf) + " 2>&1; echo \"exit $?\"");
    if (qpdf.find("No syntax or stream encoding errors") == std::string::npos ||
        qpdf.find("WARNING") != std::string::npos || qpdf.find("exit 0") == std::string::npos)
        out += "qpdf: " + qpdf;
    // This build of mupdf says on every run that it has no colour management.
    const std::string mupdf = run("said=$(mutool draw -q -o /dev/null -F png " + quote(pdf) +
                                  " 2>&1); rc=$?; printf '%s' \"$said\" | grep -v 'ICC support is not available';"
                                  " echo \"exit $rc\"");
    if (mupdf != "exit 0\n") out += "mutool: " + mupdf;
    const std::string gs =
        run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + quote(pdf) + " 2>&1; echo \"exit $?\"");
    if (gs != "exit 0\n") out += "gs: " + gs;
    return out;
}

// Writes page `page` as <prefix>-<page>.png at `dpi`; returns the file name.
inline std::string pagePng(const std::string& pdf, int page, const std::string& prefix, int dpi = 60) {
    run("pdftoppm -png -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " -singlefile " + quote(pdf) + " " + quote(prefix));
    return prefix + ".png";
}

}  // namespace pdftest
