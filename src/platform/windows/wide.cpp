/*
 * Converts between the program's UTF-8 and the Windows API's UTF-16, and fetches the system's text
 * for an error number. Both conversions call the Windows converter twice: once to size the result,
 * once to fill it.
 */
#include "platform/windows/wide.hpp"

#include <windows.h>

namespace tavrino::platform {

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    // With no buffer and a size of zero, the call only counts the UTF-16 units the input needs.
    int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace tavrino::platform

namespace tavrino::platform {

std::string system_message(unsigned long error, const wchar_t* module_name) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = module_name ? ::GetModuleHandleW(module_name) : nullptr;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* message = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text and store its address
    // through `&message`, hence the cast; a length of zero means no text was found.
    DWORD length = ::FormatMessageW(flags, module, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring sentence = length ? std::wstring(message, length) : std::wstring();
    // The allocated buffer belongs to the caller and is released with LocalFree once copied.
    if (message) ::LocalFree(message);
    // The system's sentences end in a line break (and often a full stop, which stays).
    while (!sentence.empty() && (sentence.back() == L'\n' || sentence.back() == L'\r' || sentence.back() == L' '))
        sentence.pop_back();
    return narrow(sentence);
}

}  // namespace tavrino::platform
