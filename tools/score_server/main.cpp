// vellis_score_server: the score server.
//
//   vellis_score_server serve [--listen ADDR:PORT] --db FILE [--update-info FILE]
//                             [--hostile MODE] [--idle-timeout SECONDS]
//                             [--max-connections N]
//   vellis_score_server dump --db FILE
//   vellis_score_server keygen --secret FILE
//   vellis_score_server sign-patch --secret FILE PATCH
//   vellis_score_server migrate --from FILE --to CONNINFO
//   vellis_score_server probe --connect ADDR:PORT --attack NAME [--answer-within MS] [--crowd N]
//
// serve prints "listening ADDR:PORT" once it accepts connections and stops
// cleanly on SIGTERM or SIGINT. dump prints one line per stored record:
// table, rank, name, score, date, and "replay" or "-". keygen and
// sign-patch make and use the key pair that signs patches
// (tools/score_server/patch_signing.h). probe plays one attack against a
// running server (score_probe.h); exit 0 when it held.
// --db names an SQLite file or a PostgreSQL database (a libpq connection
// string or postgresql:// URI); migrate copies one store into another.

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/net/tcp.h"
#include "platform/os/file_system.h"
#include "platform/os/stop_signals.h"
#include "tools/score_server/patch_signing.h"
#include "tools/score_server/score_probe.h"
#include "tools/score_server/score_server.h"
#include "tools/score_server/update_info_file.h"

namespace {

// An update-information file is a few lines; a larger one is not one.
constexpr uint64_t kMaxUpdateInfoBytes = 1 << 20;

int usage() {
    std::cerr << "usage: vellis_score_server serve [--listen ADDR:PORT] --db FILE"
                 " [--update-info FILE] [--hostile MODE] [--idle-timeout SECONDS]"
                 " [--max-connections N] [LIMITS]\n"
                 "limits: --message-timeout SECONDS --address-connections N"
                 " --input-budget-mib N --output-budget-mib N\n"
                 "        --connection-records N --address-records N"
                 " --connection-replay-mib N --address-replay-mib N\n"
                 "        --connection-queries N --address-queries N (per minute; 0: none)\n"
                 "       vellis_score_server dump --db FILE\n"
                 "       vellis_score_server keygen --secret FILE\n"
                 "       vellis_score_server sign-patch --secret FILE PATCH\n"
                 "       vellis_score_server migrate --from FILE --to CONNINFO\n"
                 "       vellis_score_server probe --connect ADDR:PORT --attack NAME"
                 " [--answer-within MS] [--crowd N]\n"
                 "attacks: replay-flood rank-flood trickle upload-hog record-flood impersonate\n"
                 "         quiet-replays upload-load slot-crowd upload-squeeze rank-crowd\n"
                 "modes: garbage huge oversize partial badcrc unsolicited disconnect[:N] silent\n";
    return 2;
}

// The name's 8 UTF-16 units as UTF-8, trailing spaces and NULs dropped.
std::string nameText(const ScoreRecord& r) {
    std::string out;
    for (int k = 0; k < 8; ++k) {
        const uint32_t word = r.words[ScoreRecord::kName + static_cast<size_t>(k / 2)];
        const uint32_t c = k % 2 == 0 ? word >> 16 : word & 0xFFFF;
        if (c < 0x80) {
            out += static_cast<char>(c == 0 ? ' ' : c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    const size_t end = out.find_last_not_of(' ');
    out.erase(end == std::string::npos ? 0 : end + 1);
    return out.empty() ? "-" : out;
}

std::string scoreText(const ScoreRecord& r) {
    std::array<uint32_t, 4> w = {r.words[ScoreRecord::kScore], r.words[ScoreRecord::kScore + 1],
                                 r.words[ScoreRecord::kScore + 2], r.words[ScoreRecord::kScore + 3]};
    std::string digits;
    do {
        uint64_t rest = 0;
        for (int i = 3; i >= 0; --i) {
            const uint64_t cur = rest << 32 | w[static_cast<size_t>(i)];
            w[static_cast<size_t>(i)] = static_cast<uint32_t>(cur / 10);
            rest = cur % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + rest));
    } while (w[0] != 0 || w[1] != 0 || w[2] != 0 || w[3] != 0);
    return digits;
}

int dump(const std::string& database) {
    std::string error;
    auto store = ScoreStore::open(database, &error);
    if (!store) {
        std::cerr << "vellis_score_server: " << database << ": " << error << "\n";
        return 1;
    }
    for (const StoredScore& s : store->all()) {
        std::cout << s.table << ' ' << s.rank << ' ' << nameText(s.record) << ' '
                  << scoreText(s.record) << ' ' << s.record.words[ScoreRecord::kDate] << ' '
                  << (s.hasReplay ? "replay" : "-") << '\n';
    }
    return 0;
}

// A whole number of at least `least`; nothing otherwise.
std::optional<long> wholeNumber(const std::string& text, long least) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < least) {
        return std::nullopt;
    }
    return value;
}

// The options of ServerLimits; false for an unknown option or a bad value.
bool limitOption(const std::string& name, const std::string& value, ServerLimits& limits) {
    constexpr double kMiB = 1024.0 * 1024.0;
    const bool isTimeout = name == "--message-timeout";
    const auto n = wholeNumber(value, isTimeout ? 1 : 0);
    if (!n) {
        return false;
    }
    const auto count = static_cast<size_t>(*n);
    if (isTimeout) {
        limits.messageTimeoutMs = static_cast<int>(std::min(*n, 86400L)) * 1000;
    } else if (name == "--address-connections") {
        limits.connectionsPerAddress = count;
    } else if (name == "--input-budget-mib" && count > 0) {
        limits.inputBudget = count << 20;
    } else if (name == "--output-budget-mib" && count > 0) {
        limits.outputBudget = count << 20;
    } else if (name == "--connection-records") {
        limits.connectionRecords.perMinute = static_cast<double>(count);
    } else if (name == "--address-records") {
        limits.addressRecords.perMinute = static_cast<double>(count);
    } else if (name == "--connection-replay-mib") {
        limits.connectionReplayBytes.perMinute = static_cast<double>(count) * kMiB;
    } else if (name == "--address-replay-mib") {
        limits.addressReplayBytes.perMinute = static_cast<double>(count) * kMiB;
    } else if (name == "--connection-queries") {
        limits.connectionQueries.perMinute = static_cast<double>(count);
    } else if (name == "--address-queries") {
        limits.addressQueries.perMinute = static_cast<double>(count);
    } else {
        return false;
    }
    return true;
}

// Copies every row (replays included) of the store `from` into `to`, in
// transactions of 500 rows.
int migrate(const std::string& from, const std::string& to) {
    std::string error;
    auto source = ScoreStore::open(from, &error);
    if (!source) {
        std::cerr << "vellis_score_server: " << from << ": " << error << "\n";
        return 1;
    }
    auto target = ScoreStore::open(to, &error);
    if (!target) {
        std::cerr << "vellis_score_server: " << to << ": " << error << "\n";
        return 1;
    }
    std::vector<StoredScore> batch;
    size_t copied = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && target->insertStored(batch);
        copied += ok ? batch.size() : 0;
        batch.clear();
        return ok;
    };
    const bool read = source->eachStored([&](const StoredScore& row) {
        batch.push_back(row);
        return batch.size() < 500 || flush();
    });
    if (!read || !flush()) {
        std::cerr << "vellis_score_server: the copy failed after " << copied << " records\n";
        return 1;
    }
    std::cout << "copied " << copied << " records\n";
    return 0;
}

int probe(const std::vector<std::string>& args) {
    ProbeOptions options;
    std::string target;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        const std::string& v = args[i + 1];
        if (args[i] == "--connect") {
            target = v;
        } else if (args[i] == "--attack") {
            options.attack = v;
        } else if (args[i] == "--answer-within") {
            const auto ms = wholeNumber(v, 1);
            if (!ms) {
                return usage();
            }
            options.answerWithinMs = static_cast<int>(std::min(*ms, 3600000L));
        } else if (args[i] == "--crowd") {
            const auto n = wholeNumber(v, 1);
            if (!n) {
                return usage();
            }
            options.crowd = static_cast<int>(std::min(*n, 100000L));
        } else {
            return usage();
        }
    }
    const auto endpoint = platform::net::parseEndpoint(target, score_protocol::kDefaultPort);
    if (args.size() % 2 == 0 || !endpoint || options.attack.empty()) {
        return usage();
    }
    options.host = endpoint->address;
    options.port = endpoint->port;
    platform::net::raiseOpenFileLimit();  // slot-crowd's connections
    const int result = runProbe(options, std::cout);
    return result == 2 ? usage() : result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "keygen") {
        return runKeygen(rest, std::cout, std::cerr);
    }
    if (args[0] == "sign-patch") {
        return runSignPatch(rest, std::cout, std::cerr);
    }
    if (args[0] == "probe") {
        return probe(args);
    }
    if (args[0] == "migrate") {
        if (args.size() != 5 || args[1] != "--from" || args[3] != "--to") {
            return usage();
        }
        return migrate(args[2], args[4]);
    }
    ServerOptions options;
    std::string listen = "127.0.0.1:6555";
    std::string updateFile;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) {
            return usage();
        }
        const std::string& v = args[++i];
        if (a == "--listen") {
            listen = v;
        } else if (a == "--db") {
            options.database = v;
        } else if (a == "--update-info") {
            updateFile = v;
        } else if (a == "--hostile") {
            const auto mode = parseHostileMode(v, &options.session.disconnectAfter);
            if (!mode) {
                return usage();
            }
            options.session.hostile = *mode;
        } else if (a == "--idle-timeout") {
            options.idleTimeoutMs = std::max(1, std::atoi(v.c_str())) * 1000;
        } else if (a == "--max-connections") {
            options.maxConnections = static_cast<size_t>(std::max(1, std::atoi(v.c_str())));
        } else if (!limitOption(a, v, options.limits)) {
            return usage();
        }
    }
    if (options.database.empty()) {
        return usage();
    }
    if (args[0] == "dump") {
        return dump(options.database);
    }
    if (args[0] != "serve") {
        return usage();
    }
    const auto endpoint = platform::net::parseEndpoint(listen, score_protocol::kDefaultPort);
    if (!endpoint) {
        std::cerr << "vellis_score_server: bad address " << listen << "\n";
        return 2;
    }
    options.address = endpoint->address;
    options.port = endpoint->port;
    if (!updateFile.empty()) {
        platform::os::FileError fileError;
        const auto bytes = platform::os::readFile(updateFile, kMaxUpdateInfoBytes, &fileError);
        std::string error = "cannot be read: " + fileError.reason;
        if (bytes) {
            options.session.updateInfo = parseUpdateInfo(std::string(bytes->begin(), bytes->end()), &error);
        }
        if (!options.session.updateInfo) {
            std::cerr << "vellis_score_server: " << updateFile << ": " << error << "\n";
            return 1;
        }
    }
    platform::net::raiseOpenFileLimit();
    platform::os::installStopSignals();
    std::string error;
    auto server = ScoreServer::create(options, &error);
    if (!server) {
        std::cerr << "vellis_score_server: " << error << "\n";
        return 1;
    }
    std::cout << "listening " << server->address() << ':' << server->port() << std::endl;
    server->run(platform::os::stopRequested());
    return 0;
}
