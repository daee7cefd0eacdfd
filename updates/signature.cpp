#include "updates/signature.h"

#include "common/cng_handle.h"
#include "common/win32.h"

#include <algorithm>

namespace updates {
namespace {

using UniqueAlgorithm = vexa::UniqueCngAlgorithm;
using UniqueHash = vexa::UniqueCngHash;
using UniqueKey = vexa::UniqueCngKey;

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

std::optional<Digest> sha256(std::span<const std::uint8_t> bytes) {
    UniqueAlgorithm algorithm;
    if (!succeeded(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return std::nullopt;
    UniqueHash hash;
    if (!succeeded(BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0)))
        return std::nullopt;
    // The length is a ULONG: hash in pieces so no size is cut short.
    constexpr size_t piece = 1u << 30;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const auto length = static_cast<ULONG>(std::min(piece, bytes.size() - at));
        if (!succeeded(BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data() + at), length, 0)))
            return std::nullopt;
    }
    Digest digest{};
    if (!succeeded(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0)))
        return std::nullopt;
    return digest;
}

bool manifestSignatureValid(std::span<const std::uint8_t> signedBytes,
                            std::span<const std::uint8_t> signature, std::span<const std::uint8_t> keyBlob) {
    if (signature.size() != signatureBytes || keyBlob.size() != updateKeyBlob.size()) return false;
    const std::optional<Digest> digest = sha256(signedBytes);
    if (!digest) return false;
    UniqueAlgorithm algorithm;
    if (!succeeded(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_RSA_ALGORITHM, nullptr, 0)))
        return false;
    UniqueKey key;
    if (!succeeded(BCryptImportKeyPair(algorithm.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, key.put(),
                                       const_cast<PUCHAR>(keyBlob.data()), static_cast<ULONG>(keyBlob.size()),
                                       0)))
        return false;
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    Digest hashed = *digest;
    return succeeded(BCryptVerifySignature(
        key.get(), &padding, hashed.data(), static_cast<ULONG>(hashed.size()),
        const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1));
}

AvailableUpdate checkSignedManifest(std::span<const std::uint8_t> body) {
    return checkManifest(
        body, [](std::span<const std::uint8_t> signedBytes, std::span<const std::uint8_t> signature) {
            return manifestSignatureValid(signedBytes, signature);
        });
}

void verifyPayload(const AvailableUpdate& update, std::span<const std::uint8_t> payload) {
    verifyPayload(update, payload, sha256);
}

}  // namespace updates
