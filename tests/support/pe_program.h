// A Windows (PE32+) program made by hand, for the tests of the self-check
// on either system: the same program in the two layouts that a linker and
// a stripper give it.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testpc {

inline void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

inline void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A section's name, place in memory, contents and flags.
struct Part {
    std::string name;
    std::uint32_t address;
    std::string bytes;
    std::uint32_t flags;
};

// The program's file and where its pieces lie in it.
struct PeFile {
    std::string bytes;
    std::map<std::string, std::size_t> raw_at;    // each section's data
    std::map<std::string, std::size_t> entry_at;  // each section's table entry
    std::size_t optional_at = 0;
};

constexpr std::size_t coff_at = 0x44, optional_size = 240;
constexpr std::uint32_t code = 0x60000020, data = 0xC0000040, rodata = 0x40000040,
                        debugging = 0x42000040;

inline std::string filled(char c, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(c + i % 7);
    return bytes;
}

// The same program as the linker writes it (debugging sections with long
// names, a symbol table, headers padded to 0x400) or stripped (none of
// them, the headers shrunk to 0x200 so that every section moved, other
// marks, time stamp, image size and checksum, no debug directory).
inline PeFile pe_program(bool stripped) {
    std::string stamp = "FSCKSTMP" + std::string(8, '\0');
    std::vector<Part> parts = {
        {".text", 0x1000, filled('C', 0x400), code},
        {".data", 0x2000, filled('D', 0x200), data},
        {".fsck", 0x3000, stamp + std::string(0x200 - stamp.size(), '\0'), rodata},
        {".reloc", 0x4000, filled('R', 0x200), debugging},
    };
    if (!stripped) {
        parts.push_back({"/4", 0x5000, filled('G', 0x400), debugging});
        parts.push_back({"/19", 0x6000, filled('H', 0x200), debugging});
    }
    const std::size_t header_size = stripped ? 0x200 : 0x400;
    PeFile file;
    std::string& bytes = file.bytes;
    bytes.assign(header_size, '\0');
    put16(bytes, 0, 0x5A4D);  // "MZ"
    put32(bytes, 0x3C, 0x40);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(bytes, coff_at, 0x8664);
    put16(bytes, coff_at + 2, static_cast<std::uint16_t>(parts.size()));
    put32(bytes, coff_at + 4, stripped ? 0x65000001 : 0x65000000);
    put16(bytes, coff_at + 16, optional_size);
    put16(bytes, coff_at + 18, stripped ? 0x022E : 0x0026);
    file.optional_at = coff_at + 20;
    const std::size_t optional = file.optional_at;
    put16(bytes, optional, 0x20B);
    put32(bytes, optional + 16, 0x1010);  // the entry point
    put32(bytes, optional + 56, stripped ? 0x5000 : 0x7000);
    put32(bytes, optional + 60, static_cast<std::uint32_t>(header_size));
    put32(bytes, optional + 64, stripped ? 0x1234 : 0x5678);
    put32(bytes, optional + 108, 16);
    if (!stripped) put32(bytes, optional + 112 + 6 * 8, 0x5000);  // a debug directory
    std::size_t entry = optional + optional_size;
    for (const Part& part : parts) {
        file.entry_at[part.name] = entry;
        file.raw_at[part.name] = bytes.size();
        bytes.replace(entry, part.name.size(), part.name);
        const auto size = static_cast<std::uint32_t>(part.bytes.size());
        put32(bytes, entry + 8, size);
        put32(bytes, entry + 12, part.address);
        put32(bytes, entry + 16, size);
        put32(bytes, entry + 20, static_cast<std::uint32_t>(bytes.size()));
        put32(bytes, entry + 36, part.flags);
        bytes += part.bytes;
        entry += 40;
    }
    if (!stripped) {
        put32(bytes, coff_at + 8, static_cast<std::uint32_t>(bytes.size()));
        put32(bytes, coff_at + 12, 2);
        bytes += std::string(2 * 18, 's') + std::string("\x0c\0\0\0.debug_a\0", 12);
    }
    return file;
}

}  // namespace testpc
