#pragma once

#include <memory>
#include <vector>

#include "recorder/app_state.h"
#include "shell/ipc/command_table.h"

namespace corvana {

namespace recorder {
class AudioBackend;
}
namespace library {
class FileTrash;
}

// What the commands are handed: the shared state (for the commands that use it, behind its lock),
// the audio facility and the desktop's trash.
struct CommandServices {
  recorder::SharedState& state;
  // Shared with capture threads, which may outlive the services.
  std::shared_ptr<recorder::AudioBackend> audio;
  library::FileTrash& trash;
};

// The program's commands, as entries of the page's command table. `services` must outlive them.
std::vector<shell::Command> program_commands(CommandServices& services);

}  // namespace corvana
