#pragma once
// The libcrypto functions the checksums and patch signatures use, from the
// library loaded at the first of them: a game that downloads no patch never
// maps libcrypto (its relocations were a good part of the start-up).
// Loaded once, kept to the end of the process; any thread.

#include <openssl/evp.h>

#include <string>

struct CryptoLibrary {
    decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) digestInit = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) digestFinal = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) pkeyNewRawPublic = nullptr;
    decltype(&EVP_PKEY_new_raw_private_key) pkeyNewRawPrivate = nullptr;
    decltype(&EVP_PKEY_get_raw_public_key) pkeyGetRawPublic = nullptr;
    decltype(&EVP_PKEY_get_raw_private_key) pkeyGetRawPrivate = nullptr;
    decltype(&EVP_PKEY_free) pkeyFree = nullptr;
    decltype(&EVP_PKEY_CTX_new_id) pkeyCtxNewId = nullptr;
    decltype(&EVP_PKEY_CTX_free) pkeyCtxFree = nullptr;
    decltype(&EVP_PKEY_keygen_init) keygenInit = nullptr;
    decltype(&EVP_PKEY_keygen) keygen = nullptr;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;
    decltype(&EVP_DigestSignInit) digestSignInit = nullptr;
    decltype(&EVP_DigestSign) digestSign = nullptr;
    std::string error;  // why it could not be loaded; empty when it was

    bool loaded() const { return error.empty(); }
};

// The library, loaded at the first call. Every function is set when
// `loaded()`; none may be called otherwise.
const CryptoLibrary& cryptoLibrary();
