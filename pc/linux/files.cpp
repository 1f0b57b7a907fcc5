// DOS file services over Linux files: names found as DOS would find them,
// text files read and written by lines, and files of fixed-size records.
#include "pc/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "pc/dos.h"
#include "pc/file_io.h"
#include "pc/wait.h"

namespace pc {

using file_io::fail;

// ---------------------------------------------------------------------------
// Names

namespace {

bool name_exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// The entry of a directory that matches a name without regard to case; of
// several, the first in byte order, so that the choice never changes.
std::optional<std::string> entry_ignoring_case(const std::string& directory,
                                               std::string_view name) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return {};
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        std::string_view candidate(entry->d_name);
        if (!same_ignoring_case(candidate, name)) continue;
        if (!best || candidate < *best) best = std::string(candidate);
    }
    closedir(dir);
    return best;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == path.npos) break;
        start = slash + 1;
    }
    return parts;
}

// Matches the components one by one; from the first that matches nothing,
// the rest is kept as given so that the name can be created there.
std::string resolve_components(std::string_view path) {
    std::string resolved;
    bool matching = true;
    bool first = true;
    for (std::string_view part : components(path)) {
        if (!first) resolved += '/';
        first = false;
        if (!matching || part.empty() || part == "." || part == "..") {
            resolved += part;
            continue;
        }
        std::string exact = resolved + std::string(part);
        if (name_exists(exact)) {
            resolved = std::move(exact);
        } else if (auto match = entry_ignoring_case(resolved, part)) {
            resolved += *match;
        } else {
            resolved += part;
            matching = false;
        }
    }
    return resolved;
}

int last_dos_error() {
    return dos_error_of_errno(errno);
}

// The error of a failed call on a path: as on DOS, a missing folder on the
// way is "path not found" rather than "file not found".
int path_error(const std::string& path) {
    int error = errno;
    std::size_t slash = path.rfind('/');
    if (error == ENOENT && slash != path.npos && slash > 0) {
        struct stat st {};
        if (stat(path.substr(0, slash).c_str(), &st) != 0) return 3;
    }
    return dos_error_of_errno(error);
}

}  // namespace

std::string resolve_path(std::string_view dos_name) {
    std::string name(dos_name);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name_exists(name)) return name;
    return resolve_components(name);
}

// A file is read-only when this process may not write it, or when its
// owner may not (so that the attribute means the same to every user).
int get_file_attributes(std::string_view name, std::uint8_t& attributes) {
    attributes = 0;
    std::string path = resolve_path(name);
    struct stat st {};
    if (path.empty()) return 2;
    if (stat(path.c_str(), &st) != 0) return path_error(path);
    if (S_ISDIR(st.st_mode)) attributes |= attr::directory;
    if ((st.st_mode & S_IWUSR) == 0 || access(path.c_str(), W_OK) != 0) {
        attributes |= attr::read_only;
    }
    return 0;
}

bool is_plain_file(std::string_view name) {
    const std::string path = resolve_path(name);
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace file_io {

// Opens a plain file for reading. The open does not wait (a FIFO without a
// writer would hold it for ever) and makes no terminal the program's own;
// a device, a FIFO or a directory is then turned away as access denied,
// as DOS turns away a directory. Left non-blocking: a plain file's reads
// do not heed it. Gives a DOS error.
int open_plain_for_reading(const std::string& path, int& fd) {
    fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return path.empty() ? 2 : path_error(path);
    struct stat st {};
    const int error = fstat(fd, &st) != 0 ? last_dos_error() : S_ISREG(st.st_mode) ? 0 : 5;
    if (error != 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

int reading_stream(int fd, std::FILE*& file) {
    file = fdopen(fd, "rb");
    if (file != nullptr) return 0;
    const int failed = last_dos_error();
    ::close(fd);
    return failed;
}

}  // namespace file_io

int delete_file(std::string_view name) {
    std::string path = resolve_path(name);
    if (path.empty()) return 2;
    return unlink(path.c_str()) == 0 ? 0 : path_error(path);
}

// As on DOS, a rename never replaces a file: an existing new name is an
// access denied error.
int rename_file(std::string_view from, std::string_view to) {
    std::string old_path = resolve_path(from);
    std::string new_path = resolve_path(to);
    if (old_path.empty() || new_path.empty()) return 2;
    if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return last_dos_error();
    // A file system without the no-replace rename.
    if (name_exists(new_path)) return 5;
    return rename(old_path.c_str(), new_path.c_str()) == 0 ? 0 : last_dos_error();
}

std::vector<std::string> plain_files_in(std::string_view folder) {
    const std::string path = resolve_path(folder);
    std::vector<std::string> names;
    const std::string opened = path.empty() ? "." : path;
    DIR* dir = opendir(opened.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        struct stat st {};
        const std::string file = opened + "/" + entry->d_name;
        if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int make_folder(std::string_view name) {
    const std::string path = resolve_path(name);
    if (path.empty()) return 3;
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    struct stat st {};
    if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return path_error(path);
}

std::string full_path(std::string_view name) {
    std::string path = resolve_path(name);
    if (path.starts_with('/')) return path;
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

int create_new_file(std::string_view name) {
    const std::string path = resolve_path(name);
    if (path.empty()) return 3;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? 80 : path_error(path);
    ::close(fd);
    return 0;
}

// ---------------------------------------------------------------------------
// Text files

namespace {

// Opens with fopen, refusing directories, which fopen would open for
// reading. Sets the FILE or returns a DOS error. Every file is opened
// close-on-exec ("e"), so a child program inherits none of them.
int open_stream(const std::string& path, const char* mode, std::FILE*& file) {
    file = path.empty() ? nullptr : std::fopen(path.c_str(), mode);
    if (file == nullptr) return path.empty() ? 2 : path_error(path);
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        file = nullptr;
        return 5;
    }
    return 0;
}

}  // namespace

int TextReader::open(std::string_view name) {
    start(name, whole_file);
    return open_stream(resolve_path(name), "rbe", file_);
}

int TextWriter::create(std::string_view name) {
    close();
    name_ = name;
    return open_stream(resolve_path(name), "wbe", file_);
}

namespace {

// As DOS appends to a text file: a Ctrl-Z in the last 128 bytes marks the
// end, and what is appended goes over it. Returns a DOS error.
int cut_at_end_marker(std::FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return last_dos_error();
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    off_t start = std::max<off_t>(0, st.st_size - static_cast<off_t>(file_io::marker_reach));
    char tail[file_io::marker_reach];
    ssize_t n = pread(fileno(file), tail, static_cast<std::size_t>(st.st_size - start), start);
    if (n < 0) return last_dos_error();
    const std::size_t marker =
        file_io::end_marker(std::string_view(tail, static_cast<std::size_t>(n)));
    if (marker == std::string_view::npos) return 0;
    if (ftruncate(fileno(file), start + static_cast<off_t>(marker)) != 0) return last_dos_error();
    return 0;
}

}  // namespace

int TextWriter::append(std::string_view name) {
    close();
    name_ = name;
    int error = open_stream(resolve_path(name), "a+be", file_);
    if (error == 0) error = cut_at_end_marker(file_);
    if (error != 0 && file_ != nullptr) close();
    return error;
}

// ---------------------------------------------------------------------------
// Record files

namespace {

int open_descriptor(const std::string& path, int flags, int& fd) {
    fd = path.empty() ? -1 : ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return path.empty() ? 2 : path_error(path);
    return 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace file_io {

std::ptrdiff_t read_block(std::FILE* file, char* bytes, std::size_t size) {
    ssize_t got = 0;
    do got = ::read(fileno(file), bytes, size);
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t file_size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int write_at(int fd, const char* bytes, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 101;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::ptrdiff_t read_at(int fd, char* bytes, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(done);
}

bool truncate_to(int fd, std::int64_t size) {
    return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool close_file(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

int lock_file(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return last_dos_error();
        give_up_time_slice();
    }
    return 0;
}

int unlock_file(int fd) {
    return flock(fd, LOCK_UN) == 0 ? 0 : last_dos_error();
}

}  // namespace file_io

int RecordFile::open_with(std::string_view name, std::size_t record_size, int flags, bool plain) {
    close();
    if (record_size == 0) return 12;
    name_ = name;
    const std::string path = resolve_path(name);
    int error =
        plain ? file_io::open_plain_for_reading(path, fd_) : open_descriptor(path, flags, fd_);
    struct stat st {};
    if (error == 0 && fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Only a read-only open gets this far with a directory.
        ::close(fd_);
        fd_ = -1;
        error = 5;
    }
    record_size_ = record_size;
    position_ = 0;
    return error;
}

bool RecordFile::is_still_named() {
    if (fd_ < 0) fail(103, name_);
    struct stat open {};
    if (fstat(fd_, &open) != 0) fail(100, name_);
    const std::string path = resolve_path(name_);
    struct stat named {};
    return !path.empty() && stat(path.c_str(), &named) == 0 && same_file(named, open);
}

// ---------------------------------------------------------------------------
// Files written in one step

namespace {

// The longest chain of links followed to the file a name leads to.
constexpr int most_links = 40;

}  // namespace

namespace file_io {

std::string folder_of(const std::string& path) {
    return folder_prefix(path, "/");
}

// A link's relative target counts from its folder.
int final_target(const std::string& path, std::string& target) {
    target = path;
    for (int links = 0; links < most_links; ++links) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        char link[4096];
        const ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return last_dos_error();
        if (static_cast<std::size_t>(n) == sizeof link) return dos_error_of_errno(ENAMETOOLONG);
        const std::string_view to(link, static_cast<std::size_t>(n));
        target = to.front() == '/' ? std::string(to) : folder_of(target) + std::string(to);
    }
    return dos_error_of_errno(ELOOP);
}

}  // namespace file_io

namespace {

bool is_old(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - st.st_mtim.tv_sec > file_io::leftover_seconds;
}

// True while the path still names the open file.
bool still_named(int fd, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && same_file(open, named);
}

// Removes the copy at the path when nobody holds its lock and it is not a
// moment old: its writer has ended without replacing a file with it. The
// name is removed only while it still is the file locked, so that a copy
// that has just replaced its file, or another file given the name since,
// is never lost.
void remove_if_left_over(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_old(st)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path) && fstat(fd, &st) == 0 &&
        is_old(st)) {
        unlink(path.c_str());
    }
    ::close(fd);
}

}  // namespace

namespace file_io {

void remove_leftovers(const std::string& folder, std::string_view pattern) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (file_io::fits_pattern(entry->d_name, pattern)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) remove_if_left_over(folder + name);
}

// A name taken for a leftover and removed before the lock was had comes
// where the folder's clock runs behind.
int create_locked(const std::string& path, int& fd) {
    int error = open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL, fd);
    if (error != 0) return errno == EEXIST ? taken : error;
    error = file_io::lock_file(fd);
    if (error == 0 && still_named(fd, path)) return 0;
    if (error != 0) unlink(path.c_str());
    ::close(fd);
    fd = -1;
    return error != 0 ? error : taken;
}

// The permissions of the file the copy replaces, when there is one.
int keep_mode(int fd, const std::string& target) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return 0;
    return fchmod(fd, st.st_mode & 07777) == 0 ? 0 : last_dos_error();
}

}  // namespace file_io

// The copy is closed before it replaces the file, so that a write error
// only the close reports still leaves the old file; a second descriptor
// keeps the lock until the copy has its new name.
int TemporaryFile::replace_file() {
    if (fd_ < 0) return 103;
    const int lock = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) return last_dos_error();
    int error = ::close(fd_) != 0 && errno != EINTR ? 101 : 0;
    fd_ = lock;
    if (error == 0 && rename(path_.c_str(), target_.c_str()) != 0) error = last_dos_error();
    if (error == 0) path_.clear();
    return error;
}

// The name goes while the lock is still held.
void TemporaryFile::discard() {
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace pc
