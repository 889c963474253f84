#pragma once
// The scripts' in-memory SQL database: one SQLite connection on ":memory:".
//
// Every statement comes from a script ("DBManager" method `Xtal_execSQL`);
// the program itself issues none. Each call collects the rows of its
// statements into a new `DBResult` that replaces the previous one. Scripts
// get no file access through SQL: attaching databases (which opens files)
// and loading extensions are refused on the connection.
//
// Only this module calls SQLite. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

// One row: (column name, value text) pairs in column order; a NULL value
// leaves its column out. The texts belong to the result (no script reads
// them, so nothing of them outlives it).
struct DBResultRow {
    std::vector<std::pair<std::string, std::string>> columns_;
};

// The rows of one `Xtal_execSQL` call, in the order SQLite delivered them.
struct DBResult {
    std::vector<DBResultRow> rows_;
};

class DBManager {
public:
    DBManager() = default;
    ~DBManager();
    DBManager(const DBManager&) = delete;
    DBManager& operator=(const DBManager&) = delete;

    // Opens the database read-write (created); false and a null handle when
    // SQLite refuses, and the caller logs it.
    bool open(const std::string& path);
    bool isOpen() const { return db_ != nullptr; }

    // Runs the statements of `sql` in order; each call's rows go to a new
    // last result, and the text is written to standard output after it ran.
    // False when a statement failed (SQLite's message goes once to the debug
    // log; rows delivered before the failure stay) or no database is open.
    // A statement past a limit (below), interrupted by a stop request or
    // refused memory by the database's cap fails so, with a message naming
    // the limit, and limitStop() gives that message until the next call.
    bool Xtal_execSQL(std::string_view sql);
    // Why the last call was stopped by a limit ("it ran past its budget of
    // ... steps"), or empty when it was not.
    const std::string& limitStop() const { return limitStop_; }

    const std::shared_ptr<DBResult>& lastResult() const { return lastResult_; }

    // Limits of one statement, so that a runaway one (an endless recursive
    // WITH, a join without a condition over large tables) ends with a named
    // error instead of holding the frame and the memory without end. The
    // scripts keep small tables (a few hundred rows: records, rewards,
    // party members); their statements need thousands of steps and return
    // tens of rows. 200M steps take SQLite a few seconds; 100k rows are far
    // more than any list a script shows. 20M steps take SQLite about 0.4 s
    // here, the longest a runaway statement holds the frame.
    static constexpr uint64_t kStepBudget = 20'000'000;
    static constexpr size_t kRowCap = 100'000;
    // Bytes of column names and values one call collects (a few KB for an
    // honest list).
    static constexpr size_t kResultBytesCap = size_t{8} << 20;
    // SQLite's whole heap (sqlite3_hard_heap_limit64: past it allocations
    // fail and the statement ends with SQLITE_NOMEM). Process-wide: this is
    // the program's only database.
    static constexpr int64_t kHeapLimit = int64_t{64} << 20;
    // Steps between two checks of the budget.
    static constexpr int kProgressStride = 10'000;
    // Lower limits (tests).
    void setStatementLimits(uint64_t steps, size_t rows, size_t bytes = kResultBytesCap) {
        stepBudget_ = steps;
        rowCap_ = rows;
        resultBytesCap_ = bytes;
    }

private:
    // Runs the statements in order until one fails; the error text, or
    // empty.
    std::string runStatements(const std::string& text, DBResult& result);

    sqlite3* db_ = nullptr;
    uint64_t stepBudget_ = kStepBudget;
    size_t rowCap_ = kRowCap;
    size_t resultBytesCap_ = kResultBytesCap;
    std::string limitStop_;
    std::shared_ptr<DBResult> lastResult_;
};

// The singleton; null before the game initialisation and after release.
extern DBManager* dbManager;
