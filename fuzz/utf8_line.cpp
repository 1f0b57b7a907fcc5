// The UTF-8 line both ways. Any bytes as the caller's: what comes out is
// never more bytes than went in, and every byte above 127 is one code page
// 437 has a glyph for. The same bytes as the door's output: the wire is
// well-formed UTF-8 whatever the escape sequences, and without ESC the
// caller's terminal, read back through the decoder, gets every byte again.
#include "pc/com/utf8_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/cp437.h"

namespace {

// Well-formed UTF-8 (no stray continuation, no overlong form, no
// surrogate, nothing past U+10FFFF).
bool well_formed(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        int more = 0;
        char32_t ch = lead;
        char32_t least = 0;
        if (lead < 0x80) {
            more = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, ch = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, ch = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, ch = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i <= static_cast<std::size_t>(more)) return false;  // cut short
        for (int k = 1; k <= more; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return false;
            ch = ch << 6 | (next & 0x3F);
        }
        if (ch < least || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    pc::Utf8Line from_caller;
    std::string keys;
    for (const char byte : bytes) from_caller.decode(static_cast<std::uint8_t>(byte), keys);
    if (keys.size() > bytes.size()) std::abort();
    for (const char key : keys) {
        const auto byte = static_cast<std::uint8_t>(key);
        if (byte > 127 && pc::unicode_to_cp437(pc::cp437_to_unicode(byte)) != byte) std::abort();
    }

    pc::Utf8Line to_caller;
    std::string wire;
    for (const char byte : bytes) to_caller.encode(static_cast<std::uint8_t>(byte), wire);
    if (!well_formed(wire)) std::abort();
    if (bytes.find('\x1b') == std::string_view::npos) {
        pc::Utf8Line terminal;
        std::string read_back;
        for (const char byte : wire) terminal.decode(static_cast<std::uint8_t>(byte), read_back);
        if (read_back != bytes) std::abort();
    }
    return 0;
}
