#include "Src/progress/db_manager.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <iostream>

#include "shared/debug_info.h"

DBManager* dbManager = nullptr;

namespace {

// Statements that would reach files are refused: ATTACH and DETACH (also
// the attach inside VACUUM INTO) and the load_extension() function.
int authorize(void* /*context*/, int action, const char* detail, const char* /*detail2*/,
              const char* /*database*/, const char* /*trigger*/) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            return detail != nullptr && sqlite3_stricmp(detail, "load_extension") == 0 ? SQLITE_DENY
                                                                                        : SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

// One row of a statement: its non-NULL columns as text.
void collectRow(sqlite3_stmt* statement, DBResult& result) {
    DBResultRow& row = result.rows_.emplace_back();
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        if (name != nullptr && value != nullptr) {
            row.columns_.emplace_back(NameId::intern(name), NameId::intern(value));
        }
    }
}

// The virtual-machine steps of the running statement against its budget;
// a statement past it is interrupted.
struct StepCount {
    uint64_t steps = 0;
    uint64_t budget = 0;
};

int countSteps(void* context) {
    auto& count = *static_cast<StepCount*>(context);
    count.steps += DBManager::kProgressStride;
    return count.steps > count.budget ? 1 : 0;
}

}  // namespace

DBManager::~DBManager() {
    if (db_ != nullptr) {
        sqlite3_close(db_);
    }
}

bool DBManager::open(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);  // a handle may come back even on failure
        return false;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(db, authorize, nullptr);
    db_ = db;
    return true;
}

bool DBManager::Xtal_execSQL(std::string_view sql) {
    auto result = std::make_shared<DBResult>();
    lastResult_ = result;
    if (db_ == nullptr) {
        return false;
    }
    const std::string text(sql);
    std::string error = runStatements(text, *result);
    std::cout << text << '\n';
    if (!error.empty()) {
        writeDebugLine("DBManager: " + error);
        return false;
    }
    return true;
}

std::string DBManager::runStatements(const std::string& text, DBResult& result) {
    StepCount count{0, stepBudget_};
    sqlite3_progress_handler(db_, kProgressStride, countSteps, &count);
    const char* next = text.c_str();
    std::string error;
    while (error.empty() && *next != '\0') {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        int code = sqlite3_prepare_v2(db_, next, -1, &statement, &tail);
        if (code != SQLITE_OK) {
            error = sqlite3_errmsg(db_);
            break;
        }
        next = tail;
        if (statement == nullptr) {
            continue;  // white space or a comment
        }
        count.steps = 0;
        size_t rows = 0;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            if (++rows > rowCap_) {
                error = "statement stopped: it gave more than " + std::to_string(rowCap_) + " rows";
                break;
            }
            collectRow(statement, result);
        }
        if (error.empty() && code != SQLITE_DONE) {
            error = code == SQLITE_INTERRUPT && count.steps > stepBudget_
                        ? "statement stopped: it ran past its budget of " + std::to_string(stepBudget_) +
                              " steps"
                        : std::string(sqlite3_errmsg(db_));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return error;
}
