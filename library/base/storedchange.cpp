/*
 * Decides, with the record locked, whether an edit's typed value may be written over a field that
 * may have changed since the edit read it. storedChangeChoice compares three values through
 * sameStoredValue: the field as stored now, the value the edit opened with, and the typed value.
 * Only when all three differ does it ask a yes/no question, built from questionLines and
 * shownValue. refusedDeletedRecord separately turns away writes into a record that is now deleted,
 * where deleted records are hidden.
 */
#include "library/base/storedchange.h"

#include "library/base/convert.h"
#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/tableboxes.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"

namespace voska {

namespace {

// A long note is shown by its beginning: the box is not its reader.
constexpr std::size_t kShownLength = 200;

// Non-text values go through XTOC and are trimmed on both sides, while text only loses its
// trailing blanks. Line breaks and tabs become spaces so the value stays on one line of the box.
// Past 200 characters the text is cut and ends in "...", so 250 characters show as 203.
std::string shownValue(const rt::Value& v) {
    std::string s = v.isStr() ? std::string(rt::trimRight(v.sv())) : std::string(rt::trimBoth(XTOC(v)));
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (s.size() > kShownLength) s = s.substr(0, kShownLength) + "...";
    return s;
}

// The message's two lines: what happened, and the question.
std::pair<std::string, std::string> questionLines() {
    std::pair<std::string, std::string> lines{
        "The value in the table was changed while you edited it. The table holds now:",
        "Write your value over it? (No: take the value of the table)"};
    // The English lines stay unless the message table is open and its QST_OVERWRITE entry is an
    // array whose first two items are texts.
    if (!messageTableOpen()) return lines;
    rt::Value said = RSC(rt::Value("QST_OVERWRITE"));
    if (rt::Array* a = said.arr(); a && a->size() >= 2 && (*a)[0].isStr() && (*a)[1].isStr())
        lines = {(*a)[0].str(), (*a)[1].str()};
    return lines;
}

}  // namespace

bool refusedDeletedRecord(rt::WorkArea& w) {
    if (!rt::settings().deleted || w.eof() || !w.deleted()) return false;
    notSavedWarning(&w);
    return true;
}

bool sameStoredValue(const rt::Value& a, const rt::Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case rt::Type::Nil: return true;
    case rt::Type::Char: return rt::trimRight(a.sv()) == rt::trimRight(b.sv());
    case rt::Type::Number: return a.n() == b.n();
    case rt::Type::Date: return a.day() == b.day();
    case rt::Type::Logical: return a.b() == b.b();
    default: return rt::valueEqual(a, b, true);
    }
}

StoredChoice storedChangeChoice(rt::WorkArea& w, int field, rt::Value& opened, const rt::Value& typed) {
    // A NIL opened value tells nothing about the field, and at end of file there is no record to
    // compare, so both write.
    if (opened.isNil() || w.eof()) return StoredChoice::Write;
    const rt::Value now = w.getField(field);
    if (sameStoredValue(now, opened) || sameStoredValue(now, typed)) return StoredChoice::Write;
    if (sameStoredValue(typed, opened)) {
        opened = now;
        return StoredChoice::TakeStored;
    }
    const auto [said, question] = questionLines();
    const int answer =
        yesNoAnswer(rt::makeArray({rt::Value(said), rt::Value(shownValue(now)), rt::Value(question)}), rt::Value(),
                    rt::Value(), rt::Value(), rt::Value(), rt::Value(3));
    // This is set before the answer is looked at, so even Esc leaves opened at the stored value. A
    // later attempt then writes without asking, unless the field changes once more.
    opened = now;
    // Answer 1 writes and 2 takes the stored value; any other answer keeps the edit open.
    if (answer == 1) return StoredChoice::Write;
    return answer == 2 ? StoredChoice::TakeStored : StoredChoice::Keep;
}

}  // namespace voska
