#include "runtime/core/path.h"

#include "runtime/core/settingstext.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace rt {
namespace {

std::mutex& driveMutex() {
    static std::mutex m;
    return m;
}
std::array<std::string, 26>& driveTable() {
    static std::array<std::string, 26> t;
    return t;
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::atomic<FileNameDecoder> g_nameDecoder{nullptr};

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || (n == 2 && c < 0xC2) || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string join(const std::string& base, std::string_view part) {
    if (base.empty()) return std::string(part);
    if (base.back() == '/') return base + std::string(part);
    return base + "/" + std::string(part);
}

// The entry of folder dir whose name equals part without regard to case;
// the first in byte order when several do, "" when none.
std::string findInFolder(const std::string& dir, std::string_view part) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (dirent* e = ::readdir(d)) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..") continue;
        if (sameIgnoringCase(n, part) && (best.empty() || n < best)) best = std::string(n);
    }
    ::closedir(d);
    return best;
}

bool makeFolders(const std::string& path) {
    std::string cur;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && !exists(cur) && ::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        i = j + 1;
    }
    return true;
}

bool matchFrom(std::string_view p, std::string_view n) {
    // Iterative glob with backtracking on the last star.
    std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || foldAscii(p[pi]) == foldAscii(n[ni]))) {
            ++pi; ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// ---- Drive mapping files ----
// One entry of a drives.ini: a drive letter, optionally a folder on it, and
// the folder of this file system that stands for it.
struct FileMapping {
    char letter;         // A-Z
    std::string folder;  // "" (the whole drive) or "/A/B": capitals, "/" separators
    std::string target;
};

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string trimBlanks(std::string_view s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return std::string(s.substr(a, b - a + 1));
}

// "C:\Pelvanor\System\" -> letter C, folder "/PELVANOR/SYSTEM"; false for a key that names no drive.
bool parseDriveKey(const std::string& key, char& letter, std::string& folder) {
    if (key.size() < 2 || key[1] != ':') return false;
    char u = char(key[0] >= 'a' && key[0] <= 'z' ? key[0] - 'a' + 'A' : key[0]);
    if (u < 'A' || u > 'Z') return false;
    std::string f;
    for (char c : key.substr(2)) {
        if (c == '\\') c = '/';
        if (c == '/' && !f.empty() && f.back() == '/') continue;
        f += c;
    }
    while (!f.empty() && f.back() == '/') f.pop_back();
    if (!f.empty() && f[0] != '/') f.insert(f.begin(), '/');
    letter = u;
    folder = upperAscii(f);
    return true;
}

// The text of a drives.ini as UTF-8, whichever way an editor saved it: a
// UTF-8 byte-order mark is dropped, UTF-16LE (with its mark, as Windows
// editors write "Unicode") is turned into UTF-8.
std::string driveFileText(std::string bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
    if (bytes.compare(0, 2, "\xFF\xFE") != 0) return bytes;
    std::string out;
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    auto unit = [&bytes](std::size_t i) { return char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)); };
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        put(u >= 0xD800 && u < 0xE000 ? char32_t(0xFFFD) : char32_t(u));
    }
    return out;
}

// The [Drives] entries of one file; the longer folder of a drive first.
std::vector<FileMapping> readDriveFile(const std::string& path) {
    std::vector<FileMapping> out;
    std::ifstream file(path, std::ios::binary);
    if (!file) return out;
    const std::string text = driveFileText(std::string(std::istreambuf_iterator<char>(file), {}));
    ini::forEachSection(text, [&](const ini::Section& s) {
        if (upperAscii(trimBlanks(s.name)) != "DRIVES") return true;
        ini::forEachBodyLine(text, s, [&](const ini::Line& line) {
            const std::string t = trimBlanks(line.text);
            std::string_view key, value;
            if (t.empty() || t[0] == ';' || t[0] == '#' || !ini::entryOf(t, key, value)) return true;
            FileMapping m;
            std::string target = trimBlanks(value);
            if (target.empty() || !parseDriveKey(trimBlanks(key), m.letter, m.folder)) return true;
            while (target.size() > 1 && target.back() == '/') target.pop_back();
            m.target = target;
            out.push_back(std::move(m));
            return true;
        });
        return true;
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const FileMapping& a, const FileMapping& b) { return a.folder.size() > b.folder.size(); });
    return out;
}

// The user's configuration folder (XDG): $XDG_CONFIG_HOME, else ~/.config; "" without a home.
std::string userConfigHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) home = h;
    if (home.empty() || home == "/") {
        if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && std::string(pw->pw_dir) != "/") home = pw->pw_dir;
    }
    return home.empty() || home == "/" ? std::string() : home + "/.config";
}

// The system configuration folder of the installation whose runtime this
// is: the build gives its place relative to this library's folder.
std::string installedConfigDir() {
#ifdef QRF_SYSCONF_FROM_LIB
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&installedConfigDir), &info) || !info.dli_fname) return {};
    std::string lib = info.dli_fname;
    std::size_t slash = lib.rfind('/');
    if (slash == std::string::npos) return {};
    std::string rel = QRF_SYSCONF_FROM_LIB;
    return rel.empty() ? std::string() : rel[0] == '/' ? rel : lib.substr(0, slash) + "/" + rel;
#else
    return {};
#endif
}

struct DriveFiles {
    bool loaded = false;
    std::vector<std::string> files;
    std::vector<FileMapping> entries;  // the user's file first, then the system's
};
DriveFiles& driveFiles() {
    static DriveFiles f;
    return f;
}

void loadDriveFiles(DriveFiles& f) {
    f.files.clear();
    f.entries.clear();
    std::vector<std::string> dirs;
    if (std::string u = userConfigHome(); !u.empty()) dirs.push_back(u);
    std::string sys = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    if (sys.empty()) sys = "/etc/xdg";
    std::size_t i = 0;
    while (i <= sys.size()) {
        std::size_t j = sys.find(':', i);
        if (j == std::string::npos) j = sys.size();
        if (j > i && sys[i] == '/') dirs.push_back(sys.substr(i, j - i));
        i = j + 1;
    }
    if (std::string inst = installedConfigDir(); !inst.empty()) dirs.push_back(inst);
    for (const auto& d : dirs) {
        std::string file = d + "/qrfview/drives.ini";
        if (std::find(f.files.begin(), f.files.end(), file) != f.files.end()) continue;
        f.files.push_back(file);
        for (auto& m : readDriveFile(file)) f.entries.push_back(std::move(m));
    }
    f.loaded = true;
}

// The folder for "X:rest" from the drive mapping files; false when no entry maps it.
bool mapByFiles(char letter, const std::string& rest, std::string& out) {
    std::lock_guard<std::mutex> lock(driveMutex());
    DriveFiles& f = driveFiles();
    if (!f.loaded) loadDriveFiles(f);
    char u = char(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    std::string upper = upperAscii(rest);
    for (const auto& m : f.entries) {
        if (m.letter != u) continue;
        if (!m.folder.empty()) {
            if (upper.compare(0, m.folder.size(), m.folder) != 0) continue;
            if (upper.size() > m.folder.size() && upper[m.folder.size()] != '/') continue;
        }
        std::string tail = rest.substr(m.folder.size());
        if (tail.empty()) out = m.target;
        else if (tail[0] == '/') out = m.target == "/" ? tail : m.target + tail;
        else out = m.target == "/" ? "/" + tail : m.target + "/" + tail;
        return true;
    }
    return false;
}

}  // namespace

void setDriveMapping(char letter, std::string folder) {
    char u = char(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    if (u < 'A' || u > 'Z') return;
    std::lock_guard<std::mutex> lock(driveMutex());
    driveTable()[std::size_t(u - 'A')] = std::move(folder);
}

std::string driveMapping(char letter) {
    char u = char(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    if (u < 'A' || u > 'Z') return {};
    {
        std::lock_guard<std::mutex> lock(driveMutex());
        const std::string& set = driveTable()[std::size_t(u - 'A')];
        if (!set.empty()) return set;
    }
    std::string var = "QRF_DRIVE_";
    var += u;
    const char* env = std::getenv(var.c_str());
    return env ? std::string(env) : std::string();
}

void setFileNameDecoder(FileNameDecoder decode) { g_nameDecoder.store(decode); }

std::string fileSystemSpelling(std::string_view name) {
    FileNameDecoder decode = g_nameDecoder.load();
    if (!decode) return std::string(name);
    // Decided folder by folder: a name may join a UTF-8 folder (from the
    // command line or a file dialog) and an 8-bit file name (from a form).
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t end = name.find_first_of("\\/", i);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(i, end - i);
        out += validUtf8(part) ? std::string(part) : decode(part);
        if (end < name.size()) out += name[end];
        i = end + 1;
    }
    return out;
}

namespace {

std::string mapSyntax(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
        std::string rest = s.substr(2);
        std::string root = driveMapping(s[0]);
        std::string byFile;
        if (root.empty() && mapByFiles(s[0], rest, byFile)) {
            s = byFile;
        } else if (root.empty()) {
            s = rest.empty() ? std::string(".") : rest;
        } else {
            for (char& c : root)
                if (c == '\\') c = '/';
            while (root.size() > 1 && root.back() == '/') root.pop_back();
            if (rest.empty()) s = root;
            else if (rest[0] == '/') s = root == "/" ? rest : root + rest;
            else s = root == "/" ? "/" + rest : root + "/" + rest;
        }
    }
    // Doubled separators mean nothing here (a network name "\\srv\share"
    // becomes "/srv/share").
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    // Windows drops blanks and full stops at the end of a name ("FORM.FRM  "
    // from a padded field opens FORM.FRM); "." and ".." stay.
    std::size_t start = out.rfind('/');
    start = start == std::string::npos ? 0 : start + 1;
    std::string_view last = std::string_view(out).substr(start);
    if (last != "." && last != "..") {
        std::size_t end = out.size();
        while (end > start && (out[end - 1] == ' ' || out[end - 1] == '.')) --end;
        if (end > start) out.resize(end);
    }
    return out;
}

}  // namespace

std::string mapPathSyntax(std::string_view name) { return mapSyntax(fileSystemSpelling(name)); }

std::string searchPathFolder(const std::string& folder) {
    if (folder.find_first_of(";,") == std::string::npos) return folder;
    const int fd = ::open(resolvePath(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return folder;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (::access(link.c_str(), F_OK) == 0) return link;
    ::close(fd);
    return folder;
}

std::string resolvePath(std::string_view name) {
    std::string p = mapPathSyntax(name);
    if (p.empty() || exists(p)) return p;
    // A file an earlier version made under the bytes of its 8-bit name.
    if (std::string raw = mapSyntax(std::string(name)); raw != p && exists(raw)) return raw;

    bool absolute = p[0] == '/';
    bool trailing = p.size() > 1 && p.back() == '/';
    std::vector<std::string_view> parts;
    std::string_view sv(p);
    std::size_t i = 0;
    while (i < sv.size()) {
        std::size_t j = sv.find('/', i);
        if (j == std::string_view::npos) j = sv.size();
        if (j > i) parts.push_back(sv.substr(i, j - i));
        i = j + 1;
    }
    std::string cur = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string_view part = parts[k];
        std::string next = join(cur, part);
        if (part == "." || part == ".." || exists(next)) {
            cur = std::move(next);
            continue;
        }
        std::string found = findInFolder(cur, part);
        if (!found.empty()) {
            cur = join(cur, found);
            continue;
        }
        // Not there in any case: the rest stays as written.
        for (; k < parts.size(); ++k) cur = join(cur, parts[k]);
        break;
    }
    if (trailing && (cur.empty() || cur.back() != '/')) cur += '/';
    return cur;
}

void reloadDriveMappingFiles() {
    std::lock_guard<std::mutex> lock(driveMutex());
    loadDriveFiles(driveFiles());
}

std::vector<std::string> driveMappingFiles() {
    std::lock_guard<std::mutex> lock(driveMutex());
    DriveFiles& f = driveFiles();
    if (!f.loaded) loadDriveFiles(f);
    return f.files;
}

std::string ownFolderIn(const std::string& parent, const std::string& name) {
    auto own = [](const std::string& dir) {
        struct stat st;
        return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && !(st.st_mode & 022);
    };
    const std::string dir = parent + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    if (own(dir)) return dir;
    // One fresh folder for the whole run: the settings files are looked up
    // there again and again.
    static std::mutex m;
    static std::map<std::string, std::string> fresh;
    std::lock_guard<std::mutex> lock(m);
    if (auto it = fresh.find(dir); it != fresh.end() && own(it->second)) return it->second;
    std::string made = dir + "-XXXXXX";
    if (!::mkdtemp(made.data())) return dir;
    fresh[dir] = made;
    return made;
}

std::string tempFolder() {
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') base = t;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return ownFolderIn(base, "qrfview-tmp-" + std::to_string(::getuid()));
}

namespace {
// A folder we may read that holds the viewer's settings files (any letter
// case): a drive map alone is no settings of the account's.
bool holdsSettings(const std::string& dir) {
    return ::access(dir.c_str(), R_OK | X_OK) == 0 &&
           (!findInFolder(dir, "QRFVIEW.INI").empty() || !findInFolder(dir, "USERS.INI").empty());
}
}  // namespace

std::string windowsFolder() {
    const std::string inTmp = "/tmp/qrfview-" + std::to_string(::getuid());
    std::string dir;
    if (const char* w = std::getenv("windir"); w && *w) dir = w;
    else if (const char* w2 = std::getenv("WINDIR"); w2 && *w2) dir = w2;
    if (!dir.empty()) {
        dir = mapPathSyntax(dir);
    } else {
        std::string config = userConfigHome();
        dir = config.empty() ? inTmp : config + "/qrfview";
        // An account whose home folder does not exist or cannot be written
        // (a service account's "/nonexistent") would lose every setting at
        // each start: such an account keeps them as one without a home. A
        // folder that holds settings already stays, also when it may only
        // be read (set up for the account by someone else): they are the
        // account's settings, and the ones in /tmp are not.
        struct stat st;
        if (dir != inTmp && !(makeFolders(dir) && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                              (::access(dir.c_str(), W_OK | X_OK) == 0 || holdsSettings(dir))))
            dir = inTmp;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/") dir = inTmp;
    // Every account may write to /tmp: another one could have taken the
    // name first, to read or change this account's settings.
    if (dir == inTmp) return ownFolderIn("/tmp", "qrfview-" + std::to_string(::getuid()));
    makeFolders(dir);
    return dir;
}

bool hasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (matchFrom(pattern, name)) return true;
    // "name.*" also matches "name" (no extension), as on Windows.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return matchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

}  // namespace rt
