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

}  // namespace app
