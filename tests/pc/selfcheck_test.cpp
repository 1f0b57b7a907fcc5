// The self-check on either system: the CRC-32, the stamp of a Windows (PE)
// program, made here by hand in the two layouts a linker and a stripper
// give the same program, so that its test needs no Windows tools, and a
// small ELF program made the same way, checked on either system too.
#include "pc/selfcheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pe_program.h"

namespace {

namespace fs = std::filesystem;
using testpc::coff_at;
using testpc::filled;
using testpc::pe_program;
using testpc::PeFile;
using testpc::put16;
using testpc::put32;

TEST(Crc32, StandardCheckValueAndPiecewiseUse) {
    const std::string digits = "123456789";
    EXPECT_EQ(pc::crc32(digits.data(), digits.size()), 0xCBF43926u);
    EXPECT_EQ(pc::crc32(digits.data(), 0), 0u);

    std::uint32_t piecewise = pc::crc32(digits.data(), 4);
    piecewise = pc::crc32(digits.data() + 4, 5, piecewise);
    EXPECT_EQ(piecewise, 0xCBF43926u);
}

// A scratch folder of the test's own, named after the test and the moment,
// so that runs of the suite at once (two builds) do not meet.
class ProgramStampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto moment = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = fs::temp_directory_path() /
                  ("flipstk-pe-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(moment));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The program stamped as the build stamps it.
    std::string stamped_bytes(const std::string& program, const std::string& name) {
        put(name, program);
        EXPECT_FALSE(pc::file_check_ok(path(name))) << "unstamped";
        EXPECT_TRUE(pc::stamp_file(path(name)));
        return read(name);
    }
    std::string stamped(const PeFile& program, const std::string& name) {
        return stamped_bytes(program.bytes, name);
    }

    fs::path folder_;
};

TEST_F(ProgramStampTest, AStampedProgramChecksAndStaysValidWhenStripped) {
    const PeFile linked = pe_program(false);
    const std::string stamped_linked = stamped(linked, "LINKED.EXE");
    EXPECT_TRUE(pc::file_check_ok(path("LINKED.EXE")));
    ASSERT_TRUE(pc::stamp_file(path("LINKED.EXE")));
    EXPECT_EQ(read("LINKED.EXE"), stamped_linked) << "stamping again changed it";

    // Stripping the stamped program keeps the stamp record as it was.
    const PeFile stripped = pe_program(true);
    std::string stripped_bytes = stripped.bytes;
    stripped_bytes.replace(stripped.raw_at.at(".fsck"), 16,
                           stamped_linked.substr(linked.raw_at.at(".fsck"), 16));
    put("STRIPPED.EXE", stripped_bytes);
    EXPECT_TRUE(pc::file_check_ok(path("STRIPPED.EXE")));

    // Stamping the stripped program gives the same CRC.
    const std::string stamped_stripped = stamped(stripped, "ALONE.EXE");
    EXPECT_EQ(stamped_stripped.substr(stripped.raw_at.at(".fsck"), 16),
              stamped_linked.substr(linked.raw_at.at(".fsck"), 16));
}

TEST_F(ProgramStampTest, AChangedByteOfCodeDataHeadersOrStampFails) {
    for (const bool strip : {false, true}) {
        const PeFile program = pe_program(strip);
        const std::string original = stamped(program, "PROG.EXE");
        const std::size_t stamp = program.raw_at.at(".fsck");
        struct Change {
            const char* what;
            std::size_t offset;
        } changes[] = {
            {"code", program.raw_at.at(".text") + 0x200},
            {"initialised data", program.raw_at.at(".data") + 0x100},
            {"relocations", program.raw_at.at(".reloc") + 4},
            {"the entry point", program.optional_at + 17},
            {"the machine", coff_at + 1},
            {"a section's address", program.entry_at.at(".data") + 13},
            {"a section's flags", program.entry_at.at(".text") + 39},
            {"the stored CRC", stamp + 8},
            {"the stamped flag", stamp + 12},
            {"the stamp's mark", stamp},
        };
        for (const Change& change : changes) {
            std::string bytes = original;
            bytes[change.offset] = static_cast<char>(bytes[change.offset] ^ 0x10);
            put("CHANGED.EXE", bytes);
            EXPECT_FALSE(pc::file_check_ok(path("CHANGED.EXE")))
                << (strip ? "stripped: " : "linked: ") << change.what;
        }
    }
}

TEST_F(ProgramStampTest, WhatIsNotAStampedProgramFailsAndIsNotStamped) {
    const PeFile program = pe_program(true);
    std::string no_stamp_section = program.bytes;
    no_stamp_section[program.entry_at.at(".fsck") + 4] = 'x';
    std::string stamp_beyond_the_file = program.bytes;
    put32(stamp_beyond_the_file, program.entry_at.at(".fsck") + 20, 0x7FFFFF00);
    std::string no_pe_signature = program.bytes;
    no_pe_signature[0x41] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", program.bytes.substr(0, program.bytes.size() - 0x100)},
        {"only the headers", program.bytes.substr(0, 0x200)},
        {"no stamp section", no_stamp_section},
        {"a section beyond the file", stamp_beyond_the_file},
        {"no PE signature", no_pe_signature},
        {"MZ and nothing else", "MZ" + std::string(100, '\0')},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        put("OTHER.EXE", c.bytes);
        EXPECT_FALSE(pc::file_check_ok(path("OTHER.EXE"))) << c.what;
        EXPECT_FALSE(pc::stamp_file(path("OTHER.EXE"))) << c.what;
        EXPECT_EQ(read("OTHER.EXE"), c.bytes) << c.what;
    }
    EXPECT_FALSE(pc::file_check_ok(path("MISSING.EXE")));
    EXPECT_FALSE(pc::stamp_file(path("MISSING.EXE")));
}

// A small 64-bit ELF program: one loaded segment holding the headers, the
// code and the stamp, then the section names and the section table, which
// lies at table_at (strip moves it).
struct ElfFile {
    std::string bytes;
    std::size_t code_at = 0x100, stamp_at = 0x300;
};

void put64(std::string& bytes, std::size_t at, std::uint64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

ElfFile elf_program(std::size_t table_at) {
    ElfFile file;
    std::string& bytes = file.bytes;
    const std::string names = std::string("\0.fsck\0.shstrtab\0", 17);
    const std::size_t names_at = 0x310, loaded = 0x310;
    bytes.assign(table_at + 3 * 64, '\0');
    bytes.replace(0, 7,
                  std::string("\x7f"
                              "ELF\x02\x01\x01",
                              7));
    put16(bytes, 16, 2);   // an executable
    put16(bytes, 18, 62);  // x86-64
    put32(bytes, 20, 1);
    put64(bytes, 24, 0x400100);
    put64(bytes, 32, 64);  // the program headers
    put64(bytes, 40, table_at);
    put16(bytes, 52, 64);
    put16(bytes, 54, 56);
    put16(bytes, 56, 1);
    put16(bytes, 58, 64);
    put16(bytes, 60, 3);
    put16(bytes, 62, 2);
    // The loaded segment.
    put32(bytes, 64, 1);
    put32(bytes, 68, 5);
    put64(bytes, 64 + 16, 0x400000);
    put64(bytes, 64 + 32, loaded);
    put64(bytes, 64 + 40, loaded);
    bytes.replace(file.code_at, 0x200, filled('C', 0x200));
    bytes.replace(file.stamp_at, 8, "FSCKSTMP");
    bytes.replace(names_at, names.size(), names);
    // The sections: none, .fsck (program data), .shstrtab (names).
    const std::size_t fsck = table_at + 64, strings = table_at + 128;
    put32(bytes, fsck, 1);
    put32(bytes, fsck + 4, 1);
    put64(bytes, fsck + 24, file.stamp_at);
    put64(bytes, fsck + 32, 16);
    put32(bytes, strings, 7);
    put32(bytes, strings + 4, 3);
    put64(bytes, strings + 24, names_at);
    put64(bytes, strings + 32, names.size());
    return file;
}

TEST_F(ProgramStampTest, AnElfProgramIsStampedAndCheckedHereToo) {
    const ElfFile program = elf_program(0x400);
    const std::string original = stamped_bytes(program.bytes, "PROG");
    EXPECT_TRUE(pc::file_check_ok(path("PROG")));

    // The section table moved, as strip moves it: the stamp still holds.
    ElfFile moved = elf_program(0x340);
    moved.bytes.replace(program.stamp_at, 16, original.substr(program.stamp_at, 16));
    put("MOVED", moved.bytes);
    EXPECT_TRUE(pc::file_check_ok(path("MOVED")));

    for (const std::size_t offset :
         {program.code_at + 0x80, std::size_t{24}, program.stamp_at + 8}) {
        std::string bytes = original;
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x10);
        put("CHANGED", bytes);
        EXPECT_FALSE(pc::file_check_ok(path("CHANGED"))) << offset;
    }
}

}  // namespace
