// Adds a certificate authority to the machine's trusted roots, or takes it out again, so that
// WinHTTP accepts a test server's certificate.
//
//   cert_store add|remove CERTIFICATE.der
#include "common/handle.h"
#include "common/win32.h"

#include <wincrypt.h>

#include <string>
#include <vector>

namespace {

bool readAll(const wchar_t* path, std::vector<BYTE>& out) {
    vexa::UniqueFile file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (1 << 20)) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    return ReadFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr) &&
           got == out.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::wstring action = argv[1];
    std::vector<BYTE> der;
    if (!readAll(argv[2], der)) return 3;
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return 4;
    bool done = false;
    if (action == L"add") {
        done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                static_cast<DWORD>(der.size()),
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (action == L"remove") {
        PCCERT_CONTEXT wanted =
            CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
        if (wanted) {
            // Deleting frees the found context, even on failure.
            PCCERT_CONTEXT found =
                CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
            done = found && CertDeleteCertificateFromStore(found);
            CertFreeCertificateContext(wanted);
        }
    }
    CertCloseStore(store, 0);
    return done ? 0 : 1;
}
