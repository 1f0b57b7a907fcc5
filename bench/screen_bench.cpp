// How long the text screen takes for a full 80x25 screen of TTY output:
// 2000 printable bytes written at the cursor, the window scrolling as each
// row fills, through write() as one text and through write_char() a byte at
// a time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/screen.h"

namespace {

constexpr int screen_bytes = 80 * 25;
constexpr int repetitions = 20000;
constexpr double target_us = 50.0;

std::string printable_screen() {
    std::string text;
    for (int i = 0; i < screen_bytes; ++i) text += static_cast<char>(' ' + i % 95);
    return text;
}

// Mean microseconds per full screen of the given way of writing it.
template <typename WriteScreen>
double mean_us(WriteScreen write_screen) {
    pc::screen.reset();
    for (int i = 0; i < 100; ++i) write_screen();  // warm up, and scrolling from here on
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i) write_screen();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(stop - start).count() / repetitions;
}

// A sum over the cells, printed so that the writes cannot be left out.
unsigned checksum() {
    unsigned sum = 0;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) sum = sum * 31 + pc::screen.cell(row, col).ch;
    return sum;
}

bool report(const char* name, double us) {
    const bool pass = us < target_us;
    std::printf("screen %-11s %8.2f us per 80x25 screen (target: under %.0f us)  %s  [%08x]\n",
                name, us, target_us, pass ? "PASS" : "FAIL", checksum());
    return pass;
}

}  // namespace

int main() {
    const std::string text = printable_screen();
    const double whole = mean_us([&] { pc::screen.write(text); });
    const bool whole_ok = report("write", whole);
    const double bytes = mean_us([&] {
        for (char c : text) pc::screen.write_char(static_cast<std::uint8_t>(c));
    });
    const bool bytes_ok = report("write_char", bytes);
    return whole_ok && bytes_ok ? 0 : 1;
}
