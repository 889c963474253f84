#include "shared/crypto_library.h"

#include <dlfcn.h>

namespace {

template <class Fn>
bool bind(void* library, const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(dlsym(library, name));
    if (out == nullptr && error.empty()) {
        error = std::string("libcrypto has no ") + name;
    }
    return out != nullptr;
}

}  // namespace

const CryptoLibrary& cryptoLibrary() {
    static const CryptoLibrary api = [] {
        CryptoLibrary loaded;
        void* library = nullptr;
        for (const char* name : {"libcrypto.so.3", "libcrypto.so"}) {
            library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (library != nullptr) {
                break;
            }
        }
        if (library == nullptr) {
            const char* why = dlerror();
            loaded.error = std::string("libcrypto could not be loaded: ") + (why != nullptr ? why : "");
            return loaded;
        }
        std::string& e = loaded.error;
        (void)(bind(library, "EVP_MD_CTX_new", loaded.mdCtxNew, e) &&
            bind(library, "EVP_MD_CTX_free", loaded.mdCtxFree, e) &&
            bind(library, "EVP_sha256", loaded.sha256, e) &&
            bind(library, "EVP_DigestInit_ex", loaded.digestInit, e) &&
            bind(library, "EVP_DigestUpdate", loaded.digestUpdate, e) &&
            bind(library, "EVP_DigestFinal_ex", loaded.digestFinal, e) &&
            bind(library, "EVP_PKEY_new_raw_public_key", loaded.pkeyNewRawPublic, e) &&
            bind(library, "EVP_PKEY_new_raw_private_key", loaded.pkeyNewRawPrivate, e) &&
            bind(library, "EVP_PKEY_get_raw_public_key", loaded.pkeyGetRawPublic, e) &&
            bind(library, "EVP_PKEY_get_raw_private_key", loaded.pkeyGetRawPrivate, e) &&
            bind(library, "EVP_PKEY_free", loaded.pkeyFree, e) &&
            bind(library, "EVP_PKEY_CTX_new_id", loaded.pkeyCtxNewId, e) &&
            bind(library, "EVP_PKEY_CTX_free", loaded.pkeyCtxFree, e) &&
            bind(library, "EVP_PKEY_keygen_init", loaded.keygenInit, e) &&
            bind(library, "EVP_PKEY_keygen", loaded.keygen, e) &&
            bind(library, "EVP_DigestVerifyInit", loaded.digestVerifyInit, e) &&
            bind(library, "EVP_DigestVerify", loaded.digestVerify, e) &&
            bind(library, "EVP_DigestSignInit", loaded.digestSignInit, e) &&
            bind(library, "EVP_DigestSign", loaded.digestSign, e));
        return loaded;
    }();
    return api;
}
