// File, folder and environment functions of the standard library. Names
// are resolved through the path module (Windows-style names, any letter case).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

extern char** environ;

namespace rt {
namespace {

constexpr long long kMaxRead = 256LL * 1024 * 1024;

std::string_view needStr(Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

// Up to n bytes, read in pieces: a large count costs memory only for what
// the file holds.
std::string readUpTo(int h, long long n) {
    if (n > kMaxRead) n = kMaxRead;
    std::string out;
    char piece[65536];
    while ((long long)out.size() < n) {
        long long want = std::min<long long>(n - (long long)out.size(), (long long)sizeof piece);
        long long r = fileRead(h, piece, want);
        out.append(piece, std::size_t(r));
        if (r < want) break;
    }
    return out;
}

int needHandle(Args& args, int i) {
    if (!args[i].isNum()) args.argError();
    long long h = args[i].asInt();
    return (h < 0 || h > 0x7fffffff) ? -1 : int(h);
}

RT_FUNCTION(FILE) { return Value(fileExists(needStr(args, 0))); }

RT_FUNCTION(FERASE) { return Value(fileErase(needStr(args, 0)) ? 0 : -1); }

RT_FUNCTION(FRENAME) { return Value(fileRename(needStr(args, 0), needStr(args, 1)) ? 0 : -1); }

RT_FUNCTION(FOPEN) {
    std::string_view name = needStr(args, 0);
    return Value(fileOpen(name, int(args.integer(1, 0))));
}

RT_FUNCTION(FCREATE) {
    std::string_view name = needStr(args, 0);
    return Value(fileCreate(name, int(args.integer(1, 0))));
}

RT_FUNCTION(FCLOSE) { return Value(fileClose(needHandle(args, 0))); }

RT_FUNCTION(FERROR) { return Value(fileError()); }

// FREAD(handle, @buffer, count): the bytes read replace the start of the
// buffer; the count read is returned.
RT_FUNCTION(FREAD) {
    int h = needHandle(args, 0);
    if (!args[1].isStr()) args.argError();
    std::string old = args[1].str();
    long long n = args[2].isNil() ? (long long)old.size() : args.integer(2);
    if (n <= 0) {
        setFileError(FE_OK);
        return Value(0);
    }
    std::string buf = readUpTo(h, n);
    long long r = (long long)buf.size();
    if ((long long)old.size() > r) buf.append(old, std::size_t(r), std::string::npos);
    args.set(1, Value(std::move(buf)));
    return Value(r);
}

// FREADSTR(handle, count): up to count bytes, ended early by a NUL byte.
RT_FUNCTION(FREADSTR) {
    int h = needHandle(args, 0);
    long long n = args.integer(1, 0);
    if (n <= 0) return Value("");
    std::string buf = readUpTo(h, n);
    std::size_t nul = buf.find('\0');
    if (nul != std::string::npos) buf.resize(nul);
    return Value(std::move(buf));
}

RT_FUNCTION(FWRITE) {
    int h = needHandle(args, 0);
    std::string_view s = needStr(args, 1);
    long long n = args[2].isNil() ? (long long)s.size() : args.integer(2);
    if (n > (long long)s.size()) n = (long long)s.size();
    if (n <= 0) {
        setFileError(FE_OK);
        return Value(0);
    }
    return Value(fileWrite(h, s.data(), n));
}

RT_FUNCTION(FSEEK) {
    int h = needHandle(args, 0);
    long long off = args.integer(1, 0);
    int origin = int(args.integer(2, 0));
    return Value(fileSeek(h, off, origin));
}

RT_FUNCTION(MEMOREAD) {
    std::string out;
    readWholeFile(needStr(args, 0), out);
    return Value(std::move(out));
}

RT_FUNCTION(MEMOWRIT) {
    std::string_view name = needStr(args, 0);
    std::string_view text = needStr(args, 1);
    // A file is replaced whole or not at all: a full disk left it cut to what
    // fitted, its old contents gone. A device or a pipe is written as it is.
    FileStamp plain;
    if (!nameTaken(name) || fileStamp(name, plain)) return Value(replaceWholeFile(name, text));
    return Value(writeWholeFile(name, text));
}

// CURDIR(): the current folder without its leading separator, with
// backslashes, as forms put it after a "\".
RT_FUNCTION(CURDIR) {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return Value("");
    buf.resize(buf.find('\0'));
    std::size_t b = buf.find_first_not_of('/');
    std::string out = b == std::string::npos ? std::string() : buf.substr(b);
    for (char& c : out)
        if (c == '/') c = '\\';
    return Value(std::move(out));
}

// DIRECTORY(spec, [attributes]): {name, size, date, time, attributes} per entry.
RT_FUNCTION(DIRECTORY) {
    std::string spec = args.str(0, "*.*");
    std::string attrs = args.str(1, "");
    auto entries = listDirectory(spec.empty() ? std::string("*.*") : spec, attrs);
    auto result = make<Array>();
    for (auto& e : entries)
        result->push(makeArray({Value(e.name), Value(e.size), Value::date(e.date), Value(e.time), Value(e.attr)}));
    return Value(result);
}

RT_FUNCTION(GETENV) {
    std::string name = args.str(0, "");
    if (iequals(name, "windir")) return Value(windowsFolder());
    if (name.empty()) return Value("");
    if (const char* v = std::getenv(name.c_str())) return Value(v);
    // Windows names its variables without regard to case.
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        std::size_t eq = kv.find('=');
        if (eq != std::string_view::npos && iequals(kv.substr(0, eq), name)) return Value(kv.substr(eq + 1));
    }
    return Value("");
}

// SLEEP(n): n hundredths of a second.
RT_FUNCTION(SLEEP) {
    double n = args.num(0, 0);
    if (n > 8640000) n = 8640000;  // a day at most
    if (n > 0) std::this_thread::sleep_for(std::chrono::microseconds((long long)(n * 10000)));
    return Value();
}

}  // namespace
}  // namespace rt
