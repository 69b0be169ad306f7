#pragma once

#include <memory>

#include "library/audio_decoder.h"

namespace corvana {

// The audio decoder of the platform this build is for.
std::unique_ptr<library::AudioDecoder> make_audio_decoder();

}  // namespace corvana
