#pragma once

#include <memory>

#include "recorder/audio_backend.h"

namespace corvana {

// The audio capture facility of the platform this build is for.
std::shared_ptr<recorder::AudioBackend> make_audio_backend();

}  // namespace corvana
