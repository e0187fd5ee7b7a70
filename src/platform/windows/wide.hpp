#pragma once
// UTF-8 text of the program to and from the UTF-16 of the Windows API, and the system's own sentence for
// an error number. Every path, environment variable and system text crosses here: the narrow (ANSI code
// page) functions would turn Korean into "?".
#include <string>
#include <string_view>

namespace tavrino::platform {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's sentence for an error number, without the line break it ends in; empty when the system
// has none. `module_name` names a DLL whose own messages come first (WinHTTP keeps its errors in
// winhttp.dll).
std::string system_message(unsigned long error, const wchar_t* module_name = nullptr);

}  // namespace tavrino::platform
