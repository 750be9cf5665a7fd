/*
 * Turns values into display text under a picture and supports editing them in a template.
 * parsePicture splits a picture into function flags and a template. pictureDisplay picks the
 * number, text, date or logical formatter by value type, then applies the @S width cut. Editing
 * runs as a sequence: editTemplate chooses the template, editBuffer fills it from the value,
 * isEditablePosition and acceptTyped screen each keystroke, and bufferValue reads the finished
 * buffer back into a value. The date format and century setting are read from the shared settings
 * on every call.
 */
#include "runtime/core/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "runtime/core/date.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"

namespace rt {
namespace {


// ASCII-only upper-casing for template and function letters; bytes outside 'a'..'z' pass
// unchanged, unlike upperLetter, which is used for a value's text.
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }


// The template characters that take a digit of a number; '*' and '$' also choose the fill for
// leading blanks.
bool isDigitPos(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }
// Positions that take one character of a text; every other template character, including '$', '*',
// '.' and ',', is a literal.
bool isTextPos(char c) {
    switch (c) {
    case '9': case '#': case 'A': case 'N': case 'X': case 'L': case 'Y': case '!':
    case 'a': case 'n': case 'x': case 'l': case 'y':
        return true;
    default:
        return false;
    }
}

// Decimal text of a non-negative value. An empty or very long result becomes a run of nines longer
// than any template holds, so the caller's width check fails and the number shows as asterisks.
std::string fixed(double a, int dec) {
    std::string t = decimalText(a, dec);
    if (t.empty() || t.size() >= 400) return std::string(400, '9');  // too large: overflows any template
    return t;
}

// A number through a numeric template; sign shown unless the caller shows it otherwise.
std::string numberThroughTemplate(double d, const std::string& t, bool showSign) {
    // The template splits at its first point: integer positions fill right to left, decimal
    // positions left to right. Example: 1234.5 through "9,999.99" gives intS "1234", decS "50" and
    // the result "1,234.50".
    std::size_t dot = t.find('.');
    std::string intT = dot == std::string::npos ? t : t.substr(0, dot);
    std::string decT = dot == std::string::npos ? std::string() : t.substr(dot + 1);
    int intDigits = 0, decDigits = 0;
    char fill = ' ';
    for (char c : intT) {
        if (isDigitPos(c)) ++intDigits;
        // Any '*' in the integer part makes the fill '*', whatever its order with '$'.
        if (c == '*') fill = '*';
        else if (c == '$' && fill == ' ') fill = '$';
    }
    for (char c : decT)
        if (c == '9' || c == '#') ++decDigits;

    // With showSign false the number is laid out as its absolute value, and the caller adds its
    // own marks such as brackets or DB.
    bool neg = d < 0 && showSign;
    // Rounding to the template's decimal count comes first, so the zero check below matches the
    // digits that are shown.
    double a = roundHalfUp(std::fabs(d), decDigits);
    if (neg && a == 0) neg = false;  // -0.001 through "9.99" shows as 0.00
    // Infinity and NaN take the overflow path too.
    std::string txt = std::isfinite(a) ? fixed(a, decDigits) : std::string(400, '9');
    std::size_t p = txt.find('.');
    std::string intS = p == std::string::npos ? txt : txt.substr(0, p);
    std::string decS = p == std::string::npos ? std::string() : txt.substr(p + 1);
    // Example: 0.5 through ".99" has intDigits 0, so the lone "0" is dropped and the result is
    // ".50" rather than an overflow.
    if (intS == "0" && intDigits == 0) intS.clear();

    std::string out = t;
    // The minus needs a digit position of its own. Example: 12345 through "9,999.99" shows
    // "*****.**", and -1234 through "9999" also overflows because the sign and four digits need
    // five places.
    if (int(intS.size()) + (neg ? 1 : 0) > intDigits) {
        for (char& c : out)
            if (isDigitPos(c) || c == ',') c = '*';
        return out;
    }
    // Integer part, right to left.
    int k = int(intS.size()) - 1;
    bool signDone = !neg;
    // Once the digits run out, the first free digit or separator position takes the minus and the
    // rest take the fill: -5 through "999" gives " -5".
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
        // Missing decimal digits become '0'; other characters in the decimal part stay as literals
        // from the copy of t.
        std::size_t k2 = 0;
        for (std::size_t i = 0; i < decT.size(); ++i) {
            char c = decT[i];
            if (c == '9' || c == '#') out[dot + 1 + i] = k2 < decS.size() ? decS[k2++] : '0';
        }
    }
    return out;
}

// Used for @E, which writes "1,234.50" as "1.234,50".
std::string swapPointAndComma(std::string s) {
    for (char& c : s) {
        if (c == '.') c = ',';
        else if (c == ',') c = '.';
    }
    return s;
}

// Brackets and DB replace the minus, so the template gets the absolute value. The @L fill, @B
// left-justify, bracket and CR/DB steps then work on that text in this order.
std::string formatNumber(const Value& v, const Picture& p) {
    double d = v.n();
    bool bracket = (p.paren || p.parenTight) && d < 0;
    bool absOnly = bracket || (p.debit && d < 0);
    std::string s;
    if (!p.tmpl.empty()) {
        s = numberThroughTemplate(d, p.tmpl, !absOnly);
    } else {
        // Without a template numToStr decides the layout; the absolute value keeps the value's own
        // decimal count.
        s = absOnly ? numToStr(Value::num(std::fabs(d), v.decimals())) : numToStr(v);
    }
    // @Z blanks a zero at the width it would have taken, before any other function changes the
    // text.
    if (p.zeroBlank && d == 0) return std::string(s.size(), ' ');
    if (p.british) s = swapPointAndComma(s);
    if (p.fill) {
        // Leading blanks take the fill character; a minus sign goes in front.
        std::size_t f = s.find_first_not_of(' ');
        if (f == std::string::npos) f = s.size();
        bool neg = f < s.size() && s[f] == '-';
        // Example: " -5" with @L and fill '0' becomes "-05": the minus moves to the front and its
        // old place takes the fill.
        if (neg && f > 0) {
            s[f] = p.fill;
            s[0] = '-';
            for (std::size_t k = 1; k < f; ++k) s[k] = p.fill;
        } else {
            for (std::size_t k = 0; k < f; ++k) s[k] = p.fill;
        }
    }
    // @B moves the text left and pads the right to keep the width: "  5" becomes "5  ".
    if (p.left) {
        std::size_t n = s.size();
        std::size_t f = s.find_first_not_of(' ');
        s = f == std::string::npos ? std::string() : s.substr(f);
        s.append(n - s.size(), ' ');
    }
    // Example: -5 through "999" is "  5". @( turns the first blank into "(", giving "( 5)", while
    // @) puts the bracket right before the number, giving " (5)". With no blank to spare the text
    // grows by one.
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
    // Zero gets neither suffix.
    if (p.credit && d > 0) s += " CR";
    if (p.debit && d < 0) s += " DB";
    return s;
}

// The digits a run of y's in a date format shows: four with the century on
// or four y's written, else two.
std::size_t yearDigits(std::size_t run) { return run >= 4 || settings().century ? 4 : 2; }

// The date format's shape with a 9 for each digit ("@D" on a text, and the
// edit template of a date).
std::string dateTemplate(const std::string& f) {
    std::string t;
    for (std::size_t i = 0; i < f.size();) {
        // OR with 0x20 folds ASCII capitals to lower case, so "DD" and "dd" both count as a day
        // run.
        char c = char(f[i] | 0x20);
        if (c != 'd' && c != 'm' && c != 'y') {
            t += f[i++];
            continue;
        }
        std::size_t j = i;
        while (j < f.size() && char(f[j] | 0x20) == c) ++j;
        // Day and month runs always give two 9s whatever their length; with century off "mm/dd/yy"
        // gives "99/99/99".
        std::size_t n = c == 'y' ? yearDigits(j - i) : 2;
        t.append(n, '9');
        i = j;
    }
    return t;
}

// The Picture is taken by value because @D may install a template and turn on R just for this
// call.
std::string formatText(std::string_view value, Picture p) {
    std::string s = p.upper ? upperLetter(value) : std::string(value);
    if (p.tmpl.empty() && p.dateText) {
        p.tmpl = dateTemplate(settings().dateFormat);
        p.remain = true;
    }
    if (p.tmpl.empty()) return s;
    std::string out;
    out.reserve(p.tmpl.size());
    std::size_t vi = 0;
    for (char tc : p.tmpl) {
        if (isTextPos(tc)) {
            // Once the value runs out the positions take blanks; value characters beyond the
            // template are dropped.
            char ch = vi < s.size() ? s[vi++] : ' ';
            out += tc == '!' ? upperLetter(ch) : ch;
        } else {
            out += tc;
            // Without R a literal stands in place of the value's character.
            if (!p.remain && vi < s.size()) ++vi;
        }
    }
    return out;
}

// A Y position shows Y or N, the other listed letters show T or F, and any other character is
// copied.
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

// Function letters are read up to a blank; the rest, after that blank, is the template. A picture
// that does not start with "@" is all template.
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
                // A non-blank character after L becomes the fill: "@L*" fills with '*'.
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
                    // n stops growing once it reaches 100000, so a long run of digits cannot
                    // overflow it; the digits are still consumed.
                    if (n < 100000) n = n * 10 + (pic[i + 1] - '0');
                    ++i;
                }
                p.width = n;
                break;
            }
            case 'K': p.clearFirst = true; break;
            case 'A': p.lettersOnly = true; break;
            default: break;  // unknown letters change nothing
            }
            ++i;
        }
        // A function part with no blank leaves no template.
        pic = i < pic.size() ? pic.substr(i + 1) : std::string_view();
    }
    p.tmpl = std::string(pic);
    return p;
}


QRF_GCC12_RESTRICT_OFF
std::string addPictureFunctions(std::string_view letters, std::string_view picture) {
    // The letters go right after the existing "@", keeping that part's own letters and its
    // template.
    if (!picture.empty() && picture[0] == '@') return "@" + std::string(letters) + std::string(picture.substr(1));
    std::string r = "@" + std::string(letters);
    if (!picture.empty()) r += " " + std::string(picture);
    return r;
}
QRF_GCC12_RESTRICT_ON

std::string pictureDisplay(const Value& v, const Picture& p) {
    std::string s;
    switch (v.type()) {
    case Type::Char: s = formatText(v.sv(), p); break;
    case Type::Number: s = formatNumber(v, p); break;
    // Dates ignore the template; @E forces the dd/mm/yy layout, otherwise dateToText's default is
    // used.
    case Type::Date:
        if (p.british) s = dateToText(v.day(), "dd/mm/yy", settings().century);
        else s = dateToText(v.day());
        break;
    case Type::Logical: s = formatLogical(v.b(), p); break;
    default: return {};
    }
    // @S cuts the result to width characters; a shorter result is not padded.
    if (p.width > 0 && int(s.size()) > p.width) s.resize(std::size_t(p.width));
    return s;
}

// ---- editing ----------------------------------------------------------------

std::string dateFormatOf(const Picture& p) { return p.british ? std::string("dd/mm/yy") : settings().dateFormat; }

bool twoDigitYear(const Picture& p) {
    const std::string f = dateFormatOf(p);
    // With no y in the format both positions equal the size, the run is 0, and the answer depends
    // on the century setting alone.
    const std::size_t at = std::min(f.find_first_of("yY"), f.size());
    const std::size_t end = std::min(f.find_first_not_of("yY", at), f.size());
    return yearDigits(end - at) == 2;
}

namespace {

bool isLetter(char c) {
    auto u = static_cast<unsigned char>(c);
    // Bytes above 127 are the national letters of the 8-bit code pages.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 128;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string editTemplate(const Value& v, char type, const Picture& p) {
    switch (type) {
    case 'D': return dateTemplate(dateFormatOf(p));
    case 'L': return p.tmpl.empty() ? std::string("L") : p.tmpl;
    case 'N': {
        if (!p.tmpl.empty()) return p.tmpl;
        std::string num = numToStr(v);
        std::size_t dot = num.find('.');
        // Each character of STR's text before the point becomes a 9: a text "12.50" gives "99.99".
        if (dot == std::string::npos) return std::string(num.size(), '9');
        return std::string(dot, '9') + "." + std::string(num.size() - dot - 1, '9');
    }
    default:
        if (!p.tmpl.empty()) return p.tmpl;
        if (p.dateText) return dateTemplate(settings().dateFormat);
        // A non-text value edited as text gets an empty template.
        return std::string(v.isStr() ? v.sv().size() : 0, 'X');
    }
}

std::string editBuffer(const Value& v, char type, const Picture& p, const std::string& tmpl) {
    switch (type) {
    case 'D': return dateToText(v.isDate() ? v.day() : 0, dateFormatOf(p), settings().century);
    case 'L': {
        Picture q = p;
        q.tmpl = tmpl;
        return formatLogical(v.isLog() && v.b(), q);
    }
    case 'N': {
        double d = v.isNum() ? v.n() : 0.0;
        std::string s;
        if (p.zeroBlank && d == 0) {
            // An empty number: the digit positions blank, the literals kept.
            s = tmpl;
            for (char& c : s)
                if (isDigitPos(c) || c == ',') c = ' ';
        } else {
            s = numberThroughTemplate(d, tmpl, true);
        }
        return p.british ? swapPointAndComma(s) : s;
    }
    default: {
        Picture q = p;
        q.tmpl = tmpl;
        // A @D text inserts the date literals, matching how formatText shows it and how
        // bufferValue strips them again.
        if (p.dateText) q.remain = true;
        return formatText(v.isStr() ? v.sv() : std::string_view(), q);
    }
    }
}

bool isEditablePosition(char type, char tc) {
    switch (type) {
    case 'N': return isDigitPos(tc);
    // Only '9' is editable because dateTemplate writes digits as 9 and everything else as
    // literals.
    case 'D': return tc == '9';
    case 'L': {
        char u = upperChar(tc);
        return u == 'L' || u == 'Y' || u == '#';
    }
    default: return isTextPos(tc);
    }
}

char acceptTyped(char type, char tc, char c, const Picture& p) {
    if (!isEditablePosition(type, tc)) return 0;
    char u = upperChar(c);
    switch (type) {
    // Numbers take digits, a minus, and a blank only under '#'.
    case 'N': return isDigit(c) || c == '-' || (c == ' ' && tc == '#') ? c : 0;
    case 'D': return isDigit(c) ? c : 0;
    case 'L': {
        if (u != 'Y' && u != 'N' && u != 'T' && u != 'F') return 0;
        bool yes = u == 'Y' || u == 'T';
        // The stored letter follows the template: Y positions hold Y or N, the others T or F, so
        // typing T at a Y position stores Y.
        if (upperChar(tc) == 'Y') return yes ? 'Y' : 'N';
        return yes ? 'T' : 'F';
    }
    default: break;
    }
    // @A is checked before the position's own rule.
    if (p.lettersOnly && !isLetter(c)) return 0;
    switch (upperChar(tc)) {
    case 'A': if (!isLetter(c)) return 0; break;
    case 'N': if (!isLetter(c) && !isDigit(c)) return 0; break;
    case '9': if (!isDigit(c)) return 0; break;
    case '#': if (!isDigit(c) && c != ' ' && c != '+' && c != '-') return 0; break;
    case 'L': if (u != 'Y' && u != 'N' && u != 'T' && u != 'F') return 0; return u;
    case 'Y': if (u != 'Y' && u != 'N') return 0; return u;
    // '!' upper-cases whatever is typed, even without @!.
    case '!': return upperLetter(c);
    default: break;
    }
    // X and any other free positions take any character, upper-cased under @!.
    return p.upper ? upperLetter(c) : c;
}

Value bufferValue(std::string_view buffer, char type, const Picture& p, const std::string& tmpl, int decimals) {
    switch (type) {
    case 'N': {
        char point = p.british ? ',' : '.';
        std::string digits;
        bool neg = false, afterPoint = false;
        int dec = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            char c = buffer[i];
            // A literal of the template where it stands ("99-99") is neither
            // a sign nor a digit.
            if (i < tmpl.size() && c == tmpl[i] && !isDigitPos(c) && c != '.' && c != ',') continue;
            if (isDigit(c)) {
                digits += c;
                if (afterPoint) ++dec;
            } else if (c == point && !afterPoint) {
                afterPoint = true;
                digits += '.';
            } else if (c == '-' || c == '(') {
                neg = true;
            }
        }
        std::string_view tail = buffer.substr(buffer.size() >= 3 ? buffer.size() - 3 : 0);
        // The DB suffix counts only when @X is on.
        if (p.debit && tail == " DB") neg = true;
        double d = digits.empty() || digits == "." ? 0.0 : decimalValue(digits);
        // A zero never becomes negative zero.
        if (neg && d != 0) d = -d;
        // The template, not what was typed, sets the decimals: "99.99" gives 2 and a template with
        // no point gives 0. Only without a template do the typed and the caller's decimals
        // compete, and the larger one wins.
        std::size_t tdot = tmpl.find('.');
        if (tdot != std::string::npos) {
            dec = 0;
            for (std::size_t i = tdot + 1; i < tmpl.size(); ++i)
                if (tmpl[i] == '9' || tmpl[i] == '#') ++dec;
        } else if (!tmpl.empty()) {
            dec = 0;
        }
        return Value::num(d, tmpl.empty() ? std::max(dec, decimals) : dec);
    }
    case 'D': return Value::date(textToDate(buffer, dateFormatOf(p), settings().epoch));
    case 'L': {
        std::size_t f = buffer.find_first_not_of(' ');
        // An all-blank buffer reads as false.
        char u = f == std::string_view::npos ? ' ' : upperChar(buffer[f]);
        return Value(u == 'Y' || u == 'T');
    }
    default: {
        // Without R or @D the buffer is the text, blanks included.
        if (!(p.remain || p.dateText)) return Value(buffer);
        // Inserted literals are not part of the text.
        std::string s;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if (i >= tmpl.size() || isTextPos(tmpl[i])) s += buffer[i];
        return Value(s);
    }
    }
}

}  // namespace rt
