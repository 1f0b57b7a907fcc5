// A scratch folder of its own for a test that runs a real program in it,
// removed with everything in it when the test ends.
#pragma once

#include <ios>
#include <string>
#include <vector>

namespace testpc {

class Folder {
  public:
    // Made under the system's temporary folder, named prefix-XXXXXX.
    explicit Folder(const std::string& prefix = "flipstk-e2e");
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    void put(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Makes a new, empty folder of its own under the system's temporary
// folder, named prefix-XXXXXX with a random end, open to its owner only,
// and gives back its path.
std::string make_scratch_folder(const std::string& prefix);

// The names in a folder, in byte order.
std::vector<std::string> names_in(const std::string& folder);

// Changes one byte of a file (exclusive-or 55h): damage that a program's
// self-check must notice.
void flip_byte(const std::string& path, std::streamoff offset);

}  // namespace testpc
