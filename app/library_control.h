#pragma once

// The recordings library from the main window's side: the quick panel, the order-number prompt,
// the clipboard copy and the notice's file buttons, handed the controller's state and actions.
// User-interface thread only.
namespace app {

// Once, when the main window is created.
void connectLibrary();

}  // namespace app
