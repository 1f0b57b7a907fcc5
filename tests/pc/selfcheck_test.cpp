// The self-check: the CRC-32, the trailer the build appends, and the check
// that finds a changed or unstamped file.
#include "pc/selfcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

TEST(Crc32, StandardCheckValueAndPiecewiseUse) {
    const std::string digits = "123456789";
    EXPECT_EQ(pc::crc32(digits.data(), digits.size()), 0xCBF43926u);
    EXPECT_EQ(pc::crc32(digits.data(), 0), 0u);

    std::uint32_t piecewise = pc::crc32(digits.data(), 4);
    piecewise = pc::crc32(digits.data() + 4, 5, piecewise);
    EXPECT_EQ(piecewise, 0xCBF43926u);
}

class SelfCheckTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return pc_.folder() + "/" + name; }
    TestPc pc_;
    // Something shaped like a program: every byte value, more than a buffer.
    std::string program_bytes() const {
        std::string bytes;
        for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
        return bytes;
    }
};

TEST_F(SelfCheckTest, AStampedFileChecksAndAStampIsNotRepeated) {
    const std::string bytes = program_bytes();
    pc_.put_file("PROG", bytes);
    EXPECT_FALSE(pc::file_check_ok(path("PROG")));

    ASSERT_TRUE(pc::stamp_file(path("PROG")));
    std::string stamped = pc_.read_file("PROG");
    ASSERT_EQ(stamped.size(), bytes.size() + pc::trailer_size);
    EXPECT_EQ(stamped.substr(0, bytes.size()), bytes);
    std::uint32_t crc = pc::crc32(bytes.data(), bytes.size());
    std::string trailer = {'F',
                           'S',
                           'C',
                           'K',
                           static_cast<char>(crc),
                           static_cast<char>(crc >> 8),
                           static_cast<char>(crc >> 16),
                           static_cast<char>(crc >> 24)};
    EXPECT_EQ(stamped.substr(bytes.size()), trailer);
    EXPECT_TRUE(pc::file_check_ok(path("PROG")));

    ASSERT_TRUE(pc::stamp_file(path("PROG")));
    EXPECT_EQ(pc_.read_file("PROG"), stamped);
}

TEST_F(SelfCheckTest, ChangedOrUnstampedFilesFail) {
    pc_.put_file("PROG", program_bytes());
    ASSERT_TRUE(pc::stamp_file(path("PROG")));
    const std::string stamped = pc_.read_file("PROG");

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no trailer", program_bytes()},
        {"a byte changed",
         stamped.substr(0, 1000) + static_cast<char>(stamped[1000] ^ 0x40) + stamped.substr(1001)},
        {"the stored CRC changed",
         stamped.substr(0, stamped.size() - 1) + static_cast<char>(stamped.back() ^ 1)},
        {"trailer only", stamped.substr(stamped.size() - pc::trailer_size)},
        {"shorter than a trailer", "FSCK"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        pc_.put_file("COPY", c.bytes);
        EXPECT_FALSE(pc::file_check_ok(path("COPY"))) << c.what;
    }
    EXPECT_FALSE(pc::file_check_ok(path("MISSING")));
    EXPECT_FALSE(pc::stamp_file(path("MISSING")));
}

TEST(SelfCheck, TheBuiltDoorPassesAndAnUnstampedProgramFails) {
    EXPECT_TRUE(pc::file_check_ok(FLIPSTK_BINARY_DIR "/flipstk"));
    EXPECT_TRUE(pc::file_check_ok(FLIPSTK_BINARY_DIR "/fsinit"));
    // The test programs are not stamped, so checking oneself fails here.
    EXPECT_FALSE(pc::self_check());
}

}  // namespace
