#pragma once
// Values to texts and back (display and storage forms), upper case of 8-bit
// national letters, temporary files and buffered writes.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// Display form. type "" means the value's own type letter.
std::string XTOC(const rt::Value& value, std::string_view type = {});
// Storage form.
std::string storageText(const rt::Value& value, std::string_view type = {});
// Display text read back as a value of the template's type.
rt::Value CTOX(std::string_view text, const rt::Value& templ);
// Storage text read back as a value of type type (first letter counts).
rt::Value fromStorageText(std::string_view text, std::string_view type);
double XTON(const rt::Value& value);
rt::Value XTONValue(const rt::Value& value);
std::string LRUPPER(std::string_view text);
// Creates the first free "TMPnnnnn.EXT" in folder path and returns its name;
// "" when no file could be created.
std::string TEMPFILE(std::string_view path, std::string_view ext);
// Writes buffer to the open runtime file handle; throws the break (NIL)
// when fewer bytes were written.
void WRITEBUFF(const rt::Value& handle, std::string_view buffer);
inline rt::Value BREAKPOINT(const rt::Value& v) { return v; }

namespace detail {
// The real path of a Windows-style file name (blanks at its end dropped, as
// the original file system did).
std::string hostPath(std::string_view name);
bool readWholeFile(std::string_view name, std::string& out);
// Writes a temporary file beside the target and renames it over the target,
// so a failed or short write never leaves a cut file behind.
bool writeWholeFile(std::string_view name, std::string_view data);
// STR with no width (the runtime's default number text).
std::string strDefault(const rt::Value& n);
}  // namespace detail

}  // namespace voska
