#include "Src/progress/db_manager.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <iostream>

#include "platform/os/stop_signals.h"
#include "shared/debug_info.h"

DBManager* dbManager = nullptr;

namespace {

// Statements that would reach files are refused: ATTACH and DETACH (also
// the attach inside VACUUM INTO), the load_extension() function and the
// pragmas that would move temporary tables and sorts back to files (they
// stay in memory, under the database's heap cap).
int authorize(void* /*context*/, int action, const char* detail, const char* /*detail2*/,
              const char* /*database*/, const char* /*trigger*/) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        case SQLITE_PRAGMA:
            return detail != nullptr && (sqlite3_stricmp(detail, "temp_store") == 0 ||
                                         sqlite3_stricmp(detail, "temp_store_directory") == 0)
                       ? SQLITE_DENY
                       : SQLITE_OK;
        case SQLITE_FUNCTION:
            return detail != nullptr && sqlite3_stricmp(detail, "load_extension") == 0 ? SQLITE_DENY
                                                                                        : SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

// One row of a statement: its non-NULL columns as text. False (and no row)
// when the row would take the collected bytes past `cap`.
bool collectRow(sqlite3_stmt* statement, DBResult& result, size_t& bytes, size_t cap) {
    const int columns = sqlite3_column_count(statement);
    size_t rowBytes = 0;
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        const auto* value = sqlite3_column_text(statement, i);
        if (name != nullptr && value != nullptr) {
            rowBytes += std::strlen(name) + static_cast<size_t>(sqlite3_column_bytes(statement, i));
        }
    }
    if (bytes + rowBytes > cap) {
        return false;
    }
    bytes += rowBytes;
    DBResultRow& row = result.rows_.emplace_back();
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        if (name != nullptr && value != nullptr) {
            row.columns_.emplace_back(name, std::string(value, static_cast<size_t>(sqlite3_column_bytes(statement, i))));
        }
    }
    return true;
}

// The virtual-machine steps of the running statement against its budget,
// and the program's stop request: either interrupts the statement.
struct StepCount {
    uint64_t steps = 0;
    uint64_t budget = 0;
    bool stopRequest = false;
};

int countSteps(void* context) {
    auto& count = *static_cast<StepCount*>(context);
    count.steps += DBManager::kProgressStride;
    if (platform::os::stopRequested().load(std::memory_order_relaxed)) {
        count.stopRequest = true;
        return 1;
    }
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
    sqlite3_hard_heap_limit64(kHeapLimit);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    // TEMP tables, their indices and large sorts in memory: in files they
    // would be out of reach of the heap cap, and of the disk's space.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, authorize, nullptr);
    db_ = db;
    return true;
}

bool DBManager::Xtal_execSQL(std::string_view sql) {
    auto result = std::make_shared<DBResult>();
    lastResult_ = result;
    limitStop_.clear();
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
    StepCount count{0, stepBudget_, false};
    size_t bytes = 0;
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
                limitStop_ = "it gave more than " + std::to_string(rowCap_) + " rows";
                break;
            }
            if (!collectRow(statement, result, bytes, resultBytesCap_)) {
                limitStop_ = "its rows passed " + std::to_string(resultBytesCap_) + " bytes";
                break;
            }
        }
        if (limitStop_.empty() && code != SQLITE_DONE) {
            if (code == SQLITE_INTERRUPT && count.stopRequest) {
                limitStop_ = "the program is ending";
            } else if (code == SQLITE_INTERRUPT && count.steps > stepBudget_) {
                limitStop_ = "it ran past its budget of " + std::to_string(stepBudget_) + " steps";
            } else if (code == SQLITE_NOMEM) {
                limitStop_ = "the database passed its memory cap of " + std::to_string(kHeapLimit) + " bytes";
            } else {
                error = sqlite3_errmsg(db_);
            }
        }
        if (!limitStop_.empty()) {
            error = "statement stopped: " + limitStop_;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return error;
}
