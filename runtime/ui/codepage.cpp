#include "runtime/ui/codepage.h"

#include <unicode/ucnv.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/core/path.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

std::atomic<int> g_defaultCp{1257};

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterDeleter>;

// ICU converters are not thread-safe: each thread keeps its own.
UConverter* converterFor(int cp) {
    thread_local std::map<int, ConverterPtr> cache;
    auto it = cache.find(cp);
    if (it != cache.end()) return it->second.get();
    std::string name = "windows-" + std::to_string(cp);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err) || !c) {
        err = U_ZERO_ERROR;
        name = "cp" + std::to_string(cp);
        c = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err)) c = nullptr;
    }
    if (c) {
        // Unmappable characters become '?', as the system's own conversions do.
        UErrorCode e2 = U_ZERO_ERROR;
        ucnv_setSubstChars(c, "?", 1, &e2);
    }
    cache.emplace(cp, ConverterPtr(c));
    return c;
}

std::u16string toU16(std::string_view bytes, int cp) {
    std::u16string out;
    if (bytes.empty()) return out;
    UConverter* c = converterFor(cp);
    if (!c) {  // unknown code page: Latin-1 keeps bytes round-trippable
        out.reserve(bytes.size());
        for (unsigned char ch : bytes) out.push_back(char16_t(ch));
        return out;
    }
    out.resize(bytes.size() * 2 + 2);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(c);
    int32_t n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.data(),
                              int32_t(bytes.size()), &err);
    if (U_FAILURE(err)) return {};
    out.resize(size_t(n));
    return out;
}

std::string fromU16(const char16_t* s, size_t len, int cp) {
    std::string out;
    if (len == 0) return out;
    UConverter* c = converterFor(cp);
    if (!c) {
        out.reserve(len);
        for (size_t i = 0; i < len; ++i) out.push_back(s[i] < 256 ? char(s[i]) : '?');
        return out;
    }
    out.resize(len * 2 + 4);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(c);
    int32_t n = ucnv_fromUChars(c, out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(s), int32_t(len), &err);
    if (U_FAILURE(err)) return {};
    out.resize(size_t(n));
    return out;
}

}  // namespace

int defaultCodePage() { return g_defaultCp.load(); }
void setDefaultCodePage(int cp) { g_defaultCp.store(cp > 0 ? cp : 1257); }

int codePageOfCharset(int charset) {
    switch (charset) {
    case kCharsetBaltic: return 1257;
    case kCharsetCyrillic: return 1251;
    default: return defaultCodePage();
    }
}

std::string toUtf8(std::string_view bytes, int cp) { return toQ(bytes, cp).toStdString(); }

namespace {
// File names given as the program's 8-bit text are the files the file
// system names in UTF-8.
const bool g_fileNames = (rt::setFileNameDecoder([](std::string_view name) { return toUtf8(name, defaultCodePage()); }), true);
}  // namespace

std::string fromUtf8(std::string_view utf8, int cp) {
    return fromQ(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), cp);
}

bool representable(std::string_view utf8, int cp) {
    QString q = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return toQ(fromQ(q, cp), cp) == q;
}

std::string fileNameText(std::string_view name, int cp) { return fromQ(fileNameToQ(name, cp), cp); }

QString toQ(std::string_view bytes, int cp) {
    std::u16string u = toU16(bytes, cp);
    return QString(reinterpret_cast<const QChar*>(u.data()), qsizetype(u.size()));
}

std::string fromQ(const QString& s, int cp) {
    return fromU16(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()), cp);
}

}  // namespace rt::ui
