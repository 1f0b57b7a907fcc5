// The local ANSI interpreter against libvterm: the same ANSI art fed to
// both, many times over, and their throughputs side by side. The art is
// every .ans file of the shared test data when that folder is there (it is
// read where it lies, never copied), else art made up here. Beside them, a
// loop that only counts: it walks the bytes as a parser must (a sequence
// from its ESC to its final byte, a glyph otherwise) and counts sequences
// and glyphs without acting on them, the floor under the interpreter.
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/ansi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The target holds for the door's own path, whole texts through
// ansi_write; one byte at a time (no caller's path) is held to a floor.
constexpr double target_ratio = 4.0;
constexpr double each_floor_ratio = 2.0;
// The three feeders take turns in short slices, so that a load on the
// machine falls on all of them alike; the best slice of each counts.
constexpr double slice_seconds = 0.25;
constexpr int rounds = 12;

struct Art {
    std::string name;
    std::string bytes;
};

bool is_ansi_file(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ans";
}

std::vector<Art> read_art(const fs::path& folder) {
    std::vector<Art> art;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file() || !is_ansi_file(entry.path())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        art.push_back({entry.path().filename().string(), bytes.str()});
    }
    std::sort(art.begin(), art.end(), [](const Art& a, const Art& b) { return a.name < b.name; });
    return art;
}

// A screen of art as BBS drawings go: a clear, boxes of double lines,
// colour changes every few cells, blocks and shades, cursor moves between
// the pictures' parts.
std::string made_up_screen(int seed) {
    std::string s = "\x1b[0m\x1b[2J";
    auto colour = [&](int n) {
        const int fg = 30 + (n % 8), bg = 40 + ((n / 8) % 8);
        s += "\x1b[" + std::to_string(n % 2) + ";" + std::to_string(fg) + ";" + std::to_string(bg) +
             "m";
    };
    s += "\x1b[1;1H";
    colour(seed);
    s += "\xc9" + std::string(78, '\xcd') + "\xbb\r\n";
    for (int row = 2; row <= 22; ++row) {
        s += "\xba";
        for (int col = 0; col < 78; col += 6) {
            colour(seed + row * 7 + col);
            const char glyphs[] = "\xb0\xb1\xb2\xdb\xdc\xdf";
            s += std::string(3, glyphs[(row + col) % 6]) + "abc";
        }
        s += "\xba\r\n";
    }
    s += "\xc8" + std::string(78, '\xcd') + "\xbc";
    for (int i = 0; i < 20; ++i) {
        s += "\x1b[" + std::to_string(3 + i) + ";" + std::to_string(5 + 3 * i) + "H";
        colour(seed + i);
        s += "\xda\xc4\xbf\x1b[B\x1b[3D\xc0\xc4\xd9\x1b[2A\x1b[5C*";
    }
    s += "\x1b[0m\x1b[24;1H";
    return s;
}

std::vector<Art> made_up_art() {
    std::vector<Art> art;
    for (int i = 0; i < 8; ++i)
        art.push_back({"generated-" + std::to_string(i), made_up_screen(i)});
    return art;
}

std::size_t total_size(const std::vector<Art>& art) {
    std::size_t n = 0;
    for (const auto& a : art) n += a.bytes.size();
    return n;
}

// Feeds all art again and again for at least one slice; MB/s.
template <typename Feed>
double slice(const std::vector<Art>& art, Feed feed) {
    const double bytes_per_pass = static_cast<double>(total_size(art));
    long passes = 0;
    const auto start = Clock::now();
    double seconds = 0;
    do {
        for (const auto& a : art) feed(a.bytes);
        ++passes;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < slice_seconds);
    return bytes_per_pass * static_cast<double>(passes) / seconds / 1e6;
}

void write_whole(const std::string& bytes) {
    serial::ansi_write(bytes);
}

void put_each(const std::string& bytes) {
    for (char c : bytes) serial::ansi_put_char(static_cast<std::uint8_t>(c));
}

// The counts are kept where the compiler cannot leave the loop out.
volatile long sequences_counted = 0, glyphs_counted = 0;

void count_only(const std::string& bytes) {
    long sequences = 0, glyphs = 0;
    bool in_sequence = false;
    for (char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == 27) {
            in_sequence = true;
            ++sequences;
        } else if (!in_sequence) {
            ++glyphs;
        } else if (byte >= '@' && byte != '[') {
            in_sequence = false;
        }
    }
    sequences_counted = sequences_counted + sequences;
    glyphs_counted = glyphs_counted + glyphs;
}

struct Figures {
    double vterm = 0, written = 0, each = 0, counted = 0;
};

// libvterm on a 25-by-80 terminal; the interpreter on the door's screen,
// rows 1-24 as the text window, with the test clock so that the bell's
// waits cost nothing, as they cost nothing to libvterm.
Figures measure(const std::vector<Art>& art) {
    VTerm* vt = vterm_new(25, 80);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    pc::reset_pc();
    pc::TestClock test_clock;
    pc::use_clock(&test_clock);
    serial::reset_ansi();
    pc::screen.set_window(1, 1, 80, 24);

    auto vterm_feed = [vt](const std::string& bytes) {
        vterm_input_write(vt, bytes.data(), bytes.size());
    };
    Figures best;
    for (int round = 0; round < rounds; ++round) {
        best.vterm = std::max(best.vterm, slice(art, vterm_feed));
        best.written = std::max(best.written, slice(art, write_whole));
        best.each = std::max(best.each, slice(art, put_each));
        best.counted = std::max(best.counted, slice(art, count_only));
    }
    pc::use_clock(nullptr);
    vterm_free(vt);
    return best;
}

}  // namespace

int main() {
    std::vector<Art> art;
    if (!std::string_view(TESTDATA_DIR).empty()) art = read_art(fs::path(TESTDATA_DIR) / "ansi");
    const bool real = !art.empty();
    if (!real) art = made_up_art();

    std::printf("ANSI art: %zu %s, %zu bytes a pass\n", art.size(),
                real ? "files from the shared test data" : "generated screens", total_size(art));

    const Figures f = measure(art);
    const double vterm = f.vterm, written = f.written, each = f.each, counted = f.counted;

    std::printf("libvterm                         %9.1f MB/s\n", vterm);
    std::printf("interpreter, ansi_write          %9.1f MB/s  (%.2fx libvterm)\n", written,
                written / vterm);
    std::printf("interpreter, ansi_put_char each  %9.1f MB/s  (%.2fx libvterm)\n", each,
                each / vterm);
    std::printf("count-only loop                  %9.1f MB/s  (%.2fx libvterm, %.2fx ansi_write)\n",
                counted, counted / vterm, counted / written);
    const double ratio = written / vterm, each_ratio = each / vterm;
    const bool met = ratio >= target_ratio, floor_met = each_ratio >= each_floor_ratio;
    std::printf("target: the door's path (ansi_write) at least %.0fx libvterm: %.2fx %s\n",
                target_ratio, ratio, met ? "PASS" : "FAIL");
    std::printf("floor: ansi_put_char a byte at a time at least %.0fx libvterm: %.2fx %s\n",
                each_floor_ratio, each_ratio, floor_met ? "PASS" : "FAIL");
    return met && floor_met ? 0 : 1;
}
