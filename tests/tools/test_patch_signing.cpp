// The maintainers' signing commands: keygen makes a secret only its owner can
// read and never replaces one; sign-patch writes the signature the game
// accepts; bad arguments and unreadable inputs fail with a reason.

#include "tools/score_server/patch_signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shared/online/patch_signature.h"
#include "shared/sha256.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::fileText;

// What one command left behind: its exit code and the text of its two output streams.
struct CommandRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Calls the command's function directly, in this process, with string streams in place of the
// standard ones, so a test can tell results from error messages.
CommandRun keygen(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = runKeygen(args, out, err);
    return {code, out.str(), err.str()};
}

CommandRun signPatch(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = runSignPatch(args, out, err);
    return {code, out.str(), err.str()};
}

TEST(PatchSigningCommands, KeygenAndSignPatchMakeASignatureTheKeyAccepts) {
    test_support::TempDir dir;
    const std::string secret = dir.file("patch.key");
    // On success the output is the public key, which is parsed further down to check the
    // signature; the secret itself goes to the file.
    const CommandRun made = keygen({"--secret", secret});
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_EQ(made.out.size(), 65u);  // 64 hex digits and a line end
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode; 0600 leaves reading and writing to the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fileText(secret).size(), 65u);

    // An existing secret is never replaced.
    const std::string kept = fileText(secret);
    const CommandRun again = keygen({"--secret", secret});
    // The arguments are correct and the file is in the way, hence 1 and not the 2 that wrong usage
    // gives.
    EXPECT_EQ(again.code, 1);
    EXPECT_FALSE(again.err.empty());
    EXPECT_EQ(fileText(secret), kept);

    const std::string patch = dir.file("patch101.exe");
    std::ofstream(patch, std::ios::binary) << "#!/bin/sh\necho patched\n";
    const CommandRun signedRun = signPatch({"--secret", secret, patch});
    ASSERT_EQ(signedRun.code, 0) << signedRun.err;
    EXPECT_EQ(signedRun.out, patch + ".sig\n");

    // The signature is looked for beside the patch, under the patch's full name plus ".sig", the
    // same path the command printed.
    const std::string sigText = fileText(patch + ".sig");
    const auto signature = parsePatchSignature(
        std::span(reinterpret_cast<const uint8_t*>(sigText.data()), sigText.size()), nullptr);
    const auto key = parsePatchPublicKey(made.out, nullptr);
    // Both parsers return something that may be empty, so this must hold before the values are
    // dereferenced below.
    ASSERT_TRUE(signature && key);
    Sha256 sha;
    const std::string content = fileText(patch);
    sha.add(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    // Verification takes the SHA-256 of the patch as hex text, so the digest is computed here from
    // the file's bytes, independently of the signing command.
    const std::string digest = sha.hexDigest();
    EXPECT_TRUE(verifyPatchSignature(*key, *signature, digest));
    // A digest of the right length that is not this patch's must fail with the same key and
    // signature; otherwise the acceptance above would prove nothing.
    EXPECT_FALSE(verifyPatchSignature(*key, *signature, std::string(64, '0')));
}

TEST(PatchSigningCommands, BadArgumentsAndInputsFailWithAReason) {
    test_support::TempDir dir;
    const std::string secret = dir.file("patch.key");
    // A real secret and a real patch are made first, so that each case below fails for the reason
    // in its name and not for a missing file.
    ASSERT_EQ(keygen({"--secret", secret}).code, 0);
    const std::string patch = dir.file("patch.exe");
    std::ofstream(patch) << "x";
    const std::string notAKey = dir.file("not.key");
    std::ofstream(notAKey) << "hello\n";
    struct Case {
        const char* name;
        bool sign;  // sign-patch, else keygen
        std::vector<std::string> args;
        int code;
    };
    // The code tells two kinds of failure apart: 2 when the arguments themselves are wrong, 1 when
    // they are well formed but a file cannot be read, written or understood.
    const Case cases[] = {
        {"keygen without --secret", false, {}, 2},
        {"keygen with a stray word", false, {"--secret", dir.file("b.key"), "x"}, 2},
        {"keygen into a missing folder", false, {"--secret", dir.file("no/such.key")}, 1},
        {"sign-patch without a patch", true, {"--secret", secret}, 2},
        {"sign-patch without --secret", true, {patch}, 2},
        {"sign-patch with two patches", true, {"--secret", secret, patch, patch}, 2},
        {"missing secret", true, {"--secret", dir.file("none.key"), patch}, 1},
        {"malformed secret", true, {"--secret", notAKey, patch}, 1},
        {"missing patch", true, {"--secret", secret, dir.file("none.exe")}, 1},
        {"a folder as the patch", true, {"--secret", secret, dir.path()}, 1},
    };
    for (const Case& c : cases) {
        const CommandRun run = c.sign ? signPatch(c.args) : keygen(c.args);
        EXPECT_EQ(run.code, c.code) << c.name;
        EXPECT_FALSE(run.err.empty()) << c.name;
        // A failed command must leave standard output empty, so that a script capturing it does
        // not take an error for a key or a path.
        EXPECT_TRUE(run.out.empty()) << c.name;
    }
    // Several cases name the usable patch, and none of them may leave a signature beside it.
    EXPECT_FALSE(std::filesystem::exists(patch + ".sig"));
}

}  // namespace
