// A byte string with a fixed capacity, as the door's records and files hold
// them: at most N bytes (N up to 255), and a longer value keeps its first N
// bytes. Assignment, append and concatenation all cut the same way, so a
// field declared with its capacity can never grow past it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace common {

template <std::size_t N>
class FixedString {
    static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 bytes");

  public:
    static constexpr std::size_t capacity = N;

    constexpr FixedString() = default;
    constexpr FixedString(std::string_view text) { assign(text); }
    constexpr FixedString(const char* text) { assign(std::string_view(text)); }
    template <std::size_t M>
    constexpr FixedString(const FixedString<M>& other) {
        assign(other.view());
    }

    constexpr FixedString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    constexpr FixedString& operator=(const char* text) {
        assign(std::string_view(text));
        return *this;
    }
    template <std::size_t M>
    constexpr FixedString& operator=(const FixedString<M>& other) {
        assign(other.view());
        return *this;
    }

    constexpr void assign(std::string_view text) {
        length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
        for (std::size_t i = 0; i < length_; ++i) bytes_[i] = text[i];
    }

    // Appends what fits; the rest is dropped.
    constexpr FixedString& append(std::string_view text) {
        std::size_t room = N - length_;
        std::size_t n = std::min(room, text.size());
        std::copy_n(text.data(), n, bytes_ + length_);
        length_ = static_cast<std::uint8_t>(length_ + n);
        return *this;
    }
    constexpr FixedString& operator+=(std::string_view text) { return append(text); }
    constexpr FixedString& operator+=(const char* text) { return append(std::string_view(text)); }
    template <std::size_t M>
    constexpr FixedString& operator+=(const FixedString<M>& other) {
        return append(other.view());
    }
    constexpr FixedString& operator+=(char byte) { return push_back(byte); }
    constexpr FixedString& push_back(char byte) {
        if (length_ < N) bytes_[length_++] = byte;
        return *this;
    }
    constexpr void pop_back() {
        if (length_ > 0) --length_;
    }
    constexpr void clear() { length_ = 0; }
    // Keeps the first n bytes (n larger than the length changes nothing).
    constexpr void truncate(std::size_t n) {
        if (n < length_) length_ = static_cast<std::uint8_t>(n);
    }

    constexpr std::size_t size() const { return length_; }
    constexpr std::size_t length() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    constexpr bool full() const { return length_ == N; }
    constexpr const char* data() const { return bytes_; }
    constexpr char* data() { return bytes_; }
    constexpr char operator[](std::size_t i) const { return bytes_[i]; }
    constexpr char& operator[](std::size_t i) { return bytes_[i]; }
    constexpr std::uint8_t byte(std::size_t i) const {
        return static_cast<std::uint8_t>(bytes_[i]);
    }
    constexpr const char* begin() const { return bytes_; }
    constexpr const char* end() const { return bytes_ + length_; }
    constexpr char* begin() { return bytes_; }
    constexpr char* end() { return bytes_ + length_; }

    constexpr std::string_view view() const { return std::string_view(bytes_, length_); }
    constexpr operator std::string_view() const { return view(); }
    std::string str() const { return std::string(bytes_, length_); }

    friend constexpr bool operator==(const FixedString& a, std::string_view b) {
        return a.view() == b;
    }
    friend constexpr bool operator==(const FixedString& a, const char* b) {
        return a.view() == std::string_view(b);
    }
    template <std::size_t M>
    friend constexpr bool operator==(const FixedString& a, const FixedString<M>& b) {
        return a.view() == b.view();
    }

  private:
    char bytes_[N] = {};
    std::uint8_t length_ = 0;
};

// Concatenation keeps the left side's capacity, so a 255-byte text plus its
// line end drops the bytes that do not fit.
template <std::size_t N>
constexpr FixedString<N> operator+(FixedString<N> a, std::string_view b) {
    a.append(b);
    return a;
}
template <std::size_t N>
constexpr FixedString<N> operator+(FixedString<N> a, const char* b) {
    a.append(std::string_view(b));
    return a;
}
template <std::size_t N, std::size_t M>
constexpr FixedString<N> operator+(FixedString<N> a, const FixedString<M>& b) {
    a.append(b.view());
    return a;
}
template <std::size_t N>
constexpr FixedString<N> operator+(FixedString<N> a, char b) {
    a.push_back(b);
    return a;
}

// A literal in front of a text gives a text of the full 255 bytes.
template <std::size_t N>
constexpr FixedString<255> operator+(const char* a, const FixedString<N>& b) {
    FixedString<255> r(a);
    r.append(b.view());
    return r;
}

// The general text of the programs: up to 255 bytes of code page 437.
using Text = FixedString<255>;

}  // namespace common
