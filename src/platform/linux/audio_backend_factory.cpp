/*
 * Supplies the PulseAudio backend as the audio capture facility on Linux.
 */
#include "platform/audio_platform.h"
#include "platform/linux/pulse_audio_backend.h"

namespace corvana {

std::unique_ptr<AudioBackend> make_audio_backend() { return std::make_unique<pulse::PulseAudioBackend>(); }

}  // namespace corvana
