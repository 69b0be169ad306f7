#pragma once

#include <string>
#include <vector>

namespace corvana::app {

inline constexpr const char* kToggleRecordingFlag = "--toggle-recording";
inline constexpr const char* kStartRecordingFlag = "--start-recording";
inline constexpr const char* kStopRecordingFlag = "--stop-recording";
inline constexpr const char* kShowFlag = "--show";

// What a launch asks of the running instance: only to be there (a plain launch), to show the
// window, or something about the recording.
enum class LaunchAction { None, Show, ToggleRecording, StartRecording, StopRecording };

// The last of the flags above wins; other arguments (the program's name first) are not ours here.
LaunchAction launch_action(const std::vector<std::string>& arguments);

}  // namespace corvana::app
