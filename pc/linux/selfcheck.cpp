// The executable's self-check. The stamp is a small record in the section
// ".fsck"; the CRC it holds covers the file contents of every loadable
// segment, in program-header order, read with two kinds of bytes as zero:
// the stamp's own CRC and flag, and the ELF header's fields that locate the
// section table, which strip rewrites when it drops sections. Sections
// outside the loaded segments (symbols, debugging information, comments)
// are not covered, so removing them leaves the check intact.
#include "pc/selfcheck.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {

namespace {

// The stamp every program carries. The linker places the section with the
// other read-only data, inside a loaded segment.
struct Stamp {
    char magic[8];
    std::uint32_t crc;
    std::uint32_t stamped;  // 1 once the build wrote the CRC
};

[[gnu::used, gnu::section(".fsck")]] const Stamp program_stamp = {
    {'F', 'S', 'C', 'K', 'S', 'T', 'M', 'P'}, 0, 0};

constexpr std::string_view stamp_section = ".fsck";
constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// The reflected tables of the polynomial 0xEDB88320 for eight bytes at a
// time: table 0 is the classic one, table k the CRC of a byte followed by
// k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i)
            tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
    }
    return tables;
}

constexpr CrcTables crc_tables = make_crc_tables();

std::uint32_t crc_byte(std::uint32_t crc, unsigned char byte) {
    return crc_tables[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Eight bytes into the (inverted) CRC at once, the first byte lowest.
std::uint32_t crc_eight(std::uint32_t crc, const unsigned char* bytes) {
    std::uint32_t low = crc;
    std::uint32_t high = 0;
    for (int i = 0; i < 4; ++i) {
        low ^= std::uint32_t{bytes[i]} << (8 * i);
        high |= std::uint32_t{bytes[4 + i]} << (8 * i);
    }
    return crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^
           crc_tables[5][(low >> 16) & 0xFF] ^ crc_tables[4][low >> 24] ^
           crc_tables[3][high & 0xFF] ^ crc_tables[2][(high >> 8) & 0xFF] ^
           crc_tables[1][(high >> 16) & 0xFF] ^ crc_tables[0][high >> 24];
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool within(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

// A file read in place: pieces are read where they lie, so the file is
// never held in memory as a whole.
class ProgramFile {
  public:
    explicit ProgramFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
        if (file_ && std::fseek(file_.get(), 0, SEEK_END) == 0) {
            const long end = std::ftell(file_.get());
            if (end >= 0) size_ = static_cast<std::uint64_t>(end);
        }
    }

    bool is_open() const { return file_ != nullptr; }
    std::uint64_t size() const { return size_; }

    // Reads exactly length bytes at offset, all inside the file.
    bool read_at(std::uint64_t offset, void* into, std::size_t length) const {
        return within(size_, offset, length) &&
               std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
               std::fread(into, 1, length, file_.get()) == length;
    }

    template <typename T>
    std::optional<T> read(std::uint64_t offset) const {
        T value;
        if (!read_at(offset, &value, sizeof value)) return std::nullopt;
        return value;
    }

  private:
    File file_;
    std::uint64_t size_ = 0;
};

// A program file as the check reads it: where its stamp lies, what the
// stamp holds, and the CRC its loaded segments give.
struct Program {
    std::size_t stamp_offset = 0;
    Stamp stamp{};
    std::uint32_t crc = 0;
};

// The name of a section, from the section name table.
std::string_view section_name(std::string_view name_table, const ElfW(Shdr) & s) {
    if (s.sh_name >= name_table.size()) return {};
    std::string_view name = name_table.substr(s.sh_name);
    return name.substr(0, name.find('\0'));
}

// The file offset of the stamp section, if the file has one that lies
// inside a loaded segment.
std::optional<std::size_t> find_stamp(const ProgramFile& file, const ElfW(Ehdr) & header,
                                      const std::vector<ElfW(Phdr)>& loaded) {
    const std::uint64_t table_size = std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr));
    if (header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum ||
        !within(file.size(), header.e_shoff, table_size))
        return std::nullopt;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!file.read_at(header.e_shoff, sections.data(), table_size)) return std::nullopt;
    const ElfW(Shdr) names = sections[header.e_shstrndx];
    if (!within(file.size(), names.sh_offset, names.sh_size)) return std::nullopt;
    std::string name_table(names.sh_size, '\0');
    if (!file.read_at(names.sh_offset, name_table.data(), name_table.size())) return std::nullopt;
    for (const ElfW(Shdr) & s : sections) {
        if (section_name(name_table, s) != stamp_section || s.sh_type != SHT_PROGBITS ||
            s.sh_size < sizeof(Stamp))
            continue;
        for (const ElfW(Phdr) & segment : loaded) {
            if (s.sh_offset >= segment.p_offset &&
                s.sh_offset + sizeof(Stamp) <= segment.p_offset + segment.p_filesz)
                return static_cast<std::size_t>(s.sh_offset);
        }
    }
    return std::nullopt;
}

// A range of the file that reads as zero for the CRC.
struct Blank {
    std::uint64_t offset;
    std::uint64_t length;
};

// The bytes that may change without the program changing: the ELF
// header's fields that locate the section table, and the stamp's CRC and
// flag.
std::array<Blank, 5> blanks_of(const ElfW(Ehdr) & header, std::size_t stamp_offset) {
    return {{
        {offsetof(ElfW(Ehdr), e_shoff), sizeof header.e_shoff},
        {offsetof(ElfW(Ehdr), e_shentsize), sizeof header.e_shentsize},
        {offsetof(ElfW(Ehdr), e_shnum), sizeof header.e_shnum},
        {offsetof(ElfW(Ehdr), e_shstrndx), sizeof header.e_shstrndx},
        {stamp_offset + offsetof(Stamp, crc), sizeof(Stamp) - offsetof(Stamp, crc)},
    }};
}

// Zeroes the part of each blank that falls in the block read at offset.
void clear_blanks(unsigned char* block, std::uint64_t offset, std::size_t length,
                  const std::array<Blank, 5>& blanks) {
    for (const Blank& blank : blanks) {
        const std::uint64_t from = std::max(offset, blank.offset);
        const std::uint64_t to = std::min(offset + length, blank.offset + blank.length);
        if (from < to) std::memset(block + (from - offset), 0, to - from);
    }
}

// The CRC of one loaded segment, read through one block of fixed size.
std::optional<std::uint32_t> segment_crc(const ProgramFile& file, const ElfW(Phdr) & segment,
                                         const std::array<Blank, 5>& blanks, std::uint32_t crc) {
    std::array<unsigned char, 65536> block;
    std::uint64_t offset = segment.p_offset;
    std::uint64_t left = segment.p_filesz;
    while (left > 0) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (!file.read_at(offset, block.data(), length)) return std::nullopt;
        clear_blanks(block.data(), offset, length, blanks);
        crc = crc32(block.data(), length, crc);
        offset += length;
        left -= length;
    }
    return crc;
}

std::optional<Program> read_program(const std::string& path) {
    const ProgramFile file(path);
    if (!file.is_open()) return std::nullopt;
    const std::optional<ElfW(Ehdr)> read_header = file.read<ElfW(Ehdr)>(0);
    if (!read_header) return std::nullopt;
    const ElfW(Ehdr) header = *read_header;
    const std::uint64_t table_size = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != native_class || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !within(file.size(), header.e_phoff, table_size))
        return std::nullopt;

    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!file.read_at(header.e_phoff, segments.data(), table_size)) return std::nullopt;
    std::vector<ElfW(Phdr)> loaded;
    for (const ElfW(Phdr) & segment : segments) {
        if (segment.p_type != PT_LOAD) continue;
        if (!within(file.size(), segment.p_offset, segment.p_filesz)) return std::nullopt;
        loaded.push_back(segment);
    }
    const std::optional<std::size_t> stamp_offset = find_stamp(file, header, loaded);
    if (!stamp_offset) return std::nullopt;

    Program program;
    program.stamp_offset = *stamp_offset;
    const std::optional<Stamp> stamp = file.read<Stamp>(program.stamp_offset);
    if (!stamp || std::memcmp(stamp->magic, program_stamp.magic, sizeof program_stamp.magic) != 0)
        return std::nullopt;
    program.stamp = *stamp;

    const std::array<Blank, 5> blanks = blanks_of(header, program.stamp_offset);
    for (const ElfW(Phdr) & segment : loaded) {
        const std::optional<std::uint32_t> crc = segment_crc(file, segment, blanks, program.crc);
        if (!crc) return std::nullopt;
        program.crc = *crc;
    }
    return program;
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) crc = crc_eight(crc, bytes + i);
    for (; i < size; ++i) crc = crc_byte(crc, bytes[i]);
    return ~crc;
}

bool file_check_ok(const std::string& path) {
    const std::optional<Program> program = read_program(path);
    return program && program->stamp.stamped == 1 && program->stamp.crc == program->crc;
}

bool stamp_file(const std::string& path) {
    const std::optional<Program> program = read_program(path);
    if (!program) return false;
    Stamp stamp = program->stamp;
    stamp.crc = program->crc;
    stamp.stamped = 1;
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file || std::fseek(file.get(), static_cast<long>(program->stamp_offset), SEEK_SET) != 0)
        return false;
    if (std::fwrite(&stamp, sizeof stamp, 1, file.get()) != 1) return false;
    return std::fclose(file.release()) == 0;
}

bool self_check() {
    return file_check_ok("/proc/self/exe");
}

}  // namespace pc
