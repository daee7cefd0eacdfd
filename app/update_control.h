#pragma once
#include "app/update_rules.h"

#include <functional>
#include <string>

// The main window's side of the self-update: the one job in flight, the version found, the
// question before installing and the boxes after. User-interface thread only.
namespace app {

// Command 15 and the tray's item (manual), or the schedule (automatic).
void requestUpdate(bool manual);
// The main tick while idle and no game wait is pending. `announce` shows the tray balloon for a
// version found by an automatic check.
void pollUpdates(const std::function<void(const std::wstring& version)>& announce);

bool updateJobExists();
// What the Updates button shows.
UpdateButtonFlags updateButton();

}  // namespace app
