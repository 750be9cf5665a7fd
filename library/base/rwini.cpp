#include "library/base/rwini.h"

#include "library/base/convert.h"
#include "library/base/unicode.h"
#include "runtime/core/files.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/registry.h"
#include "runtime/core/scope.h"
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
    rt::FileStamp stamp;
    bool lfOnly = false;  // the file ends its lines with LF alone (edited on Linux)
};

Cache& cache() {
    static Cache c;
    return c;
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
    c.text = crLfLineEnds(text);
}

enum class Load { Ok, Missing, Failed };

// fresh: read from the disk even when the kept text looks current (a
// writer reads under its lock, where only the file itself is sure).
Load loadFile(const std::string& name, bool fresh = false) {
    Cache& c = cache();
    if (!fresh && c.valid && c.name == name) {
        // One look at the path found last time tells whether the file changed.
        rt::FileStamp now;
        if (rt::fileStamp(c.host, now) && now == c.stamp) return Load::Ok;
    }
    std::string host = detail::hostPath(name);
    std::string data;
    rt::FileStamp stamp;
    // A pipe or a device under the name is answered at once, as a file
    // that cannot be opened: its read could wait or run for ever.
    if (host.empty() || !rt::readPlainFile(host, data, &stamp)) {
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

// A section as the settings text reader finds it; `last` when no line
// after it ends a section.
struct Section : rt::ini::Section {
    bool last = false;
};

Section findSection(const Cache& c, std::string_view name) {
    Section s{rt::ini::findSection(c.text, name)};
    s.last = s.found && s.bodyEnd == c.text.size();
    return s;
}

// The key's line in the section's body: the first that begins with the key
// and "=", letters compared without regard to case. Lines above it without
// "=" (notes another editor's user wrote, even with brackets in them) are
// passed over, as the whole-section read does.
bool findKey(const Cache& c, const Section& s, std::string_view key, rt::ini::Line& found) {
    bool hit = false;
    rt::ini::forEachBodyLine(c.text, s, [&](const rt::ini::Line& l) {
        hit = l.text.size() > key.size() && l.text[key.size()] == '=' && rt::iequals(l.text.substr(0, key.size()), key);
        if (hit) found = l;
        return !hit;
    });
    return hit;
}

rt::Value sectionPairs(const Cache& c, const Section& s) {
    auto pairs = rt::make<rt::Array>();
    rt::ini::forEachBodyLine(c.text, s, [&](const rt::ini::Line& l) {
        // A line without "=" carries no entry and is passed over.
        std::string_view key, value;
        if (rt::ini::entryOf(l.text, key, value)) pairs->push(rt::makeArray({rt::Value(key), rt::Value(rt::trimBoth(value))}));
        return true;
    });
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
    if (rt::ini::Line line; s.found && findKey(c, s, key.sv(), line))
        return rt::Value(line.text.substr(key.sv().size() + 1));
    if (writeDefault.b()) R_INIWRITE(section, key, def, rt::Value(name));
    return def;
}

QRF_GCC12_RESTRICT_OFF
namespace {
// How long a write waits while another process writes the same file.
constexpr int kWriteWaitMs = 3000;

// Writes one change to the file (after the checks of the arguments); false
// when the file could not be read or written. Two processes that write one
// file would each rewrite it from the text they read, and the later one
// would drop the other's change: the file is locked from the read to the
// save, and a write that cannot have the lock in time writes nothing.
bool writeEntry(std::string_view sec, const rt::Value& key, const rt::Value& value, const std::string& name) {
    const std::string host = detail::hostPath(name);
    bool created = false;
    const int lock = host.empty() ? -1 : rt::holdWriteLock(host, kWriteWaitMs, true, &created);
    if (lock < 0) return false;
    rt::AtScopeExit unlock([lock] { rt::releaseFileLock(lock); });

    const bool removing = key.isNil() || value.isNil();
    auto entryLine = [&] { return key.str() + "=" + value.str() + "\r\n"; };

    Load l = loadFile(name, true);
    if (l == Load::Failed) return false;
    if (l == Load::Missing || (created && cache().text.empty())) {
        // A new file gets the section's header even when nothing is set in it.
        std::string text;
        if (!sec.empty()) text += "[" + std::string(sec) + "]\r\n";
        if (!removing && !key.sv().empty()) text += entryLine();
        if (saveFile(name, std::move(text))) return true;
        if (created) rt::fileErase(host);  // the empty file made for the lock
        return false;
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
        text.erase(s.header.begin, s.bodyEnd - s.header.begin);
        return saveFile(name, std::move(text));
    }
    if (rt::ini::Line line; findKey(c, s, key.sv(), line)) {
        if (value.isNil()) {
            text.erase(line.begin, line.next - line.begin);
        } else {
            const std::size_t from = line.begin + key.sv().size() + 1;
            text.replace(from, line.begin + line.text.size() - from, value.sv());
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
