/*
 * Binds the recorder to PulseAudio; each call makes a separate backend.
 */
#include "platform/audio_platform.h"
#include "platform/linux/pulse/pulse_audio_backend.h"

namespace corvana {

std::shared_ptr<recorder::AudioBackend> make_audio_backend() { return std::make_shared<pulse::PulseAudioBackend>(); }

}  // namespace corvana
