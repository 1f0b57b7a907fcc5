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
#include <vector>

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

// Folders and whole files, for programs that pick up files another program
// left in a folder.
//
// The names of the plain files in a folder, in byte order (none when it
// cannot be read).
std::vector<std::string> plain_files_in(std::string_view folder);
// Makes a folder; one that is there already is no error. Gives a DOS error.
int make_folder(std::string_view name);
// The name as a path from the root, as another program started elsewhere
// finds the same file by it.
std::string full_path(std::string_view name);
// Creates an empty file of a name nobody holds; an existing one gives the
// DOS error 80 (file exists), as a sign that somebody else holds the name.
int create_new_file(std::string_view name);
// Reads a plain file whole, opened without waiting as TextReader's
// open_plain; at most most_bytes + 1 bytes, so that a longer file is seen
// to be longer. Gives a DOS error.
int read_whole_file(std::string_view name, std::size_t most_bytes, std::string& bytes);

// How a file written whole takes the place of the old one.
enum class Replace {
    // The new file takes the name: a link of that name is replaced by it,
    // and it has the mode a new file gets.
    name,
    // The file the name leads to is replaced, at the end of any chain of
    // links (the links stay), and keeps the old file's permissions.
    file,
};

// A temporary copy of a file being written whole, in the folder of the file
// it is to replace. It is created only under a name nobody holds, drawn
// from a pattern whose "?"s become random hexadecimal digits
// ("FS??????.TMP"), and it is locked for as long as it is open, so that the
// lock ends with its writer, however the writer ends. A copy of the pattern
// that nobody holds locked (and that is not a moment old) is a crash's
// leftover, and creating a copy removes the leftovers beside it. Until it
// has replaced its file, discard (or the destructor) removes it.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // The copy that is to replace the file `name`; gives a DOS error.
    int create(std::string_view name, std::string_view pattern, Replace replace = Replace::name);
    // Writes all the bytes at the start of the copy; gives a DOS error.
    int write(std::string_view bytes);
    // Closes the copy and moves it over the file in one step; gives a DOS
    // error, and on an error the copy is still there to discard.
    int replace_file();
    void discard();

  private:
    int fd_ = -1;
    std::string path_;    // the copy
    std::string target_;  // the file it replaces
};

// Writes bytes as the whole new content of a file in one step: they go to a
// temporary copy of the pattern first (see TemporaryFile), which then
// replaces the file, so that a reader sees the old content or the new,
// never a part. Any failure is a run-time error naming the file; the copy
// is removed before the program ends.
void write_whole_file(std::string_view name, std::string_view pattern, std::string_view bytes,
                      Replace replace = Replace::name);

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
    bool fill();
    int peek();
    bool take_piece(common::Text& line, bool& held_cr);
    std::FILE* file_ = nullptr;
    bool ended_ = false;
    std::size_t bytes_left_ = whole_file;  // not read into the buffer yet
    // Read ahead in blocks, so that a line is taken with a scan of its
    // bytes: [next_, buffer_.size()) are read and not taken yet.
    std::string buffer_;
    std::size_t next_ = 0;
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
    // Writes the record at the position and moves on. A failed write (a
    // full disk) is a run-time error and leaves the file no longer than
    // it was.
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
