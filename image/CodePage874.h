// Conversion between the program's UTF-8 strings and the Thai code page 874 in which the preset files
// keep their names (TIS-620 with the Windows additions in 0x80..0xA0).
#pragma once

#include <string>
#include <string_view>

// Bytes that the code page leaves undefined become U+FFFD.
std::string Cp874ToUtf8(std::string_view Bytes);
// Characters that the code page cannot hold, and malformed UTF-8, become '?'.
std::string Utf8ToCp874(std::string_view Text);
