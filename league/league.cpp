// stakeleague's commands. Every run holds the lock of LEAGUE.LCK for its
// whole length, so that two runs at once (a toss started by the mailer
// while cron's is still going) take each packet once: the second finds
// the inbound as the first left it. Every file is written under another
// name and then put in place, so that a BBS never shows half of one.
#include "league/league.h"

#include <cstdio>
#include <optional>
#include <string>

#include "common/text.h"
#include "game/player.h"
#include "league/config.h"
#include "league/standings.h"
#include "league/state.h"
#include "pc/clock.h"
#include "pc/files.h"

namespace league {

namespace {

constexpr const char* lock_file_name = "LEAGUE.LCK";
constexpr const char* bulletin_file = "LEAGUE.ANS";
constexpr const char* last_bulletin_file = "LLEAGUE.ANS";
constexpr const char* log_file = "LEAGUE.LOG";
constexpr const char* month_file = "MONTH.DAT";
constexpr std::string_view temporary_pattern = "FL??????.TMP";
constexpr std::string_view packet_extension = ".fsl";
// How long a flow file's busy flag is waited for, in seconds.
constexpr int busy_wait_seconds = 30;

// A command's failure: the words for the sysop and the exit code.
struct Failure {
    int code;
    std::string message;
};

std::int32_t this_month() {
    const pc::Date date = pc::clock().date();
    return date.year * 100 + date.month;
}

std::string dos_error_text(int error) {
    switch (error) {
        case 2:
            return "file not found";
        case 3:
            return "path not found";
        case 5:
            return "access denied";
        case 80:
            return "the file exists";
        default:
            return "DOS error " + std::to_string(error);
    }
}

// Writes a file whole under another name and puts it in place; gives a
// DOS error.
int put_file(std::string_view name, std::string_view bytes) {
    pc::TemporaryFile copy;
    int error = copy.create(name, temporary_pattern);
    if (error == 0) error = copy.write(bytes);
    if (error == 0) error = copy.replace_file();
    return error;
}

void put_or_fail(std::string_view name, std::string_view bytes, int code) {
    if (const int error = put_file(name, bytes); error != 0)
        throw Failure{code, "cannot write " + std::string(name) + ": " + dos_error_text(error)};
}

std::string now_text() {
    const pc::TimeOfDay t = pc::clock().time_of_day();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return std::string(game::date_of_day_number(game::today()).view()) + " " + text;
}

void log_line(std::string_view text) {
    pc::TextWriter log;
    if (log.append(log_file) != 0 && log.create(log_file) != 0) return;
    log.write_line(now_text() + " " + std::string(text));
    log.close();
}

// ---------------------------------------------------------------------------
// The run's lock and state

class Run {
  public:
    Run() {
        if (const int error = lock_.open_or_create(lock_file_name, 1); error != 0)
            throw Failure{exit_code::files, "cannot open " + std::string(lock_file_name) +
                                                " in the node folder: " + dos_error_text(error)};
        lock_.lock();
        std::string bytes;
        if (pc::read_whole_file(state_file_name, most_packet_bytes, bytes) == 0 &&
            !read_state(bytes, state)) {
            log_line(std::string(state_file_name) + " could not be read and starts anew");
        }
    }
    void save() { put_or_fail(state_file_name, write_state(state), exit_code::files); }
    // A sequence number above every one this board sent before: the
    // seconds since 1600, or one more than the last where that is not.
    std::uint64_t next_sequence() {
        const pc::TimeOfDay t = pc::clock().time_of_day();
        const std::uint64_t now =
            static_cast<std::uint64_t>(game::today()) * 86400 +
            static_cast<std::uint64_t>(t.hour * 3600 + t.minute * 60 + t.second);
        state.sent = std::max(now, state.sent + 1);
        return state.sent;
    }
    LeagueState state;

  private:
    pc::RecordFile lock_;
};

// ---------------------------------------------------------------------------
// Queueing a packet for the mailer

// The sequence first, so that a sender's packets sort in the order they
// were sent (and are taken in it), then a hash of the sender and the
// addressee, so that two senders never give one name.
std::string packet_name(const Packet& packet) {
    std::uint32_t hash = 2166136261u;
    for (char c : address_text(packet.from) + " " + address_text(packet.to)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char name[40];
    std::snprintf(name, sizeof name, "%016llx%08x",
                  static_cast<unsigned long long>(packet.sequence), hash);
    return name + std::string(packet_extension);
}

// Takes the flow file's busy flag, as every program does that adds to an
// outbound the mailer reads; waits while the mailer holds it.
void take_busy_flag(const std::string& busy) {
    for (int second = 0;; ++second) {
        const int error = pc::create_new_file(busy);
        if (error == 0) return;
        if (error != 80)
            throw Failure{exit_code::outbound, "cannot write into the outbound (" + busy +
                                                   "): " + dos_error_text(error)};
        if (second == busy_wait_seconds)
            throw Failure{exit_code::outbound,
                          busy + " stays busy: is the mailer stuck? Remove it once no mailer runs"};
        pc::clock().wait(1000);
    }
}

void add_flow_line(const std::string& flow, const std::string& line) {
    pc::TextWriter writer;
    int error = writer.append(flow);
    if (error == 2) error = writer.create(flow);
    if (error != 0)
        throw Failure{exit_code::outbound, "cannot write " + flow + ": " + dos_error_text(error)};
    writer.write_line(line);
    writer.close();
}

// The packet beside the addressee's flow file, named in it with "^", so
// that the mailer deletes it once sent.
void queue_packet(const LeagueConfig& config, const Packet& packet, std::string_view key) {
    const std::string folder = flow_folder(config.outbound, config.address.zone, packet.to);
    if (const int error = pc::make_folder(folder); error != 0)
        throw Failure{exit_code::outbound,
                      "cannot write into the outbound " + folder + ": " + dos_error_text(error)};
    const std::string file = folder + "/" + packet_name(packet);
    put_or_fail(file, write_packet(packet, key), exit_code::outbound);
    const std::string busy = busy_file(config.outbound, config.address.zone, packet.to);
    take_busy_flag(busy);
    try {
        add_flow_line(flow_file(config.outbound, config.address.zone, packet.to),
                      send_and_delete_line(pc::full_path(file)));
    } catch (...) {
        pc::delete_file(busy);
        throw;
    }
    pc::delete_file(busy);
}

// ---------------------------------------------------------------------------
// This board's standings

// The month of the player file, as MONTH.DAT names it (under its lock, as
// the door reads it); this month when there is none. A month above this
// one is last year's.
std::int32_t player_file_month() {
    const pc::Date date = pc::clock().date();
    pc::RecordFile lock;
    std::string text;
    if (lock.open_read_only(month_file, 1) == 0) {
        lock.lock();
        pc::read_whole_file(month_file, 64, text);
    }
    int month = 0;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != text.npos) month = std::atoi(text.c_str() + start);
    if (month < 1 || month > 12) return date.year * 100 + date.month;
    return (month > date.month ? date.year - 1 : date.year) * 100 + month;
}

std::vector<PlayerLine> board_players() {
    std::vector<PlayerLine> players;
    pc::RecordFile file;
    if (file.open_read_only(game::player_file_name, game::player_record_size) != 0) return players;
    file.lock();
    game::read_players(file, [&](const game::PlayerRecord& record, std::int64_t) {
        const common::Text name = common::proper_case(record.name.view());
        if (!name.empty())
            players.push_back({0, record.money, shown_name(name.view(), most_player_name)});
        return true;
    });
    return players;
}

Packet board_packet(const LeagueConfig& config, Run& run) {
    Packet packet;
    packet.league = config.league;
    packet.from = config.address;
    packet.to = config.hub ? config.hub->address : config.address;
    packet.kind = Kind::board;
    packet.month = player_file_month();
    packet.boards.push_back({config.address, packet.month, game::today(), config.bbs_name});
    packet.players = board_players();
    packet.sequence = run.next_sequence();
    return packet;
}

const Member* member_of(const LeagueConfig& config, const Address& address) {
    for (const Member& m : config.members)
        if (m.address == address) return &m;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Tossing

std::optional<std::string> key_of(const LeagueConfig& config, const Address& from) {
    if (config.hub) {
        if (config.hub->address == from) return config.hub->key;
        return std::nullopt;
    }
    if (const Member* m = member_of(config, from)) return m->key;
    return std::nullopt;
}

// Why a well signed packet is still not taken, or "".
std::string refusal(const LeagueConfig& config, const Packet& p, const Taken& taken) {
    if (p.league != config.league) return "another league (" + p.league + ")";
    if (!(p.to == config.address)) return "addressed to " + address_text(p.to);
    const Kind wanted = config.hub ? Kind::league : Kind::board;
    if (p.kind != wanted)
        return config.hub ? "a board's standings, sent to a member"
                          : "league standings, sent to the hub";
    if (p.kind == Kind::board && !(p.boards[0].address == p.from))
        return "the standings of another board";
    if (p.sequence <= taken.sequence)
        return "old: sequence " + std::to_string(p.sequence) + ", and " +
               std::to_string(taken.sequence) + " was taken already";
    return "";
}

class Toss {
  public:
    Toss(const LeagueConfig& config, Run& run) : config_(config), run_(run) {}
    // The state is saved once every packet is read, and only then are the
    // taken packets removed: a toss that ends half way leaves them to be
    // taken again.
    void take_all() {
        std::vector<std::string> taken;
        for (const std::string& name : pc::plain_files_in(config_.inbound)) {
            if (is_packet(name) && take(name)) taken.push_back(config_.inbound + "/" + name);
        }
        if (config_.is_hub() && (changed_ || run_.state.month != this_month() || has_gone()))
            publish();
        run_.save();
        for (const std::string& path : taken) {
            if (const int error = pc::delete_file(path); error != 0)
                throw Failure{exit_code::inbound, "cannot remove " + path + " from the inbound: " +
                                                      dos_error_text(error)};
        }
    }

  private:
    static bool is_packet(const std::string& name) {
        if (name.size() <= packet_extension.size()) return false;
        std::string end = name.substr(name.size() - packet_extension.size());
        for (char& c : end)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return end == packet_extension;
    }

    // True when the kept standings hold a board that is no member now.
    bool has_gone() const {
        for (const BoardLine& board : run_.state.kept.boards)
            if (!member_of(config_, board.address)) return true;
        return false;
    }

    // True when the packet was taken; a refused one is moved aside.
    bool take(const std::string& name) {
        const std::string path = config_.inbound + "/" + name;
        std::string bytes;
        if (const int error = pc::read_whole_file(path, most_packet_bytes, bytes); error != 0)
            throw Failure{exit_code::inbound, "cannot read " + path + ": " + dos_error_text(error)};
        // No more of a packet is kept than a table can show: of a member's
        // standings at the hub, its richest.
        ReadResult read = read_packet(
            bytes, [&](const Address& from) { return key_of(config_, from); }, table_size);
        std::string why = read.refused;
        if (read.packet) why = refusal(config_, *read.packet, run_.state.of(read.packet->from));
        if (!why.empty()) {
            refuse(name, read, why);
            return false;
        }
        accept(*read.packet);
        return true;
    }

    void refuse(const std::string& name, const ReadResult& read, const std::string& why) {
        const std::string bad = config_.inbound + "/bad";
        int error = pc::make_folder(bad);
        std::string moved = bad + "/" + name;
        for (int n = 1; error == 0 && pc::is_file(moved); ++n)
            moved = bad + "/" + name + "." + std::to_string(n);
        if (error == 0) error = pc::rename_file(config_.inbound + "/" + name, moved);
        if (error != 0)
            throw Failure{exit_code::inbound, "cannot move the refused packet " + name + " to " +
                                                  bad + ": " + dos_error_text(error)};
        log_line("refused " + name + ": " + why);
        const std::optional<Address> sender = read.packet ? read.packet->from : read.sender;
        if (sender && key_of(config_, *sender)) {
            ++run_.state.of(*sender).refused;
        }
    }

    void accept(const Packet& p) {
        Taken& taken = run_.state.of(p.from);
        taken.sequence = p.sequence;
        taken.day = game::today();
        changed_ = true;
        if (config_.hub) return install(p);
        BoardLine board = p.boards[0];
        board.day = taken.day;
        board.name = member_of(config_, p.from)->name;
        run_.state.kept.league = config_.league;
        run_.state.kept.kind = Kind::league;
        run_.state.kept.from = run_.state.kept.to = config_.address;
        run_.state.kept.month = p.month;
        keep_standings(run_.state.kept, board, p.players);
    }

    // At a member: the hub's standings become the bulletin; those of a new
    // month first put the last month's in LLEAGUE.ANS.
    void install(const Packet& table) {
        roll_over_to(table.month);
        put_or_fail(bulletin_file, league_bulletin(table), exit_code::files);
    }

    void roll_over_to(std::int32_t month) {
        if (run_.state.month != 0 && run_.state.month != month && pc::is_file(bulletin_file)) {
            pc::delete_file(last_bulletin_file);
            pc::rename_file(bulletin_file, last_bulletin_file);
        }
        run_.state.month = month;
    }

    // At the hub: the league's table as the bulletin, and to each member.
    // A board whose MEMBER line is gone leaves the table.
    void publish() {
        roll_over_to(this_month());
        std::vector<Address> gone;
        for (const BoardLine& board : run_.state.kept.boards)
            if (!member_of(config_, board.address)) gone.push_back(board.address);
        for (const Address& address : gone) forget_board(run_.state.kept, address);
        Packet table = league_table(run_.state.kept);
        table.month = this_month();
        table.league = config_.league;
        table.from = config_.address;
        table.kind = Kind::league;
        if (table.boards.empty())
            table.boards.push_back(
                {config_.address, this_month(), game::today(), config_.bbs_name});
        put_or_fail(bulletin_file, league_bulletin(table), exit_code::files);
        table.sequence = run_.next_sequence();
        for (const Member& m : config_.members) {
            if (m.address == config_.address) continue;
            table.to = m.address;
            queue_packet(config_, table, m.key);
        }
    }

    const LeagueConfig& config_;
    Run& run_;
    bool changed_ = false;
};

// ---------------------------------------------------------------------------
// The commands' frame

LeagueConfig config_or_fail() {
    ConfigResult read = read_config();
    if (!read.config) throw Failure{exit_code::config, read.error};
    return std::move(*read.config);
}

template <typename Command>
int run_command(Command command) {
    try {
        const LeagueConfig config = config_or_fail();
        command(config);
        return exit_code::done;
    } catch (const Failure& failure) {
        say_error("stakeleague: " + failure.message);
        return failure.code;
    }
}

std::string day_text(std::int32_t day) {
    return day == 0 ? std::string("never") : std::string(game::date_of_day_number(day).view());
}

}  // namespace

void say_error(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void say(std::string_view text) {
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
}

int send_standings() {
    return run_command([](const LeagueConfig& config) {
        Run run;
        const Packet packet = board_packet(config, run);
        if (config.hub) {
            queue_packet(config, packet, config.hub->key);
        } else {
            const std::string file = config.inbound + "/" + packet_name(packet);
            put_or_fail(file, write_packet(packet, member_of(config, config.address)->key),
                        exit_code::inbound);
        }
        run.save();
        say("stakeleague: the standings of " + std::to_string(packet.players.size()) +
            " players queued for " + address_text(packet.to));
    });
}

int toss_packets() {
    return run_command([](const LeagueConfig& config) {
        Run run;
        Toss toss(config, run);
        toss.take_all();
    });
}

int show_status() {
    return run_command([](const LeagueConfig& config) {
        Run run;
        say("League " + config.league + ": " + config.bbs_name + " (" +
            address_text(config.address) + ")" +
            (config.hub ? ", a member; its hub is " + address_text(config.hub->address)
                        : ", the hub"));
        say("Standings last sent: " +
            day_text(run.state.sent == 0 ? 0 : static_cast<std::int32_t>(run.state.sent / 86400)));
        std::vector<Member> links = config.hub ? std::vector<Member>{*config.hub} : config.members;
        if (config.hub) links[0].name = "the hub";
        for (const Member& m : links) {
            const Taken& t = run.state.of(m.address);
            say("  " + address_text(m.address) + "  " + m.name + ": last came " + day_text(t.day) +
                ", " + std::to_string(t.refused) + " refused");
        }
    });
}

}  // namespace league
