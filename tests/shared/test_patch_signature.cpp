// Patch signatures: what a key pair signs verifies and nothing else does;
// keys and signature files of any other form are refused with a reason.

#include "shared/online/patch_signature.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/hex_text.h"

namespace {

// Digests here are 64 hex digits. kOtherDigest differs from this one in the last digit alone, so a
// check that looked at only part of the digest would wrongly pass it.
const std::string kDigest(64, 'a');
const std::string kOtherDigest = std::string(63, 'a') + "b";

// The span only views the string's storage, so the string has to outlive every use of the span.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(PatchSignature, OnlyTheSignedDigestUnderItsKeyVerifies) {
    const auto pair = generatePatchKeyPair();
    const auto other = generatePatchKeyPair();
    ASSERT_TRUE(pair && other);
    EXPECT_NE(pair->publicHex, other->publicHex);
    std::string error;
    const auto file = signPatchDigest(pair->secretHex, kDigest, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->size(), 129u);  // 128 hex digits and a line end
    const auto signature = parsePatchSignature(bytesOf(*file), &error);
    const auto key = parsePatchPublicKey(pair->publicHex, &error);
    const auto otherKey = parsePatchPublicKey(other->publicHex, &error);
    ASSERT_TRUE(signature && key && otherKey);

    EXPECT_TRUE(verifyPatchSignature(*key, *signature, kDigest));
    EXPECT_FALSE(verifyPatchSignature(*key, *signature, kOtherDigest));
    EXPECT_FALSE(verifyPatchSignature(*otherKey, *signature, kDigest));
    // Flips one bit in the first byte, in the last byte of the first half and in the last byte of
    // all 64, so that each half of the signature is shown to count.
    for (const size_t at : {size_t{0}, size_t{31}, size_t{63}}) {
        PatchSignature flipped = *signature;
        flipped.bytes[at] ^= 0x01;
        EXPECT_FALSE(verifyPatchSignature(*key, flipped, kDigest)) << at;
    }
    // The message is bound to the patch digest's form, not the bare digest.
    EXPECT_EQ(patchSignedMessage(kDigest), "marovin-patch-sha256:" + kDigest);
}

TEST(PatchSignature, SignatureFilesOfAnyOtherFormAreRefused) {
    const auto pair = generatePatchKeyPair();
    ASSERT_TRUE(pair);
    std::string error;
    const std::string hex = signPatchDigest(pair->secretHex, kDigest, &error).value();
    const std::string digits = hex.substr(0, 128);
    std::string upper = digits;
    // Only a to f change; the digits 0 to 9 pass through as they are.
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    struct Case {
        const char* name;
        std::string file;
        bool accepted;
    };
    // Blanks and line ends are allowed after the digits but not before them. The "not hex" and
    // "NUL inside" cases are still 128 characters long, so a length check alone would let them
    // through. "too long" has nothing but blanks after a good signature, so only the size limit
    // can refuse it.
    const Case cases[] = {
        {"line end", digits + "\n", true},
        {"no line end", digits, true},
        {"CRLF and blanks", digits + " \r\n\t\n", true},
        {"upper case", upper + "\n", true},
        {"empty", "", false},
        {"truncated to half", digits.substr(0, 64) + "\n", false},
        {"one digit short", digits.substr(0, 127), false},
        {"one byte more", digits + "00", false},
        {"two signatures", digits + "\n" + digits + "\n", false},
        {"leading blank", std::string(1, ' ').append(digits), false},
        {"not hex", std::string(1, 'g').append(digits, 1), false},
        {"NUL inside", digits.substr(0, 64) + std::string(1, '\0') + digits.substr(65), false},
        {"too long", digits + std::string(kPatchSignatureMaxBytes, ' '), false},
    };
    for (const Case& c : cases) {
        // Cleared so that a reason left by an earlier case cannot satisfy the check for this one.
        error.clear();
        const auto signature = parsePatchSignature(bytesOf(c.file), &error);
        EXPECT_EQ(signature.has_value(), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(hexText(signature->bytes), digits) << c.name;
        } else {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

TEST(PatchSignature, KeysOfAnyOtherFormAreRefused) {
    const std::string key(64, 'C');
    struct Case {
        std::string text;
        bool accepted;
    };
    // Unlike a signature file, a key may have a blank before its 64 digits as well as a line end
    // after them. The last two refusals are a key of 66 digits and one of the right length whose
    // first character is not hex.
    const Case cases[] = {
        {key, true},          {std::string(1, ' ').append(key).append("\n"), true}, {"", false},
        {key.substr(1), false}, {key + "cc", false},      {std::string(1, 'z').append(key, 1), false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto parsed = parsePatchPublicKey(c.text, &error);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
        // The reason has to be empty exactly when the key is accepted, so a parser that left text
        // behind on success would fail here too.
        EXPECT_EQ(error.empty(), c.accepted) << c.text;
    }
    std::string error;
    EXPECT_FALSE(signPatchDigest("not a key", kDigest, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
