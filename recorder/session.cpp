#include "common/com_ptr.h"
#include "common/error.h"
#include "recorder/session_outcome.h"
#include "recorder/settings.h"

#include <objbase.h>

namespace vexa {

namespace {

constexpr wchar_t resourcesMessage[] = L"Недостаточно ресурсов для записи. Попробуйте снизить качество.";
constexpr wchar_t comMessage[] = L"Не удалось открыть компоненты мультимедиа Windows.";

}  // namespace

void Session::reset(const Settings& settings, HWND window) {
    encoderKind = encoderPreparing;
    fileSize = 0;
    currentFrameRate = settings.frameRate;
    micActive = false;
    soundMuted = false;
    micMuted = false;
    monitorChanged = false;
    stopRequested = false;
    ended = false;
    notifyWindow = window;
    recordedTime = 0;
    outputPath.clear();
    errorText.clear();
}

void Session::run(Settings settings) {
    bool mediaStarted = false;
    bool comFailed = false;
    {
        const ComApartment com(COINIT_MULTITHREADED);
        comFailed = FAILED(com.result());
        try {
            checkResult(com.result(), comMessage);
            if (!stopRequested) record(*this, settings, mediaStarted);
        } catch (const std::wstring& message) {
            errorText = message;
        } catch (...) {
            errorText = resourcesMessage;
        }
        micActive = false;
        if (mediaStarted) stopMediaFoundation();
    }

    SessionEnd end;
    end.mp4ThroughWindows = !settings.avi && settings.ffmpegPath.empty();
    end.failed = !errorText.empty();
    end.haveFile = !outputPath.empty();
    end.comFailed = comFailed;
    end.framesRecorded = recordedTime != 0;
    end.mediaStarted = mediaStarted;
    const SessionOutcome outcome = sessionOutcome(end);
    errorText += outcome.hints;
    if (outcome.deleteFile) DeleteFileW(outputPath.c_str());
    if (outcome.clearPath) outputPath.clear();

    ended = true;
    PostMessageW(notifyWindow, messageSessionEnded, 0, 0);
}

}  // namespace vexa
