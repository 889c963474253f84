/*
 * Implements the two signing commands of the score server, one making a key pair and one signing a
 * patch file. Both first turn their words into a SigningArguments and stop with 2 when these don't
 * fit, then return 1 at the first step that fails. They share no state in memory: the secret file
 * written by key generation is what signing later reads. A patch is hashed first and the signature
 * is made over its digest, then written to a file beside it. Results go to `out` only after the
 * file holding them has been written.
 */
#include "tools/score_server/patch_signing.h"

#include <cstdio>
#include <optional>
#include <span>

#include "platform/os/file_system.h"
#include "shared/online/patch_signature.h"
#include "shared/sha256.h"

namespace {

constexpr const char* kTool = "vellis_score_server: ";

// "--secret FILE" and, when `withPatch`, one more word: the patch.
struct SigningArguments {
    std::string secretFile;
    std::string patch;
};

// Accepts the words in either order and refuses the whole line at the first one that doesn't fit:
// a second patch, an unknown option, or a last "--secret" with no file after it. If "--secret" is
// repeated, the last file wins.
std::optional<SigningArguments> signingArguments(const std::vector<std::string>& args,
                                                 bool withPatch) {
    SigningArguments parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--secret" && i + 1 < args.size()) {
            parsed.secretFile = args[++i];
        } else if (withPatch && parsed.patch.empty() && !args[i].starts_with("--")) {
            parsed.patch = args[i];
        } else {
            return std::nullopt;
        }
    }
    if (parsed.secretFile.empty() || (withPatch && parsed.patch.empty())) {
        return std::nullopt;
    }
    return parsed;
}

// The SHA-256 of the file as hex; nothing (and `error`) when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path, std::string* error) {
    platform::os::FileError fileError;
    std::FILE* file = platform::os::openRegularFile(path, &fileError);
    if (file == nullptr) {
        *error = fileError.reason;
        return std::nullopt;
    }
    Sha256 sha;
    // Reads in pieces of 65536 bytes, so memory use does not grow with the patch.
    std::vector<uint8_t> buffer(1 << 16);
    for (size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) {
        sha.add(std::span(buffer.data(), got));
    }
    // fread returns 0 both at the end and on an error, so only ferror tells them apart, and it
    // must be asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "read error";
        return std::nullopt;
    }
    return sha.hexDigest();
}

}  // namespace

int runKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::optional<SigningArguments> parsed = signingArguments(args, false);
    if (!parsed) {
        err << "usage: vellis_score_server keygen --secret FILE\n";
        return 2;
    }
    const std::optional<PatchKeyPair> pair = generatePatchKeyPair();
    if (!pair) {
        err << kTool << "libcrypto could not make a key pair\n";
        return 1;
    }
    const std::string line = pair->secretHex + "\n";
    // The secret is stored before the public key is printed, so a failed write never leaves a
    // public key on show whose secret is lost.
    if (!platform::os::writeNewOwnerOnlyFile(
            parsed->secretFile,
            std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()))) {
        err << kTool << platform::os::lastWriteError() << " (an existing key is never replaced)\n";
        return 1;
    }
    out << pair->publicHex << "\n";
    return 0;
}

int runSignPatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::optional<SigningArguments> parsed = signingArguments(args, true);
    if (!parsed) {
        err << "usage: vellis_score_server sign-patch --secret FILE PATCH\n";
        return 2;
    }
    platform::os::FileError secretError;
    const auto secret = platform::os::readFile(parsed->secretFile, 4096, &secretError);
    if (!secret) {
        err << kTool << parsed->secretFile << ": " << secretError.reason << "\n";
        return 1;
    }
    std::string error;
    const std::optional<std::string> digest = fileSha256(parsed->patch, &error);
    if (!digest) {
        err << kTool << parsed->patch << ": " << error << "\n";
        return 1;
    }
    // The secret goes in exactly as read, including the newline that key generation puts after the
    // hex.
    const std::optional<std::string> signature = signPatchDigest(
        std::string_view(reinterpret_cast<const char*>(secret->data()), secret->size()), *digest,
        &error);
    if (!signature) {
        err << kTool << parsed->secretFile << ": " << error << "\n";
        return 1;
    }
    const std::string signatureFile = parsed->patch + kPatchSignatureSuffix;
    if (!platform::os::writeFileAtomic(
            signatureFile, std::span(reinterpret_cast<const uint8_t*>(signature->data()),
                                     signature->size()))) {
        err << kTool << platform::os::lastWriteError() << "\n";
        return 1;
    }
    out << signatureFile << "\n";
    return 0;
}
