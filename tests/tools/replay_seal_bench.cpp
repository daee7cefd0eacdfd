// What sealing costs the replay buffer: AES-256-GCM through CNG, one call per blob as the store
// makes it, for a slice's sound (19,200 bytes) and for a 1280 x 720 screen picture as JPEG; the
// positioned file writes timed apart; and whole appends through the store itself.
//
//   replay_seal_bench [--rounds N]
//
// Prints "jpeg_bytes", "seal_us_sound", "seal_us_picture", "write_us_sound", "write_us_picture"
// and "append_us" (one slice of picture and sound through ReplayStore::append), each the median
// of the rounds, microseconds per blob.
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/win32.h"
#include "recorder/jpeg_encoder.h"
#include "replay/replay_store.h"

#include <bcrypt.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace vexa;

double now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

// Median over `rounds` of the microseconds one call of `f` takes, each round long enough
// (about 50 ms) that the counter's resolution does not matter.
template <typename F> double microseconds(int rounds, F f) {
    int perRound = 1;
    for (double start = now(); now() - start < 0.05; ++perRound)
        f();
    std::vector<double> results;
    for (int r = 0; r < rounds; ++r) {
        const double start = now();
        for (int i = 0; i < perRound; ++i)
            f();
        results.push_back((now() - start) * 1e6 / perRound);
    }
    std::sort(results.begin(), results.end());
    return results[results.size() / 2];
}

// A desktop as people record it: panels, lines of text, a toolbar, a picture with gradients.
std::vector<uint8_t> screenJpeg() {
    DibSection picture(1280, 720, 24);
    if (!picture) return {};
    HDC dc = picture.dc();
    auto fill = [&](int l, int t, int r, int b, COLORREF colour) {
        const RECT rect{l, t, r, b};
        const UniqueGdiObject brush(CreateSolidBrush(colour));
        FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
    };
    fill(0, 0, 1280, 720, RGB(243, 243, 243));
    fill(0, 0, 1280, 32, RGB(32, 32, 40));
    fill(0, 32, 240, 720, RGB(230, 232, 236));
    for (int y = 48; y < 360; y += 80)
        for (int x = 280; x < 1240; x += 40)
            fill(x, y, x + 24, y + 24, RGB((x * 7) & 255, (y * 3) & 255, (x + y) & 255));
    for (int y = 380; y < 700; ++y)
        for (int x = 800; x < 1240; x += 4)
            fill(x, y, x + 4, y + 1, RGB((x - 800) * 255 / 440, (y - 380) * 255 / 320, 128));
    const UniqueGdiObject font(
        CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Arial"));
    SelectGuard selected(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    for (int line = 0; line < 30; ++line) {
        const std::wstring text = L"Строка " + std::to_wstring(line) +
                                  L": The quick brown fox jumps over the lazy dog 0123456789 — заказ №" +
                                  std::to_wstring(1000 + line * 37);
        SetTextColor(dc, RGB(20 + line * 5, 20, 60));
        TextOutW(dc, 260, 380 + line * 11, text.c_str(), static_cast<int>(text.size()));
        TextOutW(dc, 12, 44 + line * 22, text.c_str(), 12);
    }
    GdiFlush();
    const PictureView view{static_cast<const uint8_t*>(picture.bits()), 1280, 720,
                           static_cast<int32_t>(picture.stride())};
    try {
        return encodeJpeg(view, 70);
    } catch (const std::wstring&) {
        return {};
    }
}

std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        b = static_cast<uint8_t>(seed);
    }
    return bytes;
}

// AES-256-GCM exactly as the store keys and calls it.
struct Cipher {
    UniqueCngAlgorithm algorithm;
    UniqueCngKey key;
    uint64_t counter = 0;
    std::vector<uint8_t> scratch;

    bool open() {
        uint8_t bytes[32];
        if (BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_AES_ALGORITHM, nullptr, 0) < 0 ||
            BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                              sizeof BCRYPT_CHAIN_MODE_GCM, 0) < 0 ||
            BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
            return false;
        const bool made =
            BCryptGenerateSymmetricKey(algorithm.get(), key.put(), nullptr, 0, bytes, 32, 0) >= 0;
        SecureZeroMemory(bytes, sizeof bytes);
        return made;
    }
    bool seal(const std::vector<uint8_t>& plain) {
        std::array<uint8_t, 12> nonce{};
        std::array<uint8_t, 16> tag{};
        ++counter;
        for (int i = 0; i < 8; ++i)
            nonce[i] = static_cast<uint8_t>(counter >> (8 * i));
        BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
        BCRYPT_INIT_AUTH_MODE_INFO(info);
        info.pbNonce = nonce.data();
        info.cbNonce = 12;
        info.pbTag = tag.data();
        info.cbTag = 16;
        scratch.resize(plain.size());
        ULONG done = 0;
        const ULONG length = static_cast<ULONG>(plain.size());
        return BCryptEncrypt(key.get(), const_cast<PUCHAR>(plain.data()), length, &info, nullptr, 0,
                             scratch.data(), length, &done, 0) >= 0 &&
               done == length;
    }
};

// Positioned writes into a delete-on-close file in the temporary folder, ten blobs to a file
// as the store lays them.
struct Writer {
    UniqueFile file;
    uint32_t offset = 0;
    int blobs = 0;
    bool ok = true;

    void write(const std::vector<uint8_t>& bytes) {
        if (blobs++ % 10 == 0) {
            wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
            GetTempPathW(MAX_PATH + 1, folder);
            GetTempFileNameW(folder, L"Vxb", 0, path);
            file.reset(CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
            offset = 0;
        }
        LARGE_INTEGER position;
        position.QuadPart = offset;
        DWORD written = 0;
        ok = ok && file && SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN) &&
             WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
             written == bytes.size();
        offset += static_cast<uint32_t>(bytes.size());
    }
};

void say(const char* key, double value) {
    std::printf("%s %.3f\n", key, value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int rounds = 9;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::wcscmp(argv[i], L"--rounds") == 0) rounds = std::max(1, _wtoi(argv[i + 1]));
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int status = 1;
    {
        const std::vector<uint8_t> picture = screenJpeg();
        const std::vector<uint8_t> sound = noise(19200, 12345);
        Cipher cipher;
        if (picture.empty() || !cipher.open()) {
            std::printf("error no picture or no cipher\n");
        } else {
            bool ok = true;
            const double sealSound = microseconds(rounds, [&] { ok = cipher.seal(sound) && ok; });
            const double sealPicture = microseconds(rounds, [&] { ok = cipher.seal(picture) && ok; });
            Writer writer;
            const double writeSound = microseconds(rounds, [&] { writer.write(sound); });
            const double writePicture = microseconds(rounds, [&] { writer.write(picture); });
            ok = ok && writer.ok;

            // Whole slices through the store: every picture differs from the last, so each one is
            // sealed and written.
            double append = 0;
            try {
                ReplayStore store;
                store.open();
                std::vector<uint8_t> frame = picture;
                uint32_t n = 0;
                append = microseconds(rounds, [&] {
                    ++n;
                    std::memcpy(frame.data() + frame.size() / 2, &n, sizeof n);
                    store.append(frame.data(), static_cast<uint32_t>(frame.size()), sound.data(),
                                 static_cast<uint32_t>(sound.size()));
                });
            } catch (const std::wstring&) {
                ok = false;
            }
            std::printf("jpeg_bytes %zu\n", picture.size());
            say("seal_us_sound", sealSound);
            say("seal_us_picture", sealPicture);
            say("write_us_sound", writeSound);
            say("write_us_picture", writePicture);
            say("append_us", append);
            if (!ok) std::printf("error a seal, a write or an append failed\n");
            status = ok ? 0 : 1;
        }
    }
    CoUninitialize();
    return status;
}
