#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The signed update manifest ("latest.txt") and the rule a downloaded installer must meet. Every
// failure is raised as a plain wide message pointer (`const wchar_t*`), never a string object.
namespace updates {

inline constexpr const wchar_t* serverFailure =
    L"Сервер обновлений недоступен. Проверьте подключение и повторите позже.";
inline constexpr const wchar_t* signatureFailure =
    L"Не удалось подтвердить подпись обновления. Файл не установлен.";
inline constexpr const wchar_t* staleVersionFailure = L"Эта версия уже установлена или устарела.";
inline constexpr const wchar_t* payloadFailure =
    L"Содержимое обновления не совпадает с подписанными данными. Файл не установлен.";

inline constexpr const char* ownVersionText = "1.23.0";
inline constexpr std::uint32_t ownVersion = 1'023'000;

inline constexpr const char* manifestTag = "VEXA-WINDOWS-X64-V1";
inline constexpr std::size_t manifestLimit = 2048;
inline constexpr std::uint32_t installerLimit = 16'777'216;
inline constexpr std::size_t digestBytes = 32;
inline constexpr std::size_t signatureBytes = 384;

using Digest = std::array<std::uint8_t, digestBytes>;

// What a verified manifest offers; the version is empty when it is not newer than this program.
// It is also the user interface's `availableUpdate`.
struct AvailableUpdate {
    std::wstring version;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> digest;
};

// True when `signature` is a valid signature of `signedBytes` under the update key.
using SignatureCheck =
    std::function<bool(std::span<const std::uint8_t> signedBytes, std::span<const std::uint8_t> signature)>;
// SHA-256 of the bytes; empty when the hash could not be computed.
using Sha256 = std::function<std::optional<Digest>(std::span<const std::uint8_t> bytes)>;

// a × 1,000,000 + b × 1,000 + c of "a.b.c".
std::uint32_t parseVersion(std::string_view text);
std::uint32_t parseVersion(std::wstring_view text);
std::uint32_t parseDecimal(std::string_view text);
std::vector<std::uint8_t> decodeHex(std::string_view text, std::size_t bytes);

// The five lines of a manifest, checked for shape, tag and hexadecimal; `signedBytes` is every
// byte before line 5. The views point into the body.
struct ManifestLines {
    std::string_view signedBytes;
    std::string_view version;
    std::string_view size;
    std::vector<std::uint8_t> digest;
    std::vector<std::uint8_t> signature;
};
ManifestLines splitManifest(std::span<const std::uint8_t> body);

// The whole check of a fetched body: shape, signature, version and size. Nothing is returned
// from a manifest whose signature does not hold.
AvailableUpdate checkManifest(std::span<const std::uint8_t> body, const SignatureCheck& signatureValid);

// Raises unless the version is newer than this program and the payload is the signed installer:
// its size, "MZ" at the start and its SHA-256.
void verifyPayload(const AvailableUpdate& update, std::span<const std::uint8_t> payload,
                   const Sha256& sha256);

}  // namespace updates
