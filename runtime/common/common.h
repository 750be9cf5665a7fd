#pragma once
// The outside library the viewer imports: system locale, system and dialog
// fonts, and the language dialog. The functions are registered under their
// names for calls from expressions.

#include <functional>
#include <string>

namespace rt::ui {
class Dialog;
}

namespace common {

// Reads the system locale (decimal separator, locale name); the C runtime's
// own number formatting is left alone. Returns true.
bool SETSYSTEMLOCALE();
// Defines the public StdBrwsFntName (browse face: BaseFntName, else "Arial")
// and StdDlgFntName when it is missing. Returns true.
bool DEFINESYSFONT();
// Defines the public StdDlgFntName: DialogFntName trimmed, else "Arial",
// with the code-page suffix of the language StdLang (1 " Cyr", 2 " Baltic")
// unless the name has one; sets the toolkit's texts to that language.
// Returns true.
bool DEFINEDLGFONT();
// Modal dialog choosing the language: 1 Russian, 2 Latvian; 0 when cancelled.
// preset is the choice shown first (2 when not 1).
int SELECTLANGUAGEDIALOG(int preset);
// The decimal separator of the system locale (".", ",").
std::string SysNlsDecimal();

// Called with the language dialog once it is shown (tests drive it from here).
void setLanguageDialogObserver(std::function<void(rt::ui::Dialog*)> observer);
// With an answer installed no dialog is shown: SELECTLANGUAGEDIALOG returns
// what it answers for the preset (scripted runs, tests). Empty shows the
// dialog again; returns the previous answer.
using LanguageAnswer = std::function<int(int preset)>;
LanguageAnswer setLanguageAnswer(LanguageAnswer answer);

}  // namespace common
