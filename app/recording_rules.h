#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a recording is asked for, the two feedback sounds and the text that announces a file.
namespace app {

// The picture side of a recording, from the quality preset and the economy switch.
struct RecordingFormat {
    int32_t targetHeight = 1080;
    int32_t frameRate = 30;
    bool avi = false;
    bool compatibleCapture = true;
};
RecordingFormat recordingFormat(uint32_t quality, bool eco, bool compatibleCapture);

struct FeedbackTones {
    double first;
    double second;
};
inline constexpr FeedbackTones risingTones{660, 990};   // a recording has started
inline constexpr FeedbackTones fallingTones{880, 550};  // a recording was saved

// A whole in-memory WAVE file: 22,050 Hz, mono, 16 bits, two tones of 1,984 samples each with a
// short rise and a longer fall.
std::vector<uint8_t> feedbackWave(FeedbackTones tones);

// "hh:mm:ss   ·   name.avi": the saved time and the file name part of the path.
std::wstring savedNoticeText(int64_t seconds, std::wstring_view path);

// How a recording ended, and what the program was doing at the time.
struct SessionEnd {
    bool saved = false;   // the session kept a file
    bool failed = false;  // the session has an error text
    bool exitRequested = false;
    bool systemEnding = false;  // Windows is logging the user off or shutting down
    bool startedHidden = false;
    bool gameButtonVisible = false;
    bool quiet = false;
    bool autoCopy = false;
};

// What the window does about it, in this order.
struct SessionEndActions {
    bool delayIndicator = false;  // the indicator refreshed 1.9 s later
    bool copyBeforeExit = false;  // the file onto the clipboard before the program ends
    bool showWindow = false;
    bool showError = false;  // the error text in a box owned by the main window
    bool destroyWindow = false;
    bool announceSaved = false;  // the falling sound and the notice (which copies with AutoCopy)
};
SessionEndActions sessionEndActions(const SessionEnd& end);

}  // namespace app
