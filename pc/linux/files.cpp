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
#include <random>
#include <vector>

#include "pc/dos.h"
#include "pc/wait.h"

namespace pc {

// ---------------------------------------------------------------------------
// Names

namespace {

constexpr int ctrl_z = 0x1A;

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

// A run-time error met on an open file, naming it when there is a name.
[[noreturn]] void fail(int code, const std::string& name) {
    if (name.empty()) run_error(code);
    run_error(code, name);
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

bool is_file(std::string_view name) {
    std::uint8_t attributes = 0;
    return get_file_attributes(name, attributes) == 0 &&
           (attributes & (attr::directory | attr::volume)) == 0;
}

bool is_plain_file(std::string_view name) {
    const std::string path = resolve_path(name);
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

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

}  // namespace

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
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        struct stat st {};
        const std::string file = path + "/" + entry->d_name;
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

int read_whole_file(std::string_view name, std::size_t most_bytes, std::string& bytes) {
    int fd = -1;
    bytes.clear();
    if (const int error = open_plain_for_reading(resolve_path(name), fd); error != 0) return error;
    char block[65536];
    int error = 0;
    while (bytes.size() <= most_bytes) {
        const ssize_t n = ::read(fd, block, std::min(sizeof block, most_bytes + 1 - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = 100;
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return error;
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

// The first of byte in [begin, end), or end.
const char* find_byte(const char* begin, const char* end, char byte) {
    const void* found = std::memchr(begin, byte, static_cast<std::size_t>(end - begin));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

}  // namespace

TextReader::~TextReader() {
    if (file_ != nullptr) std::fclose(file_);
}

void TextReader::start(std::string_view name, std::size_t most_bytes) {
    close();
    ended_ = false;
    bytes_left_ = most_bytes;
    buffer_.clear();
    next_ = 0;
    name_ = name;
}

int TextReader::open(std::string_view name) {
    start(name, whole_file);
    return open_stream(resolve_path(name), "rbe", file_);
}

int TextReader::open_plain(std::string_view name, std::size_t most_bytes) {
    start(name, most_bytes);
    int fd = -1;
    const int error = open_plain_for_reading(resolve_path(name), fd);
    if (error != 0) return error;
    file_ = fdopen(fd, "rb");
    if (file_ != nullptr) return 0;
    const int failed = last_dos_error();
    ::close(fd);
    return failed;
}

void TextReader::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

// Reads the next block into the buffer once the one before is taken;
// false where the bytes the reader may take run out. One read, as a
// stream's own buffer would be filled: a pipe gives what it holds and the
// reader does not wait for more while it has bytes to take.
bool TextReader::fill() {
    constexpr std::size_t block_bytes = 32768;
    if (next_ < buffer_.size()) return true;
    buffer_.resize(std::min(block_bytes, bytes_left_));
    next_ = 0;
    ssize_t got = 0;
    if (!buffer_.empty()) {
        do got = ::read(fileno(file_), buffer_.data(), buffer_.size());
        while (got < 0 && errno == EINTR);
    }
    if (got < 0) fail(100, name_);
    buffer_.resize(static_cast<std::size_t>(got));
    bytes_left_ -= buffer_.size();
    return got != 0;
}

// The next byte without taking it; EOF at the end, a Ctrl-Z included, and
// where the bytes the reader may take run out.
int TextReader::peek() {
    if (file_ == nullptr) fail(103, name_);
    if (ended_) return EOF;
    if (!fill() || buffer_[next_] == static_cast<char>(ctrl_z)) {
        ended_ = true;
        return EOF;
    }
    return static_cast<unsigned char>(buffer_[next_]);
}

// A long file holds the program up as a wait would, so a terminating
// signal is acted on at every line, and every few KB of a long one.
bool TextReader::eof() {
    service_signals();
    return peek() == EOF;
}

// Takes bytes of the buffer up to the line's end, a Ctrl-Z, the buffer's
// end or a few KB, whichever comes first; true when it took the line end.
// A CR is held back until the next byte shows whether it ends the line.
bool TextReader::take_piece(common::Text& line, bool& held_cr) {
    constexpr std::size_t piece_bytes = 4096;
    const char* const begin = buffer_.data() + next_;
    const char* const limit = begin + std::min(piece_bytes, buffer_.size() - next_);
    const char* stop = find_byte(begin, limit, '\n');
    stop = find_byte(begin, stop, static_cast<char>(ctrl_z));
    if (stop != begin) {
        if (held_cr) line.push_back('\r');
        held_cr = stop[-1] == '\r';
        line.append(std::string_view(begin, static_cast<std::size_t>(stop - begin) - held_cr));
    }
    next_ += static_cast<std::size_t>(stop - begin);
    if (stop == limit || *stop != '\n') return false;
    ++next_;
    held_cr = false;
    return true;
}

common::Text TextReader::read_line() {
    common::Text line;
    bool held_cr = false;
    for (bool line_end = false; !line_end;) {
        service_signals();
        if (peek() == EOF) break;
        line_end = take_piece(line, held_cr);
    }
    if (held_cr) line.push_back('\r');
    return line;
}

TextWriter::~TextWriter() {
    if (file_ != nullptr) std::fclose(file_);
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
    off_t start = std::max<off_t>(0, st.st_size - 128);
    char tail[128];
    ssize_t n = pread(fileno(file), tail, static_cast<std::size_t>(st.st_size - start), start);
    if (n < 0) return last_dos_error();
    const char* marker = std::find(tail, tail + n, static_cast<char>(ctrl_z));
    if (marker == tail + n) return 0;
    if (ftruncate(fileno(file), start + (marker - tail)) != 0) return last_dos_error();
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

// Each write is flushed, so that a full disk is reported by the write that
// met it and nothing is left in a buffer for the close to lose.
void TextWriter::write(std::string_view bytes) {
    if (file_ == nullptr) fail(103, name_);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
        fail(101, name_);
    }
}

void TextWriter::write_line(std::string_view bytes) {
    if (file_ == nullptr) fail(103, name_);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fwrite("\r\n", 1, 2, file_) != 2 || std::fflush(file_) != 0) {
        fail(101, name_);
    }
}

void TextWriter::close() {
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) fail(101, name_);
}

// ---------------------------------------------------------------------------
// Record files

namespace {

int open_descriptor(const std::string& path, int flags, int& fd) {
    fd = path.empty() ? -1 : ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return path.empty() ? 2 : path_error(path);
    return 0;
}

// Writes all the bytes at the offset; gives a DOS error (0 = done).
int write_all(int fd, const char* bytes, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 101;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Waits for the lock over the whole file as a key loop waits, so that the
// screen stays shown and a terminating signal still ends the program;
// gives a DOS error.
int wait_for_lock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return last_dos_error();
        give_up_time_slice();
    }
    return 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads up to size bytes at the offset, fewer only at the end of the file;
// gives the count read, or -1 on an error.
ssize_t read_up_to(int fd, char* bytes, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

int RecordFile::open_with(std::string_view name, std::size_t record_size, int flags, bool plain) {
    close();
    if (record_size == 0) return 12;
    name_ = name;
    const std::string path = resolve_path(name);
    int error = plain ? open_plain_for_reading(path, fd_) : open_descriptor(path, flags, fd_);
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

int RecordFile::open(std::string_view name, std::size_t record_size) {
    return open_with(name, record_size, O_RDWR);
}

// A file another program keeps (a BBS may leave it read-only) is opened
// without asking for write access; a write to it is a run-time error.
int RecordFile::open_read_only(std::string_view name, std::size_t record_size) {
    return open_with(name, record_size, O_RDONLY);
}

int RecordFile::open_plain_read_only(std::string_view name, std::size_t record_size) {
    return open_with(name, record_size, O_RDONLY, true);
}

int RecordFile::create(std::string_view name, std::size_t record_size) {
    return open_with(name, record_size, O_RDWR | O_CREAT | O_TRUNC);
}

int RecordFile::open_or_create(std::string_view name, std::size_t record_size) {
    return open_with(name, record_size, O_RDWR | O_CREAT);
}

// Whole records only: a short piece at the end is not counted.
long RecordFile::record_count() {
    if (fd_ < 0) fail(103, name_);
    struct stat st {};
    if (fstat(fd_, &st) != 0) fail(100, name_);
    return static_cast<long>(static_cast<std::uint64_t>(st.st_size) / record_size_);
}

void RecordFile::seek(long record) {
    if (fd_ < 0) fail(103, name_);
    if (record < 0) fail(201, name_);
    position_ = record;
}

std::int64_t RecordFile::offset() const {
    return static_cast<std::int64_t>(position_) * static_cast<std::int64_t>(record_size_);
}

void RecordFile::read(void* record) {
    if (fd_ < 0) fail(103, name_);
    ssize_t n = read_up_to(fd_, static_cast<char*>(record), record_size_, offset());
    // An error, or the end before a whole record.
    if (n != static_cast<ssize_t>(record_size_)) fail(100, name_);
    ++position_;
}

long RecordFile::read_records(void* records, long count) {
    if (fd_ < 0) fail(103, name_);
    if (count <= 0) return 0;
    ssize_t n = read_up_to(fd_, static_cast<char*>(records),
                           static_cast<std::size_t>(count) * record_size_, offset());
    if (n < 0) fail(100, name_);
    long whole = static_cast<long>(static_cast<std::size_t>(n) / record_size_);
    position_ += whole;
    return whole;
}

// A write that reaches past the end and fails on the way (a full disk)
// takes back what it wrote beyond the old end, so that the file is left at
// its old length and never with a piece of a record behind its whole ones.
void RecordFile::write(const void* record) {
    if (fd_ < 0) fail(103, name_);
    struct stat st {};
    if (fstat(fd_, &st) != 0) fail(100, name_);
    int error = write_all(fd_, static_cast<const char*>(record), record_size_, offset());
    if (error != 0) {
        if (offset() + static_cast<std::int64_t>(record_size_) > st.st_size &&
            ftruncate(fd_, st.st_size) != 0) {
            // The write's own error is the one to report.
        }
        fail(error, name_);
    }
    ++position_;
}

// Closing also ends the lock. The writes went straight to the file, so a
// failing close can only be a delayed write error.
void RecordFile::close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    position_ = 0;
    if (::close(fd) != 0 && errno != EINTR) fail(101, name_);
}

void RecordFile::lock() {
    if (fd_ < 0) fail(103, name_);
    if (const int error = wait_for_lock(fd_); error != 0) fail(error, name_);
}

void RecordFile::unlock() {
    if (fd_ < 0) fail(103, name_);
    if (flock(fd_, LOCK_UN) != 0) fail(last_dos_error(), name_);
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

// A copy older than this that nobody holds locked is a crash's leftover.
// The age spares a copy in the moment between its creation and its lock.
constexpr long leftover_seconds = 10;
// After this many drawn names taken in a row the folder is not one where
// names run free, and the answer is access denied.
constexpr int most_names = 100;
// The longest chain of links followed to the file a name leads to.
constexpr int most_links = 40;
constexpr char random_digit = '?';

bool is_upper_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// A name the pattern can give: each "?" a digit of those drawn, the rest as
// it stands.
bool fits_pattern(std::string_view name, std::string_view pattern) {
    if (name.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool fits =
            pattern[i] == random_digit ? is_upper_hex_digit(name[i]) : name[i] == pattern[i];
        if (!fits) return false;
    }
    return true;
}

std::string drawn_name(std::string_view pattern) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::random_device random;
    std::string name(pattern);
    for (char& c : name)
        if (c == random_digit) c = digits[random() & 0xF];
    return name;
}

// The folder part of a path, with its "/" ("" for the current folder), to
// put in front of a name in that folder.
std::string folder_prefix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == path.npos ? std::string() : path.substr(0, slash + 1);
}

// The file at the end of the chain of links from the path (the path itself
// when it is no link); a link's relative target counts from its folder.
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
        target = to.front() == '/' ? std::string(to) : folder_prefix(target) + std::string(to);
    }
    return dos_error_of_errno(ELOOP);
}

bool is_old(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - st.st_mtim.tv_sec > leftover_seconds;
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

void remove_leftovers(const std::string& folder, std::string_view pattern) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (fits_pattern(entry->d_name, pattern)) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) remove_if_left_over(folder + name);
}

// Creates the file as a new one and locks it; gives a DOS error, or `taken`
// when the name is another's, or was taken for a leftover and removed
// before the lock was had (as where the folder's clock runs behind).
constexpr int taken = -1;

int create_locked(const std::string& path, int& fd) {
    int error = open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL, fd);
    if (error != 0) return errno == EEXIST ? taken : error;
    error = wait_for_lock(fd);
    if (error == 0 && still_named(fd, path)) return 0;
    if (error != 0) unlink(path.c_str());
    ::close(fd);
    fd = -1;
    return error != 0 ? error : taken;
}

// A new locked file of a drawn name in the folder, names already taken
// passed over; gives a DOS error.
int create_drawn(const std::string& folder, std::string_view pattern, std::string& path, int& fd) {
    for (int drawn = 0; drawn < most_names; ++drawn) {
        path = resolve_path(folder + drawn_name(pattern));
        const int error = create_locked(path, fd);
        if (error == taken) continue;
        if (error != 0) path.clear();
        return error;
    }
    path.clear();
    return 5;
}

// The permissions of the file the copy replaces, when there is one.
int keep_mode(int fd, const std::string& target) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return 0;
    return fchmod(fd, st.st_mode & 07777) == 0 ? 0 : last_dos_error();
}

}  // namespace

TemporaryFile::~TemporaryFile() {
    discard();
}

int TemporaryFile::create(std::string_view name, std::string_view pattern, Replace replace) {
    discard();
    target_ = resolve_path(name);
    if (target_.empty()) return 2;
    if (replace == Replace::file) {
        if (const int error = final_target(std::string(target_), target_); error != 0) return error;
    }
    const std::string folder = folder_prefix(target_);
    remove_leftovers(folder, pattern);
    int error = create_drawn(folder, pattern, path_, fd_);
    if (error == 0 && replace == Replace::file) error = keep_mode(fd_, target_);
    if (error != 0) discard();
    return error;
}

int TemporaryFile::write(std::string_view bytes) {
    if (fd_ < 0) return 103;
    return write_all(fd_, bytes.data(), bytes.size(), 0);
}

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

void write_whole_file(std::string_view name, std::string_view pattern, std::string_view bytes,
                      Replace replace) {
    TemporaryFile copy;
    int error = copy.create(name, pattern, replace);
    if (error == 0) error = copy.write(bytes);
    if (error == 0) error = copy.replace_file();
    copy.discard();
    if (error != 0) run_error(error, name);
}

}  // namespace pc
