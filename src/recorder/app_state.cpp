/*
 * Seeds the recorder's start-up state with its folder.
 */
#include "recorder/app_state.h"

namespace corvana::recorder {

AppState make_app_state(const std::filesystem::path& recordings_folder) {
  AppState state;
  state.audio_recorder.output_dir = recordings_folder;
  state.recordings_dir = recordings_folder;
  // recordings_dir_shown stays empty here, which stands for the path's own text.
  return state;
}

}  // namespace corvana::recorder
