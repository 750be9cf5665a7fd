#pragma once
// Small helpers shared by the document forms and list dialogs.

#include <string>

#include "runtime/core/object.h"
#include "runtime/core/value.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/part.h"

namespace rt {
class WorkArea;
}

namespace voska::forms {

// The runtime's dialog border styles: 9 a fixed frame, 5 a frame the user
// resizes.
constexpr int kFixedBorder = 9;
constexpr int kSizingBorder = 5;
// Icon resources: the dialog icon and the application's window icon.
constexpr int kDialogIcon = 1007;
constexpr int kWindowIcon = 1006;

// A text of blanks only (or no text at all).
bool blankText(const rt::Value& v);
// Element n (from 1) of an array; NIL when missing.
rt::Value elem(const rt::Value& arr, std::size_t n);

// A part of class cls on the drawing area of window, set up and not created.
rt::Value newPart(rt::ClassDesc* cls, const rt::Value& window, rt::ui::Point pos, rt::ui::Size size);
// The library's multi-line edit, or the runtime's where the library has none.
rt::ClassDesc* memoEditClass();
// The captions {OK, Cancel} of "WGETSTD_BTN"; "Ok" and "Cancel" when the
// message table has no pair of texts.
rt::Value buttonCaptions();

// The work area of an alias text; null when it is not open.
rt::WorkArea* areaOf(const rt::Value& alias);

// Erases a table file with its index and memo files, all named from the
// table's own file name (its stem).
void eraseTableFiles(const std::string& tableFile);

}  // namespace voska::forms
