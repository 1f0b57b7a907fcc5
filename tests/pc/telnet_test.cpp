// The caller's side of a line spoken over the bytes: the telnet layer (its
// option talk, 0xFF, the client's Enter and Backspace) and a UTF-8
// terminal, each on its own and through a socket line.
#include "pc/com/telnet.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pc/com/line_device.h"
#include "pc/com/utf8_line.h"
#include "tests/support/test_pc.h"

namespace {

using pc::line_devices;

// Kept as std::string so that whole commands can be joined with +, which two bare literals would
// not allow.
const std::string IAC = "\xff", DO = "\xfd", DONT = "\xfe", WILL = "\xfb", WONT = "\xfc",
                  SB = "\xfa", SE = "\xf0";
// BINARY is option 0. It is built by count because a "\0" literal would turn into an empty string
// and the option byte would vanish from every command made with it.
const std::string ECHO = "\x01", SGA = "\x03", BINARY = std::string(1, '\0'), TTYPE = "\x18",
                  NAWS = "\x1f", LINEMODE = "\x22";

// The two outputs of the decoder: keys go on to the program, replies go back to the client.
struct Decoded {
    std::string keys, replies;
};

// Starts from a fresh Telnet on each call, so no case inherits option states or a half-read
// command from the one before. Bytes go in singly, so a command has to be remembered across calls.
Decoded decode(const std::string& wire) {
    pc::Telnet telnet;
    Decoded d;
    for (char c : wire) telnet.decode(static_cast<std::uint8_t>(c), d.keys, d.replies);
    return d;
}

TEST(Telnet, TheClientsBytesArriveWithoutOptionTalk) {
    // The greeting's offers count as made from the start, so agreeing to them needs no reply. Only
    // a change of state is answered: the second WONT SGA gets nothing, while DONT ECHO and then DO
    // ECHO get one answer each. In the subnegotiation the 0xF0 after IAC IAC is data, since the
    // pair has used up both 0xFF bytes; only the later IAC SE ends it.
    struct {
        const char* name;
        std::string wire;
        std::string keys;
        std::string replies;
    } cases[] = {
        {"plain bytes", "ab 1", "ab 1", ""},
        {"the client agrees to what the door offered",
         IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + SGA + IAC + DO + BINARY + IAC + WILL +
             BINARY + "x",
         "x", ""},
        {"an unknown option asked of the door is refused", IAC + DO + LINEMODE + "y", "y",
         IAC + WONT + LINEMODE},
        {"an option offered by the client is refused", IAC + WILL + NAWS + IAC + WILL + TTYPE, "",
         IAC + DONT + NAWS + IAC + DONT + TTYPE},
        {"a subnegotiation with IAC IAC and SE-like bytes inside",
         "a" + IAC + SB + NAWS + "\x00\x50" + IAC + IAC + "\xf0\x19" + IAC + SE + "b", "ab", ""},
        {"IAC IAC is one 0xFF", "1" + IAC + IAC + "2",
         "1\xff"
         "2",
         ""},
        {"other commands vanish", IAC + "\xf1" + IAC + "\xf9" + "z", "z", ""},
        {"CR NUL is one CR", std::string("a\r\0b", 4), "a\rb", ""},
        {"CR LF is one CR", "a\r\nb", "a\rb", ""},
        {"a CR before another byte stays", "\r\r\n\rq", "\r\r\rq", ""},
        {"a lone LF stays", "\n", "\n", ""},
        {"the door's echo refused and asked again", IAC + DONT + ECHO + IAC + DO + ECHO, "",
         IAC + WONT + ECHO + IAC + WILL + ECHO},
        {"the client's go-ahead given up", IAC + WONT + SGA + IAC + WONT + SGA, "",
         IAC + DONT + SGA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.wire);
        EXPECT_EQ(d.keys, c.keys);
        EXPECT_EQ(d.replies, c.replies);
    }
}

// A client that answers as the door does, and changed its mind about binary
// before hearing back: each side answers the other's answer. The door stops
// answering after a bounded number of rounds, and its bytes stay usable.
TEST(Telnet, AClientThatChangesItsMindIsNotAnsweredForEver) {
    // Both ends run the same class, so whatever one replies is fed to the other as its next input.
    pc::Telnet door, client;
    std::string to_door = IAC + WONT + BINARY + IAC + WILL + BINARY;
    int rounds = 0;
    // The cap of 1000 turns an exchange that never dies down into a failed check below instead of
    // a hang.
    while (!to_door.empty() && rounds < 1000) {
        std::string keys, to_client;
        for (char c : to_door) door.decode(static_cast<std::uint8_t>(c), keys, to_client);
        EXPECT_EQ(keys, "");
        // Emptied only once the door has read it, because decode appends and the client's answers
        // are gathered in the same string.
        to_door.clear();
        for (char c : to_client) client.decode(static_cast<std::uint8_t>(c), keys, to_door);
        ++rounds;
    }
    EXPECT_LT(rounds, 40);
    std::string keys, replies;
    for (char c : std::string("ok")) door.decode(static_cast<std::uint8_t>(c), keys, replies);
    EXPECT_EQ(keys, "ok");
    // Another option is still answered.
    for (char c : IAC + DONT + ECHO) door.decode(static_cast<std::uint8_t>(c), keys, replies);
    // Also shows that "ok" drew no reply, as both loops append to the same string, and that giving
    // up on BINARY did not silence ECHO.
    EXPECT_EQ(replies, IAC + WONT + ECHO);
}

// Echo is offered one way only, while go-ahead and binary are settled for both directions. A data
// byte 0xFF is doubled so that the client does not take it for IAC.
TEST(Telnet, TheGreetingOffersEchoGoAheadAndBinary) {
    EXPECT_EQ(pc::Telnet::greeting(), IAC + WILL + ECHO + IAC + WILL + SGA + IAC + DO + SGA + IAC +
                                          WILL + BINARY + IAC + DO + BINARY);
    std::string wire;
    pc::Telnet::encode(0xFF, wire);
    pc::Telnet::encode('A', wire);
    EXPECT_EQ(wire,
              "\xff\xff"
              "A");
}

TEST(Utf8Line, GlyphsGoOutAsUnicodeAndTypedCharactersComeBackAsTheirByte) {
    // One object takes the whole stream, since an escape sequence is spread over many encode
    // calls.
    pc::Utf8Line out;
    std::string wire;
    for (const char b :
         std::string("\x1b[1;33mA\r\xc9\xb1\x82\xff\x1b[2J\x1b[2;1H\x1b[s\x1b[2K\x1b[u\x1b"
                     "c"))
        out.encode(static_cast<std::uint8_t>(b), wire);
    // Sequences and CR untouched; box corner, shade, e acute, no-break
    // space; the screen clear followed by the cursor's way home, the
    // cursor's save and restore as every VT-type terminal reads them.
    EXPECT_EQ(wire,
              "\x1b[1;33mA\r\xe2\x95\x94\xe2\x96\x92\xc3\xa9\xc2\xa0\x1b[2J\x1b[H"
              "\x1b[2;1H\x1b"
              "7\x1b[2K\x1b"
              "8\x1b"
              "c");

    // Typed characters come back as code page 437 bytes, so C3 A9 gives 0x82. The smiling face
    // would map to byte 0x01, which a program would read as Ctrl-A, so it is dropped. C0 A0 and E0
    // 80 AF are overlong spellings of a space and a slash.
    struct {
        const char* name;
        std::string typed;
        std::string keys;
    } cases[] = {
        {"ASCII", "Ab1\r", "Ab1\r"},
        {"accented letters", "\xc3\xa9\xc3\xb1\xc3\x84", "\x82\xa4\x8e"},
        {"three-byte glyphs", "\xe2\x96\x91\xe2\x95\x94", "\xb0\xc9"},
        {"no code page 437 form: dropped",
         "a\xe2\x82\xac"
         "b\xf0\x9f\x98\x80"
         "c",
         "abc"},
        {"a glyph of a control byte is not a control byte", "\xe2\x98\xba", ""},
        {"a broken sequence is dropped, the next character kept",
         "\xc3"
         "a\xa9"
         "b",
         "ab"},
        {"overlong forms are dropped",
         "\xc0\xa0\xe0\x80\xaf"
         "x",
         "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, so that an unfinished sequence cannot swallow the start of
        // the next.
        pc::Utf8Line line;
        std::string keys;
        for (char b : c.typed) line.decode(static_cast<std::uint8_t>(b), keys);
        EXPECT_EQ(keys, c.keys);
    }
}

// Broken sequences in what the door sends (an ANSI file's ESC before art
// bytes) still go out as UTF-8: on a telnet line a raw 0xFF would be read
// as a command.
TEST(Utf8Line, AByteAbove127EndsAnEscapeSequenceAndGoesAsItsGlyph) {
    // In the last case B0 ends the first sequence, so the ESC after it starts a new one, which is
    // recognised as a screen clear and gets its cursor home.
    struct {
        std::string sent;
        std::string wire;
    } cases[] = {
        {"\x1b\xff", "\x1b\xc2\xa0"},
        {"\x1b[\xb0m", "\x1b[\xe2\x96\x91m"},
        {"\x1b[1;\xc9", "\x1b[1;\xe2\x95\x94"},
        {"\x1b[\xb0\x1b[2J", "\x1b[\xe2\x96\x91\x1b[2J\x1b[H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        pc::Utf8Line out;
        std::string wire;
        for (const char b : c.sent) out.encode(static_cast<std::uint8_t>(b), wire);
        EXPECT_EQ(wire, c.wire);
    }
}

// ---------------------------------------------------------------------------
// Through a socket line

std::string read_now(int fd) {
    // Collects until nothing has come for 200 ms, so bytes that arrive in several pieces are still
    // returned together.
    std::string bytes;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // At end of file poll keeps reporting the descriptor as ready, so without this the loop
        // would never end.
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string take_all(int port) {
    std::string bytes;
    line_devices.look(port);
    while (line_devices.input_waiting(port))
        bytes += static_cast<char>(line_devices.take_input(port));
    return bytes;
}

// A socket pair stands in for the connection: the line on port 0 is opened on near by its
// descriptor number, and the test plays the caller on far.
class CallerLine : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        near = fds[0];
        far = fds[1];
    }
    // line_devices outlives the test, so port 0 is closed here for the next one, even when an
    // assertion has cut the test short.
    void TearDown() override {
        line_devices.close(0);
        ::close(far);
    }
    // A failed assertion leaves only this helper, before hand_on, and the calling test runs on.
    void put(const std::string& bytes) {
        for (char c : bytes)
            ASSERT_TRUE(line_devices.put(0, static_cast<std::uint8_t>(c)) &
                        pc::LineDevices::byte_queued);
        line_devices.hand_on(0);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(far, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it exists for as long
    // as the line is open.
    testpc::TestPc pc_;
    int near = -1, far = -1;
};

TEST_F(CallerLine, ATelnetLineGreetsDoublesIacAndAnswersOnlyWhatNeedsIt) {
    // Lower case and a doubled space are accepted, and the device name is reported as it was
    // typed.
    const pc::LineOpening opened = line_devices.open(0, "telnet  FD " + std::to_string(near));
    ASSERT_TRUE(opened.connected);
    EXPECT_EQ(opened.device, "telnet  FD " + std::to_string(near));
    put("\xff"
        "A");
    EXPECT_EQ(read_now(far), pc::Telnet::greeting() +
                                 "\xff\xff"
                                 "A");

    // The keys left are 5, CR NUL as one CR, DEL as a backspace, x, and CR LF as one CR. DO ECHO
    // only agrees to the greeting, so the refusal of NAWS is the single reply.
    send(IAC + DO + ECHO + IAC + WILL + NAWS + IAC + SB + NAWS + "\x00\x50\x00\x18" + IAC + SE +
         "5\r" + std::string(1, '\0') +
         "\x7f"
         "x\r\n");
    EXPECT_EQ(take_all(0), "5\r\bx\r");
    line_devices.hand_on(0);
    EXPECT_EQ(read_now(far), IAC + DONT + NAWS);
}

TEST_F(CallerLine, DelIsBackspaceOnlyOnTelnetAndUtf8Lines) {
    ASSERT_TRUE(line_devices.open(0, "FD " + std::to_string(near)).connected);
    send("a\x7f\xff");
    EXPECT_EQ(take_all(0), "a\x7f\xff") << "a plain line passes every byte";
    put("\xff\xc9");
    EXPECT_EQ(read_now(far), "\xff\xc9");

    // Switched on an open line: the same DEL that passed unchanged above now arrives as a
    // backspace.
    line_devices.set_utf8(0, true);
    send("a\x7f\xc3\xa9");
    EXPECT_EQ(take_all(0), "a\b\x82");
    put("\xc9"
        "A");
    EXPECT_EQ(read_now(far),
              "\xe2\x95\x94"
              "A");
}

TEST_F(CallerLine, TelnetAndUtf8Together) {
    ASSERT_TRUE(line_devices.open(0, "TELNET FD " + std::to_string(near)).connected);
    line_devices.set_utf8(0, true);
    // Outgoing bytes become UTF-8 first, so 0xFF leaves as C2 A0 and no 0xFF is left for the
    // telnet layer to double.
    put("\xb0\xff");
    EXPECT_EQ(read_now(far), pc::Telnet::greeting() + "\xe2\x96\x91\xc2\xa0");
    // Option talk inside a UTF-8 sequence is taken out before the
    // character is read.
    send("\xc3" + IAC + DO + ECHO +
         "\xa9"
         "\x7f");
    EXPECT_EQ(take_all(0), "\x82\b");
}

}  // namespace
