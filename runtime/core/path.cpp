#include "runtime/core/path.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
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

std::string mapPathSyntax(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
        std::string rest = s.substr(2);
        std::string root = driveMapping(s[0]);
        if (root.empty()) {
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

std::string resolvePath(std::string_view name) {
    std::string p = mapPathSyntax(name);
    if (p.empty() || exists(p)) return p;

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

std::string windowsFolder() {
    std::string dir;
    if (const char* w = std::getenv("windir"); w && *w) dir = w;
    else if (const char* w2 = std::getenv("WINDIR"); w2 && *w2) dir = w2;
    if (!dir.empty()) {
        dir = mapPathSyntax(dir);
    } else {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && xdg[0] == '/') {
            dir = std::string(xdg) + "/qrfview";
        } else {
            std::string home;
            if (const char* h = std::getenv("HOME"); h && *h) home = h;
            if (home.empty() || home == "/") {
                if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && std::string(pw->pw_dir) != "/")
                    home = pw->pw_dir;
            }
            if (home.empty() || home == "/")
                dir = "/tmp/qrfview-" + std::to_string(::getuid());
            else
                dir = home + "/.config/qrfview";
        }
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir == "/") dir = "/tmp/qrfview-" + std::to_string(::getuid());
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
