// Drop files for tests: the small text files in tests/door/data, changed
// line by line before they are written out, PCBOARD.SYS records built
// field by field with their Microsoft binary numbers, and the caller
// fields a reader is expected to fill. Header-only, because the data folder
// is known only to the test executables.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/state.h"
#include "tests/support/unopenable.h"

namespace testpc {

// A drop file as its lines, changed before it is written out.
struct DropFile {
    std::vector<std::string> lines;
    std::string line_end = "\r\n";

    DropFile& set(std::size_t number, std::string text) {
        if (lines.size() < number) lines.resize(number);
        lines[number - 1] = std::move(text);
        return *this;
    }
    DropFile& keep(std::size_t count) {
        lines.resize(count);
        return *this;
    }
    std::string bytes() const {
        std::string all;
        for (const std::string& line : lines) all += line + line_end;
        return all;
    }
};

// One of the small drop files in tests/door/data.
inline DropFile fixture(const std::string& name) {
    std::ifstream file(std::filesystem::path(FLIPSTK_SOURCE_DIR) / "tests/door/data" / name,
                       std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::istringstream in(bytes.str());
    DropFile drop;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        drop.lines.push_back(line);
    }
    return drop;
}

// A number in the Microsoft binary single format, made the long way round:
// value = mantissa * 2^exponent with the mantissa in [0.5, 1).
inline std::string mbf(double value) {
    if (value == 0) return std::string(4, '\0');
    int exponent = 0;
    const double mantissa = std::frexp(std::fabs(value), &exponent);
    const auto bits = static_cast<std::uint32_t>(std::lround((mantissa * 2 - 1) * 8388608.0));
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(bits & 0xFF);
    bytes[1] = static_cast<char>(bits >> 8 & 0xFF);
    bytes[2] = static_cast<char>((bits >> 16 & 0x7F) | (value < 0 ? 0x80 : 0));
    bytes[3] = static_cast<char>(exponent + 128);
    return bytes;
}

// A 16-bit number, little-endian.
inline std::string word(std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A 128-byte record of blanks with fields put at their offsets.
struct SystemFile {
    std::string bytes = std::string(128, ' ');
    SystemFile& put(std::size_t offset, std::string_view field) {
        bytes.replace(offset, field.size(), field);
        return *this;
    }
};

// A PCBoard 12 caller: ANNA CARTER at 2400 with ANSI, 30 minutes left.
inline SystemFile pcboard12() {
    return SystemFile()
        .put(10, "2")
        .put(14, "ANNA CARTER")
        .put(57, "0")
        .put(72, mbf(600))
        .put(76, mbf(3600))
        .put(80, mbf(2400));
}

// A PCBoard 14 caller: ANNA CARTER at 2400 on port 2 with ANSI, 60
// minutes allowed and 15 used.
inline SystemFile pcboard14() {
    return SystemFile()
        .put(11, "Y")
        .put(18, "2400 ")
        .put(25, "ANNA")
        .put(54, word(15))
        .put(84, "ANNA CARTER")
        .put(109, word(60))
        .put(125, "2");
}

// The caller fields a case expects; a field left out is not checked.
struct ExpectedCaller {
    std::optional<std::string> first = {}, last = {};
    std::optional<int> baud = {}, com = {}, time = {};
    std::optional<bool> ansi = {}, local = {};
    std::optional<int> node = {};
    std::optional<std::string> device = {};  // com_device
};

inline void expect_caller(const ExpectedCaller& c) {
    const door::DoorState& state = door::state;
    if (c.first) {
        EXPECT_EQ(state.user_first.str(), *c.first) << "user_first";
    }
    if (c.last) {
        EXPECT_EQ(state.user_last.str(), *c.last) << "user_last";
    }
    if (c.baud) {
        EXPECT_EQ(state.caller_baud, *c.baud) << "caller_baud";
    }
    if (c.com) {
        EXPECT_EQ(state.com_port, *c.com) << "com_port";
    }
    if (c.time) {
        EXPECT_EQ(state.time_allowed, *c.time) << "time_allowed";
    }
    if (c.ansi) {
        EXPECT_EQ(state.caller_ansi, *c.ansi) << "caller_ansi";
    }
    if (c.local) {
        EXPECT_EQ(state.local_mode, *c.local) << "local_mode";
    }
    if (c.node) {
        EXPECT_EQ(state.node, *c.node) << "node";
    }
    if (c.device) {
        EXPECT_EQ(state.com_device.str(), *c.device) << "com_device";
    }
}

}  // namespace testpc
