/*
 * Builds the initial state, giving the recorder and the state the same folder.
 */
#include "audio/app_state.h"

namespace corvana {

AppState make_app_state(const std::filesystem::path& recordings_folder) {
  AppState state;
  state.audio_recorder.output_dir = recordings_folder;
  state.recordings_dir = recordings_folder;
  return state;
}

}  // namespace corvana
