// The self-check's Windows side: files opened by their name in the ANSI
// code page (code_page.h), not inherited by a child, and the running
// program found by its module's file name.
#include "pc/selfcheck.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "pc/selfcheck_system.h"
#include "pc/windows/code_page.h"

namespace pc {

namespace {

// The C run-time's mode with "N": the file's handle is not inherited.
std::wstring wide_mode(const char* mode) {
    return std::wstring(mode, mode + std::char_traits<char>::length(mode)) + L"N";
}

}  // namespace

std::FILE* selfcheck_system::open(const std::string& path, const char* mode) {
    const std::wstring name = windows::to_wide(path);
    if (name.empty()) return nullptr;
    return _wfopen(name.c_str(), wide_mode(mode).c_str());
}

// The module's name may be longer than MAX_PATH; the buffer grows until
// the whole name fits.
bool self_check() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return false;
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return selfcheck_system::check_ok(_wfopen(name.c_str(), L"rbN"));
}

}  // namespace pc
