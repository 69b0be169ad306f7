/*
 * Turns peak readings into decibel levels and a silence flag, put together in one JSON payload.
 * The microphone's reading feeds both its held level and the silence count, the computer's only
 * its level. Both keep state between looks, so each reading is to be passed once.
 */
#include "recorder/signal/level_report.h"

#include <cmath>

namespace corvana::recorder {
namespace {

// A tenth of a decibel is finer than any meter draws, and keeps the event short.
double rounded(double dbfs) { return std::round(dbfs * 10.0) / 10.0; }

}  // namespace

double peak_dbfs(std::int32_t magnitude) {
  if (magnitude <= 0) return kLevelFloorDbfs;
  return 20.0 * std::log10(static_cast<double>(magnitude) / 32768.0);
}

double SourceLevel::look(const PeakReading& reading) {
  if (reading.blocks > 0) {
    level_ = peak_dbfs(reading.loudest);
    looks_without_blocks_ = 0;
  } else if (++looks_without_blocks_ > kHeldLooks) {
    // Reached on the fifth look in a row without blocks.
    level_ = kLevelFloorDbfs;
  }
  return level_;
}

bool SilenceWatch::look(const PeakReading& reading) {
  if (reading.blocks > 0) {
    // A peak of 10 is about −70.3 dBFS and adds to the count; 11 is about −69.5 and clears it.
    silent_blocks_ = peak_dbfs(reading.loudest) < kSilenceDbfs ? silent_blocks_ + reading.blocks : 0;
  }
  return silent_blocks_ >= kSilenceBlocks;
}

nlohmann::ordered_json LevelReport::look(const PeakReading& microphone, const std::optional<PeakReading>& computer) {
  nlohmann::ordered_json payload;
  payload["microphone"] = rounded(microphone_.look(microphone));
  payload["computer"] = computer ? nlohmann::ordered_json(rounded(computer_.look(*computer))) : nullptr;
  payload["microphone_silent"] = silence_.look(microphone);
  return payload;
}

}  // namespace corvana::recorder
