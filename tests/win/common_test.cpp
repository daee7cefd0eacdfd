#include "common/com_ptr.h"
#include "common/dib_section.h"
#include "common/handle.h"
#include "common/steady_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace vexa {
namespace {

TEST(OwnedHandles, ReleasingKeepsTheLastError) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    SetLastError(ERROR_DISK_FULL);
    event.reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(event);

    UniqueFile missing(
        CreateFileW(L"C:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
}

TEST(SteadyClock, AdvancesInHundredNanoseconds) {
    const int64_t a = steadyNow();
    Sleep(50);
    const int64_t b = steadyNow();
    EXPECT_GE(b - a, 400'000);
    EXPECT_LT(b - a, 5'000'000);
}

TEST(DibSection, TheContextDrawsIntoTopDownPaddedRows) {
    struct Case {
        int bitsPerPixel;
        size_t stride;
    };
    // 5 pixels of 3 bytes need 15 bytes: rows are padded to 16.
    for (const Case c : {Case{24, 16}, Case{32, 20}}) {
        SCOPED_TRACE(c.bitsPerPixel);
        const DibSection picture(5, 3, c.bitsPerPixel);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture.stride(), c.stride);
        EXPECT_EQ(picture.width(), 5);
        EXPECT_EQ(picture.height(), 3);
        auto* bytes = static_cast<uint8_t*>(picture.bits());
        std::memset(bytes, 0, picture.stride() * 3);
        ASSERT_TRUE(PatBlt(picture.dc(), 0, 2, 5, 1, WHITENESS));
        SetPixel(picture.dc(), 0, 0, RGB(10, 20, 30));
        GdiFlush();
        const size_t pixel = size_t(c.bitsPerPixel / 8);
        // Row 0 comes first in memory, blue first in each pixel.
        EXPECT_EQ(bytes[0], 30);
        EXPECT_EQ(bytes[1], 20);
        EXPECT_EQ(bytes[2], 10);
        EXPECT_EQ(bytes[picture.stride()], 0);                         // row 1 untouched
        EXPECT_EQ(bytes[2 * picture.stride() + 4 * pixel + 2], 0xFF);  // last pixel of the bottom row
    }
}

TEST(DibSection, WhatCannotBeMadeLeavesNothing) {
    struct Case {
        int width, height, bitsPerPixel;
    };
    for (const Case c : {Case{0, 5, 32}, Case{5, 0, 24}, Case{5, -3, 32}, Case{4, 4, 16}}) {
        const DibSection picture(c.width, c.height, c.bitsPerPixel);
        EXPECT_FALSE(picture) << c.width << "x" << c.height << "x" << c.bitsPerPixel;
        EXPECT_EQ(picture.dc(), nullptr);
        EXPECT_EQ(picture.bits(), nullptr);
        EXPECT_EQ(picture.stride(), 0u);
    }
}

TEST(DibSection, MovesAndReleasesBitmapAndContext) {
    DibSection first(8, 8, 32);
    ASSERT_TRUE(first);
    const HDC dc = first.dc();
    const HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    ASSERT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));

    DibSection second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(first.dc(), nullptr);
    EXPECT_EQ(second.dc(), dc);
    second = DibSection(2, 2, 24);  // the old picture goes before the new one is taken
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    EXPECT_EQ(GetObjectType(dc), 0u);

    SetLastError(ERROR_DISK_FULL);
    second.reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(second);
}

TEST(RegistryKeys, OpenedAndCreatedKeysAreClosedByTheirOwner) {
    const wchar_t* path = L"Software\\VexaCommonTest";
    RegDeleteTreeW(HKEY_CURRENT_USER, path);
    EXPECT_FALSE(openRegistryKey(HKEY_CURRENT_USER, path, KEY_QUERY_VALUE));

    HKEY raw = nullptr;
    {
        const UniqueRegistryKey created = createRegistryKey(HKEY_CURRENT_USER, path, KEY_SET_VALUE);
        ASSERT_TRUE(created);
        const DWORD value = 7;
        EXPECT_EQ(RegSetValueExW(created.get(), L"Seven", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value),
                  ERROR_SUCCESS);
        UniqueRegistryKey opened = openRegistryKey(HKEY_CURRENT_USER, path, KEY_QUERY_VALUE);
        ASSERT_TRUE(opened);
        DWORD read = 0, size = sizeof read;
        EXPECT_EQ(
            RegQueryValueExW(opened.get(), L"Seven", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(read, 7u);
        raw = opened.get();
    }
    // Closed at the end of the scope: the handle no longer reads.
    DWORD size = 0;
    EXPECT_NE(RegQueryValueExW(raw, L"Seven", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path), ERROR_SUCCESS);
}

TEST(CoTaskMemory, FreedByItsOwner) {
    ComPtr<IMalloc> allocator;
    ASSERT_EQ(CoGetMalloc(1, allocator.put()), S_OK);
    auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(16 * sizeof(wchar_t)));
    ASSERT_NE(text, nullptr);
    {
        UniqueCoTaskString owned(text);
        EXPECT_EQ(allocator->DidAlloc(text), 1);
        // put() frees what it held before the new value arrives.
        *owned.put() = static_cast<wchar_t*>(CoTaskMemAlloc(8));
        EXPECT_EQ(allocator->DidAlloc(text), 0);
        text = owned.get();
    }
    EXPECT_EQ(allocator->DidAlloc(text), 0);
}

}  // namespace
}  // namespace vexa
