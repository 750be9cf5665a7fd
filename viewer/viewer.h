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
// Shows the report of a form or saved report file until its window is
// closed; false when nothing could be shown (the user was told why).
bool OPENFILE(const std::string& file);
// Scripted runs: where the shown report is saved before its window closes
// ("" for none).
std::string& scriptedCopy();

// The settings table of QRFVIEW.INI and the settings start-up.
rt::Value QRFVSYSVAR();
void CFGINI();
// Full name of the settings file (the Windows folder + "\QRFVIEW.INI").
std::string settingsFileName();
// The settings file when CFGINI could not write what it had to (a folder
// for reading only), "" otherwise: said once the messages are open.
std::string& unsavedSettingsFile();

// The class MetaWindow: the invisible desktop-sized main window.
rt::ClassDesc* metaWindowClass();

}  // namespace qrfview
