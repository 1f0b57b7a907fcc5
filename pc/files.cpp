// The DOS file services as far as they are the same on every system: text
// lines cut and ended as DOS reads them, the arithmetic of record files,
// and the names of the copies that replace a file whole. The opens and the
// calls on an open file are each system's own (pc/file_io.h).
#include "pc/files.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "pc/dos.h"
#include "pc/file_io.h"
#include "pc/wait.h"

namespace pc {

namespace file_io {

void fail(int code, const std::string& name) {
    if (name.empty()) run_error(code);
    run_error(code, name);
}

std::size_t end_marker(std::string_view tail) {
    return tail.find(ctrl_z);
}

namespace {

constexpr char random_digit = '?';

bool is_upper_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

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

std::string folder_prefix(const std::string& path, std::string_view separators) {
    const std::size_t separator = path.find_last_of(separators);
    return separator == path.npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace file_io

using file_io::fail;

bool is_file(std::string_view name) {
    std::uint8_t attributes = 0;
    return get_file_attributes(name, attributes) == 0 &&
           (attributes & (attr::directory | attr::volume)) == 0;
}

int read_whole_file(std::string_view name, std::size_t most_bytes, std::string& bytes) {
    int file = -1;
    bytes.clear();
    const int error = file_io::open_plain_for_reading(resolve_path(name), file);
    if (error != 0) return error;
    std::string block(65536, '\0');
    std::ptrdiff_t n = 0;
    while (bytes.size() <= most_bytes) {
        const std::size_t want = std::min(block.size(), most_bytes + 1 - bytes.size());
        n = file_io::read_at(file, block.data(), want, static_cast<std::int64_t>(bytes.size()));
        if (n <= 0) break;
        bytes.append(block.data(), static_cast<std::size_t>(n));
    }
    file_io::close_file(file);
    return n < 0 ? 100 : 0;
}

// ---------------------------------------------------------------------------
// Text files

namespace {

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

int TextReader::open_plain(std::string_view name, std::size_t most_bytes) {
    start(name, most_bytes);
    int file = -1;
    const int error = file_io::open_plain_for_reading(resolve_path(name), file);
    return error != 0 ? error : file_io::reading_stream(file, file_);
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
    std::ptrdiff_t got = 0;
    if (!buffer_.empty()) got = file_io::read_block(file_, buffer_.data(), buffer_.size());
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
    if (!fill() || buffer_[next_] == file_io::ctrl_z) {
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
    stop = find_byte(begin, stop, file_io::ctrl_z);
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

RecordFile::~RecordFile() {
    if (fd_ >= 0) file_io::close_file(fd_);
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
    const std::int64_t size = file_io::file_size(fd_);
    if (size < 0) fail(100, name_);
    return static_cast<long>(static_cast<std::uint64_t>(size) / record_size_);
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
    const std::ptrdiff_t n =
        file_io::read_at(fd_, static_cast<char*>(record), record_size_, offset());
    // An error, or the end before a whole record.
    if (n != static_cast<std::ptrdiff_t>(record_size_)) fail(100, name_);
    ++position_;
}

long RecordFile::read_records(void* records, long count) {
    if (fd_ < 0) fail(103, name_);
    if (count <= 0) return 0;
    const std::ptrdiff_t n = file_io::read_at(
        fd_, static_cast<char*>(records), static_cast<std::size_t>(count) * record_size_, offset());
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
    const std::int64_t size = file_io::file_size(fd_);
    if (size < 0) fail(100, name_);
    int error = file_io::write_at(fd_, static_cast<const char*>(record), record_size_, offset());
    if (error != 0) {
        if (offset() + static_cast<std::int64_t>(record_size_) > size &&
            !file_io::truncate_to(fd_, size)) {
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
    if (!file_io::close_file(fd)) fail(101, name_);
}

void RecordFile::lock() {
    if (fd_ < 0) fail(103, name_);
    if (const int error = file_io::lock_file(fd_); error != 0) fail(error, name_);
}

void RecordFile::unlock() {
    if (fd_ < 0) fail(103, name_);
    if (const int error = file_io::unlock_file(fd_); error != 0) fail(error, name_);
}

// ---------------------------------------------------------------------------
// Files written in one step

namespace {

// After this many drawn names taken in a row the folder is not one where
// names run free, and the answer is access denied.
constexpr int most_names = 100;

// A new locked file of a drawn name in the folder, names already taken
// passed over; gives a DOS error.
int create_drawn(const std::string& folder, std::string_view pattern, std::string& path, int& fd) {
    for (int drawn = 0; drawn < most_names; ++drawn) {
        path = resolve_path(folder + file_io::drawn_name(pattern));
        const int error = file_io::create_locked(path, fd);
        if (error == file_io::taken) continue;
        if (error != 0) path.clear();
        return error;
    }
    path.clear();
    return 5;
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
        const int error = file_io::final_target(std::string(target_), target_);
        if (error != 0) return error;
    }
    const std::string folder = file_io::folder_of(target_);
    file_io::remove_leftovers(folder, pattern);
    int error = create_drawn(folder, pattern, path_, fd_);
    if (error == 0 && replace == Replace::file) error = file_io::keep_mode(fd_, target_);
    if (error != 0) discard();
    return error;
}

int TemporaryFile::write(std::string_view bytes) {
    if (fd_ < 0) return 103;
    return file_io::write_at(fd_, bytes.data(), bytes.size(), 0);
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
