// A scratch folder for the tests of the PC's files, made current for the
// test's time, with nothing of the test PC that would tie them to one
// system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/screen.h"
#include "tests/support/end_code.h"
#include "tests/support/file_bytes.h"

namespace testpc {

// A scratch folder, current for the test's time, and what the test looks
// at: the files by their exact names (a file of the same name in another
// case is another name, even where the system matches names without
// regard to case), and the rows of the screen.
class Scratch {
  public:
    Scratch() : old_folder_(std::filesystem::current_path()) {
        pc::reset_pc();
        std::random_device random;
        do
            folder_ = std::filesystem::temp_directory_path() /
                      ("flipstk-files-" + std::to_string(random()));
        while (!std::filesystem::create_directory(folder_));
        std::filesystem::current_path(folder_);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::current_path(old_folder_, ec);
        std::filesystem::remove_all(folder_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void put_file(const std::string& name, std::string_view bytes) const {
        testpc::put_bytes(folder_ / name, std::string(bytes));
    }
    std::string read_file(const std::string& name) const {
        return testpc::file_bytes(folder_ / name);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool has_file(const std::string& name) const {
        const std::vector<std::string> all = names();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
    static std::string row(int row) {
        std::string text(pc::screen.row_text(row));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }

  private:
    std::filesystem::path old_folder_, folder_;
};

}  // namespace testpc
