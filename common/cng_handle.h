#pragma once
#include "common/handle.h"
#include "common/win32.h"

#include <bcrypt.h>

// Owned CNG handles; whoever uses them links bcrypt.
namespace vexa {

struct CngAlgorithmTraits {
    using Type = BCRYPT_ALG_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};
struct CngKeyTraits {
    using Type = BCRYPT_KEY_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { BCryptDestroyKey(h); }
};
struct CngHashTraits {
    using Type = BCRYPT_HASH_HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { BCryptDestroyHash(h); }
};
using UniqueCngAlgorithm = Unique<CngAlgorithmTraits>;
using UniqueCngKey = Unique<CngKeyTraits>;
using UniqueCngHash = Unique<CngHashTraits>;

}  // namespace vexa
