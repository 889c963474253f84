// vellis_score_server: the score server.
//
//   vellis_score_server serve [--listen ADDR:PORT] --db FILE [--update-info FILE]
//                             [--hostile MODE] [--idle-timeout SECONDS]
//                             [--max-connections N]
//   vellis_score_server dump --db FILE
//
// serve prints "listening ADDR:PORT" once it accepts connections and stops
// cleanly on SIGTERM or SIGINT. dump prints one line per stored record:
// table, rank, name, score, date, and "replay" or "-".

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/net/tcp.h"
#include "platform/os/file_system.h"
#include "platform/os/stop_signals.h"
#include "tools/score_server/score_server.h"
#include "tools/score_server/update_info_file.h"

namespace {

// An update-information file is a few lines; a larger one is not one.
constexpr uint64_t kMaxUpdateInfoBytes = 1 << 20;

int usage() {
    std::cerr << "usage: vellis_score_server serve [--listen ADDR:PORT] --db FILE"
                 " [--update-info FILE] [--hostile MODE] [--idle-timeout SECONDS]"
                 " [--max-connections N]\n"
                 "       vellis_score_server dump --db FILE\n"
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage();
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
        } else {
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
