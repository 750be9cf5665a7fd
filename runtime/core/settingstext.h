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

// Whether the line is a section header: "[", the name, "]", with only blanks
// or tabs around them. The name is what stands between the brackets.
bool headerName(std::string_view line, std::string_view& name);

// The key and the value of an entry line, split at its first "=", both as
// written; false for a line without "=".
bool entryOf(std::string_view line, std::string_view& key, std::string_view& value);

}  // namespace rt::ini
