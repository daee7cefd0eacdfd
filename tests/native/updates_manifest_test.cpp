#include "updates/manifest.h"
#include "updates/update_key.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace updates {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey rsaKey(unsigned bits = 3072) {
    return Pkey(EVP_RSA_gen(bits));
}

Pkey readPublicKey(const fs::path& pem) {
    FILE* file = std::fopen(pem.c_str(), "r");
    if (!file) return nullptr;
    Pkey key(PEM_read_PUBKEY(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    return key;
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

Digest opensslSha256(std::span<const std::uint8_t> bytes) {
    Digest out{};
    SHA256(bytes.data(), bytes.size(), out.data());
    return out;
}

Bytes sign(EVP_PKEY* key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return {};
    const auto* data = reinterpret_cast<const unsigned char*>(message.data());
    if (EVP_DigestSign(ctx.get(), nullptr, &length, data, message.size()) != 1) return {};
    Bytes signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, data, message.size()) != 1) return {};
    signature.resize(length);
    return signature;
}

bool verify(EVP_PKEY* key, std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1) return false;
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) ==
           1;
}

SignatureCheck verifierFor(EVP_PKEY* key) {
    return [key](std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) {
        return verify(key, message, signature);
    };
}

// The four signed lines of a manifest for these fields.
std::string head(std::string_view version, std::string_view size,
                 std::string_view digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                 std::string_view tag = manifestTag) {
    std::string out;
    for (std::string_view line : {tag, version, size, digest}) {
        out += line;
        out += '\n';
    }
    return out;
}

std::string signedManifest(EVP_PKEY* key, const std::string& signedPart) {
    return signedPart + toHex(sign(key, signedPart)) + "\n";
}

struct Outcome {
    bool accepted = false;
    AvailableUpdate update;
    std::wstring error;
};

Outcome check(std::string_view body, const SignatureCheck& verifier) {
    Outcome out;
    try {
        out.update = checkManifest(bytesOf(body), verifier);
        out.accepted = true;
    } catch (const wchar_t* message) {
        out.error = message;
    }
    return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

class ManifestCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        key_ = rsaKey().release();
        otherKey_ = rsaKey().release();
    }
    static void TearDownTestSuite() {
        EVP_PKEY_free(key_);
        EVP_PKEY_free(otherKey_);
    }
    static inline EVP_PKEY* key_ = nullptr;
    static inline EVP_PKEY* otherKey_ = nullptr;
};

TEST_F(ManifestCheck, SignedManifestsAreReadAndEveryDeviationRefused) {
    const std::string digest = toHex(opensslSha256(bytesOf("MZ installer")));
    const std::string good = signedManifest(key_, head("1.24.0", "4096", digest));
    const std::string signature = good.substr(good.rfind('\n', good.size() - 2) + 1);
    const std::string goodHead = good.substr(0, good.size() - signature.size());

    struct Case {
        const char* name;
        std::string body;
        const wchar_t* version;  // nullptr: refused with the signature message
        std::uint32_t size = 0;
    };
    const Case cases[] = {
        {"newer version", good, L"1.24.0", 4096},
        {"this version: no update, no error", signedManifest(key_, head("1.23.0", "4096")), L"", 0},
        {"older version: no update", signedManifest(key_, head("1.22.999", "1")), L"", 0},
        {"highest version", signedManifest(key_, head("999.999.999", "1")), L"999.999.999", 1},
        {"lone zeros", signedManifest(key_, head("2.0.0", "1")), L"2.0.0", 1},
        {"largest size", signedManifest(key_, head("1.24.0", "16777216")), L"1.24.0", 16777216},
        {"size too large", signedManifest(key_, head("1.24.0", "16777217")), nullptr},
        {"size zero", signedManifest(key_, head("1.24.0", "0")), nullptr},
        {"size with leading zero", signedManifest(key_, head("1.24.0", "01")), nullptr},
        {"size of nine digits", signedManifest(key_, head("1.24.0", "100000000")), nullptr},
        {"size with sign", signedManifest(key_, head("1.24.0", "+1")), nullptr},
        {"leading zero in version", signedManifest(key_, head("01.24.0", "1")), nullptr},
        {"two fields", signedManifest(key_, head("1.24", "1")), nullptr},
        {"four fields", signedManifest(key_, head("1.24.0.1", "1")), nullptr},
        {"major over 999", signedManifest(key_, head("1000.0.0", "1")), nullptr},
        {"major zero", signedManifest(key_, head("0.99.0", "1")), nullptr},
        {"minor over 999", signedManifest(key_, head("1.1000.0", "1")), nullptr},
        {"empty field", signedManifest(key_, head("1..0", "1")), nullptr},
        {"space in version", signedManifest(key_, head("1.24.0 ", "1")), nullptr},
        {"empty version", signedManifest(key_, head("", "1")), nullptr},
        {"non-ASCII digit", signedManifest(key_, head("1.2\xd9\xa0.0", "1")), nullptr},
        {"upper-case digest", signedManifest(key_, head("1.24.0", "1", upper(digest))), nullptr},
        {"short digest", signedManifest(key_, head("1.24.0", "1", digest.substr(1))), nullptr},
        {"long digest", signedManifest(key_, head("1.24.0", "1", digest + "0")), nullptr},
        {"non-hex digest", signedManifest(key_, head("1.24.0", "1", "g" + digest.substr(1))), nullptr},
        {"other tag", signedManifest(key_, head("1.24.0", "1", digest, "VEXA-WINDOWS-X64-V2")), nullptr},
        {"lower-case tag", signedManifest(key_, head("1.24.0", "1", digest, "vexa-windows-x64-v1")), nullptr},
        {"upper-case signature", goodHead + upper(signature), nullptr},
        {"signature one digit short", goodHead + signature.substr(1), nullptr},
        {"signature of another key", signedManifest(otherKey_, goodHead), nullptr},
        {"signature of other lines", goodHead + toHex(sign(key_, head("1.25.0", "4096", digest))) + "\n",
         nullptr},
        {"signature over the lines without the last line feed",
         goodHead + toHex(sign(key_, goodHead.substr(0, goodHead.size() - 1))) + "\n", nullptr},
        {"carriage returns", replaceAll(good, "\n", "\r\n"), nullptr},
        {"carriage return on the last line", good.substr(0, good.size() - 1) + "\r\n", nullptr},
        {"sixth line", good + "extra\n", nullptr},
        {"byte after the fifth line feed", good + "x", nullptr},
        {"empty sixth line", good + "\n", nullptr},
        {"no last line feed", good.substr(0, good.size() - 1), nullptr},
        {"leading empty line", "\n" + good, nullptr},
        {"four lines", goodHead, nullptr},
        {"empty body", "", nullptr},
        {"NUL in the size", signedManifest(key_, head("1.24.0", std::string("1\0", 2))), nullptr},
        {"over 2,048 bytes", good + std::string(2049 - good.size(), 'a'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = check(c.body, verifierFor(key_));
        if (!c.version) {
            EXPECT_FALSE(outcome.accepted);
            EXPECT_EQ(outcome.error, signatureFailure);
            continue;
        }
        ASSERT_TRUE(outcome.accepted) << std::string(outcome.error.begin(), outcome.error.end());
        EXPECT_EQ(outcome.update.version, c.version);
        EXPECT_EQ(outcome.update.size, c.size);
        if (c.size) {
            const size_t line4 = c.body.find('\n', c.body.find('\n', c.body.find('\n') + 1) + 1) + 1;
            EXPECT_EQ(toHex(outcome.update.digest), c.body.substr(line4, 64));
        } else {
            EXPECT_TRUE(outcome.update.digest.empty());
        }
    }
}

TEST(ManifestFields, VersionsDecimalsAndHexTheirOwnWay) {
    struct Version {
        std::string_view text;
        std::optional<std::uint32_t> value;
    };
    const Version versions[] = {
        {"1.23.0", 1'023'000},           {"1.0.0", 1'000'000},           {"999.999.999", 999'999'999},
        {"12.3.45", 12'003'045},         {"1.0.0.", std::nullopt},       {".1.0", std::nullopt},
        {"1.0", std::nullopt},           {"1.00.0", std::nullopt},       {"1.0.1000", std::nullopt},
        {"1.-1.0", std::nullopt},        {"1.0.a", std::nullopt},        {"", std::nullopt},
        {"100000000.0.0", std::nullopt}, {"1.0.00000000", std::nullopt},
    };
    for (const Version& v : versions) {
        SCOPED_TRACE(std::string(v.text));
        if (v.value) {
            EXPECT_EQ(parseVersion(v.text), *v.value);
        } else {
            EXPECT_THROW(parseVersion(v.text), const wchar_t*);
        }
    }
    // A wide version narrows only ASCII: a character whose low byte is a digit is no digit.
    EXPECT_EQ(parseVersion(std::wstring_view(L"1.24.0")), 1'024'000u);
    for (std::wstring_view wide : {std::wstring_view(L"1.24.\u0660"), std::wstring_view(L"1.24.\uff10")}) {
        EXPECT_THROW(parseVersion(wide), const wchar_t*);
    }
    if constexpr (sizeof(wchar_t) == 4) {
        const wchar_t beyond[] = {L'1', L'.', L'2', L'.', static_cast<wchar_t>(0x10030), 0};
        EXPECT_THROW(parseVersion(std::wstring_view(beyond)), const wchar_t*);
    }

    EXPECT_EQ(parseDecimal("0"), 0u);
    EXPECT_EQ(parseDecimal("99999999"), 99'999'999u);
    for (std::string_view bad : {"", "00", "012", "123456789", "1 ", "-1", "1e3", "０"})
        EXPECT_THROW(parseDecimal(bad), const wchar_t*) << bad;

    EXPECT_EQ(decodeHex("00ff7a", 3), (Bytes{0x00, 0xff, 0x7a}));
    EXPECT_EQ(decodeHex("", 0), Bytes{});
    for (std::string_view bad : {"00FF7a", "00ff7", "00ff7a0", "0gff7a", "00 f7a"})
        EXPECT_THROW(decodeHex(bad, 3), const wchar_t*) << bad;
    try {
        decodeHex("zz", 1);
        ADD_FAILURE() << "accepted";
    } catch (const wchar_t* message) {
        EXPECT_EQ(std::wstring(message), signatureFailure);
    }
}

TEST(InstallerCheck, OnlyTheSignedInstallerOfANewerVersionPasses) {
    Bytes installer = bytesOf("MZ");
    for (int i = 0; i < 1000; ++i)
        installer.push_back(static_cast<std::uint8_t>(i * 7));
    const Digest digest = opensslSha256(installer);
    const AvailableUpdate signedUpdate{L"1.24.0", static_cast<std::uint32_t>(installer.size()),
                                       Bytes(digest.begin(), digest.end())};
    const Sha256 realSha = [](std::span<const std::uint8_t> bytes) {
        return std::optional(opensslSha256(bytes));
    };

    auto with = [&](auto change) {
        AvailableUpdate u = signedUpdate;
        change(u);
        return u;
    };
    Bytes shorter(installer.begin(), installer.end() - 1);
    Bytes longer = installer;
    longer.push_back(0);
    Bytes notMz = installer;
    notMz[1] = 'z';
    const Bytes tiny = bytesOf("MZ");
    const Digest tinyDigest = opensslSha256(tiny);

    struct Case {
        const char* name;
        AvailableUpdate update;
        Bytes payload;
        Sha256 sha;
        const wchar_t* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"the signed installer", signedUpdate, installer, realSha, nullptr},
        {"this version", with([](auto& u) { u.version = L"1.23.0"; }), installer, realSha,
         staleVersionFailure},
        {"an older version", with([](auto& u) { u.version = L"1.9.99"; }), installer, realSha,
         staleVersionFailure},
        {"no version", with([](auto& u) { u.version.clear(); }), installer, realSha, signatureFailure},
        {"one byte short", signedUpdate, shorter, realSha, payloadFailure},
        {"one byte long", signedUpdate, longer, realSha, payloadFailure},
        {"no MZ, size and digest signed", with([&](auto& u) {
             const Digest d = opensslSha256(notMz);
             u.digest.assign(d.begin(), d.end());
         }),
         notMz, realSha, payloadFailure},
        {"two bytes", with([&](auto& u) {
             u.size = 2;
             u.digest.assign(tinyDigest.begin(), tinyDigest.end());
         }),
         tiny, realSha, payloadFailure},
        {"digest differs in its last byte", with([](auto& u) { u.digest.back() ^= 1; }), installer, realSha,
         payloadFailure},
        {"digest cut short", with([](auto& u) { u.digest.pop_back(); }), installer, realSha, payloadFailure},
        {"hash unavailable", signedUpdate, installer, [](auto) { return std::optional<Digest>(); },
         payloadFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            verifyPayload(c.update, c.payload, c.sha);
            EXPECT_EQ(c.error, nullptr);
        } catch (const wchar_t* message) {
            ASSERT_NE(c.error, nullptr)
                << std::string(std::wstring(message).begin(), std::wstring(message).end());
            EXPECT_EQ(std::wstring(message), c.error);
        }
    }

    // The size limit holds even when the manifest's claim and the payload agree beyond it.
    Bytes huge(installerLimit + 1, 0);
    huge[0] = 'M';
    huge[1] = 'Z';
    const Digest hugeDigest = opensslSha256(huge);
    const AvailableUpdate hugeUpdate{L"1.24.0", installerLimit + 1,
                                     Bytes(hugeDigest.begin(), hugeDigest.end())};
    EXPECT_THROW(verifyPayload(hugeUpdate, huge, realSha), const wchar_t*);
    huge.pop_back();
    const Digest limitDigest = opensslSha256(huge);
    EXPECT_NO_THROW(verifyPayload({L"1.24.0", installerLimit, Bytes(limitDigest.begin(), limitDigest.end())},
                                  huge, realSha));
}

// Mutations of signed manifests: only a manifest byte for byte as it was signed with the key passes.
TEST_F(ManifestCheck, MutatedManifestsNeverPassUnlessByteIdenticalToASignedOne) {
    const std::string digest = toHex(opensslSha256(bytesOf("MZ")));
    std::vector<std::string> valid = {
        signedManifest(key_, head("1.24.0", "4096", digest)),
        signedManifest(key_, head("1.23.0", "1", digest)),
        signedManifest(key_, head("999.999.999", "16777216", digest)),
        signedManifest(key_, head("2.0.10", "123456", toHex(opensslSha256(bytesOf("other"))))),
    };
    std::vector<std::string> seeds = valid;
    seeds.push_back(signedManifest(otherKey_, head("1.24.0", "4096", digest)));
    seeds.push_back(signedManifest(otherKey_, head("3.1.4", "100", digest)));
    {
        const std::string h = head("1.25.0", "4096", digest);
        seeds.push_back(h + toHex(sign(key_, h.substr(0, h.size() - 1))) + "\n");
    }
    const std::set<std::string> signedSet(valid.begin(), valid.end());

    std::mt19937_64 random(20250314);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto lineOf = [](const std::string& text, int index) {
        size_t start = 0;
        for (int i = 0; i < index && start != std::string::npos; ++i) {
            start = text.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos || start > text.size())
            return std::pair<size_t, size_t>{text.size(), 0};
        const size_t end = text.find('\n', start);
        return std::pair<size_t, size_t>{start, (end == std::string::npos ? text.size() : end + 1) - start};
    };
    const std::string same[] = {"0123456789abcdef", "0123456789", "ABCDEF", "\n\r.\0 -+"};
    auto mutate = [&](std::string& text) {
        const size_t at = text.empty() ? 0 : below(text.size());
        switch (below(9)) {
        case 0:  // flip a bit
            if (!text.empty()) text[at] = static_cast<char>(text[at] ^ (1 << below(8)));
            break;
        case 1: {  // another character of a class the lines are made of
            const std::string& pool = same[below(4)];
            if (!text.empty()) text[at] = pool[below(pool.size())];
            break;
        }
        case 2:  // insert
            text.insert(text.begin() + static_cast<long>(at), "\n\r0a.\xff"[below(6)]);
            break;
        case 3:  // cut
            text.erase(at, 1 + below(text.size() - at + 1 > 40 ? 40 : text.size() - at + 1));
            break;
        case 4: {  // CR before a line feed
            const size_t lf = text.find('\n', at);
            if (lf != std::string::npos) text.insert(lf, "\r");
            break;
        }
        case 5:  // case
            if (!text.empty()) {
                char& c = text[at];
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 32);
                else if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
            }
            break;
        case 6: {  // a line of another seed in place of this one's
            const int line = static_cast<int>(below(6));
            const std::string& donor = seeds[below(seeds.size())];
            const auto [from, length] = lineOf(text, line);
            const auto [donorFrom, donorLength] = lineOf(donor, line);
            text.replace(from, length, donor, donorFrom, donorLength);
            break;
        }
        case 7: {  // a line repeated or two lines swapped
            const auto [from, length] = lineOf(text, static_cast<int>(below(5)));
            const std::string line = text.substr(from, length);
            if (below(2)) {
                text.insert(lineOf(text, static_cast<int>(below(6))).first, line);
            } else {
                text.erase(from, length);
                text.insert(lineOf(text, static_cast<int>(below(5))).first, line);
            }
            break;
        }
        case 8:  // trailing bytes
            text += below(2) ? "\n" : "x";
            break;
        }
    };

    const SignatureCheck verifier = verifierFor(key_);
    size_t verifications = 0;
    const SignatureCheck counting = [&](std::span<const std::uint8_t> message,
                                        std::span<const std::uint8_t> sig) {
        ++verifications;
        return verifier(message, sig);
    };
    const size_t inputs = 1'000'000;
    size_t accepted = 0;
    size_t wronglyAccepted = 0;
    size_t wronglyRefused = 0;
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < inputs; ++i) {
        std::string text = seeds[below(seeds.size())];
        for (size_t n = 1 + below(3); n > 0; --n)
            mutate(text);
        const Outcome outcome = check(text, counting);
        const bool isSigned = signedSet.count(text) != 0;
        if (outcome.accepted) ++accepted;
        if (outcome.accepted && !isSigned) {
            if (++wronglyAccepted <= 3) ADD_FAILURE() << "accepted a manifest nobody signed:\n" << text;
        }
        if (!outcome.accepted && isSigned) ++wronglyRefused;
        if (!outcome.accepted && outcome.error != signatureFailure) ADD_FAILURE() << "another message";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(wronglyAccepted, 0u);
    EXPECT_EQ(wronglyRefused, 0u);
    // The mutations must reach the signature often, or the run proves little about it.
    EXPECT_GT(verifications, inputs / 10);
    std::printf("%zu inputs, %zu signature checks, %zu accepted, %.1f s\n", inputs, verifications, accepted,
                seconds);
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/updates-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

// The blob the program holds: its header and modulus as the Windows structure lays them out.
Bytes blobFor(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    Bytes blob = {'R', 'S', 'A', '1', 0x00, 0x0c, 0, 0, 3, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes exponent(3);
    Bytes modulus(384);
    BN_bn2binpad(e, exponent.data(), 3);
    BN_bn2binpad(n, modulus.data(), 384);
    BN_free(n);
    BN_free(e);
    blob.insert(blob.end(), exponent.begin(), exponent.end());
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    return blob;
}

TEST(UpdateKey, TheBuiltInBlobIsTheConfiguredPublicKey) {
    const Pkey key = readPublicKey(SORVINTA_UPDATE_KEY_PATH);
    ASSERT_TRUE(key) << SORVINTA_UPDATE_KEY_PATH;
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 3072);
    EXPECT_EQ(Bytes(updateKeyBlob.begin(), updateKeyBlob.end()), blobFor(key.get()));
}

// The build turns a PEM public key into the blob and refuses every key the program could not use.
TEST(UpdateKey, TheBuildMakesTheBlobOnlyFromA3072BitKeyWithExponent65537) {
    TempDir dir;
    const std::string script = quoted(fs::path(SORVINTA_SOURCE_DIR) / "updates/update_key.cmake");
    auto keygen = [&](const std::string& name, const std::string& options) {
        const fs::path privateKey = dir.path / (name + ".key");
        const fs::path publicKey = dir.path / (name + ".pem");
        EXPECT_EQ(run("openssl genpkey -algorithm RSA " + options + " -out " + quoted(privateKey)), 0);
        EXPECT_EQ(run("openssl pkey -in " + quoted(privateKey) + " -pubout -out " + quoted(publicKey)), 0);
        return publicKey;
    };
    const fs::path good = keygen("good", "-pkeyopt rsa_keygen_bits:3072");
    const fs::path pkcs1 = dir.path / "pkcs1.pem";
    ASSERT_EQ(run("openssl rsa -pubin -in " + quoted(good) + " -RSAPublicKey_out -out " + quoted(pkcs1)), 0);
    const fs::path ec = dir.path / "ec.pem";
    ASSERT_EQ(
        run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 | openssl pkey -pubout -out " +
            quoted(ec)),
        0);
    const std::string goodText = slurp(good);
    const fs::path cut = dir.path / "cut.pem";
    std::ofstream(cut) << goodText.substr(0, 100) << goodText.substr(goodText.find("-----END"));
    const fs::path padded = dir.path / "padded.pem";
    std::ofstream(padded) << replaceAll(goodText, "\n-----END", "==\n-----END");

    const Pkey goodKey = readPublicKey(good);
    ASSERT_TRUE(goodKey);
    struct Case {
        const char* name;
        fs::path pem;
        bool made;
    };
    const Case cases[] = {
        {"3072 bits, 65537", good, true},
        {"the same key in its RSA form", pkcs1, true},
        {"2048 bits", keygen("2048", "-pkeyopt rsa_keygen_bits:2048"), false},
        {"3071 bits", keygen("3071", "-pkeyopt rsa_keygen_bits:3071"), false},
        {"4096 bits", keygen("4096", "-pkeyopt rsa_keygen_bits:4096"), false},
        {"exponent 3", keygen("e3", "-pkeyopt rsa_keygen_bits:3072 -pkeyopt rsa_keygen_pubexp:3"), false},
        {"a private key", dir.path / "good.key", false},
        {"an elliptic-curve key", ec, false},
        {"a cut body", cut, false},
        {"extra padding", padded, false},
        {"no file", dir.path / "none.pem", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir.path / "blob.hex";
        fs::remove(out);
        const int status = run(quoted(SORVINTA_CMAKE) + " -DPEM=" + quoted(c.pem) + " -DOUT=" + quoted(out) +
                               " -P " + script);
        if (!c.made) {
            EXPECT_NE(status, 0);
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(status, 0);
        std::string hex = slurp(out);
        while (!hex.empty() && hex.back() == '\n')
            hex.pop_back();
        EXPECT_EQ(hex, toHex(blobFor(goodKey.get())));
    }
}

TEST(PublisherCommand, KeygenAndSignMakeWhatOpensslAndTheProgramAccept) {
    TempDir dir;
    const std::string command = quoted(fs::path(SORVINTA_SOURCE_DIR) / "scripts/publish-update.sh");
    const fs::path privateKey = dir.path / "update.key";
    const fs::path publicKey = dir.path / "update.pem";
    ASSERT_EQ(run(command + " keygen " + quoted(privateKey) + " " + quoted(publicKey)), 0);
    struct stat info {};
    ASSERT_EQ(stat(privateKey.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string privateText = slurp(privateKey);
    EXPECT_NE(privateText.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    EXPECT_NE(run(command + " keygen " + quoted(privateKey) + " " + quoted(dir.path / "again.pem")), 0);
    EXPECT_EQ(slurp(privateKey), privateText) << "a key is never overwritten";

    Bytes installer = bytesOf("MZ");
    for (int i = 0; i < 70000; ++i)
        installer.push_back(static_cast<std::uint8_t>(i * 131 + (i >> 8)));
    const fs::path exe = dir.path / "Sorvinta.exe";
    std::ofstream(exe, std::ios::binary)
        .write(reinterpret_cast<const char*>(installer.data()),
               static_cast<std::streamsize>(installer.size()));
    const fs::path out = dir.path / "site";
    fs::create_directory(out);
    ASSERT_EQ(run(command + " sign " + quoted(privateKey) + " 1.24.0 " + quoted(exe) + " " + quoted(out)), 0);

    const std::string manifest = slurp(out / "latest.txt");
    EXPECT_EQ(slurp(out / "Vexa-1.24.0.exe"), slurp(exe));
    const size_t signatureStart = manifest.rfind('\n', manifest.size() - 2) + 1;
    const std::string signedPart = manifest.substr(0, signatureStart);
    const Bytes signature = decodeHex(manifest.substr(signatureStart, 768), 384);
    std::ofstream(dir.path / "signed", std::ios::binary) << signedPart;
    std::ofstream(dir.path / "signature", std::ios::binary)
        .write(reinterpret_cast<const char*>(signature.data()),
               static_cast<std::streamsize>(signature.size()));
    EXPECT_EQ(run("openssl dgst -sha256 -verify " + quoted(publicKey) + " -signature " +
                  quoted(dir.path / "signature") + " " + quoted(dir.path / "signed")),
              0);

    const Pkey key = readPublicKey(publicKey);
    ASSERT_TRUE(key);
    const Outcome outcome = check(manifest, verifierFor(key.get()));
    ASSERT_TRUE(outcome.accepted) << manifest;
    EXPECT_EQ(outcome.update.version, L"1.24.0");
    EXPECT_EQ(outcome.update.size, installer.size());
    const Digest digest = opensslSha256(installer);
    EXPECT_EQ(outcome.update.digest, Bytes(digest.begin(), digest.end()));
    EXPECT_NO_THROW(verifyPayload(outcome.update, bytesOf(slurp(out / "Vexa-1.24.0.exe")),
                                  [](auto bytes) { return std::optional(opensslSha256(bytes)); }));

    // What the program would refuse is never signed, and nothing is written for it.
    const fs::path weakKey = dir.path / "weak.key";
    ASSERT_EQ(run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + quoted(weakKey)), 0);
    const fs::path pssKey = dir.path / "pss.key";
    ASSERT_EQ(run("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:3072 -out " + quoted(pssKey)),
              0);
    const fs::path notMz = dir.path / "notmz.exe";
    std::ofstream(notMz) << "ZM and more";
    const fs::path tiny = dir.path / "tiny.exe";
    std::ofstream(tiny) << "MZ";
    const fs::path huge = dir.path / "huge.exe";
    std::ofstream(huge) << "MZ" << std::string(installerLimit - 1, 'x');
    struct Refusal {
        const char* name;
        fs::path key;
        std::string version;
        fs::path exe;
    };
    const Refusal refusals[] = {
        {"two-field version", privateKey, "1.24", exe},
        {"leading zero", privateKey, "1.024.0", exe},
        {"major zero", privateKey, "0.1.0", exe},
        {"major over 999", privateKey, "1000.0.0", exe},
        {"four fields", privateKey, "1.2.3.4", exe},
        {"no MZ", privateKey, "1.24.1", notMz},
        {"two bytes", privateKey, "1.24.1", tiny},
        {"over 16 MiB", privateKey, "1.24.1", huge},
        {"missing installer", privateKey, "1.24.1", dir.path / "none.exe"},
        {"a 2048-bit key", weakKey, "1.24.1", exe},
        {"a public key", publicKey, "1.24.1", exe},
        {"an RSA-PSS key, whose signatures the program cannot read", pssKey, "1.24.1", exe},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const fs::path target = dir.path / "refused";
        fs::create_directory(target);
        EXPECT_NE(run(command + " sign " + quoted(r.key) + " '" + r.version + "' " + quoted(r.exe) + " " +
                      quoted(target)),
                  0);
        EXPECT_TRUE(fs::is_empty(target));
        fs::remove_all(target);
    }
}

}  // namespace
}  // namespace updates
