#pragma once
#include "updates/manifest.h"
#include "updates/update_key.h"

#include <cstdint>
#include <optional>
#include <span>

// The manifest's signature and the installer's digest, checked with CNG.
namespace updates {

// SHA-256 through the "SHA256" provider; empty when a CNG call fails.
std::optional<Digest> sha256(std::span<const std::uint8_t> bytes);

// PKCS#1 v1.5 with SHA-256 over `signedBytes`, under a 411-byte RSA public-key blob. Any failing
// CNG call counts as an invalid signature.
bool manifestSignatureValid(std::span<const std::uint8_t> signedBytes,
                            std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> keyBlob = updateKeyBlob);

// checkManifest and verifyPayload with the built-in key and CNG's SHA-256.
AvailableUpdate checkSignedManifest(std::span<const std::uint8_t> body);
void verifyPayload(const AvailableUpdate& update, std::span<const std::uint8_t> payload);

}  // namespace updates
