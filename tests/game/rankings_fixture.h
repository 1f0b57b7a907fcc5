// The rankings' tests: player records of whole amounts, and a local caller
// as start-up leaves it with the folder's files at hand. Header-only,
// shared by rankings_test.cpp and rankings_file_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "tests/support/bulletin.h"
#include "tests/support/door_setup.h"
#include "tests/support/screen_cues.h"
#include "tests/support/test_pc.h"

namespace rankingstest {

inline std::string little_endian(std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// The 6-byte real of a whole amount below 2^39, built from its definition:
// exponent 129 + e for 2^e <= money, the rest of the money as the fraction.
inline std::string real6_of(std::uint64_t money) {
    if (money == 0) return std::string(6, '\0');
    int e = 0;
    while ((money >> (e + 1)) != 0) ++e;
    std::uint64_t fraction = (money - (std::uint64_t{1} << e)) << (39 - e);
    std::string r(1, static_cast<char>(129 + e));
    r += little_endian(static_cast<std::uint32_t>(fraction), 4);
    r.push_back(static_cast<char>(fraction >> 32));
    return r;
}

inline std::string record(const std::string& name, const std::string& money6) {
    std::string r(1, static_cast<char>(name.size()));
    r += name;
    r.resize(33, '\0');
    r += little_endian(1, 2);
    r += money6;
    r += little_endian(142841, 4);
    return r;
}

inline std::string record(const std::string& name, std::uint64_t money) {
    return record(name, real6_of(money));
}

// A local caller with ANSI on 1 February 1991, and the folder's files.
class RankingsCall : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(true);
        pc.clock.set(pc::Date{1991, 2, 1, 5}, pc::TimeOfDay{12, 0, 0, 0});
    }

    int run(void (*phase)()) {
        return pc.run([&] { phase(); });
    }

    // The whole bulletin expected for these list lines, with the title the
    // file holds (checked on its own).
    std::string bulletin(const std::string& scores, const std::vector<std::string>& lines) {
        std::string bytes =
            "\x1b[40m\x1b[2J" + testpc::header_around(testpc::title_in(scores)) + "\r\n";
        for (const std::string& line : lines) bytes += line + "\r\n";
        return bytes;
    }

    // A blank is typed once the prompt is shown; the check runs first.
    void type_when_shown(std::string trigger, std::function<void()> check = {}) {
        cues.type_when_shown(std::move(trigger), ' ', std::move(check));
    }
    testpc::ScreenCues cues;

    std::map<std::string, std::string> folder_files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(pc.folder())) {
            std::string name = entry.path().filename().string();
            files[name] = pc.read_file(name);
        }
        return files;
    }

    testpc::TestPc pc;
};

}  // namespace rankingstest
