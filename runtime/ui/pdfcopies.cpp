/*
 * Reads and extends a finished PDF file of the toolkit's writer through its tail: the startxref
 * offset, the cross-reference table and the trailer dictionary. PdfTail::read must succeed before
 * object(), trailer() or size() give anything, since object() finds bodies only by the offsets it
 * collected. repeatPdfPages follows the trailer's /Root to the catalog, the catalog's /Pages to
 * the page tree, and each /Kids entry to a page. It then appends an update after the old end: new
 * page objects with copied bodies, the page tree again, a cross-reference section for just those
 * objects, and a trailer whose /Prev leads back to the old table.
 */
#include "runtime/ui/pdfcopies_p.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace rt::ui {

namespace {

// The few objects of the toolkit's PDF file that copies touch: its cross-
// reference table gives where each object starts.
class PdfTail {
public:
    explicit PdfTail(QFile& f) : f_(f) {}

    bool read() {
        const qint64 size = f_.size();
        // Only the last 1024 bytes are searched; a 5000-byte file is read from byte 3976.
        const qint64 from = std::max<qint64>(0, size - 1024);
        std::string end = readAt(from, size - from);
        const auto sx = end.rfind("startxref");
        if (sx == std::string::npos || end.find("%%EOF", sx) == std::string::npos) return false;
        // 9 is the length of "startxref"; atoll skips the whitespace before the offset.
        xref_ = std::atoll(end.c_str() + sx + 9);
        if (xref_ <= 0 || xref_ >= size) return false;
        std::string table = readAt(xref_, size - xref_);
        if (table.rfind("xref", 0) != 0) return false;
        const auto tr = table.find("trailer");
        if (tr == std::string::npos) return false;
        // Subsections: "first count", then count entries of 20 bytes.
        std::size_t at = table.find('\n') + 1;
        while (at < tr) {
            long long first = 0, count = 0;
            if (std::sscanf(table.c_str() + at, "%lld %lld", &first, &count) != 2) return false;
            at = table.find('\n', at) + 1;
            // Each entry is 20 bytes: a 10-digit offset at its start, the generation, and the type
            // letter at byte 17; only in-use ('n') objects are recorded.
            for (long long i = 0; i < count; ++i, at += 20) {
                // An entry reaching into the trailer means a damaged table, and the whole read
                // fails.
                if (at + 20 > tr) return false;
                if (table[at + 17] == 'n') offsets_[first + i] = std::atoll(table.c_str() + at);
            }
        }
        // The table runs to the end of the file, so the last ">>" closes the trailer dictionary.
        const auto open = table.find("<<", tr), close = table.rfind(">>");
        if (open == std::string::npos || close == std::string::npos || close < open) return false;
        trailer_ = table.substr(open + 2, close - open - 2);
        return true;
    }

    // The body of object n, between "obj" and "endobj".
    bool object(long long n, std::string& body) {
        auto it = offsets_.find(n);
        if (it == offsets_.end()) return false;
        // The window grows 4 KiB, 16 KiB, 64 KiB and so on up to 16 MiB until both markers are
        // seen; a short read means the file ended, so a larger one would find nothing more.
        for (qint64 len = 4096; len <= (qint64(1) << 24); len *= 4) {
            std::string text = readAt(it->second, len);
            const auto b = text.find("obj"), e = text.find("endobj");
            if (b != std::string::npos && e != std::string::npos && b < e) {
                body = text.substr(b + 3, e - b - 3);
                return true;
            }
            if (qint64(text.size()) < len) break;
        }
        return false;
    }

    qint64 xref() const { return xref_; }
    const std::string& trailer() const { return trailer_; }
    long long size() const {
        std::smatch m;
        // 0 when the trailer has no /Size; repeatPdfPages refuses that.
        return std::regex_search(trailer_, m, std::regex(R"(/Size\s+(\d+))")) ? std::stoll(m[1]) : 0;
    }

private:
    std::string readAt(qint64 at, qint64 len) {
        if (!f_.seek(at)) return {};
        QByteArray b = f_.read(len);
        return {b.constData(), std::size_t(b.size())};
    }

    QFile& f_;
    qint64 xref_ = 0;
    std::string trailer_;
    std::unordered_map<long long, qint64> offsets_;
};

long long refAfter(const std::string& body, const char* key) {
    std::smatch m;
    // The number N of "key N 0 R", or 0 when there is none.
    return std::regex_search(body, m, std::regex(std::string(key) + R"(\s+(\d+)\s+0\s+R)")) ? std::stoll(m[1]) : 0;
}

}  // namespace

bool wholePdf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && PdfTail(f).read();
}

// The copies are added as an update at the end of the file: a page object
// for each further copy of each page, sharing the page's contents and
// resources, and the page tree again with every copy in its place.
bool repeatPdfPages(const QString& path, int copies, bool collated) {
    // One copy or fewer needs no change and counts as success.
    if (copies <= 1) return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    PdfTail pdf(f);
    if (!pdf.read()) return false;
    std::string catalog, tree;
    const long long root = refAfter(pdf.trailer(), "/Root");
    if (!pdf.object(root, catalog)) return false;
    const long long pagesNo = refAfter(catalog, "/Pages");
    if (!pdf.object(pagesNo, tree)) return false;
    std::smatch kidsAt;
    if (!std::regex_search(tree, kidsAt, std::regex(R"(/Kids\s*\[([^\]]*)\])"))) return false;
    std::vector<long long> kids;
    const std::string list = kidsAt[1];
    const std::regex ref(R"((\d+)\s+0\s+R)");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), ref); it != std::sregex_iterator(); ++it)
        kids.push_back(std::stoll((*it)[1]));
    std::vector<std::string> pages(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i)
        // A tree of trees is not the toolkit's: its pages hang from the root.
        if (!pdf.object(kids[i], pages[i]) || !std::regex_search(pages[i], std::regex(R"(/Type\s*/Page(?![A-Za-z]))")))
            return false;

    // New objects take numbers from /Size up, past every number in use.
    long long next = pdf.size();
    if (next <= 0) return false;
    std::string out = "\n";
    std::vector<std::pair<long long, qint64>> written;
    // Offsets of new objects are the old file end plus their place in out; the leading newline
    // keeps the first one off the old %%EOF line.
    const qint64 base = f.size();
    auto add = [&](long long n, const std::string& body) {
        written.emplace_back(n, base + qint64(out.size()));
        out += std::to_string(n) + " 0 obj" + body + "endobj\n";
    };
    // copy[c][i]: the object of copy c of page i.
    std::vector<std::vector<long long>> copy(std::size_t(copies), kids);
    for (std::size_t c = 1; c < copy.size(); ++c)
        for (std::size_t i = 0; i < kids.size(); ++i) {
            copy[c][i] = next++;
            add(copy[c][i], pages[i]);
        }
    std::string order;
    const std::size_t n = kids.size(), cs = copy.size();
    for (std::size_t k = 0; k < n * cs; ++k) {
        // With 2 pages and 3 copies, collated gives (c,i) = (0,0) (0,1) (1,0) (1,1) (2,0) (2,1),
        // i.e. 1 2 1 2 1 2; uncollated gives (0,0) (1,0) (2,0) (0,1) (1,1) (2,1), i.e. 1 1 1 2 2
        // 2.
        const std::size_t c = collated ? k / n : k % cs, i = collated ? k % n : k / cs;
        order += std::to_string(copy[c][i]) + " 0 R\n";
    }
    std::string newTree = tree;
    // The match positions were taken on tree, and newTree is an unchanged copy of it until this
    // replacement.
    newTree.replace(std::size_t(kidsAt.position(1)), std::size_t(kidsAt.length(1)), "\n" + order);
    newTree = std::regex_replace(newTree, std::regex(R"(/Count\s+\d+)"), "/Count " + std::to_string(n * cs));
    // Written under its old number, so the new table entry supersedes the old page tree.
    add(pagesNo, newTree);

    // Sorting by number lets consecutive numbers share a subsection.
    std::sort(written.begin(), written.end());
    const qint64 xref = base + qint64(out.size());
    out += "xref\n";
    char entry[32];
    for (std::size_t i = 0; i < written.size();) {
        // Runs of consecutive numbers make one subsection each.
        std::size_t j = i + 1;
        while (j < written.size() && written[j].first == written[j - 1].first + 1) ++j;
        out += std::to_string(written[i].first) + " " + std::to_string(j - i) + "\n";
        for (; i < j; ++i) {
            // 10 + 1 + 5 + 1 + 1 + 2 bytes: exactly the 20 an entry takes.
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(written[i].second));
            out += entry;
        }
    }
    // The old /Size and /Prev are dropped and given anew; /Root and the rest carry over.
    std::string rest = std::regex_replace(pdf.trailer(), std::regex(R"(/(Size|Prev)\s+\d+\s*)"), "");
    out += "trailer\n<<\n/Size " + std::to_string(next) + "\n/Prev " + std::to_string(pdf.xref()) + "\n" + rest +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return f.seek(base) && f.write(out.data(), qint64(out.size())) == qint64(out.size()) && f.flush();
}

}  // namespace rt::ui
