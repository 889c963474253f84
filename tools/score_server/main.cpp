// vellis_score_server: the score server.
//
//   vellis_score_server serve [--listen ADDR:PORT] --db FILE [--update-info FILE]
//                             [--hostile MODE] [--idle-timeout SECONDS]
//                             [--max-connections N] [--store-connections N]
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
// --store-connections (PostgreSQL, default 4, 0 to 64; refused with an
// SQLite file) is how many database connections commit uploads side by side,
// besides the one for queries; each commits the uploads queued by then
// together. migrate says how many records it copied and how many of the
// target's it kept as good or better.
// A password in such a string is never printed. serve logs its events to
// standard error (tools/score_server/server_log.h); SIGHUP reads the
// update-information file again. Exit status: 0 done, 1 failed, 2 wrong
// usage; every command answers --help and --version.

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/net/tcp.h"
#include "platform/os/file_system.h"
#include "platform/os/stop_signals.h"
#include "tools/score_server/patch_signing.h"
#include "tools/score_server/score_probe.h"
#include "tools/score_server/score_server.h"
#include "tools/score_server/server_log.h"
#include "tools/score_server/update_info_file.h"
#include "tools/cli/command_line.h"

namespace {

// An update-information file is a few lines; a larger one is not one.
constexpr uint64_t kMaxUpdateInfoBytes = 1 << 20;

const std::string kUsage =
    std::string("usage: vellis_score_server serve --db DATABASE [--listen ADDR:PORT] [--update-info FILE]\n"
                "                                 [--hostile MODE] [--idle-timeout SECONDS]\n"
                "                                 [--max-connections N] [--store-connections N] [LIMITS]\n"
                "       vellis_score_server dump --db DATABASE\n"
                "       vellis_score_server keygen --secret FILE\n"
                "       vellis_score_server sign-patch --secret FILE PATCH\n"
                "       vellis_score_server migrate --from DATABASE --to DATABASE\n"
                "       vellis_score_server probe --connect ADDR:PORT --attack NAME [--answer-within MS]\n"
                "                                 [--crowd N]\n"
                "DATABASE: an SQLite file, or a PostgreSQL connection string or postgresql:// URI\n"
                "  (a password is best kept in libpq's password file or service file).\n"
                "ADDR: a dotted IPv4 address, a host name or an IPv6 address in brackets ([::1]:6555).\n"
                "limits: --message-timeout SECONDS --address-connections N --input-budget-mib N\n"
                "        --output-budget-mib N --connection-records N --address-records N\n"
                "        --connection-replay-mib N --address-replay-mib N\n"
                "        --connection-queries N --address-queries N (per minute; 0: none)\n"
                "attacks: replay-flood rank-flood trickle upload-hog record-flood impersonate\n"
                "         quiet-replays upload-load slot-crowd upload-squeeze rank-crowd\n"
                "modes: garbage huge oversize partial badcrc unsolicited disconnect[:N] silent\n"
                "serve logs to standard error; SIGTERM or SIGINT stop it, SIGHUP reads the\n"
                "update-information file again.\n") +
    cli::kExitStatusText;

constexpr const char* kTool = "vellis_score_server: ";

// A message about the database `where`, its password left out.
int databaseFailure(const std::string& where, const std::string& error) {
    std::cerr << kTool << withoutPassword(where + ": " + error, where) << "\n";
    return cli::kExitFailure;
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

// A store that is only read must be there already: opening one that is not
// would make an empty one.
int dump(const std::string& database) {
    std::string error;
    auto store = ScoreStore::open(database, &error, ScoreStore::OpenMode::Existing);
    if (!store) {
        return databaseFailure(database, error);
    }
    for (const StoredScore& s : store->all()) {
        std::cout << s.table << ' ' << s.rank << ' ' << nameText(s.record) << ' '
                  << scoreText(s.record) << ' ' << s.record.words[ScoreRecord::kDate] << ' '
                  << (s.hasReplay ? "replay" : "-") << '\n';
    }
    return 0;
}

// An option that takes a whole number within [least, most] (of `unit`,
// "seconds", when named) and stores it times `scale` in `out`.
template <class T>
void scaledWhole(cli::Reader& reader, const std::string& name, T& out, long long least, long long most, T scale,
                 const std::string& unit = "") {
    reader.value(name,
                 "a whole number " + (unit.empty() ? "" : "of " + unit + " ") + "from " + std::to_string(least) +
                     " to " + std::to_string(most),
                 [&out, least, most, scale](const std::string& v) {
                     const auto n = cli::wholeNumber(v, least, most);
                     if (n) {
                         out = static_cast<T>(*n) * scale;
                     }
                     return n.has_value();
                 });
}

// The options of ServerLimits, each a whole number within its range.
void limitOptions(cli::Reader& reader, ServerLimits& limits) {
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr size_t kMiBytes = size_t{1} << 20;
    scaledWhole(reader, "--message-timeout", limits.messageTimeoutMs, 1, 86400, 1000, "seconds");
    reader.whole("--address-connections", limits.connectionsPerAddress, 0, 1000000);
    scaledWhole(reader, "--input-budget-mib", limits.inputBudget, 1, 65536, kMiBytes);
    scaledWhole(reader, "--output-budget-mib", limits.outputBudget, 1, 65536, kMiBytes);
    scaledWhole(reader, "--connection-records", limits.connectionRecords.perMinute, 0, 1000000000, 1.0);
    scaledWhole(reader, "--address-records", limits.addressRecords.perMinute, 0, 1000000000, 1.0);
    scaledWhole(reader, "--connection-replay-mib", limits.connectionReplayBytes.perMinute, 0, 1000000, kMiB);
    scaledWhole(reader, "--address-replay-mib", limits.addressReplayBytes.perMinute, 0, 1000000, kMiB);
    scaledWhole(reader, "--connection-queries", limits.connectionQueries.perMinute, 0, 1000000000, 1.0);
    scaledWhole(reader, "--address-queries", limits.addressQueries.perMinute, 0, 1000000000, 1.0);
}

// Copies every row (replays included) of the store `from` into `to`, in
// transactions of 500 rows.
int migrate(const std::string& from, const std::string& to) {
    std::string error;
    auto source = ScoreStore::open(from, &error, ScoreStore::OpenMode::Existing);
    if (!source) {
        return databaseFailure(from, error);
    }
    auto target = ScoreStore::open(to, &error);
    if (!target) {
        return databaseFailure(to, error);
    }
    std::vector<StoredScore> batch;
    size_t copied = 0;
    size_t kept = 0;  // the target's records at least as good as the copy's
    bool ok = true;
    auto flush = [&] {
        const auto put = ok ? target->insertStored(batch) : std::nullopt;
        ok = put.has_value();
        copied += put.value_or(0);
        kept += ok ? batch.size() - *put : 0;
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
    std::cout << "copied " << copied << " records";
    if (kept > 0) {
        std::cout << "; kept " << kept << " records of the target that were as good or better";
    }
    std::cout << "\n";
    return 0;
}

int probe(const std::vector<std::string>& args) {
    ProbeOptions options;
    std::string target;
    cli::Reader reader("vellis_score_server probe", kUsage);
    reader.text("--connect", target).text("--attack", options.attack).whole("--answer-within", options.answerWithinMs, 1, 3600000)
        .whole("--crowd", options.crowd, 1, 100000);
    if (const auto code = reader.read(args)) {
        return *code;
    }
    const auto endpoint = platform::net::parseEndpoint(target, score_protocol::kDefaultPort);
    if (!endpoint || options.attack.empty()) {
        return reader.refuse(endpoint ? "no --attack given" : "no or bad --connect ADDR:PORT");
    }
    options.host = endpoint->address;
    options.port = endpoint->port;
    platform::net::raiseOpenFileLimit();  // slot-crowd's connections
    const int result = runProbe(options, std::cout);
    return result == cli::kExitUsage ? reader.refuse("unknown attack " + options.attack) : result;
}

// The update information of `file`; nothing (and `error`) when it cannot be
// read or is not one.
std::optional<score_protocol::UpdateInfo> readUpdateInfo(const std::string& file, std::string& error) {
    platform::os::FileError fileError;
    const auto bytes = platform::os::readFile(file, kMaxUpdateInfoBytes, &fileError);
    if (!bytes) {
        error = "cannot be read: " + fileError.reason;
        return std::nullopt;
    }
    return parseUpdateInfo(std::string(bytes->begin(), bytes->end()), &error);
}

int serve(const std::vector<std::string>& args) {
    ServerOptions options;
    std::string listen = "127.0.0.1:6555";
    std::string updateFile;
    cli::Reader reader("vellis_score_server serve", kUsage);
    reader.text("--listen", listen)
        .text("--db", options.database)
        .text("--update-info", updateFile)
        .value("--hostile", "one of the modes below",
               [&options](const std::string& v) {
                   const auto mode = parseHostileMode(v, &options.session.disconnectAfter);
                   if (mode) {
                       options.session.hostile = *mode;
                   }
                   return mode.has_value();
               })
        .whole("--max-connections", options.maxConnections, 1, 1000000);
    scaledWhole(reader, "--idle-timeout", options.idleTimeoutMs, 1, 86400, 1000, "seconds");
    int storeConnections = -1;  // not given
    scaledWhole(reader, "--store-connections", storeConnections, 0, 64, 1);
    limitOptions(reader, options.limits);
    if (const auto code = reader.read(args)) {
        return *code;
    }
    if (options.database.empty()) {
        return reader.refuse("no --db given");
    }
    if (storeConnections >= 0) {
        if (!ScoreStore::namesPostgres(options.database)) {
            return reader.refuse("--store-connections applies to a PostgreSQL database only");
        }
        options.storeConnections = storeConnections;
    }
    const auto endpoint = platform::net::parseEndpoint(listen, score_protocol::kDefaultPort);
    if (!endpoint) {
        return reader.refuse("bad --listen address " + listen + " (ADDR:PORT, [IPv6]:PORT or HOST:PORT)");
    }
    options.address = endpoint->address;
    options.port = endpoint->port;
    if (!updateFile.empty()) {
        std::string error;
        options.session.updateInfo = readUpdateInfo(updateFile, error);
        if (!options.session.updateInfo) {
            std::cerr << kTool << updateFile << ": " << error << "\n";
            return cli::kExitFailure;
        }
    }
    platform::net::raiseOpenFileLimit();
    platform::os::installStopSignals();
    platform::os::installLoopSignals();
    setServerLogOutput(stderr);
    std::string error;
    auto server = ScoreServer::create(options, &error);
    if (!server) {
        std::cerr << kTool << error << "\n";
        return cli::kExitFailure;
    }
    const std::string where = platform::net::formatEndpoint(server->address(), server->port());
    // The log line first: whoever waits for the line on standard output
    // finds the log already saying so.
    serverLog(LogLevel::Info, "-", "listening " + where);
    std::cout << "listening " << where << std::endl;
    ScoreServer& running = *server;
    server->run(platform::os::stopRequested(), [&running, &updateFile] {
        if (!platform::os::readLoopSignals()) {
            return;
        }
        if (updateFile.empty()) {
            serverLog(LogLevel::Info, "-", "reload requested: no update-information file to read");
            return;
        }
        std::string reason;
        auto info = readUpdateInfo(updateFile, reason);
        if (!info) {
            serverLog(LogLevel::Error, "-", "reload of " + updateFile + " failed, the previous information stays: " + reason);
            return;
        }
        running.setUpdateInfo(std::move(info));
        serverLog(LogLevel::Info, "-", "reloaded the update information of " + updateFile);
    });
    serverLog(LogLevel::Info, "-", "stopped");
    return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto code = cli::readCommand(args, "vellis_score_server", kUsage,
                                           {"serve", "dump", "keygen", "sign-patch", "migrate", "probe"})) {
        return *code;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "serve") {
        return serve(rest);
    }
    if (command == "probe") {
        return probe(rest);
    }
    cli::Reader reader("vellis_score_server " + command, kUsage);
    std::string database;
    std::string secret;
    std::string target;
    std::vector<std::string> patch;
    if (command == "dump") {
        reader.text("--db", database);
    } else if (command == "migrate") {
        reader.text("--from", database).text("--to", target);
    } else {
        reader.text("--secret", secret);
        if (command == "sign-patch") {
            reader.operands(patch, 1, 1);
        }
    }
    if (const auto code = reader.read(rest)) {
        return *code;
    }
    if (command == "dump") {
        return database.empty() ? reader.refuse("no --db given") : dump(database);
    }
    if (command == "migrate") {
        return database.empty() || target.empty() ? reader.refuse("--from and --to are needed")
                                                  : migrate(database, target);
    }
    if (secret.empty()) {
        return reader.refuse("no --secret given");
    }
    std::vector<std::string> signing = {"--secret", secret};
    signing.insert(signing.end(), patch.begin(), patch.end());
    return command == "keygen" ? runKeygen(signing, std::cout, std::cerr) : runSignPatch(signing, std::cout, std::cerr);
}
