#include "pc/com/utf8_line.h"

#include "pc/cp437.h"

namespace pc {

// The escape sequence that ended, as the UTF-8 terminal reads it.
void Utf8Line::finish_sequence(std::string& wire) {
    if (sequence_ == "\x1b[2J") {
        wire += "\x1b[2J\x1b[H";
    } else if (sequence_ == "\x1b[s") {
        wire +=
            "\x1b"
            "7";
    } else if (sequence_ == "\x1b[u") {
        wire +=
            "\x1b"
            "8";
    } else {
        wire += sequence_;
    }
    sequence_.clear();
}

void Utf8Line::encode(std::uint8_t byte, std::string& wire) {
    if (byte == 0x1B) {
        wire += sequence_;
        sequence_.assign(1, '\x1b');
        return;
    }
    if (!sequence_.empty() && byte >= 0x80) {
        // No sequence holds such a byte: what was held goes as it is, and
        // the byte as its glyph, never as a byte the terminal cannot read.
        wire += sequence_;
        sequence_.clear();
    } else if (!sequence_.empty()) {
        // Held until it ends, so that a sequence changed goes out whole;
        // a sequence that is not a CSI, or runs too long, goes as it is.
        sequence_ += static_cast<char>(byte);
        const bool csi = sequence_[1] == '[';
        if (csi && sequence_.size() > 2 && byte >= 0x40 && byte <= 0x7E) {
            finish_sequence(wire);
        } else if (!csi || sequence_.size() > 16) {
            wire += sequence_;
            sequence_.clear();
        }
        return;
    }
    if (byte < 0x80) {
        wire += static_cast<char>(byte);
        return;
    }
    const char32_t ch = cp437_to_unicode(byte);
    if (ch < 0x800) {
        wire += static_cast<char>(0xC0 | (ch >> 6));
    } else {
        wire += static_cast<char>(0xE0 | (ch >> 12));
        wire += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    }
    wire += static_cast<char>(0x80 | (ch & 0x3F));
}

void Utf8Line::decode(std::uint8_t byte, std::string& keys) {
    if ((byte & 0xC0) == 0x80) {
        if (missing_ == 0) return;  // a continuation with no start
        partial_ = partial_ << 6 | (byte & 0x3F);
        if (--missing_ > 0) return;
        // Overlong forms and surrogates are not characters.
        if (partial_ < least_ || (partial_ >= 0xD800 && partial_ <= 0xDFFF)) return;
        const int mapped = partial_ > 0x7F ? unicode_to_cp437(partial_) : -1;
        if (mapped > 0x7F) keys += static_cast<char>(mapped);
        return;
    }
    missing_ = 0;
    if (byte < 0x80) {
        keys += static_cast<char>(byte);
    } else if ((byte & 0xE0) == 0xC0) {
        partial_ = byte & 0x1F, missing_ = 1, least_ = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        partial_ = byte & 0x0F, missing_ = 2, least_ = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        partial_ = byte & 0x07, missing_ = 3, least_ = 0x10000;
    }
}

}  // namespace pc
