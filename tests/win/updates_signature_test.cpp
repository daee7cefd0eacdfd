#include "updates/signature.h"

#include "common/win32.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace updates {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// The build makes these with the publisher's command beside the updates library.
fs::path fixtures() {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return fs::path(exe).parent_path() / L"../../updates/fixtures";
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path.string();
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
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

Bytes blob(const char* name) {
    std::string hex = readText(fixtures() / name);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
        hex.pop_back();
    return decodeHex(hex, hex.size() / 2);
}

class UpdateFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fixtures() / "made"))
            GTEST_SKIP() << "no fixtures (the build needs bash and openssl)";
        key = blob("public.hex");
        otherKey = blob("other-public.hex");
    }
    SignatureCheck verifierWith(const Bytes& keyBlob) const {
        return [keyBlob](std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) {
            return manifestSignatureValid(message, signature, keyBlob);
        };
    }
    Bytes key;
    Bytes otherKey;
};

TEST_F(UpdateFixtures, Sha256MatchesSha256sum) {
    std::istringstream sums(readText(fixtures() / "sha256.txt"));
    std::string digest, name;
    int files = 0;
    while (sums >> digest >> name) {
        SCOPED_TRACE(name);
        const auto ours = sha256(readFile(fixtures() / name));
        ASSERT_TRUE(ours);
        EXPECT_EQ(toHex(*ours), digest);
        ++files;
    }
    EXPECT_EQ(files, 5) << "empty, 3, 64, 1,000,003 bytes and the installer";
}

TEST_F(UpdateFixtures, TheVerifyAcceptsThePublishersSignaturesAndNothingElse) {
    for (const char* version : {"v1.24.0", "v1.23.0"}) {
        SCOPED_TRACE(version);
        const Bytes body = readFile(fixtures() / version / "latest.txt");
        const ManifestLines lines = splitManifest(body);
        Bytes signedBytes(lines.signedBytes.begin(), lines.signedBytes.end());
        EXPECT_TRUE(manifestSignatureValid(signedBytes, lines.signature, key));
        EXPECT_FALSE(manifestSignatureValid(signedBytes, lines.signature, otherKey));
        EXPECT_FALSE(manifestSignatureValid(signedBytes, lines.signature)) << "the built-in key is another";

        for (size_t i = 0; i < signedBytes.size(); ++i) {
            signedBytes[i] ^= 0x01;
            EXPECT_FALSE(manifestSignatureValid(signedBytes, lines.signature, key)) << "signed byte " << i;
            signedBytes[i] ^= 0x01;
        }
        Bytes signature = lines.signature;
        for (size_t i : {size_t{0}, size_t{191}, signature.size() - 1}) {
            signature[i] ^= 0x80;
            EXPECT_FALSE(manifestSignatureValid(signedBytes, signature, key)) << "signature byte " << i;
            signature[i] ^= 0x80;
        }
        const Bytes shortSignature(signature.begin(), signature.end() - 1);
        EXPECT_FALSE(manifestSignatureValid(signedBytes, shortSignature, key));
        Bytes brokenKey = key;
        brokenKey[0] = 'X';  // no "RSA1" magic: the import fails, which is a refusal
        EXPECT_FALSE(manifestSignatureValid(signedBytes, lines.signature, brokenKey));
    }
}

TEST_F(UpdateFixtures, PublishedManifestsAsTheProgramReadsThem) {
    const std::string good = readText(fixtures() / "v1.24.0/latest.txt");
    const Bytes installer = readFile(fixtures() / "installer.exe");
    const auto installerDigest = sha256(installer);
    ASSERT_TRUE(installerDigest);

    const AvailableUpdate update = checkManifest(Bytes(good.begin(), good.end()), verifierWith(key));
    EXPECT_EQ(update.version, L"1.24.0");
    EXPECT_EQ(update.size, installer.size());
    EXPECT_EQ(update.digest, Bytes(installerDigest->begin(), installerDigest->end()));
    EXPECT_NO_THROW(verifyPayload(update, installer));
    Bytes changed = installer;
    changed[changed.size() / 2] ^= 1;
    EXPECT_THROW(verifyPayload(update, changed), const wchar_t*);

    const std::string same = readText(fixtures() / "v1.23.0/latest.txt");
    const AvailableUpdate none = checkManifest(Bytes(same.begin(), same.end()), verifierWith(key));
    EXPECT_TRUE(none.version.empty());
    EXPECT_EQ(none.size, 0u);
    EXPECT_TRUE(none.digest.empty());

    // A byte changed in each line, to one the line may hold, so only the signature can tell.
    struct Refused {
        std::string name;
        std::string body;
    };
    std::vector<Refused> refused;
    size_t start = 0;
    for (int line = 1; line <= 5; ++line) {
        const size_t end = good.find('\n', start);
        std::string body = good;
        char& c = body[line == 1 ? start : end - 1];
        c = line == 1 ? 'W' : (c == '0' ? '1' : '0');
        refused.push_back({"line " + std::to_string(line), body});
        start = end + 1;
    }
    std::string crlf;
    for (char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    refused.push_back({"carriage returns", crlf});
    refused.push_back({"another key", readText(fixtures() / "other/latest.txt")});
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        try {
            checkManifest(Bytes(r.body.begin(), r.body.end()), verifierWith(key));
            ADD_FAILURE() << "accepted";
        } catch (const wchar_t* message) {
            EXPECT_EQ(std::wstring(message), signatureFailure);
        }
    }
    EXPECT_THROW(checkSignedManifest(Bytes(good.begin(), good.end())), const wchar_t*)
        << "signed with a test key, not the publisher's";
}

// The blob the build makes is the one Windows itself decodes from the PEM, and CNG takes it.
TEST_F(UpdateFixtures, TheBuildsKeyBlobIsWhatWindowsMakesOfThePem) {
    const std::string pem = readText(fixtures() / "public.pem");
    DWORD derLength = 0;
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &derLength, nullptr,
                                     nullptr));
    Bytes der(derLength);
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &derLength,
                                     nullptr, nullptr));
    CERT_PUBLIC_KEY_INFO* info = nullptr;
    DWORD infoLength = 0;
    ASSERT_TRUE(CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(), derLength,
                                    CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &infoLength));
    BCRYPT_KEY_HANDLE imported = nullptr;
    const BOOL decoded = CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &imported);
    LocalFree(info);
    ASSERT_TRUE(decoded);
    ULONG length = 0;
    ASSERT_GE(BCryptExportKey(imported, nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &length, 0), 0);
    Bytes exported(length);
    ASSERT_GE(BCryptExportKey(imported, nullptr, BCRYPT_RSAPUBLIC_BLOB, exported.data(), length, &length, 0),
              0);
    BCryptDestroyKey(imported);
    EXPECT_EQ(toHex(exported), toHex(key));

    BCRYPT_ALG_HANDLE rsa = nullptr;
    ASSERT_GE(BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0), 0);
    BCRYPT_KEY_HANDLE builtIn = nullptr;
    EXPECT_GE(BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPUBLIC_BLOB, &builtIn,
                                  const_cast<PUCHAR>(updateKeyBlob.data()), updateKeyBlob.size(), 0),
              0);
    if (builtIn) BCryptDestroyKey(builtIn);
    BCryptCloseAlgorithmProvider(rsa, 0);
}

}  // namespace
}  // namespace updates
