/*
 * Reduces a launch's command line to one action by exact comparison with the known flags.
 */
#include "app/launch_arguments.h"

namespace corvana::app {

LaunchAction launch_action(const std::vector<std::string>& arguments) {
  LaunchAction action = LaunchAction::None;
  // The loop does not stop at a match: "--show --stop-recording" ends as StopRecording.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kToggleRecordingFlag)
      action = LaunchAction::ToggleRecording;
    else if (argument == kStartRecordingFlag)
      action = LaunchAction::StartRecording;
    else if (argument == kStopRecordingFlag)
      action = LaunchAction::StopRecording;
    else if (argument == kShowFlag)
      action = LaunchAction::Show;
  }
  return action;
}

}  // namespace corvana::app
