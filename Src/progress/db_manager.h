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

#include "Src/core/name_id.h"

struct sqlite3;

// One row: (column name, value text) pairs in column order, both interned;
// a NULL value leaves its column out.
struct DBResultRow {
    std::vector<std::pair<NameId, NameId>> columns_;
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
    // A statement past its step budget or row cap fails so, with a message
    // naming the limit.
    bool Xtal_execSQL(std::string_view sql);

    const std::shared_ptr<DBResult>& lastResult() const { return lastResult_; }

    // Limits of one statement, so that a runaway one (an endless recursive
    // WITH, a join without a condition over large tables) ends with a named
    // error instead of holding the frame and the memory without end. The
    // scripts keep small tables (a few hundred rows: records, rewards,
    // party members); their statements need thousands of steps and return
    // tens of rows. 200M steps take SQLite a few seconds; 100k rows are far
    // more than any list a script shows.
    static constexpr uint64_t kStepBudget = 200'000'000;
    static constexpr size_t kRowCap = 100'000;
    // Steps between two checks of the budget.
    static constexpr int kProgressStride = 10'000;
    // Lower limits (tests).
    void setStatementLimits(uint64_t steps, size_t rows) {
        stepBudget_ = steps;
        rowCap_ = rows;
    }

private:
    // Runs the statements in order until one fails; the error text, or
    // empty.
    std::string runStatements(const std::string& text, DBResult& result);

    sqlite3* db_ = nullptr;
    uint64_t stepBudget_ = kStepBudget;
    size_t rowCap_ = kRowCap;
    std::shared_ptr<DBResult> lastResult_;
};

// The singleton; null before the game initialisation and after release.
extern DBManager* dbManager;
