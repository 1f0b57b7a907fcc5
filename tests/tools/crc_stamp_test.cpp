// crc_stamp, the build's stamping program, as the cross build runs it on
// the Windows programs: it stamps a PE program so that it checks, and it
// names the files it could not stamp and fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "pc/selfcheck.h"
#include "tests/support/folder.h"
#include "tests/support/pe_program.h"

namespace {

// The exit status of crc_stamp run on the arguments, its standard error in
// ERRORS.TXT of the folder.
int crc_stamp(const testpc::Folder& folder, const std::string& arguments) {
    const std::string command = "cd " + folder.path() +
                                " && " FLIPSTK_BINARY_DIR "/tools/crc_stamp " + arguments +
                                " 2> ERRORS.TXT";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CrcStamp, StampsAWindowsProgramSoThatItChecksAndAChangedByteDoesNot) {
    testpc::Folder folder("flipstk-crc-stamp");
    const testpc::PeFile program = testpc::pe_program(false);
    folder.put("FLIPSTK.EXE", program.bytes);
    folder.put("FSINIT.EXE", testpc::pe_program(true).bytes);
    const std::string flipstk = folder.path() + "/FLIPSTK.EXE";

    EXPECT_EQ(crc_stamp(folder, "FLIPSTK.EXE FSINIT.EXE"), 0);
    EXPECT_EQ(folder.read("ERRORS.TXT"), "");
    EXPECT_TRUE(pc::file_check_ok(flipstk));
    EXPECT_TRUE(pc::file_check_ok(folder.path() + "/FSINIT.EXE"));

    testpc::flip_byte(flipstk, static_cast<std::streamoff>(program.raw_at.at(".text") + 0x10));
    EXPECT_FALSE(pc::file_check_ok(flipstk));
}

TEST(CrcStamp, NamesWhatItCannotStampAndFails) {
    testpc::Folder folder("flipstk-crc-stamp");
    folder.put("FSINIT.EXE", testpc::pe_program(true).bytes);
    folder.put("README.TXT", "not a program\n");

    EXPECT_EQ(crc_stamp(folder, "MISSING.EXE FSINIT.EXE README.TXT"), 1);
    EXPECT_EQ(folder.read("ERRORS.TXT"),
              "crc_stamp: cannot stamp MISSING.EXE\ncrc_stamp: cannot stamp README.TXT\n");
    EXPECT_TRUE(pc::file_check_ok(folder.path() + "/FSINIT.EXE")) << "the others are stamped";
    EXPECT_EQ(folder.read("README.TXT"), "not a program\n");
}

}  // namespace
