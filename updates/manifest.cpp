/*
 * Reads the signed update manifest, decides whether it offers a newer version and later checks the
 * downloaded installer against it. splitManifest cuts the body into five lines, and checkManifest
 * has the signature confirmed before it interprets version and size. verifyPayload then compares
 * the download with the size and digest found there. Parsing is strict, and malformed text raises
 * signatureFailure; the signature and hash routines are passed in by the caller.
 */
#include "updates/manifest.h"

#include <algorithm>

namespace updates {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Lower-case digits only; "A" to "F" give -1, which decodeHex refuses.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::uint32_t parseDecimal(std::string_view text) {
    // Eight digits reach at most 99999999, so the sum below cannot overflow 32 bits.
    if (text.empty() || text.size() > 8) throw signatureFailure;
    // "0" is accepted and "07" is not, which leaves one spelling for each number.
    if (text.size() > 1 && text[0] == '0') throw signatureFailure;
    std::uint32_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) throw signatureFailure;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

std::uint32_t parseVersion(std::string_view text) {
    const size_t first = text.find('.');
    if (first == std::string_view::npos) throw signatureFailure;
    // A third dot would end up in the last part, where parseDecimal refuses it as a non-digit.
    const size_t second = text.find('.', first + 1);
    if (second == std::string_view::npos) throw signatureFailure;
    const std::uint32_t a = parseDecimal(text.substr(0, first));
    const std::uint32_t b = parseDecimal(text.substr(first + 1, second - first - 1));
    const std::uint32_t c = parseDecimal(text.substr(second + 1));
    if (a < 1 || a > 999 || b > 999 || c > 999) throw signatureFailure;
    // With each part at most 999 the parts cannot overlap, so comparing the numbers compares the
    // versions: 1.23.0 gives 1023000 and 1.24.0 gives 1024000. The largest, 999999999, fits in 32
    // bits.
    return a * 1'000'000 + b * 1'000 + c;
}

std::uint32_t parseVersion(std::wstring_view text) {
    // A version is ASCII; narrowing anything else would let another character pass as a digit.
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) > 0x7F) throw signatureFailure;
        narrow += static_cast<char>(c);
    }
    return parseVersion(std::string_view(narrow));
}

std::vector<std::uint8_t> decodeHex(std::string_view text, std::size_t bytes) {
    if (text.size() != bytes * 2) throw signatureFailure;
    std::vector<std::uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) throw signatureFailure;
        // "a7" gives 10 and 7, and 10 << 4 | 7 is 167.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

ManifestLines splitManifest(std::span<const std::uint8_t> body) {
    if (body.empty() || body.size() > manifestLimit) throw signatureFailure;
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    std::string_view lines[5];
    size_t start = 0;
    for (auto& line : lines) {
        const size_t end = text.find('\n', start);
        // Each of the five lines needs its own newline, the last one included, so a body cut off
        // early is refused.
        if (end == std::string_view::npos) throw signatureFailure;
        line = text.substr(start, end - start);
        start = end + 1;
    }
    // start now stands just past the fifth newline; anything after it would be outside both the
    // signed part and the signature.
    if (start != text.size()) throw signatureFailure;
    if (lines[0] != manifestTag) throw signatureFailure;

    ManifestLines out;
    // Runs from the first byte through the newline that ends the fourth line. The signature line
    // itself is left out, as it cannot cover itself.
    out.signedBytes = text.substr(0, static_cast<size_t>(lines[4].data() - text.data()));
    out.version = lines[1];
    out.size = lines[2];
    out.digest = decodeHex(lines[3], digestBytes);
    out.signature = decodeHex(lines[4], signatureBytes);
    return out;
}

AvailableUpdate checkManifest(std::span<const std::uint8_t> body, const SignatureCheck& signatureValid) {
    const ManifestLines lines = splitManifest(body);
    const auto* signedStart = reinterpret_cast<const std::uint8_t*>(lines.signedBytes.data());
    // Comes before the version and size are parsed, so neither value is acted on unless the
    // signature matches.
    if (!signatureValid(std::span(signedStart, lines.signedBytes.size()), lines.signature))
        throw signatureFailure;

    const std::uint32_t version = parseVersion(lines.version);
    const std::uint32_t size = parseDecimal(lines.size);
    if (size < 1 || size > installerLimit) throw signatureFailure;

    AvailableUpdate update;
    // For an equal or older version the result stays empty, which tells the caller that nothing
    // newer exists; a bad signature or size still throws.
    if (version > ownVersion) {
        update.version.assign(lines.version.begin(), lines.version.end());
        update.size = size;
        update.digest = lines.digest;
    }
    return update;
}

void verifyPayload(const AvailableUpdate& update, std::span<const std::uint8_t> payload,
                   const Sha256& sha256) {
    // An update with an empty version, as checkManifest returns when nothing is newer, does not
    // get past this line either: parseVersion throws on it.
    if (parseVersion(std::wstring_view(update.version)) <= ownVersion) throw staleVersionFailure;
    // The minimum of three bytes keeps the two reads below within the payload.
    if (payload.size() != update.size || payload.size() < 3 || payload.size() > installerLimit)
        throw payloadFailure;
    if (payload[0] != 'M' || payload[1] != 'Z') throw payloadFailure;
    const std::optional<Digest> digest = sha256(payload);
    // An empty result means the hash could not be computed and counts as a mismatch. The length is
    // tested before std::equal, which would otherwise read past a shorter stored digest.
    if (!digest || update.digest.size() != digestBytes ||
        !std::equal(digest->begin(), digest->end(), update.digest.begin()))
        throw payloadFailure;
}

}  // namespace updates
