#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc/command_table.h"
#include "shell/dropped_files.h"
#include "shell/facilities.h"
#include "shell/json_store.h"

namespace corvana::shell {

// Names under "shell:" are the shell's own facilities; the program's commands use no such name.
inline constexpr std::string_view kFacilityPrefix = "shell:";

struct ShellServices {
  JsonStore& store;
  CredentialStore& credentials;
  // The page's window, null while there is none: the page's calls then do nothing or fail.
  std::function<WindowControl*()> window;
  UrlOpener& opener;
  SessionAutostart& autostart;
  FolderPicker& folders;
  AudioFilePicker& audio_files;
  DroppedFiles& dropped_files;
  std::string gemini_base_url;
  std::string platform;  // "linux" or "macos"
  // Where the page's media player reads the recordings, their names appended; empty: nowhere.
  std::string recordings_url;
};

// The shell's facilities as entries of the page's command table. They answer on the main thread:
// the window's calls must, and the others are quick, except the credentials', which start there
// and answer when the credential store does.
std::vector<Command> shell_facilities(ShellServices& services);

// The one table the page calls: the program's commands and the shell's facilities.
CommandTable page_commands(std::vector<Command> program, ShellServices& services);

}  // namespace corvana::shell
