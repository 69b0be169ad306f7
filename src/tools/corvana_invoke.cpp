// corvana-invoke: runs command calls against a fresh application state, without a window.
//
//   corvana-invoke 'list_recordings {}' 'read_audio_file {"path":"/tmp/x.wav"}' 'sleep 500'
//
// One line per call: the JSON answer, or "error: " and the failure text. Exit code 1 when any call
// failed or named no command, or when the answers could not be written out. The recorder's events
// go to standard error as they happen, one line each: "event: " and the name, a space, the payload.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "app/commands.h"
#include "recorder/app_state.h"
#include "recorder/recording_commands.h"
#include "recorder/recordings_folder.h"
#include "log/logging.h"
#include "platform/audio_platform.h"
#include "platform/audio_decoder_platform.h"
#include "platform/trash_platform.h"

namespace {

struct Step {
  std::string_view name;
  std::string_view argument;
};

Step split(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return {text, {}};
  return {text.substr(0, space), text.substr(space + 1)};
}

// Whole lines of any length: a Base64 answer runs past what printf's int precision can count.
// False when standard output could not take them.
bool print_line(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\n', stdout) != EOF;
}

}  // namespace

int main(int argc, char** argv) {
  corvana::log::init_logging();
  const auto home_sources = corvana::recorder::system_home_sources();
  auto initial = corvana::recorder::make_app_state(corvana::recorder::resolve_recordings_folder(home_sources));
  initial.recordings_dir_shown = corvana::recorder::shown_recordings_folder(initial.recordings_dir, home_sources);
  const auto shared_state = std::make_shared<corvana::recorder::SharedState>(std::move(initial));
  corvana::recorder::SharedState& state = *shared_state;
  // Standard error rather than standard output, where each answer's line number counts.
  (*state.lock())->audio_recorder.events->connect([](std::string_view name, const nlohmann::ordered_json& payload) {
    const std::string line = "event: " + std::string(name) + " " + payload.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  const corvana::shell::CommandTable commands(
      corvana::program_commands(std::make_shared<const corvana::CommandServices>(corvana::CommandServices{
          shared_state, corvana::make_audio_backend(), corvana::make_file_trash(), corvana::make_audio_decoder()})));

  bool all_succeeded = true;
  bool all_printed = true;
  const auto print = [&all_printed](std::string_view text) { all_printed = print_line(text) && all_printed; };
  for (int i = 1; i < argc; ++i) {
    const Step step = split(argv[i]);
    if (step.name == "sleep") {
      unsigned milliseconds = 0;
      const auto [end, error] =
          std::from_chars(step.argument.data(), step.argument.data() + step.argument.size(), milliseconds);
      if (error != std::errc() || end != step.argument.data() + step.argument.size()) {
        print("error: sleep takes a number of milliseconds");
        all_succeeded = false;
        continue;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      continue;
    }
    const auto args =
        corvana::shell::Json::parse(step.argument.empty() ? std::string_view("{}") : step.argument, nullptr, false);
    if (args.is_discarded()) {
      print("error: arguments of " + std::string(step.name) + " are not JSON");
      all_succeeded = false;
      continue;
    }
    if (commands.find(step.name) == nullptr) {
      print("error: command " + std::string(step.name) + " not found");
      all_succeeded = false;
      continue;
    }
    auto reply = commands.call(step.name, args);
    if (!reply) {
      print("error: " + reply.error().message);
      all_succeeded = false;
    } else {
      print(*reply);
    }
  }
  // The capture thread uses the audio backend, which ends with this function: a recording still
  // running is completed first.
  corvana::recorder::finish_recording_before_exit(state);
  all_printed = std::fflush(stdout) == 0 && all_printed;
  if (!all_printed) std::fprintf(stderr, "corvana-invoke: could not write the answers to standard output\n");
  return all_succeeded && all_printed ? 0 : 1;
}
