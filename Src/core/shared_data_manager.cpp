/*
 * Builds zeroed local records and creates a named mapping of the same size; the two are separate
 * memory.
 */
#include "Src/core/shared_data_manager.h"

SharedDataManager* sharedDataManager = nullptr;

bool SharedDataManager::mapSharedData() {
    // 1024 records of 72 bytes give 73728 bytes.
    mappedBytes_ = recordCount_ * static_cast<int32_t>(sizeof(SharedDataRecord));
    records_ = std::make_unique<SharedDataRecord[]>(static_cast<size_t>(recordCount_));
    for (int32_t i = 0; i < recordCount_; ++i) {
        records_[i] = SharedDataRecord{};
    }
    return mapping_.create(mappingName_, static_cast<size_t>(mappedBytes_));
}

void SharedDataManager::releaseSharedData() {
    mapping_.close();
    records_.reset();
}
