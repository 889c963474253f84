#pragma once
// Ed25519 signatures of patch files (libcrypto): what lets a build start only
// the patches its maker signed.
//
// What is signed is not the file itself but the text
//   "marovin-patch-sha256:" followed by the file's SHA-256 as 64 lower-case
//   hex digits,
// so a file of any size is checked as it streams from disk (Ed25519 signs a
// whole message at once), and a signature made for anything else never
// passes for a patch's.
//
// Texts, so that keys and signatures travel through build settings and mail:
//   public key   64 hex digits (32 bytes), the build setting
//                MAROVIN_PATCH_PUBLIC_KEY (shared/online/deployment_settings.h);
//   secret key   64 hex digits (the 32-byte seed) on one line, in a file only
//                its owner may read; never part of a build;
//   signature    the file "<patch>.sig" beside the patch: 128 hex digits
//                (64 bytes), then at most white space (a line end).
//
// Everything here is a pure function of its arguments; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A signature file longer than this is refused unread.
inline constexpr size_t kPatchSignatureMaxBytes = 1024;
inline constexpr const char* kPatchSignatureSuffix = ".sig";

struct PatchPublicKey {
    std::array<uint8_t, 32> bytes{};
};

struct PatchSignature {
    std::array<uint8_t, 64> bytes{};
};

// The key in `text` (64 hex digits, surrounding white space ignored); else
// nothing, and `error` says why.
std::optional<PatchPublicKey> parsePatchPublicKey(std::string_view text, std::string* error);
// The signature in the bytes of a signature file; else nothing, and `error`
// says why (too long, a character that is not a hex digit, too few digits).
std::optional<PatchSignature> parsePatchSignature(std::span<const uint8_t> file,
                                                  std::string* error);

// The message signed for a file whose SHA-256 is `sha256Hex`.
std::string patchSignedMessage(std::string_view sha256Hex);
// True when `signature` was made with the secret key of `key` over the
// message of `sha256Hex`.
bool verifyPatchSignature(const PatchPublicKey& key, const PatchSignature& signature,
                          std::string_view sha256Hex);

// The signing side (the maintainers' tool).
struct PatchKeyPair {
    std::string publicHex;  // 64 hex digits
    std::string secretHex;  // 64 hex digits
};
// A fresh key pair from the system's random source; nothing when libcrypto
// could not make one.
std::optional<PatchKeyPair> generatePatchKeyPair();
// The text of the signature file for a file whose SHA-256 is `sha256Hex`
// (128 hex digits and a line end); nothing (and `error`) when `secretHex`
// is not a secret key.
std::optional<std::string> signPatchDigest(std::string_view secretHex, std::string_view sha256Hex,
                                           std::string* error);
