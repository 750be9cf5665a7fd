#pragma once
// The viewer program: start-up, settings file, main window and main loop.

#include <string>

#include "runtime/core/value.h"

namespace rt {
class ClassDesc;
}

namespace qrfview {

// Ends the program from anywhere in start-up with an exit code.
struct ProgramExit {
    int code;
};

void DBESYS();
void APPSYS();
void MAIN(const rt::Value& file);
void OPENFILE(const std::string& file);

// The settings table of QRFVIEW.INI and the settings start-up.
rt::Value QRFVSYSVAR();
void CFGINI();
// Full name of the settings file (the Windows folder + "\QRFVIEW.INI").
std::string settingsFileName();

// The class MetaWindow: the invisible desktop-sized main window.
rt::ClassDesc* metaWindowClass();

}  // namespace qrfview
