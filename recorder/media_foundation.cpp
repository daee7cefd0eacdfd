#include "recorder/media_foundation.h"

#include "recorder/settings.h"

#include <mutex>

namespace vexa {

namespace {

template <typename F> bool lookUp(HMODULE module, const char* name, F& into) {
    into = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return into != nullptr;
}

MediaFoundationTable table;
std::once_flag loadOnce;

void load() {
    // The libraries stay loaded for the life of the process.
    HMODULE plat = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE readWrite = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!plat || !readWrite) return;
    table.loaded = lookUp(plat, "MFStartup", table.MFStartup) &&
                   lookUp(plat, "MFShutdown", table.MFShutdown) &&
                   lookUp(plat, "MFCreateMediaType", table.MFCreateMediaType) &&
                   lookUp(plat, "MFCreateAttributes", table.MFCreateAttributes) &&
                   lookUp(plat, "MFCreateMemoryBuffer", table.MFCreateMemoryBuffer) &&
                   lookUp(plat, "MFCreateSample", table.MFCreateSample) &&
                   lookUp(readWrite, "MFCreateSinkWriterFromURL", table.MFCreateSinkWriterFromURL);
    // Only the export needs it; recordings go on without.
    lookUp(readWrite, "MFCreateSourceReaderFromURL", table.MFCreateSourceReaderFromURL);
}

}  // namespace

MediaFoundationTable* mediaFoundation() {
    std::call_once(loadOnce, load);
    return table.loaded ? &table : nullptr;
}

void installMediaFoundation(const MediaFoundationTable& replacement) {
    std::call_once(loadOnce, [] {});  // the real libraries are not wanted any more
    table = replacement;
}

void stopMediaFoundation() {
    if (MediaFoundationTable* mf = mediaFoundation()) mf->MFShutdown();
}

}  // namespace vexa
