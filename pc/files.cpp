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
#include <optional>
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

int replace_file(std::string_view from, std::string_view to) {
    std::string old_path = resolve_path(from);
    std::string new_path = resolve_path(to);
    if (old_path.empty() || new_path.empty()) return 2;
    return rename(old_path.c_str(), new_path.c_str()) == 0 ? 0 : last_dos_error();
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

TextReader::~TextReader() {
    if (file_ != nullptr) std::fclose(file_);
}

void TextReader::start(std::string_view name, std::size_t most_bytes) {
    close();
    ended_ = false;
    bytes_left_ = most_bytes;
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

// The next byte without taking it; EOF at the end, a Ctrl-Z included, and
// where the bytes the reader may take run out. A long file holds the
// program up as a wait would, so a terminating signal is acted on here.
int TextReader::peek() {
    if (file_ == nullptr) fail(103, name_);
    service_signals();
    if (ended_) return EOF;
    if (bytes_left_ == 0) {
        ended_ = true;
        return EOF;
    }
    int c = std::getc(file_);
    if (c == EOF && std::ferror(file_)) fail(100, name_);
    if (c == EOF || c == ctrl_z) {
        ended_ = true;
        return EOF;
    }
    std::ungetc(c, file_);
    return c;
}

void TextReader::take() {
    std::getc(file_);
    --bytes_left_;
}

bool TextReader::eof() {
    return peek() == EOF;
}

// A CR is held back until the next byte shows whether it ends the line.
common::Text TextReader::read_line() {
    common::Text line;
    bool held_cr = false;
    for (;;) {
        int c = peek();
        if (c == EOF) break;
        take();
        if (c == '\n') {
            held_cr = false;
            break;
        }
        if (held_cr) line.push_back('\r');
        held_cr = c == '\r';
        if (!held_cr) line.push_back(static_cast<char>(c));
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

void RecordFile::write(const void* record) {
    if (fd_ < 0) fail(103, name_);
    int error = write_all(fd_, static_cast<const char*>(record), record_size_, offset());
    if (error != 0) fail(error, name_);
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

// Waits for the lock as a key loop waits, so that the screen stays shown
// and a terminating signal still ends the program.
void RecordFile::lock() {
    if (fd_ < 0) fail(103, name_);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) {
            give_up_time_slice();
            continue;
        }
        fail(last_dos_error(), name_);
    }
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
    return !path.empty() && stat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

// ---------------------------------------------------------------------------
// Files written in one step

namespace {

// Writes the bytes as a new file; gives a DOS error (0 = done). `opened`
// tells whether the file was made, so that only a file of our own making
// is removed after a failure.
// Writes bytes as a new file. With `exclusive` a file of that name already
// there is left alone and the answer is `taken`.
constexpr int taken = -1;

int write_new_file(const std::string& path, std::string_view bytes, bool exclusive, bool& opened) {
    int fd = -1;
    int error = open_descriptor(path, O_WRONLY | O_CREAT | (exclusive ? O_EXCL : O_TRUNC), fd);
    opened = error == 0;
    if (error != 0) return exclusive && errno == EEXIST ? taken : error;
    error = write_all(fd, bytes.data(), bytes.size(), 0);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = 101;
    return error;
}

}  // namespace

namespace {

// The temporary written (error 0) replaces the file; any failure removes the
// temporary it made and is a run-time error naming the file.
void write_through(std::string_view name, std::string_view temporary,
                   const std::string& temporary_path, int error, bool opened) {
    if (error == 0) error = replace_file(temporary, name);
    if (error == 0) return;
    if (opened) unlink(temporary_path.c_str());
    run_error(error, name);
}

}  // namespace

void write_whole_file(std::string_view name, std::string_view temporary, std::string_view bytes) {
    const std::string temporary_path = resolve_path(temporary);
    bool opened = false;
    const int error = write_new_file(temporary_path, bytes, false, opened);
    write_through(name, temporary, temporary_path, error, opened);
}

void write_whole_file(std::string_view name, common::Text (*temporary_name)(),
                      std::string_view bytes) {
    // Another writer's copy under the name drawn is never written into.
    // After this many names taken in a row the folder is not one where
    // names run free, and the last failure is the answer.
    constexpr int most_names = 100;
    for (int drawn = 1;; ++drawn) {
        const common::Text temporary = temporary_name();
        const std::string temporary_path = resolve_path(temporary.view());
        bool opened = false;
        int error = write_new_file(temporary_path, bytes, true, opened);
        if (error == taken && drawn < most_names) continue;
        if (error == taken) error = 5;
        return write_through(name, temporary.view(), temporary_path, error, opened);
    }
}

}  // namespace pc
