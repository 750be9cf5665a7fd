#pragma once
// The text of a settings file: "[section]" header lines and "key=value"
// entry lines. Every reader of such a text (the settings files, a form's
// header, the drive mapping files, menu definitions) splits it into lines and
// tells headers from entries here, so that no two of them disagree on where
// a line ends or what a header is; each keeps its own rules on top (which
// lines count, trimming, notes).

#include <cstddef>
#include <string_view>

namespace rt::ini {

// One line: its text without the line end, where it begins, and where the
// line after it begins (the text's size after the last line).
struct Line {
    std::string_view text;
    std::size_t begin = 0;
    std::size_t next = 0;
};

// Which line ends a text has. Settings files and the texts read like them
// take every LF as a line end, and the CRs right before it belong to it: CR
// LF, LF alone (a line a Linux tool wrote) and CR CR LF (a CR LF file passed
// once more through a text-mode write) each end one line. Menu definitions
// end their lines with CR LF only: a lone CR or LF there is text.
enum class Ends { AnyLf, CrLfOnly };

// The line that begins at `from`; the last line may have no end.
Line lineAt(std::string_view text, std::size_t from, Ends ends = Ends::AnyLf);

// Calls f(const Line&) for each line of the text, the empty ones included;
// f returns false to stop.
template <class F>
void forEachLine(std::string_view text, F&& f, Ends ends = Ends::AnyLf) {
    for (std::size_t at = 0; at < text.size();) {
        const Line line = lineAt(text, at, ends);
        if (!f(line)) return;
        at = line.next;
    }
}

// Which blanks may stand around a header's brackets. Settings files, form
// headers and drive maps allow blanks and tabs; a menu definition drops
// spaces around its lines and nothing else, so a tab there makes no header.
enum class Around { BlanksAndTabs, Nothing };

// Whether the line is a section header: "[", the name, "]", with only the
// blanks `around` allows around them. The name is what stands between the
// brackets.
bool headerName(std::string_view line, std::string_view& name, Around around = Around::BlanksAndTabs);

// Whether the line ends the section above it: a header, or any line that
// begins with "[", well-formed header or not.
bool endsSection(std::string_view line, Around around = Around::BlanksAndTabs);

// How a kind of text writes its lines and headers.
struct Kind {
    Ends ends = Ends::AnyLf;
    Around around = Around::BlanksAndTabs;
};

// A section: its header line, its name as written between the brackets,
// and its body: from the line after the header up to the start of the next
// line that ends a section, or the end of the text.
struct Section {
    bool found = false;
    std::string_view name;
    Line header;
    std::size_t bodyBegin = 0;
    std::size_t bodyEnd = 0;
};

// Calls f(const Section&) for each section of the text in order; f returns
// false to stop. Lines above the first header belong to no section; a UTF-8
// mark at the start of the text belongs to no line's text.
template <class F>
void forEachSection(std::string_view text, F&& f, Kind kind = {});

// The first section of that name, letters compared without regard to case.
Section findSection(std::string_view text, std::string_view name, Kind kind = {});

// Calls f(const Line&) for each line of a section's body, the empty ones
// included; f returns false to stop.
template <class F>
void forEachBodyLine(std::string_view text, const Section& s, F&& f, Kind kind = {}) {
    const std::string_view body = text.substr(0, s.bodyEnd);
    for (std::size_t at = s.bodyBegin; at < body.size();) {
        const Line line = lineAt(body, at, kind.ends);
        if (!f(line)) return;
        at = line.next;
    }
}

// The key and the value of an entry line, split at its first "=", both as
// written; false for a line without "=".
bool entryOf(std::string_view line, std::string_view& key, std::string_view& value);

namespace detail {
// The text after a UTF-8 mark at its start.
std::size_t textStart(std::string_view text);
}  // namespace detail

template <class F>
void forEachSection(std::string_view text, F&& f, Kind kind) {
    Section open;
    for (std::size_t at = detail::textStart(text); at < text.size();) {
        const Line line = lineAt(text, at, kind.ends);
        if (endsSection(line.text, kind.around)) {
            if (open.found) {
                open.bodyEnd = line.begin;
                if (!f(static_cast<const Section&>(open))) return;
            }
            open = Section{};
            std::string_view name;
            if (headerName(line.text, name, kind.around)) {
                open.found = true;
                open.name = name;
                open.header = line;
                open.bodyBegin = line.next;
            }
        }
        at = line.next;
    }
    if (open.found) {
        open.bodyEnd = text.size();
        f(static_cast<const Section&>(open));
    }
}

}  // namespace rt::ini
