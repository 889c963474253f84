#pragma once
// The two implementations of ScoreStore, each opened by ScoreStore::open.

#include <memory>
#include <string>

#include "tools/score_server/score_store.h"

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string* error,
                                            ScoreStore::OpenMode mode);
std::unique_ptr<ScoreStore> openPostgresStore(const std::string& conninfo, std::string* error,
                                              ScoreStore::OpenMode mode);
