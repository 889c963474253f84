#pragma once
// SHA-256 over bytes that arrive in pieces (libcrypto), for the pinned
// checksum of a downloaded patch.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::span<const uint8_t> bytes);
    // The digest as 64 lower-case hex digits; ends the computation.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};
