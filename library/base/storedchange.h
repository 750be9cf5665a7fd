#pragma once
// A user's edit of a stored field meets what another user stored there
// since the edit read it. Every place that writes what a user typed into a
// field others may change (report cells, browse cells, the record dialog,
// the memo window) asks here before it writes, with the record locked.
// The record itself may be gone as well.

#include "runtime/core/value.h"

namespace rt {
class WorkArea;
}

namespace voska {

enum class StoredChoice {
    Write,       // write what was typed
    TakeStored,  // write nothing: the edit takes the value stored now
    Keep,        // write nothing: the edit stays open with what was typed
};

// Called with the record locked (so `w` holds it as the file has it now),
// before an edit writes into w's current record: a record another user
// deleted since the edit read it, where deleted records are hidden, takes
// nothing, for what went into it would never be shown again. The user is
// told that nothing was saved (and which file); the caller writes nothing
// and keeps the edit open with what was typed.
bool refusedDeletedRecord(rt::WorkArea& w);

// Whether two values of a field are the same (texts without their trailing
// blanks, numbers by value).
bool sameStoredValue(const rt::Value& a, const rt::Value& b);

// Called with the record locked (so `w` holds it as the file has it now),
// before `typed` is written into field `field` of w's current record by an
// edit that started from `opened`. Write when nobody changed the field since
// (or it holds `typed` already, or `opened` is NIL: nothing is known of it);
// TakeStored, without a question, when the user left the value as it was
// opened (writing it back would undo the other user's change); otherwise
// the user is told the value stored now and chooses: Yes writes, No takes
// the stored value, Esc keeps editing. Once asked, `opened` becomes the
// stored value: the user has seen it, and the next write goes over it.
StoredChoice storedChangeChoice(rt::WorkArea& w, int field, rt::Value& opened, const rt::Value& typed);

}  // namespace voska
