#include "common/com_ptr.h"
#include "common/handle.h"
#include "common/steady_clock.h"
#include "common/wide.h"
#include "recorder/audio_source.h"
#include "tests/common/utf8.h"
#include "tests/win/tone_player.h"

#include <gtest/gtest.h>

#include <mmdeviceapi.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

// These tests need the private sound server of scripts/pulse-env.sh: its null sink is the
// default output and the sink's monitor the default capture device.
namespace vexa {
namespace {

const std::wstring systemSoundMessage =
    L"Системный звук недоступен. Проверьте устройство вывода или отключите звук компьютера.";
const std::wstring microphoneMessage =
    L"Микрофон недоступен. Проверьте разрешения Windows для классических приложений или отключите микрофон.";

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

bool haveSoundServer() {
    return !environment(L"PULSE_SERVER").empty();
}

// Samples between consecutive rising zero crossings, found to a fraction of a sample.
std::vector<double> risingCrossingPeriods(const std::vector<int16_t>& s, int channel, size_t begin,
                                          size_t end) {
    std::vector<double> periods;
    double lastCrossing = -1;
    for (size_t i = begin + 1; i < end; ++i) {
        const double a = s[2 * (i - 1) + channel], b = s[2 * i + channel];
        if (a < 0 && b >= 0) {
            const double crossing = static_cast<double>(i - 1) + -a / (b - a);
            if (lastCrossing >= 0) periods.push_back(crossing - lastCrossing);
            lastCrossing = crossing;
        }
    }
    return periods;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::wstring openFailure(AudioSource& source, bool loopback) {
    try {
        source.open(loopback);
    } catch (const std::wstring& message) {
        return message;
    }
    return L"(opened)";
}

TEST(AudioSource, MicrophoneHearsAToneOnTheTimeLine) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server: run under scripts/pulse-env.sh";
    ComApartment com(COINIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(com.result()));

    AudioSource microphone;
    ASSERT_NO_THROW(microphone.open(false));
    EXPECT_EQ(microphone.format(), (SampleFormat{2, 4, 48'000, true}));
    EXPECT_EQ(microphone.message(), microphoneMessage);

    TonePlayer player;
    ASSERT_TRUE(player.open(1000, 0.5f));
    MixRing ring;
    const int64_t origin = steadyNow();
    ASSERT_EQ(microphone.start(), S_OK);
    while (steadyNow() - origin < 18'000'000) {
        player.feed();
        microphone.poll(ring, origin, false);
        Sleep(5);
    }
    microphone.poll(ring, origin, false);
    ASSERT_GT(ring.capacity(), 0) << "no packet arrived";

    // Everything placed so far lies before now; the tone has certainly arrived by 0.5 s.
    const int64_t end = soundPositionOfTime(steadyNow() - origin);
    std::vector<int16_t> out;
    readSoundBlocks(ring, end, aviSoundBlockFrames,
                    [&](const SoundBlock& b) { out.insert(out.end(), b.samples, b.samples + 2 * b.frames); });
    ASSERT_EQ(static_cast<int64_t>(out.size()), 2 * end);
    // Judged from 0.5 s to 1.5 s. This Wine stamps packets when it reads them from the server,
    // so packets read together share one stamp: the time line must still carry the tone once,
    // every 5 ms of it at the tone's own level, neither silent nor laid over itself.
    ASSERT_GE(out.size(), 2 * 72'000u);
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        const std::vector<double> periods = risingCrossingPeriods(out, channel, 24'000, 72'000);
        EXPECT_GE(periods.size(), 300u) << "the tone must fill a good part of the second";
        EXPECT_NEAR(median(periods), 48.0, 0.25) << "1000 Hz is 48 samples a period";
        const auto exact =
            std::count_if(periods.begin(), periods.end(), [](double p) { return std::abs(p - 48.0) < 0.5; });
        EXPECT_GE(exact * 4, static_cast<long>(periods.size() * 3));
        int peak = 0;
        for (size_t i = 24'000; i < 72'000; ++i)
            peak = std::max(peak, std::abs(int{out[2 * i + channel]}));
        EXPECT_GE(peak, 15'000);  // the tone is played at half scale
        int brokenWindows = 0;
        for (size_t first = 24'000; first < 72'000; first += 240) {
            double sum = 0;
            for (size_t i = first; i < first + 240; ++i)
                sum += static_cast<double>(out[2 * i + channel]) * out[2 * i + channel];
            const double rms = std::sqrt(sum / 240);
            if (std::abs(rms - 0.5 * 32767 / std::numbers::sqrt2) > 0.1 * 0.5 * 32767 / std::numbers::sqrt2)
                ++brokenWindows;
        }
        EXPECT_EQ(brokenWindows, 0) << "5-ms windows off the tone's level";
    }

    // Muted: the packets keep coming and the time line moves on, but nothing is mixed. The
    // last packet heard may reach a few milliseconds past the read position.
    const int64_t mutedFrom = steadyNow();
    while (steadyNow() - mutedFrom < 5'000'000) {
        player.feed();
        microphone.poll(ring, origin, true);
        Sleep(5);
    }
    const int64_t mutedEnd = soundPositionOfTime(steadyNow() - origin);
    std::vector<int16_t> muted(static_cast<size_t>(2 * (mutedEnd - end)));
    ring.read(static_cast<uint32_t>(mutedEnd - end), muted.data());
    EXPECT_EQ(std::count(muted.begin() + 2 * 960, muted.end(), 0), static_cast<long>(muted.size() - 2 * 960));

    microphone.stop();
    EXPECT_FALSE(microphone.isOpen());
    microphone.poll(ring, origin, false);  // a stopped source is simply not polled
}

TEST(AudioSource, LoopbackReportsTheSystemSoundMessage) {
    if (!haveSoundServer()) GTEST_SKIP() << "no sound server: run under scripts/pulse-env.sh";
    ComApartment com(COINIT_MULTITHREADED);
    AudioSource system;
    // This Wine has no loopback capture: the capture service is refused for a render endpoint.
    EXPECT_EQ(openFailure(system, true), systemSoundMessage + L" (0x88890003)");
    EXPECT_FALSE(system.isOpen());
    EXPECT_EQ(system.start(), E_POINTER);
}

// Wine's list of sound drivers for the prefix, emptied for as long as this object lives. Wine
// then finds no endpoint, exactly as when no sound server answers.
class WineSoundDriversOff {
public:
    WineSoundDriversOff() {
        wchar_t value[256];
        DWORD size = sizeof value;
        had_ = RegGetValueW(HKEY_CURRENT_USER, key, L"Audio", RRF_RT_REG_SZ, nullptr, value, &size) ==
               ERROR_SUCCESS;
        if (had_) old_ = value;
        ok_ =
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Audio", REG_SZ, L"", sizeof(wchar_t)) == ERROR_SUCCESS;
    }
    ~WineSoundDriversOff() {
        if (had_)
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Audio", REG_SZ, old_.c_str(),
                            static_cast<DWORD>((old_.size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"Audio");
    }
    bool ok() const { return ok_; }

private:
    static constexpr wchar_t key[] = L"Software\\Wine\\Drivers";
    bool had_ = false, ok_ = false;
    std::wstring old_;
};

// Without a sound server the microphone must fail with its own message. Wine chooses its sound
// driver once per process and its sound library reads the server address from the Unix
// environment, which a Windows program cannot change for a child; so the check runs in a child
// started while Wine's sound drivers are switched off.
TEST(AudioSource, MicrophoneWithoutSoundServerReportsItsMessage) {
    if (!environment(L"SORVINTA_AUDIO_CHILD").empty()) {
        ComApartment com(COINIT_MULTITHREADED);
        AudioSource microphone;
        const std::wstring failure = openFailure(microphone, false);
        EXPECT_EQ(failure.substr(0, microphoneMessage.size()), microphoneMessage) << toUtf8(failure);
        EXPECT_EQ(failure.size(), microphoneMessage.size() + 13) << "a result code follows";
        EXPECT_FALSE(microphone.isOpen());
        return;
    }
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=AudioSource.MicrophoneWithoutSoundServerReportsItsMessage";
    std::wstring block;
    const wchar_t* strings = GetEnvironmentStringsW();
    ASSERT_NE(strings, nullptr);
    for (const wchar_t* e = strings; *e; e += wcslen(e) + 1)
        block.append(e).push_back(L'\0');
    FreeEnvironmentStringsW(const_cast<wchar_t*>(strings));
    block.append(L"SORVINTA_AUDIO_CHILD=1").push_back(L'\0');
    block.push_back(L'\0');

    WineSoundDriversOff driversOff;
    ASSERT_TRUE(driversOff.ok());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // the child's findings appear in our output
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                               block.data(), nullptr, &startup, &process));
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, 0u) << "the child's check failed";
}

}  // namespace
}  // namespace vexa
