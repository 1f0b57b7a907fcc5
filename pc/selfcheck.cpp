// The executable's self-check. The stamp is a small record in the section
// ".fsck"; the CRC it holds covers what the loader maps from the file, read
// so that the stamp itself and what stripping rewrites count as zero.
// Either kind of program is read on either system, so that the build's
// crc_stamp stamps both and a program checks one of the other kind.
//
// An ELF program: the file contents of every loadable segment, in
// program-header order, with the stamp's CRC and flag and the ELF header's
// fields that locate the section table (strip rewrites them when it drops
// sections) read as zero. Sections outside the loaded segments (symbols,
// debugging information, comments) are not covered.
//
// A PE program: its headers up to the end of the optional header, then for
// each mapped section its entry of the section table and its raw data, in
// table order. Stripping moves the raw data within the file (the headers
// shrink with the section table) and drops the debugging sections and the
// symbol table, so the covered bytes leave out where things lie in the file
// and what describes the dropped parts: the time stamp, the counts and the
// place of the sections and symbols, the "stripped" marks of the
// characteristics, the image and header sizes, the checksum, the debug and
// certificate directories, and in each section entry its file offsets. The
// debugging sections themselves (".debug..." or a long name, which in a
// program only they carry) are not covered.
#include "pc/selfcheck.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pc/selfcheck_system.h"

namespace pc {

namespace {

// The stamp every program carries. The linker places the section with the
// other read-only data, inside what the loader maps.
struct Stamp {
    char magic[8];
    std::uint32_t crc;
    std::uint32_t stamped;  // 1 once the build wrote the CRC
};

[[gnu::used, gnu::section(".fsck")]] const Stamp program_stamp = {
    {'F', 'S', 'C', 'K', 'S', 'T', 'M', 'P'}, 0, 0};

constexpr std::string_view stamp_section = ".fsck";

// ---------------------------------------------------------------------------
// The CRC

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

// ---------------------------------------------------------------------------
// The file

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
    explicit ProgramFile(std::FILE* file) : file_(file) {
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

    template <typename T>
    std::optional<std::vector<T>> read_table(std::uint64_t offset, std::size_t count) const {
        std::vector<T> table(count);
        if (!read_at(offset, table.data(), count * sizeof(T))) return std::nullopt;
        return table;
    }

  private:
    File file_;
    std::uint64_t size_ = 0;
};

// A range of the file that reads as zero for the CRC.
struct Blank {
    std::uint64_t offset;
    std::uint64_t length;
};

// The stamp's CRC and flag, which stamping writes.
Blank stamp_blank(std::uint64_t stamp_offset) {
    return {stamp_offset + offsetof(Stamp, crc), sizeof(Stamp) - offsetof(Stamp, crc)};
}

// Zeroes the part of each blank that falls in the block read at offset.
void clear_blanks(unsigned char* block, std::uint64_t offset, std::size_t length,
                  std::span<const Blank> blanks) {
    for (const Blank& blank : blanks) {
        const std::uint64_t from = std::max(offset, blank.offset);
        const std::uint64_t to = std::min(offset + length, blank.offset + blank.length);
        if (from < to) std::memset(block + (from - offset), 0, to - from);
    }
}

// The CRC of a range of the file, read through one block of fixed size.
std::optional<std::uint32_t> range_crc(const ProgramFile& file, std::uint64_t offset,
                                       std::uint64_t length, std::span<const Blank> blanks,
                                       std::uint32_t crc) {
    std::array<unsigned char, 65536> block;
    while (length > 0) {
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, block.size()));
        if (!file.read_at(offset, block.data(), part)) return std::nullopt;
        clear_blanks(block.data(), offset, part, blanks);
        crc = crc32(block.data(), part, crc);
        offset += part;
        length -= part;
    }
    return crc;
}

// A program file as the check reads it: where its stamp lies, what the
// stamp holds, and the CRC of what it covers.
struct Program {
    std::size_t stamp_offset = 0;
    Stamp stamp{};
    std::uint32_t crc = 0;
};

// The stamp at the offset, if it carries the mark.
std::optional<Stamp> stamp_at(const ProgramFile& file, std::uint64_t offset) {
    const std::optional<Stamp> stamp = file.read<Stamp>(offset);
    if (!stamp || std::memcmp(stamp->magic, program_stamp.magic, sizeof program_stamp.magic) != 0)
        return std::nullopt;
    return stamp;
}

// ---------------------------------------------------------------------------
// ELF programs, 32 and 64 bits, in the byte order of the machine

struct Elf64 {
    struct Header {
        unsigned char e_ident[16];
        std::uint16_t e_type, e_machine;
        std::uint32_t e_version;
        std::uint64_t e_entry, e_phoff, e_shoff;
        std::uint32_t e_flags;
        std::uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
    };
    struct Segment {
        std::uint32_t p_type, p_flags;
        std::uint64_t p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_align;
    };
    struct Section {
        std::uint32_t sh_name, sh_type;
        std::uint64_t sh_flags, sh_addr, sh_offset, sh_size;
        std::uint32_t sh_link, sh_info;
        std::uint64_t sh_addralign, sh_entsize;
    };
};
static_assert(sizeof(Elf64::Header) == 64 && sizeof(Elf64::Segment) == 56 &&
              sizeof(Elf64::Section) == 64);

struct Elf32 {
    struct Header {
        unsigned char e_ident[16];
        std::uint16_t e_type, e_machine;
        std::uint32_t e_version, e_entry, e_phoff, e_shoff, e_flags;
        std::uint16_t e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
    };
    struct Segment {
        std::uint32_t p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, p_align;
    };
    struct Section {
        std::uint32_t sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info,
            sh_addralign, sh_entsize;
    };
};
static_assert(sizeof(Elf32::Header) == 52 && sizeof(Elf32::Segment) == 32 &&
              sizeof(Elf32::Section) == 40);

constexpr unsigned char elf_mark[4] = {0x7F, 'E', 'L', 'F'};
constexpr int elf_class_at = 4;
constexpr unsigned char elf_class_32 = 1, elf_class_64 = 2;
constexpr std::uint32_t elf_loadable = 1;  // PT_LOAD
constexpr std::uint32_t elf_progbits = 1;  // SHT_PROGBITS

// The name of a section, from the section name table.
template <typename Elf>
std::string_view section_name(std::string_view name_table, const typename Elf::Section& s) {
    if (s.sh_name >= name_table.size()) return {};
    std::string_view name = name_table.substr(s.sh_name);
    return name.substr(0, name.find('\0'));
}

// The file offset of the stamp section, if the file has one that lies
// inside a loaded segment.
template <typename Elf>
std::optional<std::size_t> find_elf_stamp(const ProgramFile& file,
                                          const typename Elf::Header& header,
                                          const std::vector<typename Elf::Segment>& loaded) {
    using Section = typename Elf::Section;
    if (header.e_shentsize != sizeof(Section) || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;
    const std::optional<std::vector<Section>> sections =
        file.read_table<Section>(header.e_shoff, header.e_shnum);
    if (!sections) return std::nullopt;
    const Section names = (*sections)[header.e_shstrndx];
    if (!within(file.size(), names.sh_offset, names.sh_size)) return std::nullopt;
    std::string name_table(names.sh_size, '\0');
    if (!file.read_at(names.sh_offset, name_table.data(), name_table.size())) return std::nullopt;
    for (const Section& s : *sections) {
        if (section_name<Elf>(name_table, s) != stamp_section || s.sh_type != elf_progbits ||
            s.sh_size < sizeof(Stamp))
            continue;
        for (const typename Elf::Segment& segment : loaded) {
            if (s.sh_offset >= segment.p_offset &&
                s.sh_offset + sizeof(Stamp) <= segment.p_offset + segment.p_filesz)
                return static_cast<std::size_t>(s.sh_offset);
        }
    }
    return std::nullopt;
}

// The bytes that may change without the program changing: the ELF
// header's fields that locate the section table, and the stamp's CRC and
// flag.
template <typename Elf>
std::array<Blank, 5> elf_blanks(std::size_t stamp_offset) {
    using Header = typename Elf::Header;
    return {{
        {offsetof(Header, e_shoff), sizeof Header::e_shoff},
        {offsetof(Header, e_shentsize), sizeof Header::e_shentsize},
        {offsetof(Header, e_shnum), sizeof Header::e_shnum},
        {offsetof(Header, e_shstrndx), sizeof Header::e_shstrndx},
        stamp_blank(stamp_offset),
    }};
}

template <typename Elf>
std::optional<Program> read_elf(const ProgramFile& file) {
    using Segment = typename Elf::Segment;
    const std::optional<typename Elf::Header> header = file.read<typename Elf::Header>(0);
    if (!header || header->e_phentsize != sizeof(Segment)) return std::nullopt;
    const std::optional<std::vector<Segment>> segments =
        file.read_table<Segment>(header->e_phoff, header->e_phnum);
    if (!segments) return std::nullopt;
    std::vector<Segment> loaded;
    for (const Segment& segment : *segments) {
        if (segment.p_type != elf_loadable) continue;
        if (!within(file.size(), segment.p_offset, segment.p_filesz)) return std::nullopt;
        loaded.push_back(segment);
    }
    const std::optional<std::size_t> stamp_offset = find_elf_stamp<Elf>(file, *header, loaded);
    if (!stamp_offset) return std::nullopt;
    const std::optional<Stamp> stamp = stamp_at(file, *stamp_offset);
    if (!stamp) return std::nullopt;

    Program program{*stamp_offset, *stamp, 0};
    const std::array<Blank, 5> blanks = elf_blanks<Elf>(program.stamp_offset);
    for (const Segment& segment : loaded) {
        const std::optional<std::uint32_t> crc =
            range_crc(file, segment.p_offset, segment.p_filesz, blanks, program.crc);
        if (!crc) return std::nullopt;
        program.crc = *crc;
    }
    return program;
}

// ---------------------------------------------------------------------------
// PE programs (PE32 and PE32+)

struct CoffHeader {
    std::uint16_t machine;
    std::uint16_t section_count;
    std::uint32_t time_stamp;
    std::uint32_t symbol_table;
    std::uint32_t symbol_count;
    std::uint16_t optional_header_size;
    std::uint16_t characteristics;
};
static_assert(sizeof(CoffHeader) == 20);

struct PeSection {
    char name[8];
    std::uint32_t virtual_size;
    std::uint32_t virtual_address;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
    std::uint32_t relocations_offset;
    std::uint32_t line_numbers_offset;
    std::uint16_t relocation_count;
    std::uint16_t line_number_count;
    std::uint32_t characteristics;
};
static_assert(sizeof(PeSection) == 40);

constexpr std::uint64_t pe_offset_at = 0x3C;        // in the MZ header
constexpr std::uint32_t pe_signature = 0x00004550;  // "PE\0\0"
// The characteristics that say what was stripped.
constexpr std::uint16_t stripped_marks = 0x0004 | 0x0008 | 0x0200;
// In the optional header, of either size: the image size, the headers'
// size and the checksum.
constexpr std::size_t image_size_at = 56, checksum_at = 64;
constexpr std::uint16_t pe32_magic = 0x10B, pe32_plus_magic = 0x20B;
constexpr std::size_t certificate_directory = 4, debug_directory = 6;

// The PE headers up to the end of the optional header as the CRC reads
// them, with the fields that stripping or signing rewrites set to zero;
// empty when they are not a PE program's.
std::vector<unsigned char> covered_pe_headers(const ProgramFile& file, std::uint32_t pe_offset,
                                              const CoffHeader& coff) {
    const std::size_t optional_at = pe_offset + 4 + sizeof(CoffHeader);
    const std::size_t optional_size = coff.optional_header_size;
    if (optional_size < checksum_at + 4 || !within(file.size(), optional_at, optional_size))
        return {};
    std::vector<unsigned char> headers(optional_at + optional_size);
    std::uint16_t magic = 0;
    if (!file.read_at(0, headers.data(), headers.size())) return {};
    std::memcpy(&magic, headers.data() + optional_at, sizeof magic);
    if (magic != pe32_magic && magic != pe32_plus_magic) return {};

    CoffHeader covered = coff;
    covered.section_count = 0;
    covered.time_stamp = 0;
    covered.symbol_table = 0;
    covered.symbol_count = 0;
    covered.characteristics &= static_cast<std::uint16_t>(~stripped_marks);
    std::memcpy(headers.data() + pe_offset + 4, &covered, sizeof covered);
    unsigned char* optional = headers.data() + optional_at;
    std::memset(optional + image_size_at, 0, checksum_at + 4 - image_size_at);
    const std::size_t directories_at = magic == pe32_magic ? 96 : 112;
    for (const std::size_t directory : {certificate_directory, debug_directory}) {
        const std::size_t at = directories_at + directory * 8;
        if (at + 8 <= optional_size) std::memset(optional + at, 0, 8);
    }
    return headers;
}

std::string_view name_of(const PeSection& section) {
    const std::string_view name(section.name, sizeof section.name);
    return name.substr(0, name.find('\0'));
}

// Whether a section holds debugging information, which stripping drops.
bool debugging_section(const PeSection& section) {
    const std::string_view name = name_of(section);
    return name.starts_with(".debug") || name.starts_with('/');
}

std::optional<Program> read_pe(const ProgramFile& file) {
    const std::optional<std::uint32_t> pe_offset = file.read<std::uint32_t>(pe_offset_at);
    if (!pe_offset || file.read<std::uint32_t>(*pe_offset) != pe_signature) return std::nullopt;
    const std::optional<CoffHeader> coff = file.read<CoffHeader>(*pe_offset + 4);
    if (!coff) return std::nullopt;
    const std::vector<unsigned char> headers = covered_pe_headers(file, *pe_offset, *coff);
    if (headers.empty()) return std::nullopt;
    const std::optional<std::vector<PeSection>> sections =
        file.read_table<PeSection>(headers.size(), coff->section_count);
    if (!sections) return std::nullopt;

    Program program;
    std::optional<std::size_t> stamp_offset;
    for (const PeSection& section : *sections) {
        if (debugging_section(section)) continue;
        if (!within(file.size(), section.raw_offset, section.raw_size)) return std::nullopt;
        if (name_of(section) == stamp_section && section.raw_size >= sizeof(Stamp))
            stamp_offset = section.raw_offset;
    }
    if (!stamp_offset) return std::nullopt;
    const std::optional<Stamp> stamp = stamp_at(file, *stamp_offset);
    if (!stamp) return std::nullopt;
    program.stamp_offset = *stamp_offset;
    program.stamp = *stamp;

    program.crc = crc32(headers.data(), headers.size());
    const Blank blanks[] = {stamp_blank(program.stamp_offset)};
    for (PeSection section : *sections) {
        if (debugging_section(section)) continue;
        const std::uint64_t raw_offset = section.raw_offset;
        section.raw_offset = section.relocations_offset = section.line_numbers_offset = 0;
        section.relocation_count = section.line_number_count = 0;
        program.crc = crc32(&section, sizeof section, program.crc);
        const std::optional<std::uint32_t> crc =
            range_crc(file, raw_offset, section.raw_size, blanks, program.crc);
        if (!crc) return std::nullopt;
        program.crc = *crc;
    }
    return program;
}

// ---------------------------------------------------------------------------

std::optional<Program> read_program(std::FILE* opened) {
    const ProgramFile file(opened);
    if (!file.is_open()) return std::nullopt;
    unsigned char start[elf_class_at + 1] = {};
    if (!file.read_at(0, start, sizeof start)) return std::nullopt;
    if (std::memcmp(start, elf_mark, sizeof elf_mark) == 0) {
        if (start[elf_class_at] == elf_class_64) return read_elf<Elf64>(file);
        if (start[elf_class_at] == elf_class_32) return read_elf<Elf32>(file);
        return std::nullopt;
    }
    if (start[0] == 'M' && start[1] == 'Z') return read_pe(file);
    return std::nullopt;
}

bool stamp_matches(const std::optional<Program>& program) {
    return program && program->stamp.stamped == 1 && program->stamp.crc == program->crc;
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

bool selfcheck_system::check_ok(std::FILE* program) {
    return stamp_matches(read_program(program));
}

bool file_check_ok(const std::string& path) {
    return selfcheck_system::check_ok(selfcheck_system::open(path, "rb"));
}

bool stamp_file(const std::string& path) {
    const std::optional<Program> program = read_program(selfcheck_system::open(path, "rb"));
    if (!program) return false;
    Stamp stamp = program->stamp;
    stamp.crc = program->crc;
    stamp.stamped = 1;
    File file(selfcheck_system::open(path, "r+b"));
    if (!file || std::fseek(file.get(), static_cast<long>(program->stamp_offset), SEEK_SET) != 0)
        return false;
    if (std::fwrite(&stamp, sizeof stamp, 1, file.get()) != 1) return false;
    return std::fclose(file.release()) == 0;
}

}  // namespace pc
