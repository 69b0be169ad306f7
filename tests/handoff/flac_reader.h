/*
 * Decodes a FLAC stream held in memory with libFLAC and gathers what the tests compare. The
 * decoder pulls bytes through a read callback and hands back stream info, frames and errors
 * through others, all of which share one Context passed as the client pointer. The verdict is
 * settled only after the decoder has been finished.
 */
#pragma once

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "support/file_content.h"

namespace corvana::handoff {

// What libFLAC's own decoder, which checks every header and frame checksum, makes of a stream.
struct FlacReading {
  bool ok = false;  // read to the end without a decoder error
  unsigned errors = 0;
  FLAC__StreamMetadata_StreamInfo info{};
  std::vector<std::int16_t> samples;        // interleaved
  std::vector<std::uint64_t> frame_starts;  // each frame's first sample, from its header's number
};

inline FlacReading read_flac(std::span<const unsigned char> stream) {
  // The lambdas capture nothing, so that they convert to the C function pointers libFLAC takes;
  // their state travels through the void pointer instead.
  struct Context {
    std::span<const unsigned char> rest;
    FlacReading reading;
  } context{stream, {}};
  const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& c = *static_cast<Context*>(data);
    if (c.rest.empty()) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *bytes = std::min(*bytes, c.rest.size());
    std::memcpy(buffer, c.rest.data(), *bytes);
    c.rest = c.rest.subspan(*bytes);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  };
  const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                        void* data) {
    auto& c = *static_cast<Context*>(data);
    c.reading.frame_starts.push_back(frame->header.number.sample_number);
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      for (unsigned channel = 0; channel < frame->header.channels; ++channel) {
        // The decoder delivers one array per channel, which is interleaved here. The narrowing
        // keeps values intact for streams of up to 16 bits.
        c.reading.samples.push_back(static_cast<std::int16_t>(buffer[channel][i]));
      }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data) {
    if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
      static_cast<Context*>(data)->reading.info = block->data.stream_info;
  };
  const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    // The decoder may find its way back after an error and still reach the end, so errors are
    // counted and ok requires none.
    ++static_cast<Context*>(data)->reading.errors;
  };
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  // This has to be set before the decoder is initialised. If that initialisation fails, ok stays
  // false.
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  if (FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, metadata, error,
                                       &context) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    context.reading.ok = FLAC__stream_decoder_process_until_end_of_stream(decoder) &&
                         FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    // Also checks the MD5 where the stream has one.
    context.reading.ok = FLAC__stream_decoder_finish(decoder) && context.reading.ok && context.reading.errors == 0;
  }
  FLAC__stream_decoder_delete(decoder);
  return context.reading;
}

inline FlacReading read_flac_file(const std::filesystem::path& path) {
  const std::string bytes = content_of(path);
  // The span only refers to bytes, which lives until the decoding is over.
  return read_flac({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}  // namespace corvana::handoff
