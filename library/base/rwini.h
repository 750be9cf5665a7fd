#pragma once
// Settings files: sections "[name]" and lines "key=value" ended by CR LF,
// names matched without regard to case, UTF-16LE files (FF FE) read as
// 8-bit text. The text of the file used last is kept, so a series of
// lookups in one file reads it once; a file changed on disk since (size,
// time or identity) is read again.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// One value (text as stored, or cDefault), a whole section as {key, value}
// pairs (key NIL), or NIL for bad arguments, a missing file, or a missing
// section when the whole section is asked for.
rt::Value R_INIREAD(const rt::Value& section, const rt::Value& key, const rt::Value& def,
                    const rt::Value& file, const rt::Value& writeDefault = {});
// Sets a value (key and value), deletes a key (value NIL) or a section (key
// NIL). False for bad arguments (what the file cannot hold among them: an
// empty section, a line end or a NUL in a section or key name, a line end in
// a value) or when the file cannot be read or written. Each write reads the
// file afresh and saves it under a lock, so processes that write one file
// keep each other's changes; a write that waits 3 seconds for another in
// vain changes nothing and answers false.
bool R_INIWRITE(const rt::Value& section, const rt::Value& key, const rt::Value& value, const rt::Value& file);
// R_INIWRITE that tells a refused call (arguments the file cannot hold) from
// a file that could not be read or written.
enum class IniWrite { Done, Refused, Failed };
IniWrite iniWrite(const rt::Value& section, const rt::Value& key, const rt::Value& value, const rt::Value& file);
// 1-based position of sub in the part of text from start, len long (to the
// end when len < 0); 0 when not found.
long long I_AT(std::string_view sub, std::string_view text, long long start, long long len = -1);

// ".INI" appended to a name that holds no ".".
std::string iniFileName(std::string_view name);
// Forgets the kept file text.
void iniCacheClear();

}  // namespace voska
