/*
 * Splits settings-style text into lines under one of two line-end rules, recognises "[name]"
 * header lines, finds a named section and splits "key=value" entry lines. lineAt is the single
 * place a line is cut; the forEachLine, forEachSection and forEachBodyLine templates walk a text
 * by feeding each line's next back into it. headerName and endsSection decide where a section
 * starts and stops, and findSection walks the sections until a name matches. Every result is a
 * view into the caller's text, so that text must outlive it.
 */
#include "runtime/core/settingstext.h"

#include "runtime/core/text.h"

namespace rt::ini {

Line lineAt(std::string_view text, std::size_t from, Ends ends) {
    Line line;
    line.begin = from;
    // With CrLfOnly only the two-byte pair ends a line, so a lone CR or LF stays in the line's
    // text.
    const std::size_t lf = ends == Ends::AnyLf ? text.find('\n', from) : text.find("\r\n", from);
    // No line end left: the line runs to the end of the text, and next becomes the text's size so
    // the walking loops stop.
    if (lf == std::string_view::npos) {
        line.text = text.substr(from);
        line.next = text.size();
        return line;
    }
    std::size_t end = lf;
    if (ends == Ends::AnyLf) {
        while (end > from && text[end - 1] == '\r') --end;
        line.next = lf + 1;
    } else {
        line.next = lf + 2;
    }
    line.text = text.substr(from, end - from);
    return line;
}

namespace {
// Under Around::Nothing no character is a blank, so no trimming happens at all.
bool blank(char c, Around around) { return around == Around::BlanksAndTabs && (c == ' ' || c == '\t'); }
}  // namespace

bool headerName(std::string_view line, std::string_view& name, Around around) {
    std::size_t a = 0, b = line.size();
    while (a < b && blank(line[a], around)) ++a;
    while (b > a && blank(line[b - 1], around)) --b;
    // At least "[]" must remain after trimming; "[]" itself passes with an empty name.
    if (b - a < 2 || line[a] != '[' || line[b - 1] != ']') return false;
    name = line.substr(a + 1, b - a - 2);
    return true;
}

bool endsSection(std::string_view line, Around around) {
    std::string_view name;
    // "[abc" ends a section without being a header, so the lines after it belong to no section
    // until the next header.
    return (!line.empty() && line[0] == '[') || headerName(line, name, around);
}

Section findSection(std::string_view text, std::string_view name, Kind kind) {
    Section found;
    forEachSection(text, [&](const Section& s) {
        // Only the first match is kept; if nothing matches, found keeps found == false.
        if (!iequals(s.name, name)) return true;
        found = s;
        return false;
    }, kind);
    return found;
}

namespace detail {
// Skips a three-byte UTF-8 byte order mark; otherwise the text starts at 0.
std::size_t textStart(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }
}  // namespace detail

bool entryOf(std::string_view line, std::string_view& key, std::string_view& value) {
    // The key and value are split at the first "=" and not trimmed: "a=b=c" gives key "a" and
    // value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = line.substr(0, eq);
    value = line.substr(eq + 1);
    return true;
}

}  // namespace rt::ini
