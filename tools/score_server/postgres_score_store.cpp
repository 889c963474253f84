// ScoreStore on PostgreSQL through libpq.

#include "tools/score_server/store_backends.h"

std::unique_ptr<ScoreStore> openPostgresStore(const std::string&, std::string* error) {
    if (error != nullptr) {
        *error = "this build has no PostgreSQL support";
    }
    return nullptr;
}
