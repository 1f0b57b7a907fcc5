// The door's bytes and the UTF-16 of the Win32 W calls: names, paths and
// values pass through the ANSI code page (CP_ACP), as the system's narrow
// calls and the C run-time's command line take them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace pc::windows {

inline std::wstring to_wide(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    std::wstring text(
        static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, text.data(),
                        static_cast<int>(text.size()));
    return text;
}

inline std::string from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    std::string bytes(static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, text.data(), length,
                                                                   nullptr, 0, nullptr, nullptr)),
                      '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    return bytes;
}

}  // namespace pc::windows
