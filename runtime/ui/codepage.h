#pragma once
// 8-bit text at the edge of the user interface. Everything above this layer
// holds text as bytes in a Windows code page; widgets, the clipboard and file
// dialogs need Unicode. Conversions go through one place, by code page.

#include <functional>
#include <string>
#include <string_view>

namespace rt::ui {

class Part;

// Code page of text whose font names no character set. 1257 unless set.
int defaultCodePage();
void setDefaultCodePage(int cp);

// Windows character set numbers of the font suffixes and their code pages.
constexpr int kCharsetBaltic = 186;    // " Baltic"
constexpr int kCharsetCyrillic = 204;  // " Cyr"
int codePageOfCharset(int charset);    // 186 -> 1257, 204 -> 1251, else the default

// Bytes in code page cp <-> UTF-8. A byte the code page leaves undefined
// becomes the code point of its own number and comes back as that byte; a
// character the code page cannot hold becomes '?'.
std::string toUtf8(std::string_view bytes, int cp);
std::string fromUtf8(std::string_view utf8, int cp);
// True when every character of the UTF-8 text exists in the code page.
bool representable(std::string_view utf8, int cp);
// A character typed into a part whose code page lacks it types nothing,
// unless this chooser names another code page for it (the library's
// selection of a field's code page by the letters typed): the key then
// comes as the character's byte in that code page. The chooser answers 0
// for none; the character is given as UTF-8. Choosers (one for each kind of
// part that selects code pages) are asked in the order added; the first
// that names a code page decides.
using TypedCodePageChooser = std::function<int(Part& part, std::string_view utf8)>;
void addTypedCodePageChooser(TypedCodePageChooser chooser);

// A file name as the file system spells it (UTF-8: the program's arguments,
// a file dialog's answer) as text of code page cp, for a message; a name
// that is no valid UTF-8 is such text already and stays as it is.
std::string fileNameText(std::string_view name, int cp);

}  // namespace rt::ui
