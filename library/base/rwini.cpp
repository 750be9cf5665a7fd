#include "library/base/rwini.h"

#include "library/base/convert.h"
#include "library/base/unicode.h"
#include "runtime/core/files.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/registry.h"
#include "runtime/core/settingstext.h"
#include "runtime/core/text.h"

namespace voska {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The text of the file used last. One per process; all callers run on the
// main thread.
struct Cache {
    bool valid = false;
    std::string name;   // as the caller named it, after the ".INI" rule
    std::string host;   // the real path it was found under
    std::string text;   // 8-bit text
    std::string upper;  // upper-case copy for matching names
    rt::FileStamp stamp;
    bool lfOnly = false;  // the file ends its lines with LF alone (edited on Linux)
};

Cache& cache() {
    static Cache c;
    return c;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    return r;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string r;
    r.reserve(s.size() + s.size() / 16);
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(from, at)) != std::string_view::npos; at = hit + from.size())
        (r += s.substr(at, hit - at)) += to;
    r += s.substr(at);
    return r;
}

void setText(Cache& c, std::string text) {
    c.text = std::move(text);
    c.upper = upper(c.text);
}

// Every line end becomes CR LF, as the settings text reader splits the lines.
std::string crLfLineEnds(std::string_view s) {
    std::string r;
    r.reserve(s.size() + s.size() / 16);
    rt::ini::forEachLine(s, [&](const rt::ini::Line& line) {
        r += line.text;
        if (s[line.next - 1] == '\n') r += kCrLf;  // the last line may have no end
        return true;
    });
    return r;
}

// Keeps a file's bytes as a read sees them, with CR LF line ends. A file
// without a single CR was written with LF line ends: it is read line by line
// at LF and written back with LF. In a file of CR LF lines an LF alone ends a
// line too (a line another tool added, echo Key=1 >> file), as does CR CR LF,
// and the file is written back with CR LF throughout.
void keepAsRead(Cache& c, std::string_view bytes) {
    std::string text = FCONVUNICODETOANSI(bytes);
    c.lfOnly = text.find('\n') != std::string::npos && text.find('\r') == std::string::npos;
    setText(c, crLfLineEnds(text));
}

enum class Load { Ok, Missing, Failed };

Load loadFile(const std::string& name) {
    Cache& c = cache();
    if (c.valid && c.name == name) {
        // One look at the path found last time tells whether the file changed.
        rt::FileStamp now;
        if (rt::fileStamp(c.host, now) && now == c.stamp) return Load::Ok;
    }
    std::string host = detail::hostPath(name);
    std::string data;
    rt::FileStamp stamp;
    if (host.empty() || !rt::readWholeFile(host, data, &stamp)) {
        int err = host.empty() ? rt::FE_NOTFOUND : rt::fileError();
        if (c.valid && c.name == name) c.valid = false;  // what was kept is gone
        return err == rt::FE_NOTFOUND || err == rt::FE_NOPATH ? Load::Missing : Load::Failed;
    }
    c.valid = true;
    c.name = name;
    c.host = std::move(host);
    c.stamp = stamp;
    keepAsRead(c, data);
    return Load::Ok;
}

// Writes the whole text as 8-bit text (a UTF-16 file becomes 8-bit) through
// a temporary file, and keeps it as the cached text.
bool saveFile(const std::string& name, std::string text) {
    Cache& c = cache();
    const bool lfOnly = c.valid && c.name == name && c.lfOnly;
    const std::string bytes = lfOnly ? replaceAll(text, kCrLf, "\n") : std::move(text);
    if (!detail::writeWholeFile(name, bytes)) {
        c.valid = false;
        return false;
    }
    std::string host = detail::hostPath(name);
    rt::FileStamp stamp;
    if (!rt::fileStamp(host, stamp)) {
        c.valid = false;
        return true;
    }
    c.valid = true;
    c.name = name;
    c.host = std::move(host);
    c.stamp = stamp;
    // Kept as a later read of the file will see it, not as it was meant.
    keepAsRead(c, bytes);
    return true;
}

struct Section {
    bool found = false;
    std::size_t header = 0;     // start of its header line
    std::size_t bodyStart = 0;  // two characters after the "]"
    std::size_t bodyEnd = 0;    // start of the next line that begins with "[", or the end
    bool last = false;          // no line after it begins with "["
};

QRF_GCC12_RESTRICT_OFF
// Start of the line when only blanks or tabs stand before `at` on it (the
// byte-order mark of a UTF-8 file counts as the start of the text); npos
// when other text does.
std::size_t headerLineStart(const std::string& t, std::size_t at) {
    std::size_t b = at;
    while (b > 0 && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
    if (b == 0 || t[b - 1] == '\n') return b;
    if (b == 3 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) return b;
    return std::string::npos;
}

Section findSection(const Cache& c, std::string_view name) {
    Section s;
    std::string pat = "[" + upper(name) + "]";
    // A header begins its line: the same name in brackets inside a value
    // (Title=see [Print]) is no header.
    std::size_t at = c.upper.find(pat), line = std::string::npos;
    for (; at != std::string::npos; at = c.upper.find(pat, at + 1))
        if ((line = headerLineStart(c.text, at)) != std::string::npos) break;
    if (at == std::string::npos) return s;
    s.found = true;
    s.header = line;
    // The body begins after the header line's CR LF; blanks or tabs that
    // another editor left after the "]" still belong to the header line.
    std::size_t after = at + pat.size();
    std::size_t end = after;
    while (end < c.text.size() && (c.text[end] == ' ' || c.text[end] == '\t')) ++end;
    if (end == after || c.text.compare(end, 2, kCrLf) != 0) end = after;
    s.bodyStart = std::min(end + 2, c.text.size());
    if (s.bodyStart < c.text.size() && c.text[s.bodyStart] == '[') {
        s.bodyEnd = s.bodyStart;
    } else {
        std::size_t next = c.text.find("\n[", s.bodyStart);
        s.bodyEnd = next == std::string::npos ? c.text.size() : next + 1;
    }
    s.last = s.bodyEnd == c.text.size();
    return s;
}
QRF_GCC12_RESTRICT_ON

// Start of the key's line in the section's body, npos when missing.
std::size_t findKey(const Cache& c, const Section& s, std::string_view key) {
    std::string pat = upper(key) + "=";
    if (s.bodyStart >= s.bodyEnd) return std::string::npos;
    if (c.upper.compare(s.bodyStart, pat.size(), pat) == 0) return s.bodyStart;
    std::string linePat = std::string(kCrLf) + pat;
    std::size_t at = c.upper.find(linePat, s.bodyStart);
    if (at == std::string::npos || at + 2 >= s.bodyEnd) return std::string::npos;
    // Lines above it without "=" (notes another editor's user wrote, even
    // with brackets in them) are passed over, as the whole-section read does.
    return at + 2;
}

std::size_t lineEndOf(const std::string& text, std::size_t from) {
    std::size_t e = text.find(kCrLf, from);
    return e == std::string::npos ? text.size() : e;
}

rt::Value sectionPairs(const Cache& c, const Section& s) {
    auto pairs = rt::make<rt::Array>();
    const std::string& t = c.text;
    std::size_t pos = s.bodyStart;
    while (pos < s.bodyEnd && t[pos] != '[') {
        std::size_t crlf = t.find(kCrLf, pos);
        std::size_t end = crlf == std::string::npos ? t.size() : crlf;
        bool cutByNext = end > s.bodyEnd;
        if (cutByNext) end = s.bodyEnd - 1;  // the LF before the next "[" line
        // A line without "=" carries no entry and is passed over.
        std::string_view key, value;
        if (rt::ini::entryOf(std::string_view(t).substr(pos, end - pos), key, value))
            pairs->push(rt::makeArray({rt::Value(key), rt::Value(rt::trimBoth(value))}));
        if (crlf == std::string::npos || cutByNext) break;
        pos = crlf + 2;
        while (t.compare(pos, 2, kCrLf) == 0) pos += 2;
    }
    return rt::Value(pairs);
}

bool okText(const rt::Value& v) { return v.isNil() || v.isStr(); }

// A name the file can hold: no line end and no NUL in it (the file would
// read back otherwise), and a section needs a name to have a header.
bool okName(const rt::Value& v, bool section) {
    if (!v.isStr()) return v.isNil() && !section;
    std::string_view s = v.sv();
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos && !(section && s.empty());
}

}  // namespace

std::string iniFileName(std::string_view name) {
    if (name.find('.') != std::string_view::npos) return std::string(name);
    std::size_t end = name.find_last_not_of(' ');
    end = end == std::string_view::npos ? 0 : end + 1;
    std::string out(name.substr(0, end));
    out += ".INI";
    out += name.substr(end);
    return out;
}

void iniCacheClear() { cache() = Cache(); }

long long I_AT(std::string_view sub, std::string_view text, long long start, long long len) {
    if (sub.empty()) return 0;
    if (start < 1) start = 1;
    if (start > (long long)text.size()) return 0;
    std::string_view part = text.substr(std::size_t(start - 1));
    if (len >= 0 && (std::size_t)len < part.size()) part = part.substr(0, std::size_t(len));
    std::size_t at = part.find(sub);
    return at == std::string_view::npos ? 0 : start + (long long)at;
}

rt::Value R_INIREAD(const rt::Value& section, const rt::Value& key, const rt::Value& def,
                    const rt::Value& file, const rt::Value& writeDefault) {
    if (!section.isStr() || !file.isStr() || !okText(key) || !okText(def)) return {};
    if (!writeDefault.isNil() && !writeDefault.isLog()) return {};
    std::string name = iniFileName(file.sv());
    if (loadFile(name) != Load::Ok) return {};
    const Cache& c = cache();
    Section s = findSection(c, section.sv());
    if (key.isNil()) return s.found ? sectionPairs(c, s) : rt::Value();
    if (s.found) {
        std::size_t line = findKey(c, s, key.sv());
        if (line != std::string::npos) {
            std::size_t from = line + key.sv().size() + 1;
            return rt::Value(std::string_view(c.text).substr(from, lineEndOf(c.text, from) - from));
        }
    }
    if (writeDefault.b()) R_INIWRITE(section, key, def, rt::Value(name));
    return def;
}

QRF_GCC12_RESTRICT_OFF
namespace {
// Writes one change to the file (after the checks of the arguments); false
// when the file could not be read or written.
bool writeEntry(std::string_view sec, const rt::Value& key, const rt::Value& value, const std::string& name) {
    const bool removing = key.isNil() || value.isNil();
    auto entryLine = [&] { return key.str() + "=" + value.str() + "\r\n"; };

    Load l = loadFile(name);
    if (l == Load::Failed) return false;
    if (l == Load::Missing) {
        // A new file gets the section's header even when nothing is set in it.
        std::string text;
        if (!sec.empty()) text += "[" + std::string(sec) + "]\r\n";
        if (!removing && !key.sv().empty()) text += entryLine();
        return saveFile(name, std::move(text));
    }

    const Cache& c = cache();
    std::string text = c.text;
    Section s = findSection(c, sec);
    if (!s.found) {
        if (removing) return true;
        text += "\r\n[" + std::string(sec) + "]\r\n";
        if (!key.sv().empty()) text += entryLine();
        return saveFile(name, std::move(text));
    }
    if (key.isNil()) {
        text.erase(s.header, s.bodyEnd - s.header);
        return saveFile(name, std::move(text));
    }
    std::size_t line = findKey(c, s, key.sv());
    if (line != std::string::npos) {
        std::size_t from = line + key.sv().size() + 1;
        std::size_t end = lineEndOf(text, from);
        if (value.isNil()) {
            text.erase(line, (end < text.size() ? end + 2 : end) - line);
        } else {
            text.replace(from, end - from, value.sv());
        }
        return saveFile(name, std::move(text));
    }
    if (value.isNil()) return true;
    if (s.last) {
        if (!(text.size() >= 2 && text.compare(text.size() - 2, 2, kCrLf) == 0)) text += kCrLf;
        text += entryLine();
        return saveFile(name, std::move(text));
    }
    // Right after the section's last non-empty line (or its header line):
    // back over the empty lines, then a line end and the entry.
    std::size_t at = s.bodyEnd;
    while (at >= 2 && text.compare(at - 2, 2, kCrLf) == 0) at -= 2;
    text.insert(at, std::string(kCrLf) + key.str() + "=" + value.str());
    return saveFile(name, std::move(text));
}
}  // namespace
QRF_GCC12_RESTRICT_ON

IniWrite iniWrite(const rt::Value& section, const rt::Value& key, const rt::Value& value, const rt::Value& file) {
    if (!section.isStr() || !file.isStr() || !okText(key) || !okText(value)) return IniWrite::Refused;
    if (!okName(section, true) || !okName(key, false)) return IniWrite::Refused;
    // A line end in a value would end its line there: the rest would read
    // back as another line, and the value cut.
    if (value.isStr() && value.sv().find_first_of("\r\n") != std::string_view::npos) return IniWrite::Refused;
    return writeEntry(section.sv(), key, value, iniFileName(file.sv())) ? IniWrite::Done : IniWrite::Failed;
}

bool R_INIWRITE(const rt::Value& section, const rt::Value& key, const rt::Value& value, const rt::Value& file) {
    return iniWrite(section, key, value, file) == IniWrite::Done;
}

}  // namespace voska

RT_FUNCTION(R_INIREAD) { return voska::R_INIREAD(args[0], args[1], args[2], args[3], args[4]); }
RT_FUNCTION(R_INIWRITE) { return rt::Value(voska::R_INIWRITE(args[0], args[1], args[2], args[3])); }
RT_FUNCTION(I_AT) {
    if (!args[0].isStr() || !args[1].isStr()) args.argError();
    long long len = args[3].isNum() ? args[3].asInt() : -1;
    return rt::Value(voska::I_AT(args[0].sv(), args[1].sv(), args[2].isNum() ? args[2].asInt() : 1, len));
}
