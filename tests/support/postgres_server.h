#pragma once
// A PostgreSQL server of the test's own: initdb into a fresh temporary
// folder, pg_ctl start on a free port with its unix socket in that folder,
// stopped and removed at the end. The Debian server binaries are looked up
// in /usr/lib/postgresql/<version>/bin. PostgreSQL refuses to run as root:
// when the test runs as root, the server runs as the user "nobody" (through
// runuser), which then owns the folder. Where no server can be started,
// skipReason() says why; tests skip with it.

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/net/tcp.h"

namespace test_support {

class PostgresServer {
public:
    PostgresServer() { start(); }
    ~PostgresServer() { stop(); }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs.
    const std::string& skipReason() const { return skipReason_; }
    // The key=value connection string of a database on this server.
    std::string conninfo(const std::string& database) const {
        return "host=" + folder_ + "/sock port=" + std::to_string(port_) + " dbname=" + database +
               " user=vellis";
    }
    // The same as a URI over TCP.
    std::string uri(const std::string& database) const {
        return "postgresql://vellis@127.0.0.1:" + std::to_string(port_) + "/" + database;
    }
    // The psql command line (without a command) on a database of this
    // server, for a test that holds a transaction of its own open.
    std::string psql(const std::string& database) const {
        return bin_ + "/psql -X -q -v ON_ERROR_STOP=1 '" + conninfo(database) + "'";
    }
    // A new empty database; false when it cannot be made.
    bool createDatabase(const std::string& name) const {
        return run(bin_ + "/createdb -h '" + folder_ + "/sock' -p " + std::to_string(port_) +
                   " -U vellis " + name);
    }
    // Stops the server (fast: clients are disconnected) and starts it again.
    bool restart() const {
        return run(bin_ + "/pg_ctl -D '" + folder_ + "/data' -m fast -w -t 60 stop") && launch();
    }

private:
    // A shell command, as "nobody" when this process is root.
    bool run(const std::string& command) const {
        const std::string line = (asUser_.empty() ? command
                                                  : "runuser -u " + asUser_ + " -- " + command) +
                                 " >> '" + folder_ + "/log' 2>&1";
        return std::system(line.c_str()) == 0;
    }
    bool launch() const {
        const std::string options = "-p " + std::to_string(port_) + " -k '" + folder_ +
                                    "/sock' -c listen_addresses=127.0.0.1";
        return run(bin_ + "/pg_ctl -D '" + folder_ + "/data' -l '" + folder_ +
                   "/server.log' -w -t 60 -o \"" + options + "\" start");
    }
    void start() {
        std::error_code ec;
        std::string best;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const std::string bin = entry.path().string() + "/bin";
            if (std::filesystem::exists(bin + "/pg_ctl") && std::filesystem::exists(bin + "/initdb") &&
                (best.empty() || std::stoi(entry.path().filename().string()) >
                                     std::stoi(std::filesystem::path(best).parent_path().filename().string()))) {
                best = bin;
            }
        }
        if (best.empty()) {
            skipReason_ = "no PostgreSQL server binaries in /usr/lib/postgresql (package postgresql)";
            return;
        }
        bin_ = best;
        char pattern[] = "/tmp/vellis_pg_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            skipReason_ = "cannot make a temporary folder";
            return;
        }
        folder_ = pattern;
        std::filesystem::create_directories(folder_ + "/sock", ec);
        if (geteuid() == 0) {
            const passwd* user = getpwnam("nobody");
            if (user == nullptr) {
                skipReason_ = "running as root and there is no user \"nobody\" to run PostgreSQL";
                return;
            }
            asUser_ = "nobody";
            for (const std::string& path : {folder_, folder_ + "/sock"}) {
                if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
                    skipReason_ = "cannot hand " + path + " to the user nobody";
                    return;
                }
            }
        }
        {
            std::string error;
            auto probe = platform::net::Listener::open("127.0.0.1", 0, &error);
            if (!probe) {
                skipReason_ = "no free port: " + error;
                return;
            }
            port_ = probe->port();
        }
        if (!run(bin_ + "/initdb -D '" + folder_ + "/data' -U vellis -A trust -E UTF8 --no-sync")) {
            skipReason_ = "initdb failed (see " + folder_ + "/log)";
            keep_ = true;
            return;
        }
        if (!launch()) {
            skipReason_ = "pg_ctl start failed (see " + folder_ + "/server.log)";
            keep_ = true;
            return;
        }
        running_ = true;
    }
    void stop() {
        if (running_) {
            run(bin_ + "/pg_ctl -D '" + folder_ + "/data' -m immediate -w -t 60 stop");
            running_ = false;
        }
        if (!folder_.empty() && !keep_) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }

    std::string bin_;
    std::string folder_;
    std::string asUser_;
    std::string skipReason_;
    uint16_t port_ = 0;
    bool running_ = false;
    bool keep_ = false;  // a failed start leaves its logs
};

}  // namespace test_support
