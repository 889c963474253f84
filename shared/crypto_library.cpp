/*
 * Resolves the libcrypto functions by name into one table that the whole process shares.
 */
#include "shared/crypto_library.h"

#include "platform/os/shared_library.h"

const CryptoLibrary& cryptoLibrary() {
    // The language runs this initialiser once and makes other threads wait for it, so no caller
    // sees a half-filled table. A failed load is kept as well: later calls get the same error
    // without a second attempt.
    static const CryptoLibrary api = [] {
        CryptoLibrary loaded;
        platform::os::SharedLibrary library("libcrypto", {"libcrypto.so.3"});
        library
            .bind("EVP_MD_CTX_new", loaded.mdCtxNew)
            .bind("EVP_MD_CTX_free", loaded.mdCtxFree)
            .bind("EVP_sha256", loaded.sha256)
            .bind("EVP_DigestInit_ex", loaded.digestInit)
            .bind("EVP_DigestUpdate", loaded.digestUpdate)
            .bind("EVP_DigestFinal_ex", loaded.digestFinal)
            .bind("EVP_PKEY_new_raw_public_key", loaded.pkeyNewRawPublic)
            .bind("EVP_PKEY_new_raw_private_key", loaded.pkeyNewRawPrivate)
            .bind("EVP_PKEY_get_raw_public_key", loaded.pkeyGetRawPublic)
            .bind("EVP_PKEY_get_raw_private_key", loaded.pkeyGetRawPrivate)
            .bind("EVP_PKEY_free", loaded.pkeyFree)
            .bind("EVP_PKEY_CTX_new_id", loaded.pkeyCtxNewId)
            .bind("EVP_PKEY_CTX_free", loaded.pkeyCtxFree)
            .bind("EVP_PKEY_keygen_init", loaded.keygenInit)
            .bind("EVP_PKEY_keygen", loaded.keygen)
            .bind("EVP_DigestVerifyInit", loaded.digestVerifyInit)
            .bind("EVP_DigestVerify", loaded.digestVerify)
            .bind("EVP_DigestSignInit", loaded.digestSignInit)
            .bind("EVP_DigestSign", loaded.digestSign);
        // Read after the last bind, so that the error can cover opening the library as well as
        // every name looked up.
        loaded.error = library.error();
        return loaded;
    }();
    return api;
}
