#pragma once

#include "app/version.h"

namespace corvana::app {

inline constexpr const char* kProductName = "Corvana";
inline constexpr const char* kIdentifier = "dev.corvana.Corvana";

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr int kMainWindowWidth = 400;
inline constexpr int kMainWindowHeight = 520;
inline constexpr const char* kEntryDocument = "index.html";

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kTrayTooltip = "Corvana \u2013 Meeting Summarizer";
inline constexpr const char* kTrayImage = "tray-icon.png";
inline constexpr const char* kTrayRecordingImage = "tray-icon-recording.png";
// The global shortcut, where the desktop portal offers them, that starts or stops a recording.
inline constexpr const char* kToggleRecordingShortcut = "toggle-recording";
// The page event that tells the page a request from the desktop waits (take_desktop_request).
inline constexpr const char* kDesktopRequestEvent = "desktop_request";

// Command-line flag that prints the product name and version and ends, before anything starts.
inline constexpr const char* kVersionFlag = "--version";
// Command-line flag that lets WebKitWebDriver drive the window; a normal start refuses automation.
inline constexpr const char* kAutomationFlag = "--automation";
// Under automation, "user" has the window draw as it does for a user, for measurements of what a
// user gets; WebKitWebDriver's screenshots then may never answer.
inline constexpr const char* kAutomationDrawingVariable = "CORVANA_AUTOMATION_DRAWING";
// Load the page from the Vite dev server instead of the embedded files: "1" for the default
// address, or the server's URL. Debug builds only.
inline constexpr const char* kDevServerVariable = "CORVANA_DEV_SERVER";
inline constexpr const char* kDevServerUrl = "http://localhost:1420";

}  // namespace corvana::app
