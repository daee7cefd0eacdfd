#pragma once
#include "common/win32.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

namespace vexa {

// Media Foundation is looked up at run time, never linked: machines without it (N editions,
// Wine) still record AVI. Tests may fill the table with their own functions.
struct MediaFoundationTable {
    HRESULT(WINAPI* MFStartup)(ULONG version, DWORD flags) = nullptr;
    HRESULT(WINAPI* MFShutdown)() = nullptr;
    HRESULT(WINAPI* MFCreateMediaType)(IMFMediaType** type) = nullptr;
    HRESULT(WINAPI* MFCreateAttributes)(IMFAttributes** attributes, UINT32 size) = nullptr;
    HRESULT(WINAPI* MFCreateMemoryBuffer)(DWORD length, IMFMediaBuffer** buffer) = nullptr;
    HRESULT(WINAPI* MFCreateSample)(IMFSample** sample) = nullptr;
    HRESULT(WINAPI* MFCreateSinkWriterFromURL)
    (LPCWSTR url, IMFByteStream* stream, IMFAttributes* attributes, IMFSinkWriter** writer) = nullptr;
    // The export reads its source through this one; it may be missing where the rest is there.
    HRESULT(WINAPI* MFCreateSourceReaderFromURL)
    (LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader) = nullptr;
    bool loaded = false;
};

// The process-wide table, loaded on first use from the system directory; nullptr when a
// library or function is missing.
MediaFoundationTable* mediaFoundation();

// For tests: replaces the process-wide table; one with `loaded` false stands for missing
// libraries. Call it while no recording runs.
void installMediaFoundation(const MediaFoundationTable& replacement);

}  // namespace vexa
