#pragma once
// Letter tables of the 8-bit code pages and conversions between DOS and
// Windows texts by table: a byte found in a source table becomes the byte
// at the same position of the target table; every other byte stays.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/value.h"

namespace voska {

using ByteTable = std::vector<int>;

ByteTable RUOEM();      // code page 866 codes of А..Я, а..я (without Ё, ё)
ByteTable RUANSI();     // their Windows-1251 codes
ByteTable LVOEM();      // the Latvian DOS arrangement of the 22 Latvian letters
ByteTable LVANSI();     // Windows-1257
ByteTable ESTANSI();    // Ä Ö Ü Õ ä ö ü õ in Windows-1257
ByteTable LVNEO();
ByteTable LVWIN();
ByteTable LVWIN775();
ByteTable LVREMCHAR();  // base Latin letters

// Byte found in from (first position counts) -> byte of to at that position.
std::string convertChars(std::string_view text, const ByteTable& from, const ByteTable& to);
std::string OEM2ANSI(std::string_view text, bool neo = false);
// nLang 1: Russian letters 1251 -> 866; any other: Latvian 1257 -> Latvian DOS.
std::string ANSI2OEM(std::string_view text, int lang = 0);
// Latvian letters to base letters when StdLang is 2, else unchanged.
std::string LVREM(std::string_view text);
std::string LVDOS2WIN866(std::string_view text);
std::string LVDOS2WIN775(std::string_view text);
std::string LVWIN2DOS(std::string_view text);
std::string LVDOSREM(std::string_view text);

rt::Value byteTableValue(const ByteTable& t);

}  // namespace voska
