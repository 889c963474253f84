/*
 * Turns hex texts into Ed25519 keys and signatures, and signs or verifies a patch's SHA-256 with
 * them. Signing and verifying build their message through the same patchSignedMessage, so both
 * sides agree on it byte for byte. Calls into libcrypto go through the table of cryptoLibrary(),
 * whose loaded() has to be asked first. The objects it hands out sit in unique_ptrs, so an early
 * return frees them. Failure comes back as an empty optional or false, with a reason where the
 * function takes `error`.
 */
#include "shared/online/patch_signature.h"

#include <memory>
#include <vector>

#include "shared/crypto_library.h"
#include "shared/hex_text.h"

namespace {

// Part of the signed bytes: changing one character makes signatures already issued fail. 21
// characters and 64 digits give a message of 85 bytes.
constexpr std::string_view kMessagePrefix = "marovin-patch-sha256:";

// unique_ptr does not call its deleter for null, so a failed creation needs no extra handling.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { cryptoLibrary().pkeyFree(key); }
};
struct PkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { cryptoLibrary().pkeyCtxFree(context); }
};
// Signing and verifying declare the context after the key, so it is destroyed first, while the key
// it was set up with still exists.
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { cryptoLibrary().mdCtxFree(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a view into the caller's text, which must outlive it; text of white space alone becomes
// empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// Exactly `N` bytes of hex digits in `text`; else nothing and why.
template <size_t N>
std::optional<std::array<uint8_t, N>> fixedHex(std::string_view text, const char* what,
                                               std::string* error) {
    const std::optional<std::vector<uint8_t>> bytes = bytesOfHex(text);
    if (!bytes) {
        setError(error, std::string(what) + " is not hex digits");
        return std::nullopt;
    }
    // The message counts characters while the test counts bytes: 62 digits for a 32-byte key give
    // 31 bytes and the text "has 62 hex digits, not 64".
    if (bytes->size() != N) {
        setError(error, std::string(what) + " has " + std::to_string(text.size()) +
                            " hex digits, not " + std::to_string(2 * N));
        return std::nullopt;
    }
    std::array<uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

}  // namespace

std::optional<PatchPublicKey> parsePatchPublicKey(std::string_view text, std::string* error) {
    const auto bytes = fixedHex<32>(trimmed(text), "the public key", error);
    if (!bytes) {
        return std::nullopt;
    }
    return PatchPublicKey{*bytes};
}

std::optional<PatchSignature> parsePatchSignature(std::span<const uint8_t> file,
                                                  std::string* error) {
    // Exactly kPatchSignatureMaxBytes still passes; of those 1024 bytes, 128 are digits and up to
    // 896 may be trailing white space.
    if (file.size() > kPatchSignatureMaxBytes) {
        setError(error, "the signature file has " + std::to_string(file.size()) +
                            " bytes, more than " + std::to_string(kPatchSignatureMaxBytes));
        return std::nullopt;
    }
    std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    // Only the end is trimmed, unlike with keys; white space in front stays for fixedHex to judge.
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    const auto bytes = fixedHex<64>(text, "the signature", error);
    if (!bytes) {
        return std::nullopt;
    }
    return PatchSignature{*bytes};
}

// The digest is appended as given, without changing case, so upper-case digits make a different
// message that a signature over the lower-case form does not match.
std::string patchSignedMessage(std::string_view sha256Hex) {
    return std::string(kMessagePrefix) + std::string(sha256Hex);
}

bool verifyPatchSignature(const PatchPublicKey& key, const PatchSignature& signature,
                          std::string_view sha256Hex) {
    const CryptoLibrary& crypto = cryptoLibrary();
    if (!crypto.loaded()) {
        return false;
    }
    const Pkey pkey(crypto.pkeyNewRawPublic(EVP_PKEY_ED25519, nullptr, key.bytes.data(),
                                            key.bytes.size()));
    const std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(crypto.mdCtxNew());
    // The order matters: the init call is reached only when both objects exist. The digest type
    // stays null because Ed25519 does its own hashing, and libcrypto accepts no other here.
    if (!pkey || !context ||
        crypto.digestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    const std::string message = patchSignedMessage(sha256Hex);
    // Compared with 1 because libcrypto reports errors other than a mismatch with negative values,
    // which would count as true in a plain test.
    return crypto.digestVerify(context.get(), signature.bytes.data(), signature.bytes.size(),
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1;
}

std::optional<PatchKeyPair> generatePatchKeyPair() {
    const CryptoLibrary& crypto = cryptoLibrary();
    if (!crypto.loaded()) {
        return std::nullopt;
    }
    const std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(
        crypto.pkeyCtxNewId(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || crypto.keygenInit(context.get()) != 1 ||
        crypto.keygen(context.get(), &made) != 1) {
        return std::nullopt;
    }
    // keygen allocated the key, so ownership is taken before the next step that can fail.
    const Pkey pkey(made);
    std::array<uint8_t, 32> publicKey{};
    std::array<uint8_t, 32> secretKey{};
    // In: the room in the buffer; out: the bytes written. Both must still be 32 afterwards.
    size_t publicSize = publicKey.size();
    size_t secretSize = secretKey.size();
    if (crypto.pkeyGetRawPublic(pkey.get(), publicKey.data(), &publicSize) != 1 ||
        crypto.pkeyGetRawPrivate(pkey.get(), secretKey.data(), &secretSize) != 1 ||
        publicSize != publicKey.size() || secretSize != secretKey.size()) {
        return std::nullopt;
    }
    return PatchKeyPair{hexText(publicKey), hexText(secretKey)};
}

std::optional<std::string> signPatchDigest(std::string_view secretHex, std::string_view sha256Hex,
                                           std::string* error) {
    const auto secret = fixedHex<32>(trimmed(secretHex), "the secret key", error);
    if (!secret) {
        return std::nullopt;
    }
    const CryptoLibrary& crypto = cryptoLibrary();
    if (!crypto.loaded()) {
        setError(error, crypto.error);
        return std::nullopt;
    }
    const Pkey pkey(
        crypto.pkeyNewRawPrivate(EVP_PKEY_ED25519, nullptr, secret->data(), secret->size()));
    const std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(crypto.mdCtxNew());
    std::array<uint8_t, 64> signature{};
    // Also goes in as capacity and comes back as length; anything but 64 counts as a failure
    // below.
    size_t size = signature.size();
    const std::string message = patchSignedMessage(sha256Hex);
    if (!pkey || !context ||
        crypto.digestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        crypto.digestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        size != signature.size()) {
        setError(error, "libcrypto could not sign");
        return std::nullopt;
    }
    // 129 characters in all; parsePatchSignature strips the line end again.
    return hexText(signature) + "\n";
}
