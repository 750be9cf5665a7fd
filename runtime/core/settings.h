#pragma once
// Runtime settings read and set by number or name.

#include <string>

#include "runtime/core/value.h"

namespace rt {

// The settings by the numbers SET takes. Those the runtime has no use for
// (console, printer, alternate output, and the two the start-up switches)
// are kept and answered back, so programs that save and restore them work
// unchanged; any other number from 1 to 1000 is kept the same way.
enum class Set : int {
    Exact = 1, Fixed = 2, Decimals = 3, DateFormat = 4, Epoch = 5, Path = 6, Default = 7,
    Exclusive = 8, SoftSeek = 9, Unique = 10, Deleted = 11, Console = 17, Alternate = 18,
    AltFile = 19, Device = 20, Extra = 21, ExtraFile = 22, Printer = 23, PrintFile = 24,
    Confirm = 27, Insert = 29, Century = 40,
    // Set to -1 by the start-up and when the library loads; kept only.
    StartupSwitch = 41,
    // Set to 0 by the start-up and while list items are read; kept only.
    ItemLoadSwitch = 43
};

struct Settings {
    bool exact = false;            // plain '=' compares up to the right operand's length
    bool fixed = false;
    int decimals = 2;              // decimals of computed numbers that need them
    std::string dateFormat = "mm/dd/yy";
    int epoch = 1900;
    bool century = false;
    bool softSeek = false;
    bool deleted = false;          // hide deleted records
    bool exclusive = false;
    bool unique = false;
    bool insert = false;
    bool confirm = false;
    std::string defaultPath;
    std::string path;
};

Settings& settings();

// SET(which, value) from C++: answers the value before the call; a value
// that is not NIL becomes the new one (logical settings also take "ON" and
// "OFF"). A value of the wrong kind raises SET's argument error.
Value set(Set which, const Value& value = Value());

// SETCANCEL: whether a cancel key may stop the program; answers the
// previous state.
bool setCancel(bool on);
bool cancelAllowed();


}  // namespace rt
