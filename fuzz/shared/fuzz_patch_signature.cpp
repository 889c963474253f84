// Signature files and public-key texts of any bytes: the readers accept
// exactly 128 (64) hex digits with white space after (around) them and keep
// their value; whatever they accept is checked against a key made at start,
// and only the one signature made with it passes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "shared/hex_text.h"
#include "shared/online/patch_signature.h"

namespace {

const std::string kFuzzDigest(64, '5');

struct FuzzKey {
    PatchPublicKey key;
    PatchSignature valid;
};

const FuzzKey& fuzzKey() {
    static const FuzzKey made = [] {
        const auto pair = generatePatchKeyPair();
        const auto file = pair ? signPatchDigest(pair->secretHex, kFuzzDigest, nullptr) : std::nullopt;
        const auto key = pair ? parsePatchPublicKey(pair->publicHex, nullptr) : std::nullopt;
        const auto valid = file ? parsePatchSignature(std::span(reinterpret_cast<const uint8_t*>(file->data()),
                                                                file->size()),
                                                      nullptr)
                                : std::nullopt;
        if (!key || !valid || !verifyPatchSignature(*key, *valid, kFuzzDigest)) {
            std::abort();
        }
        return FuzzKey{*key, *valid};
    }();
    return made;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzKey& fixture = fuzzKey();
    const std::span<const uint8_t> bytes(data, size);
    std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string error;
    if (const auto signature = parsePatchSignature(bytes, &error)) {
        std::string_view digits = text;
        while (!digits.empty() && isBlank(digits.back())) {
            digits.remove_suffix(1);
        }
        if (size > kPatchSignatureMaxBytes || digits.size() != 128 ||
            hexText(signature->bytes) != lowerCase(digits)) {
            std::abort();
        }
        const bool passes = verifyPatchSignature(fixture.key, *signature, kFuzzDigest);
        if (passes != (signature->bytes == fixture.valid.bytes)) {
            std::abort();
        }
        if (verifyPatchSignature(fixture.key, *signature, std::string(64, '6'))) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }

    error.clear();
    if (const auto key = parsePatchPublicKey(text, &error)) {
        while (!text.empty() && isBlank(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && isBlank(text.back())) {
            text.remove_suffix(1);
        }
        if (text.size() != 64 || hexText(key->bytes) != lowerCase(text)) {
            std::abort();
        }
        // Any 32 bytes may stand as a key; none of them makes the start-up
        // signature pass for another digest.
        if (verifyPatchSignature(*key, fixture.valid, std::string(64, '6'))) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
