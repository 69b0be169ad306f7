/*
 * Unpacks an embedded file into a string allocated at its recorded size, and accepts the result
 * only if the decoder succeeds and fills it exactly.
 */
#include "shell/page/brotli_text.h"

#include <brotli/decode.h>

namespace corvana::shell {

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  std::size_t decoded_size = out.size();
  const auto result = BrotliDecoderDecompress(file.compressed_size, file.compressed, &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.size) {
    return std::unexpected("Embedded file '" + std::string(file.path) + "' is damaged");
  }
  return out;
}

}  // namespace corvana::shell
