#include "Src/progress/db_manager.h"

#include <sqlite3.h>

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

int collectRow(void* context, int columns, char** values, char** names) {
    auto& result = *static_cast<DBResult*>(context);
    DBResultRow& row = result.rows_.emplace_back();
    for (int i = 0; i < columns; ++i) {
        if (names[i] != nullptr && values[i] != nullptr) {
            row.columns_.emplace_back(NameId::intern(names[i]), NameId::intern(values[i]));
        }
    }
    return 0;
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
    char* error = nullptr;
    const int code = sqlite3_exec(db_, text.c_str(), collectRow, result.get(), &error);
    std::cout << text << '\n';
    if (code != SQLITE_OK) {
        writeDebugLine(std::string("DBManager: ") + (error != nullptr ? error : sqlite3_errstr(code)));
        sqlite3_free(error);
        return false;
    }
    return true;
}
