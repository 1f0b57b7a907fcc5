/*
 * Gives tests scratch folders under the system's temporary folder, and writes, reads, lists and
 * damages files by path. A Folder creates its directory on construction and deletes the whole tree
 * on destruction, so its path is good only while it lives. A folder taken straight from
 * make_scratch_folder is left for its caller to remove.
 */
#include "tests/support/folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testpc {

namespace fs = std::filesystem;

// A folder that could not be made is an error at once: the program would
// otherwise run in, and write into, the test's own folder. A name that
// is taken already (another test program's) is passed over.
std::string make_scratch_folder(const std::string& prefix) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // Both bounds are inclusive and sizeof counts the closing NUL: 63 - 2 = 61, the index of '9'.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    const fs::path temp = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 6; ++i) name += letters[pick(random)];
        const fs::path path = temp / name;
        std::error_code ec;
        // False without an error means the directory already exists, so another name is drawn.
        if (!fs::create_directory(path, ec)) {
            if (ec) throw std::runtime_error("cannot make a folder in " + temp.string());
            continue;
        }
        fs::permissions(path, fs::perms::owner_all, ec);
        return path.string();
    }
    throw std::runtime_error("no free folder name in " + temp.string());
}

Folder::Folder(const std::string& prefix) : path_(make_scratch_folder(prefix)) {}

Folder::~Folder() {
    // With an error code remove_all reports a failed removal without throwing; an exception
    // leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void Folder::put(const std::string& name, const std::string& bytes) const {
    std::ofstream(fs::path(path_) / name, std::ios::binary) << bytes;
}

std::string Folder::read(const std::string& name) const {
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

void flip_byte(const std::string& path, std::streamoff offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(offset);
    char byte = 0;
    f.read(&byte, 1);
    // The read moved the position on by one.
    f.seekp(offset);
    // Always a different value, as 41h becomes 14h; a second flip restores it.
    byte = static_cast<char>(byte ^ 0x55);
    f.write(&byte, 1);
    // A failed open or a read past the end sticks in the stream, so nothing is written and this
    // one check catches it.
    if (!f) throw std::runtime_error("could not change a byte of " + path);
}

}  // namespace testpc
