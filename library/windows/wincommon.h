#pragma once
// Small helpers shared by the window classes: messages to objects, numbers
// and points of the runtime's arrays, and the compound fonts built from the
// settings variables.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/ui/part.h"

namespace voska::win {

// obj:msg(args...); NIL when obj is no object.
rt::Value send(const rt::Value& obj, std::string_view msg, std::vector<rt::Value> args = {});
// obj:member when obj is an object that has the member, else NIL.
rt::Value member(const rt::Value& obj, std::string_view name);
// Sets obj:member when obj is an object that has the member; false otherwise.
bool setMember(const rt::Value& obj, std::string_view name, const rt::Value& v);

// {a, b} as a runtime array, and back (missing elements read as 0).
rt::Value pair(double a, double b);
double at(const rt::Value& arr, std::size_t i);
rt::ui::Point pointOf(const rt::Value& arr);
rt::ui::Size sizeOf(const rt::Value& arr);

// Number of a value read by the language's VAL (texts), numbers as they are.
double val(const rt::Value& v);
// ALLTRIM of a text value (blanks at both ends removed); "" for anything else.
std::string trimmed(const rt::Value& v);
std::string trim(std::string_view s);
// EMPTY() of a text: nothing but blanks, tabs and line ends.
bool blank(std::string_view s);

// ALLTRIM(STR(size)) + "." + face from two settings variables; "" when one
// of them is not defined.
std::string settingsFont(std::string_view sizeVar, std::string_view faceVar);

// Seconds of a clock that never goes back (delays and tooltip timing).
double monotonicSeconds();

// The parent of a window part (what its setParent() answers); NIL for anything else.
rt::Value parentOf(const rt::Value& part);

// The drawing area of a window (the part itself when it has none).
rt::Value drawingAreaOf(const rt::Value& window);

}  // namespace voska::win
