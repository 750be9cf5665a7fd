#pragma once
// The edit template engine (class "Get"): a value edited through a picture.
// With the focus it holds the edit buffer built from the value and the
// picture (picture.h), a 1-based cursor position, and checks each typed
// character against the template; _assign converts the buffer back and
// stores it through the data block. It draws nothing: a window part shows
// the buffer.
//
// Types: C, N, D and L; a memo edits as C. A numeric field, and any field
// whose picture has the K function, starts with the clear flag: the first
// character typed empties the buffer. Cursor positions run from 1 to the
// buffer's length plus one (after the last character). A text longer than
// its template keeps the part the template does not show: the buffer is
// stored in front of it.
//
// _assign stores only a buffer the user changed, so leaving a field that
// shows a number too large for its template (asterisks) or a rounded number
// never overwrites the value with what the buffer shows; an impossible date
// is not stored either (badDate tells the caller). A date whose year shows
// with two digits keeps its century while those digits stay as they were.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/object.h"
#include "runtime/core/picture.h"

namespace rt {

class Get : public Object {
public:
    explicit Get(ClassDesc* cls);
    // Class "Get". Get():new(nRow, nCol, bBlock, cName, cPicture, cColor).
    static ClassDesc* classDesc();
    // A new engine over a data block: the block called without argument
    // gives the value, called with one stores it.
    static Ref<Get> make(const Value& block, const Value& picture = {}, std::string_view name = {});
    void setup(const Value& block, const Value& name, const Value& picture);

    // The picture as given (a text, or NIL for the type's default).
    Value picture() const { return picture_; }
    void setPicture(const Value& picture);

    Value block;
    bool clear = false;  // the next typed character first empties the buffer

    bool hasFocus() const { return hasFocus_; }
    const std::string& buffer() const { return buffer_; }  // "" while without focus
    void setBuffer(std::string_view text);
    int pos() const { return pos_; }
    // Onto a literal: the next editable position to the right, else the one
    // to the left. Past the end: after the last character, with typeOut set.
    void setPos(int pos);
    char type() const;  // C N D L
    bool typeOut() const { return typeOut_; }
    bool changed() const { return changed_; }
    bool rejected() const { return rejected_; }
    const std::string& editTemplate() const { return tmpl_; }

    Value varGet() const;
    void varPut(const Value& v);
    // The value the buffer holds (without focus: the current value).
    Value unTransform() const;

    void setFocus();
    void killFocus();
    void reset();         // buffer from the value, cursor home
    void updateBuffer();  // buffer from the value, cursor kept
    void assign();        // the system's _assign
    bool badDate() const;

    void home();
    void end();  // the system's _end: the last character that is not blank
    void left();
    void right();
    void toDecPos();  // numbers: reformat and move behind the decimal point

    void insert(char c);
    void overStrike(char c);
    // A text whose run at the cursor is typed full: a character inserted
    // there would push the run's last character out.
    bool textRunFull() const;
    void backSpace();
    void del();  // the system's delete
    void delEnd();
    void delWordLeft();
    void delWordRight();

private:
    void load(bool keepPos);
    bool editable(int pos) const;  // 1-based
    int firstEditable() const;
    int lastEditable() const;
    int runEnd(int pos) const;  // last editable position of the run that holds pos
    void blankAll();
    bool typedMinus() const;  // a sign the user typed, not a literal of the template
    void signBeforeDigits();
    void typeChar(char c, bool insertMode);
    bool numberFits() const;  // the buffer's number shows in the template
    int pointPos() const;     // a number's decimal point, 1-based; 0 without one
    // Insert mode in the whole part of a number; false when it is full.
    bool insertWhole(char a);

    Value picture_;
    Picture pic_;
    bool hasFocus_ = false;
    std::string buffer_;
    std::string tmpl_;
    std::string tail_;  // the part of a text the template does not show
    bool memo_ = false;
    int decimals_ = 0;
    int pos_ = 0;
    char type_ = 'C';
    bool typeOut_ = false;
    bool changed_ = false;
    bool rejected_ = false;
    std::int32_t heldDate_ = 0;  // the date loaded when its year shows two digits
};

}  // namespace rt
