#include "common/com_ptr.h"
#include "common/error.h"
#include "recorder/settings.h"

#include <objbase.h>

namespace vexa {

namespace {

constexpr wchar_t resourcesMessage[] = L"Недостаточно ресурсов для записи. Попробуйте снизить качество.";
constexpr wchar_t comMessage[] = L"Не удалось открыть компоненты мультимедиа Windows.";
constexpr wchar_t aviFallbackHint[] = L"\n\nВ меню «Качество» можно выбрать запасной режим AVI.";
constexpr wchar_t partialFileHint[] = L"\n\nПроверьте частичную запись в папке сохранения.";

} // namespace

void Session::reset(const Settings& settings, HWND window) {
    encoderKind = encoderPreparing;
    fileSize = 0;
    currentFrameRate = settings.frameRate;
    micActive = false;
    soundMuted = false;
    micMuted = false;
    monitorChanged = false;
    stopRequested = false;
    notifyWindow = window;
    recordedTime = 0;
    ended = false;
    outputPath.clear();
    errorText.clear();
}

void Session::run(Settings settings) {
    bool mediaStarted = false;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        checkResult(com, comMessage);
        if (!stopRequested) record(*this, settings, mediaStarted);
    } catch (const std::wstring& message) {
        errorText = message;
    } catch (...) {
        errorText = resourcesMessage;
    }
    micActive = false;
    if (mediaStarted) stopMediaFoundation();

    const bool mp4ThroughWindows = !settings.avi && settings.ffmpegPath.empty();
    if (mp4ThroughWindows && !errorText.empty() && (!outputPath.empty() || FAILED(com)) &&
        (recordedTime == 0 || !mediaStarted)) {
        errorText += aviFallbackHint;
    }
    if (SUCCEEDED(com)) CoUninitialize();

    if (!errorText.empty() && !outputPath.empty()) {
        if (recordedTime != 0) {
            errorText += partialFileHint;
        } else {
            DeleteFileW(outputPath.c_str());
        }
        outputPath.clear();
    }
    ended = true;
    PostMessageW(notifyWindow, messageSessionEnded, 0, 0);
}

} // namespace vexa
