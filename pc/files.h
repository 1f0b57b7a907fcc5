// DOS file services with DOS habits, for files named relative to the
// current directory: a name is tried exactly first, then each component of
// its path is matched without regard to case, and "\" separates components
// as "/" does. So a path that a sysop's tools upper-cased still opens.
//
// Opening reports a DOS error code (0 = done); a failure while reading or
// writing an open file is a run-time error, as on DOS, and the error's
// message names the file (as it was given to open or create).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/fixed_string.h"

namespace pc {

// The Linux path a DOS name refers to: the exact name when it exists, else
// the case-insensitive match of each component (the name as given, with "/"
// separators, when nothing matches, so that it can be created).
std::string resolve_path(std::string_view dos_name);

namespace attr {
inline constexpr std::uint8_t read_only = 0x01, hidden = 0x02, system = 0x04, volume = 0x08,
                              directory = 0x10, archive = 0x20;
}

// The DOS attributes of a file or directory; returns a DOS error code.
int get_file_attributes(std::string_view name, std::uint8_t& attributes);
// True for an existing file (not a directory).
bool is_file(std::string_view name);
// True for an existing plain file: a directory, a device, a FIFO or a
// socket is none.
bool is_plain_file(std::string_view name);
int delete_file(std::string_view name);
int rename_file(std::string_view from, std::string_view to);
// A rename that replaces an existing file in one step: a reader of the new
// name sees the old file or the new one, never neither and never half.
int replace_file(std::string_view from, std::string_view to);

// Writes bytes as the whole new content of a file in one step: they go to
// the file `temporary` (in the same folder) first, which then replaces the
// file, so that a reader sees the old content or the new, never a part.
// Any failure is a run-time error naming the file; the temporary file is
// removed before the program ends.
void write_whole_file(std::string_view name, std::string_view temporary, std::string_view bytes);
// The same for a file that several programs may write at once: the
// temporary's name is drawn by `temporary_name`, and a name that is already
// taken (another writer's copy at that moment, or one a crash left) is left
// alone and another is drawn.
void write_whole_file(std::string_view name, common::Text (*temporary_name)(),
                      std::string_view bytes);

// A text file read line by line. A line ends at LF or CR LF; a line longer
// than 255 bytes keeps its first 255 and the rest of it is skipped; a Ctrl-Z
// byte ends the file. A terminating signal noted while a file is read is
// acted on as at a wait.
class TextReader {
  public:
    static constexpr std::size_t whole_file = static_cast<std::size_t>(-1);
    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    int open(std::string_view name);
    // A file another program or the sysop supplies: only a plain file opens
    // (anything else is access denied, 5), and the open never waits, where
    // a device or a FIFO would give bytes without end or none ever. With
    // most_bytes the file ends for the reader after that many bytes, so
    // that even a file without line ends is read in bounded time.
    int open_plain(std::string_view name, std::size_t most_bytes = whole_file);
    bool is_open() const { return file_ != nullptr; }
    bool eof();
    common::Text read_line();
    void close();

  private:
    void start(std::string_view name, std::size_t most_bytes);
    int peek();
    void take();
    std::FILE* file_ = nullptr;
    bool ended_ = false;
    std::size_t bytes_left_ = whole_file;
    std::string name_;
};

// A text file written from the start (create) or at its end (append).
class TextWriter {
  public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    int create(std::string_view name);
    int append(std::string_view name);
    bool is_open() const { return file_ != nullptr; }
    void write(std::string_view bytes);
    void write_line(std::string_view bytes);  // the bytes, then CR LF
    void close();

  private:
    std::FILE* file_ = nullptr;
    std::string name_;
};

// A file of fixed-size records, read and written at a record position
// (0 = the first record).
class RecordFile {
  public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    int open(std::string_view name, std::size_t record_size);    // existing, read and write
    int create(std::string_view name, std::size_t record_size);  // new and empty
    // An existing file, read only: a write to it is a run-time error (101).
    int open_read_only(std::string_view name, std::size_t record_size);
    // The same for a plain file only, opened without waiting (anything else
    // is access denied, 5), as TextReader::open_plain.
    int open_plain_read_only(std::string_view name, std::size_t record_size);
    // The existing file as it is, or a new empty one when there is none;
    // two programs doing this at once never empty each other's file.
    int open_or_create(std::string_view name, std::size_t record_size);
    bool is_open() const { return fd_ >= 0; }
    long record_count();
    void seek(long record);
    long position() const { return position_; }
    bool eof() { return position_ >= record_count(); }
    // Reads the record at the position and moves on; reading past the end
    // is a run-time error (100).
    void read(void* record);
    // Reads up to count records from the position into records, in one
    // call of the system where it can, and moves past them. Gives the
    // number of whole records read: fewer than count (0 included) only at
    // the end of the file.
    long read_records(void* records, long count);
    void write(const void* record);
    void close();
    // Advisory lock over the whole file, held until unlock or close.
    void lock();
    void unlock();
    // True while the name the file was opened by still refers to this open
    // file; false once another file has replaced it or it was deleted, as
    // when a program waited for the lock of a file meanwhile replaced.
    bool is_still_named();

  private:
    int open_with(std::string_view name, std::size_t record_size, int flags, bool plain = false);
    std::int64_t offset() const;  // of the position, in bytes
    int fd_ = -1;
    std::size_t record_size_ = 0;
    long position_ = 0;
    std::string name_;
};

}  // namespace pc
