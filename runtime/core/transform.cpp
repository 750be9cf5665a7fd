#include "runtime/core/transform.h"

#include <cmath>
#include <cstdio>

#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"

namespace rt {
namespace {

struct Picture {
    bool upper = false, paren = false, parenTight = false, left = false, credit = false, debit = false;
    bool british = false, remain = false, zeroBlank = false, dateText = false;
    char fill = 0;  // @L<c>
    int width = 0;  // @S<n>
    std::string tmpl;
};

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

Picture parsePicture(std::string_view pic) {
    Picture p;
    // A function part may follow another one ("@K " + "@Z 999.99", as
    // callers build edit pictures from a field's picture): both count.
    while (!pic.empty() && pic[0] == '@') {
        std::size_t i = 1;
        while (i < pic.size() && pic[i] != ' ') {
            char c = upperChar(pic[i]);
            switch (c) {
            case 'D': p.dateText = true; break;
            case 'L':
                p.fill = '0';
                if (i + 1 < pic.size() && pic[i + 1] != ' ') p.fill = pic[++i];
                break;
            case '!': p.upper = true; break;
            case '(': p.paren = true; break;
            case ')': p.parenTight = true; break;
            case 'B': p.left = true; break;
            case 'C': p.credit = true; break;
            case 'X': p.debit = true; break;
            case 'E': p.british = true; break;
            case 'R': p.remain = true; break;
            case 'Z': p.zeroBlank = true; break;
            case 'S': {
                int n = 0;
                while (i + 1 < pic.size() && pic[i + 1] >= '0' && pic[i + 1] <= '9') {
                    if (n < 100000) n = n * 10 + (pic[i + 1] - '0');
                    ++i;
                }
                p.width = n;
                break;
            }
            default: break;  // K, A and unknown letters change nothing on display
            }
            ++i;
        }
        pic = i < pic.size() ? pic.substr(i + 1) : std::string_view();
    }
    p.tmpl = std::string(pic);
    return p;
}

bool isDigitPos(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }
bool isTextPos(char c) {
    switch (c) {
    case '9': case '#': case 'A': case 'N': case 'X': case 'L': case 'Y': case '!':
    case 'a': case 'n': case 'x': case 'l': case 'y':
        return true;
    default:
        return false;
    }
}

std::string fixed(double a, int dec) {
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", dec, a);
    if (n < 0 || n >= int(sizeof buf)) return std::string(sizeof buf, '9');  // too large: overflows any template
    return buf;
}

// A number through a numeric template; sign shown unless the caller shows it otherwise.
std::string numberThroughTemplate(double d, const std::string& t, bool showSign) {
    std::size_t dot = t.find('.');
    std::string intT = dot == std::string::npos ? t : t.substr(0, dot);
    std::string decT = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    int intDigits = 0, decDigits = 0;
    char fill = ' ';
    for (char c : intT) {
        if (isDigitPos(c)) ++intDigits;
        if (c == '*') fill = '*';
        else if (c == '$' && fill == ' ') fill = '$';
    }
    for (char c : decT)
        if (c == '9' || c == '#') ++decDigits;

    bool neg = d < 0 && showSign;
    double a = roundHalfUp(std::fabs(d), decDigits);
    if (neg && a == 0) neg = false;  // -0.001 through "9.99" shows as 0.00
    std::string txt = std::isfinite(a) ? fixed(a, decDigits) : std::string(400, '9');
    std::size_t p = txt.find('.');
    std::string intS = p == std::string::npos ? txt : txt.substr(0, p);
    std::string decS = p == std::string::npos ? std::string() : txt.substr(p + 1);
    if (intS == "0" && intDigits == 0) intS.clear();

    std::string out = t;
    if (int(intS.size()) + (neg ? 1 : 0) > intDigits) {
        for (char& c : out)
            if (isDigitPos(c) || c == ',') c = '*';
        return out;
    }
    // Integer part, right to left.
    int k = int(intS.size()) - 1;
    bool signDone = !neg;
    for (int i = int(intT.size()) - 1; i >= 0; --i) {
        char c = intT[std::size_t(i)];
        if (isDigitPos(c)) {
            if (k >= 0) out[std::size_t(i)] = intS[std::size_t(k--)];
            else if (!signDone) { out[std::size_t(i)] = '-'; signDone = true; }
            else out[std::size_t(i)] = fill;
        } else if (c == ',') {
            // Left of the digits a separator shows as the fill, or holds the sign
            // when it stands right before them: -234.5 in "9,999.99" is " -234.50".
            if (k >= 0) out[std::size_t(i)] = ',';
            else if (!signDone) { out[std::size_t(i)] = '-'; signDone = true; }
            else out[std::size_t(i)] = fill;
        }
    }
    // Decimal part, left to right.
    if (dot != std::string::npos) {
        std::size_t k2 = 0;
        for (std::size_t i = 0; i < decT.size(); ++i) {
            char c = decT[i];
            if (c == '9' || c == '#') out[dot + 1 + i] = k2 < decS.size() ? decS[k2++] : '0';
        }
    }
    return out;
}

std::string swapPointAndComma(std::string s) {
    for (char& c : s) {
        if (c == '.') c = ',';
        else if (c == ',') c = '.';
    }
    return s;
}

std::string formatNumber(const Value& v, const Picture& p) {
    double d = v.n();
    bool bracket = (p.paren || p.parenTight) && d < 0;
    bool absOnly = bracket || (p.debit && d < 0);
    std::string s;
    if (!p.tmpl.empty()) {
        s = numberThroughTemplate(d, p.tmpl, !absOnly);
    } else {
        s = absOnly ? numToStr(Value::num(std::fabs(d), v.decimals())) : numToStr(v);
    }
    if (p.zeroBlank && d == 0) return std::string(s.size(), ' ');
    if (p.british) s = swapPointAndComma(s);
    if (p.fill) {
        // Leading blanks take the fill character; a minus sign goes in front.
        std::size_t f = s.find_first_not_of(' ');
        if (f == std::string::npos) f = s.size();
        bool neg = f < s.size() && s[f] == '-';
        if (neg && f > 0) {
            s[f] = p.fill;
            s[0] = '-';
            for (std::size_t k = 1; k < f; ++k) s[k] = p.fill;
        } else {
            for (std::size_t k = 0; k < f; ++k) s[k] = p.fill;
        }
    }
    if (p.left) {
        std::size_t n = s.size();
        std::size_t f = s.find_first_not_of(' ');
        s = f == std::string::npos ? std::string() : s.substr(f);
        s.append(n - s.size(), ' ');
    }
    if (bracket) {
        if (p.parenTight) {
            std::size_t f = s.find_first_not_of(' ');
            if (f == std::string::npos) f = s.size();
            if (f > 0) s[f - 1] = '(';
            else s.insert(0, 1, '(');
        } else if (!s.empty() && s[0] == ' ') {
            s[0] = '(';
        } else {
            s.insert(0, 1, '(');
        }
        s += ')';
    }
    if (p.credit && d > 0) s += " CR";
    if (p.debit && d < 0) s += " DB";
    return s;
}

// "@D" on a text: the digits shown in the shape of the date format.
std::string dateTemplate() {
    std::string t;
    const std::string& f = settings().dateFormat;
    for (std::size_t i = 0; i < f.size();) {
        char c = char(f[i] | 0x20);
        if (c != 'd' && c != 'm' && c != 'y') {
            t += f[i++];
            continue;
        }
        std::size_t j = i;
        while (j < f.size() && char(f[j] | 0x20) == c) ++j;
        std::size_t n = (c == 'y' && (j - i >= 4 || settings().century)) ? 4 : 2;
        t.append(n, '9');
        i = j;
    }
    return t;
}

std::string formatText(std::string_view value, Picture p) {
    std::string s = p.upper ? upperAscii(value) : std::string(value);
    if (p.tmpl.empty() && p.dateText) {
        p.tmpl = dateTemplate();
        p.remain = true;
    }
    if (p.tmpl.empty()) return s;
    std::string out;
    out.reserve(p.tmpl.size());
    std::size_t vi = 0;
    for (char tc : p.tmpl) {
        if (isTextPos(tc)) {
            char ch = vi < s.size() ? s[vi++] : ' ';
            out += tc == '!' ? upperChar(ch) : ch;
        } else {
            out += tc;
            // Without R a literal stands in place of the value's character.
            if (!p.remain && vi < s.size()) ++vi;
        }
    }
    return out;
}

std::string formatLogical(bool b, const Picture& p) {
    if (p.tmpl.empty()) return b ? "T" : "F";
    std::string out;
    for (char tc : p.tmpl) {
        char u = upperChar(tc);
        if (u == 'Y') out += b ? 'Y' : 'N';
        else if (u == 'L' || u == '#' || u == '9' || u == 'X' || u == '!' || u == 'N' || u == 'A') out += b ? 'T' : 'F';
        else out += tc;
    }
    return out;
}

}  // namespace

std::string transform(const Value& value, std::string_view picture) {
    Value v = value.isRef() ? value.deref() : value;
    Picture p = parsePicture(picture);
    std::string s;
    switch (v.type()) {
    case Type::Nil: return {};
    case Type::Char: s = formatText(v.sv(), p); break;
    case Type::Number: s = formatNumber(v, p); break;
    case Type::Date:
        if (p.british) s = dateToText(v.day(), "dd/mm/yy", settings().century);
        else s = dateToText(v.day());
        break;
    case Type::Logical: s = formatLogical(v.b(), p); break;
    default: argError("TRANSFORM", {value, Value(std::string(picture))});
    }
    if (p.width > 0 && int(s.size()) > p.width) s.resize(std::size_t(p.width));
    return s;
}

}  // namespace rt
