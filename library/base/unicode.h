#pragma once
// 8-bit text <-> UTF-16LE through the parallel letter tables of the Baltic
// and Russian letters.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace voska {

bool ISFILEUNICODE(std::string_view text);
std::string FCONVUNICODETOANSI(std::string_view text);
std::string UNI2ANSI(std::string_view text);
// UNI2ANSI's text appended to out (a file read a piece at a time is converted in place).
void appendUNI2ANSI(std::string& out, std::string_view text);
std::string ANSI2UNI(std::string_view text);
std::vector<int> RULVUNICODE();
std::vector<int> RULVANSI();
// Writes FF FE and ANSI2UNI(text) as the whole file; false when the file
// could not be written (the old contents then stay).
bool MEMOWRITUNICODE(std::string_view file, std::string_view text);
// Converts an 8-bit file to UTF-16 in place, keeping the old contents in
// the file name (up to its first full stop) + ".ans" in the same folder.
// False when the file could not be read, copied or written.
bool FILEANSITOUNICODE(std::string_view file);

// The backup name FILEANSITOUNICODE uses.
std::string ansiBackupName(std::string_view file);

}  // namespace voska
