#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "recorder/signal/block_peaks.h"

namespace corvana::recorder {

// Sent about 20 times a second while recording: {"microphone": dBFS, "computer": dBFS or null,
// "microphone_silent": bool}. "computer" is null while the computer's audio is not recorded.
inline constexpr std::string_view kAudioLevelsEvent = "audio_levels";

// The level of a block of zeros. The quietest sample a 16-bit file can hold is −90.3 dBFS, so the
// floor lies below anything measured.
inline constexpr double kLevelFloorDbfs = -100.0;
// Digital silence: a microphone whose every block peaks below this for kSilenceBlocks blocks (10 s
// of the recording) is muted, unplugged or the wrong device.
inline constexpr double kSilenceDbfs = -70.0;
inline constexpr std::size_t kSilenceBlocks = 10 * BlockPeaks::kBlocksPerSecond;

// 20·log10(magnitude / 32768); kLevelFloorDbfs for 0.
double peak_dbfs(std::int32_t magnitude);

// One source's level as its meter shows it, from the blocks of each look. Blocks arrive in the
// stream's fragments, so a look may find none although the source runs: the last level is held
// for a few looks before a source that delivers nothing (an idle output's monitor) falls to the floor.
class SourceLevel {
 public:
  static constexpr int kHeldLooks = 4;

  double look(const PeakReading& reading);

 private:
  double level_ = kLevelFloorDbfs;
  int looks_without_blocks_ = 0;
};

// Counts how much of the recording the microphone has stayed below kSilenceDbfs, in blocks of
// audio rather than by a clock: the rule is about the recording, and a test feeds it readings.
// A look holding any louder block starts the count again, even when it ended in quieter blocks, so
// the warning may come up to a look late, never early.
class SilenceWatch {
 public:
  // Whether the microphone is silent after this look.
  bool look(const PeakReading& reading);

 private:
  std::size_t silent_blocks_ = 0;
};

// Turns each look at the meters into the payload of kAudioLevelsEvent.
class LevelReport {
 public:
  // `computer` is absent while the computer's audio is not recorded.
  nlohmann::ordered_json look(const PeakReading& microphone, const std::optional<PeakReading>& computer);

 private:
  SourceLevel microphone_;
  SourceLevel computer_;
  SilenceWatch silence_;
};

}  // namespace corvana::recorder
