// The self-check of ELF programs: the stamp the build writes into a
// program, that stripping keeps it valid, and that a changed byte of the
// loaded program or of the stamp is found.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "pc/selfcheck.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using testpc::TestPc;

// Where a named section lies in an ELF file, read from its section table.
struct Section {
    std::size_t offset = 0;
    std::size_t size = 0;
};

Section find_section(const std::string& bytes, std::string_view wanted) {
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    auto section = [&](std::size_t index) {
        ElfW(Shdr) s;
        std::memcpy(&s, bytes.data() + header.e_shoff + index * sizeof s, sizeof s);
        return s;
    };
    const ElfW(Shdr) names = section(header.e_shstrndx);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) s = section(i);
        if (std::string_view(bytes.data() + names.sh_offset + s.sh_name) == wanted)
            return {static_cast<std::size_t>(s.sh_offset), static_cast<std::size_t>(s.sh_size)};
    }
    ADD_FAILURE() << "no section " << wanted;
    return {};
}

// A copy of this test program (which carries the stamp, not yet written) in
// the scratch folder, stamped as the build stamps the door.
class SelfCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy_file("/proc/self/exe", path("PROG"));
        EXPECT_FALSE(pc::file_check_ok(path("PROG"))) << "unstamped";
        ASSERT_TRUE(pc::stamp_file(path("PROG")));
    }

    std::string path(const std::string& name) const { return pc_.folder() + "/" + name; }

    // Copies PROG to name through a shell command run on the copy.
    void copy_through(const std::string& command, const std::string& name) {
        fs::copy_file(path("PROG"), path(name), fs::copy_options::overwrite_existing);
        ASSERT_EQ(std::system((command + " " + path(name)).c_str()), 0) << command;
    }

    TestPc pc_;
};

TEST_F(SelfCheckTest, AStampedProgramChecksAndStaysValidWhenStripped) {
    EXPECT_TRUE(pc::file_check_ok(path("PROG")));
    const std::string stamped = pc_.read_file("PROG");
    // Stamping again writes the same stamp.
    ASSERT_TRUE(pc::stamp_file(path("PROG")));
    EXPECT_EQ(pc_.read_file("PROG"), stamped);

    for (const char* command : {"strip", "strip --strip-debug", "objcopy --strip-debug",
                                "objcopy --strip-unneeded --remove-section=.comment"}) {
        copy_through(command, "STRIPPED");
        EXPECT_LT(fs::file_size(path("STRIPPED")), stamped.size()) << command;
        EXPECT_TRUE(pc::file_check_ok(path("STRIPPED"))) << command;
    }
}

TEST_F(SelfCheckTest, AChangedByteOfCodeDataOrStampFails) {
    copy_through("strip", "STRIPPED");
    for (const char* name : {"PROG", "STRIPPED"}) {
        const std::string original = pc_.read_file(name);
        const Section stamp = find_section(original, ".fsck");
        auto middle_of = [&](std::string_view section) {
            const Section s = find_section(original, section);
            return s.offset + s.size / 2;
        };
        struct Change {
            const char* what;
            std::size_t offset;
        } changes[] = {
            {"code", middle_of(".text")},
            {"read-only data", middle_of(".rodata")},
            {"initialised data", middle_of(".data")},
            {"a program header", sizeof(ElfW(Ehdr)) + offsetof(ElfW(Phdr), p_flags)},
            {"the stored CRC", stamp.offset + 8},
            {"the stamped flag", stamp.offset + 12},
            {"the stamp's mark", stamp.offset},
        };
        for (const Change& change : changes) {
            std::string bytes = original;
            bytes[change.offset] = static_cast<char>(bytes[change.offset] ^ 0x10);
            pc_.put_file("CHANGED", bytes);
            EXPECT_FALSE(pc::file_check_ok(path("CHANGED"))) << name << ": " << change.what;
        }
    }
}

TEST_F(SelfCheckTest, WhatIsNotAStampedProgramFailsAndIsNotStamped) {
    const std::string program = pc_.read_file("PROG");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short", program.substr(0, program.size() / 2)},
        {"only the ELF header", program.substr(0, sizeof(ElfW(Ehdr)))},
        {"not a program", std::string(70000, 'x')},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        pc_.put_file("OTHER", c.bytes);
        EXPECT_FALSE(pc::file_check_ok(path("OTHER"))) << c.what;
        EXPECT_FALSE(pc::stamp_file(path("OTHER"))) << c.what;
        EXPECT_EQ(pc_.read_file("OTHER"), c.bytes) << c.what;
    }
    EXPECT_FALSE(pc::file_check_ok(path("MISSING")));
    EXPECT_FALSE(pc::stamp_file(path("MISSING")));
}

TEST(SelfCheck, TheBuiltProgramsPassAndAnUnstampedProgramFails) {
    EXPECT_TRUE(pc::file_check_ok(FLIPSTK_BINARY_DIR "/flipstk"));
    EXPECT_TRUE(pc::file_check_ok(FLIPSTK_BINARY_DIR "/fsinit"));
    // The test programs are not stamped, so checking oneself fails here.
    EXPECT_FALSE(pc::self_check());
}

}  // namespace
