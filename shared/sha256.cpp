/*
 * Computes one digest through libcrypto's EVP calls: the constructor sets up the context, add()
 * feeds it, and hexDigest() finishes it and turns the bytes into text. hexDigest() comes last and
 * once, since nothing here initialises the context again after the final step.
 */
#include "shared/sha256.h"

#include "shared/crypto_library.h"
#include "shared/hex_text.h"

// Without libcrypto the context stays null and the digest is empty, which
// matches no pin and no signature.
struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    ~Context() {
        if (md != nullptr) {
            cryptoLibrary().mdCtxFree(md);
        }
    }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    const CryptoLibrary& crypto = cryptoLibrary();
    if (!crypto.loaded()) {
        return;
    }
    context_->md = crypto.mdCtxNew();
    if (context_->md != nullptr) {
        crypto.digestInit(context_->md, crypto.sha256(), nullptr);
    }
}

Sha256::~Sha256() = default;

void Sha256::add(std::span<const uint8_t> bytes) {
    if (context_->md != nullptr) {
        cryptoLibrary().digestUpdate(context_->md, bytes.data(), bytes.size());
    }
}

std::string Sha256::hexDigest() {
    if (context_->md == nullptr) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (cryptoLibrary().digestFinal(context_->md, digest, &length) != 1) {
        return {};
    }
    // Only the bytes libcrypto wrote become text: 32 for SHA-256, hence 64 digits.
    return hexText(std::span(digest, length));
}
