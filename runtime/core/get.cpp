/*
 * Reads a value through a code block (called with no arguments to get it, with one to put it),
 * turns it into a text buffer laid out by a template built from the picture, and edits that buffer
 * through cursor and key methods before converting it back and storing it. setFocus must come
 * first: it fills buffer_, tmpl_, type_ and pos_ through load, and almost every editing method
 * does nothing without focus. assign writes the converted buffer back, and killFocus drops it. The
 * flags clear, changed_, rejected_ and typeOut_ carry the result of each keystroke for the caller
 * to read. classDesc publishes all of this to the language as the class "Get".
 */
#include "runtime/core/get.h"

#include <vector>

#include "runtime/core/block.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"

namespace rt {

Get::Get(ClassDesc* cls) : Object(cls) {}

// The static_cast relies on instantiate producing a Get, as the class is registered with
// setNativeFactory<Get> in classDesc.
Ref<Get> Get::make(const Value& block, const Value& picture, std::string_view name) {
    Ref<Object> o = classDesc()->instantiate();
    Ref<Get> g(static_cast<Get*>(o.get()));
    g->setup(block, Value(name), picture);
    return g;
}

void Get::setup(const Value& b, const Value& name, const Value& picture) {
    // A name that is not a string is stored as an empty string.
    block = b;
    set("name", name.isStr() ? name : Value(""));
    setPicture(picture);
}

void Get::setPicture(const Value& picture) {
    // pic_ is parsed again on every change, so it always matches picture_.
    picture_ = picture.isStr() ? picture : Value();
    pic_ = parsePicture(picture_.sv());
}

Value Get::varGet() const {
    if (!block.isBlock()) return {};
    return evalBlock(block);
}

void Get::varPut(const Value& v) {
    if (block.isBlock()) evalBlock(block, {v});
}

// While focused this is the type fixed at load time; otherwise the value is read afresh, and a
// memo reports as 'C'.
char Get::type() const {
    if (hasFocus_) return type_;
    char t = varGet().typeLetter();
    return t == 'M' ? 'C' : t;
}

// The type, decimals, template and buffer are all set from one read of the value. They stay fixed
// until the next load, even if the variable changes meanwhile.
void Get::load(bool keepPos) {
    Value v = varGet();
    char t = v.typeLetter();
    memo_ = t == 'M';
    type_ = (t == 'N' || t == 'D' || t == 'L') ? t : 'C';
    decimals_ = v.isNum() ? v.decimals() : 0;
    tmpl_ = rt::editTemplate(v, type_, pic_);
    buffer_ = editBuffer(v, type_, pic_, tmpl_);
    // Kept only for a two-digit-year picture, so that unTransform can give back the value's own
    // century through keepCentury.
    heldDate_ = type_ == 'D' && twoDigitYear(pic_) ? v.day() : 0;
    tail_.clear();
    if (type_ == 'C' && v.isStr()) {
        // How much of the text the template shows: a literal stands in place
        // of a character unless literals are inserted ("@R").
        std::size_t shown = tmpl_.size();
        if (pic_.remain || pic_.dateText) {
            shown = 0;
            for (char c : tmpl_)
                if (isEditablePosition('C', c)) ++shown;
        }
        // Text longer than the field is kept apart and appended again by unTransform. Example:
        // "ABCDEFGH" in 5 shown places gives tail_ "FGH".
        if (v.sv().size() > shown) tail_ = std::string(v.sv().substr(shown));
    }
    changed_ = false;
    rejected_ = false;
    typeOut_ = false;
    // pos_ is zeroed first so that setPos sees a change (which resets clear) and snaps the old
    // position to an editable place.
    if (keepPos && pos_ >= 1) {
        int p = pos_;
        pos_ = 0;
        setPos(p);
    } else {
        pos_ = firstEditable();
    }
}

// Positions are 1-based and must lie within both the template and the buffer.
bool Get::editable(int pos) const {
    return pos >= 1 && pos <= int(tmpl_.size()) && pos <= int(buffer_.size()) &&
           isEditablePosition(type_, tmpl_[std::size_t(pos - 1)]);
}

// Falls back to 1 when nothing is editable, for example with an empty buffer.
int Get::firstEditable() const {
    for (int i = 1; i <= int(buffer_.size()); ++i)
        if (editable(i)) return i;
    return 1;
}

int Get::lastEditable() const {
    for (int i = int(buffer_.size()); i >= 1; --i)
        if (editable(i)) return i;
    return 1;
}

// Last position of the unbroken editable run from pos. Example: template "99-99" with pos 1 gives
// 2.
int Get::runEnd(int pos) const {
    int r = pos;
    while (editable(r + 1)) ++r;
    return r;
}

// Marks the buffer changed without checking it against the template.
void Get::setBuffer(std::string_view text) {
    if (!hasFocus_) return;
    buffer_ = std::string(text);
    changed_ = true;
}

// Without focus the position is stored as given. With focus, below 1 goes to the first editable
// place. Past the end goes to len+1, and typeOut is set only beyond len+1. A literal moves right
// to the next editable place, else left. Example: template "99/99" with pos 3 gives 4.
void Get::setPos(int pos) {
    if (!hasFocus_) {
        pos_ = pos;
        return;
    }
    if (pos != pos_) clear = false;
    int len = int(buffer_.size());
    if (pos < 1) {
        pos_ = firstEditable();
        typeOut_ = false;
    } else if (pos > len) {
        typeOut_ = pos > len + 1;
        pos_ = len + 1;
    } else if (editable(pos)) {
        pos_ = pos;
        typeOut_ = false;
    } else {
        int p = pos;
        while (p <= len && !editable(p)) ++p;
        if (p > len) {
            p = pos;
            while (p >= 1 && !editable(p)) --p;
        }
        // When nothing is editable on either side, the requested position stays.
        pos_ = p >= 1 ? p : pos;
        typeOut_ = false;
    }
}

Value Get::unTransform() const {
    if (!hasFocus_) return varGet();
    // For text, the tail cut off at load is put back, and a memo stays a memo.
    Value v = bufferValue(buffer_, type_, pic_, tmpl_, decimals_);
    if (type_ == 'C') {
        std::string s = v.str() + tail_;
        return memo_ ? Value::memo(s) : Value(s);
    }
    // A year left as it was is the date's own, not the epoch's.
    return type_ == 'D' ? Value::date(keepCentury(v.day(), heldDate_)) : v;
}

void Get::setFocus() {
    if (hasFocus_) return;
    hasFocus_ = true;
    load(false);
    // Numbers, and pictures asking for it, start with clear set, so the first accepted key blanks
    // the buffer.
    clear = type_ == 'N' || pic_.clearFirst;
}

void Get::killFocus() {
    hasFocus_ = false;
    buffer_.clear();
    tmpl_.clear();
    tail_.clear();
    clear = false;
    typeOut_ = false;
    pos_ = 0;
}

void Get::reset() {
    if (hasFocus_) load(false);
}

void Get::updateBuffer() {
    if (hasFocus_) load(true);
}

void Get::assign() {
    // An impossible date is never stored: the value keeps what it held.
    if (hasFocus_ && changed_ && !badDate()) varPut(unTransform());
}

// A buffer without any digit counts as an empty date, not a bad one. Only digits that read back as
// day 0 are bad.
bool Get::badDate() const {
    if (!hasFocus_ || type_ != 'D') return false;
    bool digits = buffer_.find_first_of("0123456789") != std::string::npos;
    return digits && bufferValue(buffer_, 'D', pic_, tmpl_, 0).day() == 0;
}

void Get::home() {
    if (!hasFocus_) return;
    clear = false;
    typeOut_ = false;
    pos_ = firstEditable();
}

// Lands after the last non-blank editable character, or on the first editable place when all are
// blank.
void Get::end() {
    if (!hasFocus_) return;
    clear = false;
    typeOut_ = false;
    for (int i = int(buffer_.size()); i >= 1; --i) {
        if (editable(i) && buffer_[std::size_t(i - 1)] != ' ') {
            pos_ = i;
            return;
        }
    }
    pos_ = firstEditable();
}

// With no editable place to the left, pos_ stays and typeOut_ reports leaving the field.
void Get::left() {
    if (!hasFocus_) return;
    clear = false;
    typeOut_ = false;
    for (int i = pos_ - 1; i >= 1; --i) {
        if (editable(i)) {
            pos_ = i;
            return;
        }
    }
    typeOut_ = true;
}

void Get::right() {
    if (!hasFocus_) return;
    clear = false;
    typeOut_ = false;
    for (int i = pos_ + 1; i <= int(buffer_.size()); ++i) {
        if (editable(i)) {
            pos_ = i;
            return;
        }
    }
    typeOut_ = true;
}

// The cursor goes to the first editable place after the point. Example: template "999.99" has its
// point at index 3, so the search starts at position 5. It falls back to the last editable place
// when there is no point or no decimal place.
void Get::toDecPos() {
    if (!hasFocus_ || type_ != 'N') return;
    if (clear) {
        blankAll();
        clear = false;
    }
    // An untouched buffer stays as shown: a number shown as asterisks must
    // not turn into the zero its buffer reads as.
    if (changed_) {
        // A minus typed before the digits of a number below one ("-.5",
        // "-0,5") must survive the reformatting, or the number turns positive.
        Value v = unTransform();
        bool minus = v.n() == 0 && typedMinus();
        buffer_ = editBuffer(v, 'N', pic_, tmpl_);
        if (minus) signBeforeDigits();
    }
    typeOut_ = false;
    std::size_t dot = tmpl_.find('.');
    if (dot != std::string::npos) {
        for (int i = int(dot) + 2; i <= int(buffer_.size()); ++i) {
            if (editable(i)) {
                pos_ = i;
                return;
            }
        }
    }
    pos_ = lastEditable();
}

// A minus counts only where the template has no '-' of its own.
bool Get::typedMinus() const {
    for (std::size_t i = 0; i < buffer_.size(); ++i)
        if (buffer_[i] == '-' && !(i < tmpl_.size() && tmpl_[i] == '-')) return true;
    return false;
}

// Scans leftward from just before the point, over editable places and grouping commas, and puts
// the sign on the first blank. Example: "   .50" in "999.99" gives "  -.50". With no blank,
// nothing changes.
void Get::signBeforeDigits() {
    // Left of the integer digits shown, else on the last integer position.
    std::size_t dot = tmpl_.find('.');
    int end = dot == std::string::npos ? int(buffer_.size()) : int(dot);
    int at = 0;
    for (int i = end; i >= 1; --i) {
        if (!editable(i) && tmpl_[std::size_t(i - 1)] != ',') continue;
        if (buffer_[std::size_t(i - 1)] == ' ') {
            at = i;
            break;
        }
    }
    if (at) buffer_[std::size_t(at - 1)] = '-';
}

void Get::blankAll() {
    for (int i = 1; i <= int(buffer_.size()); ++i) {
        // Places past the end of the template are treated as a non-comma. Grouping commas of a
        // number are blanked too.
        char t = i <= int(tmpl_.size()) ? tmpl_[std::size_t(i - 1)] : 'X';
        if (editable(i) || (type_ == 'N' && t == ',')) buffer_[std::size_t(i - 1)] = ' ';
    }
    changed_ = true;
}

void Get::typeChar(char c, bool insertMode) {
    if (!hasFocus_) return;
    // In a number, either separator key acts as the decimal key.
    if (type_ == 'N' && (c == '.' || c == ',')) {
        toDecPos();
        return;
    }
    if (!editable(pos_)) {
        // On the decimal point once the whole part is typed full: another
        // digit would land among the decimals (9999 in 999.99 as 999.90).
        if (pos_ == pointPos()) {
            rejected_ = true;
            return;
        }
        int p = pos_;
        while (p <= int(buffer_.size()) && !editable(p)) ++p;
        if (p > int(buffer_.size())) {
            typeOut_ = true;
            rejected_ = true;
            return;
        }
        pos_ = p;
    }
    // acceptTyped gives the character to store, or 0 to reject the key.
    char a = acceptTyped(type_, tmpl_[std::size_t(pos_ - 1)], c, pic_);
    if (!a) {
        rejected_ = true;
        return;
    }
    // Clearing happens only after the key has been accepted, so a rejected first key leaves the
    // shown value intact. The key is then checked again at the first editable place, whose
    // template character may differ.
    if (clear) {
        blankAll();
        clear = false;
        pos_ = firstEditable();
        a = acceptTyped(type_, tmpl_[std::size_t(pos_ - 1)], c, pic_);
        if (!a) {
            rejected_ = true;
            return;
        }
    }
    // Snapshot for the rollback when the number no longer fits.
    const std::string kept = buffer_;
    const int keptPos = pos_;
    const int point = pointPos();
    if (insertMode && type_ == 'N' && (!point || pos_ < point)) {
        if (!insertWhole(a)) {
            rejected_ = true;
            return;
        }
    } else {
        // Outside the whole part of a number, insert shifts only the current editable run right,
        // dropping its last character.
        if (insertMode) {
            int r = runEnd(pos_);
            for (int i = r; i > pos_; --i) buffer_[std::size_t(i - 1)] = buffer_[std::size_t(i - 2)];
        }
        buffer_[std::size_t(pos_ - 1)] = a;
    }
    // A minus typed behind the digits can make a number wider than its
    // template ("123-" in 999.99): it would be stored as a number the field
    // can only show as asterisks.
    if (type_ == 'N' && !numberFits()) {
        buffer_ = kept;
        pos_ = keptPos;
        rejected_ = true;
        return;
    }
    changed_ = true;
    rejected_ = false;
    // The last place of the whole part typed: the cursor stops before the
    // decimal point, where only the decimal key, an arrow or a click takes
    // it on into the decimals.
    int next = pos_ + 1;
    while (next < point && !editable(next)) ++next;
    if (point && pos_ < point && next == point) {
        pos_ = point;
        typeOut_ = false;
        return;
    }
    right();
}

// 1-based position of '.' in a numeric template; 0 when there is none or the type is not 'N'.
int Get::pointPos() const {
    if (type_ != 'N') return 0;
    std::size_t dot = tmpl_.find('.');
    return dot == std::string::npos ? 0 : int(dot) + 1;
}

// Example: whole part " 12" with the cursor on the 1, typing 4 gives digits " 412". There is no
// blank at the back, so the leading blank is erased, leaving "412". k drops to 0, so pos_ lands on
// the new 4.
bool Get::insertWhole(char a) {
    // The places of the whole part, across the grouping commas.
    const int point = pointPos() ? pointPos() : int(buffer_.size()) + 1;
    std::vector<int> at;
    for (int i = 1; i < point; ++i)
        if (editable(i)) at.push_back(i);
    std::size_t k = 0;
    while (k < at.size() && at[k] < pos_) ++k;
    std::string digits;
    for (int i : at) digits += buffer_[std::size_t(i - 1)];
    digits.insert(k, 1, a);
    // Room comes from a blank behind the digits, else from the blanks the
    // number is aligned with: a digit pushed out of the whole part would
    // make another number (4 typed before the 1 of 12 giving 41).
    if (digits.back() == ' ') {
        digits.pop_back();
    } else if (std::size_t blank = digits.find(' '); blank != std::string::npos) {
        digits.erase(blank, 1);
        if (blank < k) --k;
    } else {
        return false;
    }
    for (std::size_t i = 0; i < at.size(); ++i) buffer_[std::size_t(at[i] - 1)] = digits[i];
    pos_ = at[k];
    return true;
}

// Round trip: the buffer's value is formatted again and read back. A number the template cannot
// hold comes back as a different value.
bool Get::numberFits() const {
    Value v = bufferValue(buffer_, 'N', pic_, tmpl_, decimals_);
    return bufferValue(editBuffer(v, 'N', pic_, tmpl_), 'N', pic_, tmpl_, decimals_).n() == v.n();
}

void Get::insert(char c) { typeChar(c, true); }

// True when the last place of the editable run at or after the cursor holds a character, so that
// run has no blank left.
bool Get::textRunFull() const {
    if (!hasFocus_ || type_ != 'C' || clear) return false;
    int p = pos_;
    while (p <= int(buffer_.size()) && !editable(p)) ++p;
    return p <= int(buffer_.size()) && buffer_[std::size_t(runEnd(p) - 1)] != ' ';
}
void Get::overStrike(char c) { typeChar(c, false); }

// Deletes at the previous editable place. At the first one, only clear is reset.
void Get::backSpace() {
    if (!hasFocus_) return;
    for (int i = pos_ - 1; i >= 1; --i) {
        if (editable(i)) {
            pos_ = i;
            del();
            return;
        }
    }
    clear = false;
}

// Shifts the rest of the current editable run left and blanks its end. Characters never cross a
// literal.
void Get::del() {
    if (!hasFocus_) return;
    clear = false;
    typeOut_ = false;
    if (!editable(pos_)) return;
    int r = runEnd(pos_);
    for (int i = pos_; i < r; ++i) buffer_[std::size_t(i - 1)] = buffer_[std::size_t(i)];
    buffer_[std::size_t(r - 1)] = ' ';
    changed_ = true;
}

void Get::delEnd() {
    if (!hasFocus_) return;
    clear = false;
    // max guards a pos_ of 0, which killFocus leaves.
    for (int i = std::max(pos_, 1); i <= int(buffer_.size()); ++i)
        if (editable(i)) buffer_[std::size_t(i - 1)] = ' ';
    changed_ = true;
}

// Counts the word under the cursor plus the spaces after it within the run, then deletes that many
// times at the same place.
void Get::delWordRight() {
    if (!hasFocus_ || !editable(pos_)) return;
    int r = runEnd(pos_), n = 0;
    while (pos_ + n <= r && buffer_[std::size_t(pos_ + n - 1)] != ' ') ++n;
    while (pos_ + n <= r && buffer_[std::size_t(pos_ + n - 1)] == ' ') ++n;
    for (int k = 0; k < n; ++k) del();
}

// Skips the spaces left of the cursor, then the word before them, and deletes that span from its
// start.
void Get::delWordLeft() {
    if (!hasFocus_) return;
    int i = pos_ - 1;
    while (i >= 1 && editable(i) && buffer_[std::size_t(i - 1)] == ' ') --i;
    while (i >= 1 && editable(i) && buffer_[std::size_t(i - 1)] != ' ') --i;
    int n = pos_ - 1 - i;
    if (n <= 0) return;
    pos_ = i + 1;
    for (int k = 0; k < n; ++k) del();
}

// ---- the class as the language sees it ----------------------------------------

namespace {


// A string gives its first character, a number its character code, anything else 0.
char charArg(const Value& v) {
    if (v.isStr() && !v.sv().empty()) return v.sv()[0];
    if (v.isNum()) return char(v.asInt());
    return 0;
}

}  // namespace

ClassDesc* Get::classDesc() {
    // Built once, on first call, in a function-local static.
    static ClassDesc* cls = [] {
        auto* c = defineClass("Get");
        setNativeFactory<Get>(c);
        for (const char* m : {"row", "col", "name", "colorSpec", "cargo", "preBlock", "postBlock", "exitState"})
            c->addMember(m);
        c->addAccessor("block", [](Object& o) { return native<Get>(o, "Get").block; },
                       [](Object& o, const Value& v) { native<Get>(o, "Get").block = v; });
        c->addAccessor("picture", [](Object& o) { return native<Get>(o, "Get").picture(); },
                       [](Object& o, const Value& v) { native<Get>(o, "Get").setPicture(v); });
        c->addAccessor("buffer", [](Object& o) {
            Get& g = native<Get>(o, "Get");
            return g.hasFocus() ? Value(g.buffer()) : Value();
        }, [](Object& o, const Value& v) { if (v.isStr()) native<Get>(o, "Get").setBuffer(v.sv()); });
        c->addAccessor("pos", [](Object& o) { return Value(native<Get>(o, "Get").pos()); },
                       [](Object& o, const Value& v) { if (v.isNum()) native<Get>(o, "Get").setPos(int(v.asInt())); });
        c->addAccessor("type", [](Object& o) { return Value(std::string(1, native<Get>(o, "Get").type())); });
        c->addAccessor("typeOut", [](Object& o) { return Value(native<Get>(o, "Get").typeOut()); });
        c->addAccessor("hasFocus", [](Object& o) { return Value(native<Get>(o, "Get").hasFocus()); });
        c->addAccessor("changed", [](Object& o) { return Value(native<Get>(o, "Get").changed()); });
        c->addAccessor("rejected", [](Object& o) { return Value(native<Get>(o, "Get").rejected()); });
        c->addAccessor("clear", [](Object& o) { return Value(native<Get>(o, "Get").clear); },
                       [](Object& o, const Value& v) { native<Get>(o, "Get").clear = v.isLog() && v.b(); });

        // Arguments are row, col, block, name, picture and colorSpec, in that order.
        c->addMethod("init", [](Object& o, Args& a) {
            o.set("row", a[0]);
            o.set("col", a[1]);
            o.set("colorSpec", a[5]);
            native<Get>(o, "Get").setup(a[2], a[3], a[4]);
            return o.self();
        });
        using Op = void (Get::*)();
        struct Named {
            const char* name;
            Op op;
        };
        // "_assign", "_end" and "delete" are the system's names of these operations.
        for (Named n : {Named{"setFocus", &Get::setFocus}, Named{"killFocus", &Get::killFocus},
                        Named{"reset", &Get::reset}, Named{"updateBuffer", &Get::updateBuffer},
                        Named{"_assign", &Get::assign}, Named{"home", &Get::home},
                        Named{"_end", &Get::end}, Named{"left", &Get::left},
                        Named{"right", &Get::right}, Named{"toDecPos", &Get::toDecPos},
                        Named{"backSpace", &Get::backSpace}, Named{"delete", &Get::del},
                        Named{"delEnd", &Get::delEnd}, Named{"delWordLeft", &Get::delWordLeft},
                        Named{"delWordRight", &Get::delWordRight}}) {
            Op op = n.op;
            // The member pointer is captured by value, and each call returns the object itself for
            // chaining.
            c->addMethod(n.name, [op](Object& o, Args&) {
                (native<Get>(o, "Get").*op)();
                return o.self();
            });
        }
        c->addMethod("insert", [](Object& o, Args& a) {
            native<Get>(o, "Get").insert(charArg(a[0]));
            return o.self();
        });
        c->addMethod("overStrike", [](Object& o, Args& a) {
            native<Get>(o, "Get").overStrike(charArg(a[0]));
            return o.self();
        });
        c->addMethod("badDate", [](Object& o, Args&) { return Value(native<Get>(o, "Get").badDate()); });
        c->addMethod("varGet", [](Object& o, Args&) { return native<Get>(o, "Get").varGet(); });
        c->addMethod("varPut", [](Object& o, Args& a) {
            native<Get>(o, "Get").varPut(a[0]);
            // Returns the value it stored, not the object.
            return a[0];
        });
        c->addMethod("unTransform", [](Object& o, Args&) { return native<Get>(o, "Get").unTransform(); });
        // Accepted but draws nothing: it only returns the object.
        c->addMethod("display", [](Object& o, Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
// Calling classDesc during static initialisation registers the class before any program code runs.
const bool registered = (Get::classDesc(), true);
}

}  // namespace rt
