#include "app/recording_rules.h"

#include "app/layout.h"
#include "app/settings_ranges.h"

#include <algorithm>
#include <cmath>

namespace app {

RecordingFormat recordingFormat(uint32_t quality, bool eco, bool compatibleCapture) {
    const QualityPreset& preset = qualityPreset(quality);
    RecordingFormat format;
    format.targetHeight = eco ? ecoLines : preset.lines;
    format.frameRate = eco ? ecoFrameRate : preset.frameRate;
    format.avi = preset.avi;
    format.compatibleCapture = compatibleCapture || eco;
    return format;
}

namespace {

constexpr uint32_t sampleRate = 22'050;
constexpr int toneSamples = 1'984;
constexpr int totalSamples = 2 * toneSamples + 1;  // 3,969 samples, 0.18 s
constexpr uint32_t dataBytes = totalSamples * 2;
constexpr double twoPi = 6.283185307;

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

std::vector<uint8_t> feedbackWave(FeedbackTones tones) {
    std::vector<uint8_t> wave;
    wave.reserve(44 + dataBytes);
    putTag(wave, "RIFF");
    put32(wave, 36 + dataBytes);
    putTag(wave, "WAVE");
    putTag(wave, "fmt ");
    put32(wave, 16);
    put16(wave, 1);  // PCM
    put16(wave, 1);  // mono
    put32(wave, sampleRate);
    put32(wave, sampleRate * 2);  // bytes per second
    put16(wave, 2);               // block align
    put16(wave, 16);              // bits per sample
    putTag(wave, "data");
    put32(wave, dataBytes);
    for (int i = 0; i < totalSamples; ++i) {
        const int d = i % toneSamples;
        const double frequency = i < toneSamples ? tones.first : tones.second;
        const double gain = std::min({1.0, d / 135.0, (toneSamples - d) / 600.0});
        const auto sample =
            static_cast<int16_t>(gain * 6800.0 * std::sin(frequency * twoPi * d / sampleRate));
        put16(wave, static_cast<uint16_t>(sample));
    }
    return wave;
}

std::wstring savedNoticeText(int64_t seconds, std::wstring_view path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    return clockText(seconds) + L"   ·   " + std::wstring(name);
}

SessionEndActions sessionEndActions(const SessionEnd& end) {
    SessionEndActions actions;
    const bool kept = end.saved && !end.failed;
    // While Windows ends the session nobody is left to read a box, a notice or the clipboard.
    if (end.systemEnding) {
        actions.destroyWindow = end.exitRequested;
        return actions;
    }
    if (end.exitRequested) {
        actions.copyBeforeExit = end.autoCopy && kept;
        actions.showError = end.failed;
        actions.destroyWindow = true;
        return actions;
    }
    actions.delayIndicator = !end.quiet && kept;
    actions.showWindow = (!end.startedHidden && !end.gameButtonVisible) || end.failed;
    actions.showError = end.failed;
    actions.announceSaved = kept;
    return actions;
}

}  // namespace app
