#pragma once

#include <memory>
#include <vector>

#include "audio/app_state.h"
#include "shell/command_table.h"

namespace corvana {

class AudioBackend;
class FileTrash;

// What the commands are handed: the shared state (for the commands that use it, behind its lock),
// the audio facility and the desktop's trash.
struct CommandServices {
  SharedState& state;
  // Shared with capture threads, which may outlive the services.
  std::shared_ptr<AudioBackend> audio;
  FileTrash& trash;
};

// The program's commands, as entries of the page's command table. `services` must outlive them.
std::vector<shell::Command> program_commands(CommandServices& services);

}  // namespace corvana
