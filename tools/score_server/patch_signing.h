#pragma once
// The maintainers' side of patch signatures (shared/online/patch_signature.h):
//
//   vellis_score_server keygen --secret FILE
//       makes a key pair, writes the secret key to FILE (a new file only its
//       owner may read; an existing file is never replaced) and prints the
//       public key, the value of the build setting MAROVIN_PATCH_PUBLIC_KEY;
//   vellis_score_server sign-patch --secret FILE PATCH
//       writes PATCH.sig, the signature to put beside PATCH on the update
//       host, and prints its path.
//
// `args` are the words after the command; the exit code comes back (0 done,
// 1 failed, 2 bad usage); messages go to `out` and `err`.

#include <ostream>
#include <string>
#include <vector>

int runKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSignPatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
