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
class AudioDecoder;
class FileTrash;
}  // namespace library

// What the commands are handed: the shared state (for the commands that use it, behind its lock),
// the audio facility, the desktop's trash and the decoder of recordings brought in. Every command
// holds them: a library call still running when the program ends (quitting never waits for one)
// keeps them until it returns.
struct CommandServices {
  std::shared_ptr<recorder::SharedState> state;
  // Shared with capture threads, which may outlive the services.
  std::shared_ptr<recorder::AudioBackend> audio;
  std::shared_ptr<library::FileTrash> trash;
  std::shared_ptr<library::AudioDecoder> decoder;
};

// The program's commands, as entries of the page's command table.
std::vector<shell::Command> program_commands(std::shared_ptr<const CommandServices> services);

}  // namespace corvana
