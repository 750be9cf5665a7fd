/*
 * Converts text between the program's Windows code pages and Unicode through ICU, with QString and
 * UTF-8 wrappers built on two private routines, toU16 and fromU16. Each thread opens and caches
 * one ICU converter per code page, trying "windows-N" before "cpN"; a code page ICU cannot open is
 * cached as null and handled as Latin-1. When a converter is first opened, the bytes it leaves
 * undefined are found once, and its callbacks are set so those bytes map to the code point of
 * their own number and back, while any other character the page cannot hold becomes '?'.
 */
#include "runtime/ui/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/core/path.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

// Atomic because any thread may read it; setDefaultCodePage turns zero or a negative number back
// into 1257.
std::atomic<int> g_defaultCp{1257};

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterDeleter>;

// A code page with bytes it names no character for (0xA1 and 0xA5 of 1257)
// still holds them: texts converted by the library's own tables use them.
// Such a byte stands for the code point of its own number, as the code
// page's other unnamed bytes do, so that it comes back from the screen as
// the byte it was.
struct Converter {
    ConverterPtr conv;
    std::bitset<256> unnamed;
};

// Only these reasons are conversion errors; the callbacks are also called for reset, close and
// clone, and return at once for them without touching err.
bool isFailure(UConverterCallbackReason reason) {
    return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

void unnamedByteToUnicode(const void*, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                          UConverterCallbackReason reason, UErrorCode* err) {
    if (!isFailure(reason)) return;
    *err = U_ZERO_ERROR;
    // Each failing byte becomes one UTF-16 unit equal to its value, so 0xA1 gives U+00A1; the loop
    // stops at the first write that fails.
    for (int32_t i = 0; i < length && U_SUCCESS(*err); ++i) {
        const UChar u = UChar(static_cast<unsigned char>(units[i]));
        ucnv_cbToUWriteUChars(args, &u, 1, 0, err);
    }
}

void unnamedByteFromUnicode(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                            UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
    if (!isFailure(reason)) return;
    *err = U_ZERO_ERROR;
    // The context is the bitset of the converter's cache entry. U+00A1 goes back to byte 0xA1 only
    // when that byte is in the set; a code point whose byte the page names as another character
    // gives '?'.
    const auto& unnamed = *static_cast<const std::bitset<256>*>(context);
    // Unmappable characters become '?', as the system's own conversions do.
    char b = codePoint >= 0 && codePoint < 256 && unnamed.test(std::size_t(codePoint)) ? char(codePoint) : '?';
    ucnv_cbFromUWriteBytes(args, &b, 1, 0, err);
}

std::bitset<256> unnamedBytes(UConverter* c) {
    std::bitset<256> out;
    // Only single-byte converters are probed; for others the set stays empty and every unmappable
    // character becomes '?'.
    if (ucnv_getMaxCharSize(c) != 1) return out;
    UErrorCode err = U_ZERO_ERROR;
    // The stop callback makes an undefined byte fail the conversion, which is how the loop finds
    // it; converterFor replaces this callback once the probe is done.
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        UChar u[4];
        err = U_ZERO_ERROR;
        // Reset so state left by the previous byte cannot affect this one.
        ucnv_reset(c);
        ucnv_toUChars(c, u, 4, &byte, 1, &err);
        if (U_FAILURE(err)) out.set(std::size_t(b));
    }
    return out;
}

// ICU converters are not thread-safe: each thread keeps its own.
UConverter* converterFor(int cp) {
    // Entries are held by unique_ptr so the bitset's address, handed to the from-Unicode callback,
    // stays fixed while the map changes. A code page that fails to open is stored with a null
    // converter, so later calls go straight to the Latin-1 fallback without retrying.
    thread_local std::map<int, std::unique_ptr<Converter>> cache;
    auto it = cache.find(cp);
    if (it != cache.end()) return it->second->conv.get();
    std::string name = "windows-" + std::to_string(cp);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err) || !c) {
        err = U_ZERO_ERROR;
        name = "cp" + std::to_string(cp);
        c = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err)) c = nullptr;
    }
    auto entry = std::make_unique<Converter>();
    entry->conv.reset(c);
    if (c) {
        entry->unnamed = unnamedBytes(c);
        UErrorCode e2 = U_ZERO_ERROR;
        ucnv_setToUCallBack(c, unnamedByteToUnicode, nullptr, nullptr, nullptr, &e2);
        ucnv_setFromUCallBack(c, unnamedByteFromUnicode, &entry->unnamed, nullptr, nullptr, &e2);
    }
    return cache.emplace(cp, std::move(entry)).first->second->conv.get();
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
    // Each byte yields at most two UTF-16 units, so twice the length plus two is enough; any error
    // gives an empty string.
    out.resize(bytes.size() * 2 + 2);
    UErrorCode err = U_ZERO_ERROR;
    // Clears state a previous call may have left in this cached converter.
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
        // The mirror of toU16's fallback: units up to 255 become the byte of that number, every
        // other unit '?'.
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

// A round trip: a missing character comes back as '?' and no longer compares equal. A '?' typed as
// such, or a byte-number character such as U+00A1 on 1257, compares equal and counts as
// representable.
bool representable(const QString& s, int cp) { return toQ(fromQ(s, cp), cp) == s; }

bool representable(std::string_view utf8, int cp) {
    return representable(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), cp);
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
