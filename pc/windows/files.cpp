// DOS file services over Win32 files. Names are matched without regard to
// case by the file system itself, and "/" and "\" both separate. Names are
// the door's CP437 bytes, turned into UTF-16 by code page 437 whatever the
// machine's own code pages are, so that a name means the same file on
// every Windows. Every handle is opened non-inheritable (a child program
// inherits none of them) and shares reading, writing and deleting, so that
// the nodes of a BBS open the same files at once and a file open in one of
// them can still be replaced whole by another.
#include "pc/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "pc/dos.h"
#include "pc/file_io.h"
#include "pc/windows/handles.h"

namespace pc {

using file_io::fail;
using windows::handle_of;
using windows::int_of;

// ---------------------------------------------------------------------------
// Names

namespace {

constexpr UINT name_code_page = 437;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(std::string_view name) {
    if (name.empty()) return {};
    const int size = static_cast<int>(name.size());
    const int n = MultiByteToWideChar(name_code_page, 0, name.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(name_code_page, 0, name.data(), size, text.data(), n);
    return text;
}

// The CP437 bytes of a name the system gives; false for a name with a
// character CP437 has not, which no DOS name can reach.
bool narrow(std::wstring_view text, std::string& name) {
    name.clear();
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(name_code_page, WC_NO_BEST_FIT_CHARS, text.data(), size,
                                      nullptr, 0, nullptr, &lossy);
    name.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(name_code_page, WC_NO_BEST_FIT_CHARS, text.data(), size, name.data(), n,
                        nullptr, &lossy);
    return n > 0 && !lossy;
}

// The DOS error code for a Win32 error: the first Win32 codes are DOS's
// own; the others as the Linux side maps its errors.
int dos_error_of(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
            return 2;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return 3;
        case ERROR_TOO_MANY_OPEN_FILES:
            return 4;
        case ERROR_INVALID_HANDLE:
            return 6;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return 8;
        case ERROR_INVALID_PARAMETER:
            return 12;
        case ERROR_NOT_SAME_DEVICE:
            return 17;
        case ERROR_READ_FAULT:
        case ERROR_CRC:
        case ERROR_SECTOR_NOT_FOUND:
            return 100;
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_FULL:
        case ERROR_WRITE_FAULT:
            return 101;
        default:  // access denied, sharing violation, exists ...
            return 5;
    }
}

int last_dos_error() {
    return dos_error_of(GetLastError());
}

// The reserved names of DOS devices (CON, NUL, COM1 ...), which the system
// takes for a device in any folder and with any extension.
bool is_device_name(std::string_view path) {
    std::string_view base = path.substr(path.find_last_of("\\/:") + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper(base);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

// A name in the system's device space ("\\.\COM1", "\\.\pipe\..."), or a
// device's reserved name: never a file.
bool names_a_device(const std::string& path) {
    return path.starts_with("\\\\.\\") || is_device_name(path);
}

// CREATE_ALWAYS opens a file new or emptied as on Linux: an existing one
// is emptied and keeps its attributes (CreateFileW would refuse a hidden
// or system file instead).
HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    const bool emptied = disposition == CREATE_ALWAYS;
    HANDLE handle =
        CreateFileW(wide(path).c_str(), access, share_all, nullptr,
                    emptied ? OPEN_ALWAYS : disposition, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || !emptied || GetFileType(handle) != FILE_TYPE_DISK ||
        file_io::truncate_to(windows::int_of(handle), 0)) {
        return handle;
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

struct Identity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const Identity&) const = default;
};

bool identity_of(HANDLE handle, Identity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool delete_pending(HANDLE handle) {
    FILE_STANDARD_INFO info{};
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

// True while the path names the open file, and the file is not on its way
// out. A link at the path counts as the file it leads to unless own_name.
bool still_named(HANDLE open, const std::string& path, bool own_name = false) {
    Identity of_open, of_name;
    if (!identity_of(open, of_open) || delete_pending(open)) return false;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (own_name ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE named = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = identity_of(named, of_name) && of_name == of_open;
    CloseHandle(named);
    return same;
}

}  // namespace

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

// The name of an existing file as its folder has it, when it differs from
// the one given only in case.
void take_case_of_folder(std::string& path) {
    const std::size_t start = path.find_last_of("\\:") + 1;
    const std::string_view last = std::string_view(path).substr(start);
    if (last.empty() || last == "." || last == ".." || last.find_first_of("*?") != last.npos) {
        return;
    }
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW(wide(path).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    std::string actual;
    if (narrow(found.cFileName, actual) && same_ignoring_case(actual, last)) {
        path.replace(start, path.npos, actual);
    }
}

}  // namespace

// The file system matches names without regard to case by itself; an
// existing file's last component is given as the folder has it, so that a
// file written whole under a name in another case keeps the name it had,
// as on DOS.
std::string resolve_path(std::string_view dos_name) {
    std::string name(dos_name);
    std::replace(name.begin(), name.end(), '/', '\\');
    if (!name.empty() && !names_a_device(name)) take_case_of_folder(name);
    return name;
}

// The attributes the file system keeps are DOS's own. A device is no file
// of any attributes.
int get_file_attributes(std::string_view name, std::uint8_t& attributes) {
    attributes = 0;
    const std::string path = resolve_path(name);
    if (path.empty() || names_a_device(path)) return 2;
    const DWORD found = GetFileAttributesW(wide(path).c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return last_dos_error();
    if ((found & FILE_ATTRIBUTE_DEVICE) != 0) return 2;
    attributes = static_cast<std::uint8_t>(
        found & (attr::read_only | attr::hidden | attr::system | attr::directory | attr::archive));
    return 0;
}

bool is_plain_file(std::string_view name) {
    std::uint8_t attributes = 0;
    return get_file_attributes(name, attributes) == 0 && (attributes & attr::directory) == 0;
}

namespace file_io {

// A device or a pipe is turned away as access denied, as DOS turns away a
// directory (which CreateFileW opens for nobody without backup
// semantics); only a file on a disk opens.
int open_plain_for_reading(const std::string& path, int& file) {
    file = -1;
    if (path.empty()) return 2;
    if (names_a_device(path)) return 5;
    HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return last_dos_error();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!plain) {
        CloseHandle(handle);
        return 5;
    }
    file = int_of(handle);
    return 0;
}

}  // namespace file_io

namespace {

// The C run-time's stream over an open handle, which it then owns (its
// fclose closes the handle); gives a DOS error, and on an error the handle
// is closed.
int stream_of(HANDLE handle, int flags, const char* mode, std::FILE*& stream) {
    stream = nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return 4;
    }
    _setmode(fd, _O_BINARY);
    stream = _fdopen(fd, mode);
    if (stream != nullptr) return 0;
    _close(fd);
    return 4;
}

}  // namespace

namespace file_io {

int reading_stream(int file, std::FILE*& stream) {
    return stream_of(handle_of(file), _O_RDONLY, "rb", stream);
}

}  // namespace file_io

namespace {

// After this many drawn names taken in a row the folder is not one where
// names run free, and the answer is access denied.
constexpr int most_names = 100;

// Removes the file of an open handle (with delete access) when the last
// handle to it is closed.
bool remove_open(HANDLE handle) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
}

// Gives the file of an open handle (with delete access) another name,
// one nobody holds; false when it cannot.
bool rename_open(HANDLE handle, const std::string& path) {
    const std::wstring name = wide(full_path(path));
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size()));
}

// A file removed while another handle has it open keeps its name until
// that handle is closed (on Windows before 10, and under Wine), and a name
// so kept can be neither opened nor given to another file. So a file is
// first moved off its name, to a drawn name beside it, and removed there:
// the name is free at once, as on Linux, and whoever has the file open
// reads on in it. Opens the file with delete access; a folder is access
// denied, as is a read-only file.
constexpr std::string_view aside_pattern = "~DEL????.TMP";

HANDLE open_to_remove(const std::string& path, int& error) {
    HANDLE handle = open_handle(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT);
    BY_HANDLE_FILE_INFORMATION info{};
    error = handle == INVALID_HANDLE_VALUE ? last_dos_error() : 0;
    if (error == 0 && !GetFileInformationByHandle(handle, &info)) error = last_dos_error();
    if (error == 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) error = 5;
    if (error != 0 && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return error == 0 ? handle : INVALID_HANDLE_VALUE;
}

// Moves the open file to a drawn name in its folder; false when no name
// could be had, and then it keeps its own.
bool move_aside(HANDLE handle, const std::string& path) {
    const std::string folder = file_io::folder_prefix(full_path(path), "\\/:");
    for (int drawn = 0; drawn < most_names; ++drawn) {
        if (rename_open(handle, folder + file_io::drawn_name(aside_pattern))) return true;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

}  // namespace

int delete_file(std::string_view name) {
    const std::string path = resolve_path(name);
    if (path.empty()) return 2;
    int error = 0;
    HANDLE handle = open_to_remove(path, error);
    if (error != 0) return error;
    move_aside(handle, path);
    if (!remove_open(handle)) error = last_dos_error();
    CloseHandle(handle);
    return error;
}

// As on DOS, a rename never replaces a file: an existing new name is an
// access denied error.
int rename_file(std::string_view from, std::string_view to) {
    const std::string old_path = resolve_path(from);
    const std::string new_path = resolve_path(to);
    if (old_path.empty() || new_path.empty()) return 2;
    return MoveFileExW(wide(old_path).c_str(), wide(new_path).c_str(), 0) ? 0 : last_dos_error();
}

namespace {

// Calls back with each name in a folder (given as the prefix of the names
// in it) and the attributes the system keeps for it.
template <typename Each>
void each_entry(const std::string& prefix, Each each) {
    const std::string pattern = prefix + "*";
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name;
        if (narrow(found.cFileName, name)) each(name, found.dwFileAttributes);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

constexpr DWORD not_plain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

}  // namespace

std::vector<std::string> plain_files_in(std::string_view folder) {
    std::vector<std::string> names;
    std::string prefix = resolve_path(folder);
    if (!prefix.empty() && prefix.find_last_of("\\:") != prefix.size() - 1) prefix += '\\';
    each_entry(prefix, [&](const std::string& name, DWORD attributes) {
        if ((attributes & not_plain) == 0 && !is_device_name(name)) names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

int make_folder(std::string_view name) {
    const std::string path = resolve_path(name);
    if (path.empty()) return 3;
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return 0;
    const DWORD error = GetLastError();
    const DWORD found = GetFileAttributesW(wide(path).c_str());
    if (error == ERROR_ALREADY_EXISTS && found != INVALID_FILE_ATTRIBUTES &&
        (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0;
    }
    return dos_error_of(error);
}

std::string full_path(std::string_view name) {
    const std::string path = resolve_path(name);
    const std::wstring given = wide(path);
    const DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    std::string bytes;
    if (n == 0 || n >= size || !narrow(std::wstring_view(full.data(), n), bytes)) return path;
    return bytes;
}

int create_new_file(std::string_view name) {
    const std::string path = resolve_path(name);
    if (path.empty()) return 3;
    HANDLE handle = open_handle(path, GENERIC_WRITE, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 80
                                                                           : dos_error_of(error);
    }
    CloseHandle(handle);
    return 0;
}

// ---------------------------------------------------------------------------
// Text files

namespace {

// Opens a text file's handle as a stream; a folder is access denied.
int open_stream(const std::string& path, DWORD access, DWORD disposition, int flags,
                const char* mode, std::FILE*& file) {
    file = nullptr;
    if (path.empty()) return 2;
    HANDLE handle = open_handle(path, access, disposition);
    if (handle == INVALID_HANDLE_VALUE) return last_dos_error();
    return stream_of(handle, flags, mode, file);
}

HANDLE handle_of_stream(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

}  // namespace

int TextReader::open(std::string_view name) {
    start(name, whole_file);
    return open_stream(resolve_path(name), GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb", file_);
}

int TextWriter::create(std::string_view name) {
    close();
    name_ = name;
    return open_stream(resolve_path(name), GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY, "wb", file_);
}

namespace {

// As DOS appends to a text file: a Ctrl-Z in the last 128 bytes marks the
// end, and what is appended goes over it. Returns a DOS error.
int cut_at_end_marker(const std::string& path) {
    HANDLE handle = open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) return last_dos_error();
    const int file = int_of(handle);
    int error = 0;
    const std::int64_t size = GetFileType(handle) == FILE_TYPE_DISK ? file_io::file_size(file) : 0;
    if (size < 0) error = last_dos_error();
    if (size > 0) {
        const std::int64_t start =
            std::max<std::int64_t>(0, size - static_cast<std::int64_t>(file_io::marker_reach));
        char tail[file_io::marker_reach];
        const std::ptrdiff_t n =
            file_io::read_at(file, tail, static_cast<std::size_t>(size - start), start);
        const std::size_t marker =
            n < 0 ? 0 : file_io::end_marker(std::string_view(tail, static_cast<std::size_t>(n)));
        if (n < 0) error = last_dos_error();
        if (n >= 0 && marker != std::string_view::npos &&
            !file_io::truncate_to(file, start + static_cast<std::int64_t>(marker))) {
            error = last_dos_error();
        }
    }
    CloseHandle(handle);
    return error;
}

}  // namespace

// The end marker cut, the file is opened for appending only, so that every
// write goes to the end the file has then, as the lines of several nodes
// go into one log.
int TextWriter::append(std::string_view name) {
    close();
    name_ = name;
    const std::string path = resolve_path(name);
    if (path.empty()) return 2;
    if (const int error = cut_at_end_marker(path); error != 0) return error;
    return open_stream(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING, _O_WRONLY, "wb", file_);
}

// ---------------------------------------------------------------------------
// Record files

namespace file_io {

std::ptrdiff_t read_block(std::FILE* file, char* bytes, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle_of_stream(file), bytes, want, &got, nullptr)) return got;
    return GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

std::int64_t file_size(int file) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_of(file), &size) ? size.QuadPart : -1;
}

namespace {

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

constexpr std::size_t most_per_call = 1u << 30;

}  // namespace

std::ptrdiff_t read_at(int file, char* bytes, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at = at_offset(offset + static_cast<std::int64_t>(done));
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(size - done, most_per_call));
        if (!ReadFile(handle_of(file), bytes + done, want, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return static_cast<std::ptrdiff_t>(done);
}

int write_at(int file, const char* bytes, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at = at_offset(offset + static_cast<std::int64_t>(done));
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min(size - done, most_per_call));
        if (!WriteFile(handle_of(file), bytes + done, want, &n, &at) || n == 0) return 101;
        done += n;
    }
    return 0;
}

bool truncate_to(int file, std::int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end);
}

bool close_file(int file) {
    return CloseHandle(handle_of(file));
}

namespace {

// Windows locks byte ranges, and a locked range is closed to the reads and
// writes of every other handle. The lock over the whole file is therefore
// a lock of one byte far beyond any file's end: it keeps the other locks
// out and leaves the file's bytes to every node, as the Linux side's
// advisory lock does.
constexpr std::uint64_t lock_byte = 0x7FFFFFFF00000000ull;

OVERLAPPED at_lock_byte() {
    return at_offset(static_cast<std::int64_t>(lock_byte));
}

// Takes the lock if nobody holds it; false when somebody does, and then
// error is 0, or it is the DOS error that kept the lock from being had.
bool try_lock(HANDLE handle, int& error) {
    OVERLAPPED at = at_lock_byte();
    error = 0;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return true;
    }
    const DWORD failed = GetLastError();
    if (failed != ERROR_LOCK_VIOLATION && failed != ERROR_IO_PENDING) error = dos_error_of(failed);
    return false;
}

}  // namespace

int lock_file(int file) {
    int error = 0;
    while (!try_lock(handle_of(file), error)) {
        if (error != 0) return error;
        give_up_time_slice();
    }
    return 0;
}

// A file not locked is unlocked already, as on the Linux side.
int unlock_file(int file) {
    OVERLAPPED at = at_lock_byte();
    if (UnlockFileEx(handle_of(file), 0, 1, 0, &at)) return 0;
    return GetLastError() == ERROR_NOT_LOCKED ? 0 : last_dos_error();
}

}  // namespace file_io

int RecordFile::open_with(std::string_view name, std::size_t record_size, int flags, bool plain) {
    close();
    if (record_size == 0) return 12;
    name_ = name;
    const std::string path = resolve_path(name);
    int error = 0;
    if (plain) {
        error = file_io::open_plain_for_reading(path, fd_);
    } else if (path.empty()) {
        error = 2;
    } else {
        const DWORD access =
            (flags & (O_WRONLY | O_RDWR)) == 0 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        const DWORD disposition = (flags & O_CREAT) == 0   ? OPEN_EXISTING
                                  : (flags & O_TRUNC) != 0 ? CREATE_ALWAYS
                                                           : OPEN_ALWAYS;
        const HANDLE handle = open_handle(path, access, disposition);
        error = handle == INVALID_HANDLE_VALUE ? last_dos_error() : 0;
        fd_ = error == 0 ? int_of(handle) : -1;
    }
    record_size_ = record_size;
    position_ = 0;
    return error;
}

bool RecordFile::is_still_named() {
    if (fd_ < 0) fail(103, name_);
    Identity open;
    if (!identity_of(handle_of(fd_), open)) fail(100, name_);
    const std::string path = resolve_path(name_);
    return !path.empty() && still_named(handle_of(fd_), path);
}

// ---------------------------------------------------------------------------
// Files written in one step

namespace {

bool is_old(HANDLE handle) {
    FILETIME now{}, written{};
    if (!GetFileTime(handle, nullptr, nullptr, &written)) return false;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](FILETIME t) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                         t.dwLowDateTime);
    };
    constexpr std::int64_t ticks_per_second = 10'000'000;
    return ticks(now) - ticks(written) > file_io::leftover_seconds * ticks_per_second;
}

// Removes the copy at the path when nobody holds its lock and it is not a
// moment old: its writer has ended without replacing a file with it. The
// name is removed only while it still is the file locked, so that a copy
// that has just replaced its file, or another file given the name since,
// is never lost. A link or a folder of the pattern's name is none.
void remove_if_left_over(const std::string& path) {
    HANDLE handle = open_handle(path, GENERIC_READ | DELETE, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    int error = 0;
    if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & not_plain) == 0 &&
        is_old(handle) && file_io::try_lock(handle, error) && still_named(handle, path, true)) {
        remove_open(handle);
    }
    CloseHandle(handle);
}

}  // namespace

namespace file_io {

std::string folder_of(const std::string& path) {
    return folder_prefix(path, "\\/:");
}

// A link is followed where the system can name the file it leads to; one
// that leads nowhere is replaced itself.
int final_target(const std::string& path, std::string& target) {
    target = path;
    const DWORD found = GetFileAttributesW(wide(path).c_str());
    if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return 0;
    HANDLE handle = open_handle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    wchar_t final[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(handle, final, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    CloseHandle(handle);
    std::string followed;
    if (n != 0 && n < MAX_PATH * 4 && narrow(std::wstring_view(final, n), followed)) {
        target = followed;
    }
    return 0;
}

void remove_leftovers(const std::string& folder, std::string_view pattern) {
    std::vector<std::string> names;
    each_entry(folder, [&](const std::string& name, DWORD) {
        if (fits_pattern(name, pattern)) names.push_back(name);
    });
    for (const std::string& name : names) remove_if_left_over(folder + name);
}

// A name is another's when it is a file, a folder or a file on its way out.
int create_locked(const std::string& path, int& file) {
    HANDLE handle = open_handle(path, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
    file = -1;
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                            GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
        return exists ? taken : dos_error_of(error);
    }
    const int error = lock_file(int_of(handle));
    if (error == 0 && still_named(handle, path, true)) {
        file = int_of(handle);
        return 0;
    }
    if (error != 0) remove_open(handle);
    CloseHandle(handle);
    return error != 0 ? error : taken;
}

// Windows keeps no Unix mode: the copy gets the old file's attributes (its
// read-only mark aside, which would keep the copy from the name; its
// permissions are those of the folder both are in).
int keep_mode(int file, const std::string& target) {
    const DWORD found = GetFileAttributesW(wide(target).c_str());
    if (found == INVALID_FILE_ATTRIBUTES) return 0;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic)) {
        return last_dos_error();
    }
    const DWORD kept = found & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic)
               ? 0
               : last_dos_error();
}

}  // namespace file_io

namespace {

bool move_over(const std::string& from, const std::string& to) {
    const DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), how);
}

// The old file cannot be replaced while another handle has it open (a
// node reading it): it is moved aside, the copy takes its name, and the
// old file is removed, or it goes back to its name if the copy cannot
// take it. Gives a DOS error.
int replace_open_file(const std::string& copy, const std::string& target) {
    int error = 0;
    HANDLE old = open_to_remove(target, error);
    if (error != 0) return error;
    if (!move_aside(old, target)) {
        error = 5;
    } else if (!move_over(copy, target)) {
        error = last_dos_error();
        rename_open(old, target);
    } else {
        remove_open(old);
    }
    CloseHandle(old);
    return error;
}

}  // namespace

// The copy keeps its lock until it has the name: its handle stays open,
// sharing deleting, so that the file can be renamed while open.
int TemporaryFile::replace_file() {
    if (fd_ < 0) return 103;
    if (!move_over(path_, target_)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            return dos_error_of(error);
        }
        if (const int failed = replace_open_file(path_, target_); failed != 0) return failed;
    }
    path_.clear();
    return 0;
}

// The name goes while the lock is still held.
void TemporaryFile::discard() {
    if (!path_.empty() && !(fd_ >= 0 && remove_open(handle_of(fd_)))) {
        DeleteFileW(wide(path_).c_str());
    }
    path_.clear();
    if (fd_ >= 0) CloseHandle(handle_of(fd_));
    fd_ = -1;
}

}  // namespace pc
