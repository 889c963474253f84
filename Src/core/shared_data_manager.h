#pragma once
// The shared-data block: 1024 records of 72 bytes (64 zeroed bytes and a
// double) published as "VellisEngineMapFile" for other processes to open.
// Created only when the game configuration enables "shareddatamgr"; the game
// itself never writes into the view.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/os/shared_memory.h"

struct SharedDataRecord {
    uint8_t bytes[64];
    double value;
};
static_assert(sizeof(SharedDataRecord) == 72);

class SharedDataManager {
public:
    SharedDataManager() = default;
    // A block under another name (tests, so that they never touch the name
    // a running game publishes).
    explicit SharedDataManager(std::string mappingName) : mappingName_(std::move(mappingName)) {}

    // Builds the local records and maps the named block; false when the
    // block could not be created (the game runs on without it).
    bool mapSharedData();
    void releaseSharedData();

    int32_t recordCount() const { return recordCount_; }
    int32_t mappedBytes() const { return mappedBytes_; }
    const std::string& mappingName() const { return mappingName_; }
    void* view() const { return mapping_.data(); }

private:
    int32_t recordCount_ = 1024;
    platform::os::SharedMemory mapping_;
    std::string mappingName_ = "VellisEngineMapFile";
    int32_t mappedBytes_ = 0;
    std::unique_ptr<SharedDataRecord[]> records_;
};

// The one block; null unless the game configuration enabled it.
extern SharedDataManager* sharedDataManager;
