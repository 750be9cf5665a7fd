#pragma once
// Runtime settings read and set by number or name.

#include <string>

namespace rt {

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

}  // namespace rt
