#pragma once

#include "library/audio_decoder.h"

namespace corvana::platform {

// GStreamer's decodebin with every format its installed plugins read (WAV, FLAC, Ogg Vorbis and
// Opus, MP3, M4A/AAC through gstreamer1.0-libav), converted and resampled to 16-bit mono. Runs the
// pipeline on the calling thread's behalf and waits for it; needs no main loop.
class GstAudioDecoder final : public library::AudioDecoder {
 public:
  std::expected<void, Error> decode(const std::filesystem::path& path, std::uint32_t sample_rate, const Opened& opened,
                                    const Samples& samples) override;
};

}  // namespace corvana::platform
