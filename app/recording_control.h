#pragma once
#include "recorder/settings.h"

#include <string>

// Starting and stopping recordings from the user interface and what it hears back from the
// session thread. User-interface thread only.
namespace app {

// The one session of the program, reused by every recording.
extern vexa::Session session;
// When the current recording started; the library leaves newer files out while it runs.
extern FILETIME recordingStartTime;

bool sessionThreadExists();
// At program end: asks a remaining recording to stop and waits for its thread.
void endSessionThread();

// What a recording of that monitor would be given now; the replay buffer takes the same.
vexa::Settings settingsForMonitor(const vexa::Rect& monitorRect);

void startRecording();
void stopRecording();
// The session captured its first picture (WM_APP+1).
void onRecordingStarted();
// The session thread's last act (WM_APP+2); the same message from anyone else is ignored.
void onSessionEnded();
// Windows is logging off or shutting down: stops a running recording and waits, within a bound,
// for its file to be finished. False when the recording did not end in time.
bool finishRecordingForShutdown();

// The text that describes the current state.
std::wstring statusText();

enum class FeedbackSound { Rising, Falling };
// Only with "KeySounds"; a new sound cuts the one playing off.
void playFeedbackSound(FeedbackSound sound);

}  // namespace app
