#include "handoff/flac_frames.h"

#include <algorithm>
#include <bit>

namespace corvana::handoff {
namespace {

constexpr std::array<std::uint8_t, 256> crc8_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

constexpr auto kCrc8 = crc8_table();

std::uint8_t crc8(std::span<const unsigned char> bytes) {
  std::uint8_t crc = 0;
  for (const auto byte : bytes) crc = kCrc8[crc ^ byte];
  return crc;
}

// FLAC's CRC-16 (x^16 + x^15 + x^2 + 1, no reflection, starting at 0) is linear: a frame whose
// header changed keeps its CRC over the rest, so the new one is the old one plus the change of
// the register after the header, carried through the rest's `length` bytes as if they were zeros.
// That is a product in GF(2)[x] modulo the polynomial, and spares a pass over every byte.
constexpr std::uint16_t kCrc16Polynomial = 0x8005;

std::uint16_t times_x(std::uint16_t value) {
  return static_cast<std::uint16_t>((value << 1) ^ ((value & 0x8000) ? kCrc16Polynomial : 0));
}

std::uint16_t multiply(std::uint16_t a, std::uint16_t b) {
  std::uint16_t product = 0;
  for (int bit = 15; bit >= 0; --bit) {
    product = times_x(product);
    if ((b >> bit) & 1u) product ^= a;
  }
  return product;
}

std::uint16_t crc16_through_zeros(std::uint16_t crc, std::size_t length) {
  std::uint16_t power = 1;  // x^(8 length)
  std::uint16_t square = 2;
  for (std::uint64_t exponent = 8 * static_cast<std::uint64_t>(length); exponent != 0; exponent >>= 1) {
    if (exponent & 1u) power = multiply(power, square);
    square = multiply(square, square);
  }
  return multiply(crc, power);
}

std::uint16_t crc16(std::span<const unsigned char> bytes) {
  std::uint16_t crc = 0;
  for (const auto byte : bytes) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) crc = times_x(crc);
  }
  return crc;
}

// The frame number in the header's UTF-8-like coding: up to 31 bits in up to six bytes.
void append_coded_number(std::uint32_t number, std::vector<unsigned char>& out) {
  if (number < 0x80) {
    out.push_back(static_cast<unsigned char>(number));
    return;
  }
  const int bits = std::bit_width(number);
  // Each continuation byte holds six bits, the first byte 6 - continuation bytes.
  int continuation = 1;
  while (bits > 6 * continuation + (6 - continuation)) ++continuation;
  const unsigned lead_mark = (0xFF00u >> (continuation + 1)) & 0xFFu;
  out.push_back(static_cast<unsigned char>(lead_mark | (number >> (6 * continuation))));
  for (int i = continuation - 1; i >= 0; --i)
    out.push_back(static_cast<unsigned char>(0x80 | ((number >> (6 * i)) & 0x3F)));
}

void put_bits(std::span<unsigned char> bytes, std::size_t& bit, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, ++bit) {
    if ((value >> i) & 1u) bytes[bit / 8] |= static_cast<unsigned char>(0x80u >> (bit % 8));
  }
}

}  // namespace

std::array<unsigned char, kFlacStreamHeaderBytes> flac_stream_header(const FlacStreamInfo& info) {
  std::array<unsigned char, kFlacStreamHeaderBytes> header{'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  std::size_t bit = 8 * 8;
  put_bits(header, bit, info.block_size, 16);
  put_bits(header, bit, info.block_size, 16);
  put_bits(header, bit, info.min_frame_bytes, 24);
  put_bits(header, bit, info.max_frame_bytes, 24);
  put_bits(header, bit, info.sample_rate, 20);
  put_bits(header, bit, info.channels - 1, 3);
  put_bits(header, bit, info.bits_per_sample - 1, 5);
  put_bits(header, bit, info.total_samples, 36);
  return header;
}

std::expected<void, std::string> append_renumbered_frame(std::span<const unsigned char> frame, std::uint32_t number,
                                                         std::vector<unsigned char>& out) {
  const auto malformed = [](std::string_view why) {
    return std::unexpected("Malformed FLAC frame: " + std::string(why));
  };
  if (number >= 0x80000000u) return malformed("frame number beyond 31 bits");
  // Sync code, fixed blocksize, and the two bytes of block size, rate, channels and sample size.
  if (frame.size() < 5 || frame[0] != 0xFF || frame[1] != 0xF8) return malformed("no fixed-blocksize frame header");
  const int coded_bytes = (frame[4] & 0x80) == 0 ? 1 : std::countl_one(frame[4]);
  if (coded_bytes == 1 && (frame[4] & 0x80) != 0) return malformed("bad frame number");
  if (coded_bytes > 6) return malformed("bad frame number");
  const unsigned block_code = frame[2] >> 4;
  const unsigned rate_code = frame[2] & 0x0F;
  const std::size_t block_extra = block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
  const std::size_t rate_extra = rate_code == 12 ? 1 : (rate_code == 13 || rate_code == 14) ? 2 : 0;
  const std::size_t extras_at = 4 + static_cast<std::size_t>(coded_bytes);
  const std::size_t crc8_at = extras_at + block_extra + rate_extra;
  // The header's CRC-8, at least one byte of subframe and the frame's CRC-16.
  if (frame.size() < crc8_at + 1 + 1 + 2) return malformed("cut short");

  const auto old_header = frame.first(crc8_at + 1);
  const auto rest = frame.subspan(crc8_at + 1, frame.size() - (crc8_at + 1) - 2);
  const auto old_crc = static_cast<std::uint16_t>((frame[frame.size() - 2] << 8) | frame[frame.size() - 1]);
  if (crc8(old_header.first(crc8_at)) != old_header.back()) return malformed("wrong header checksum");

  const std::size_t start = out.size();
  out.insert(out.end(), frame.begin(), frame.begin() + 4);
  append_coded_number(number, out);
  out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(extras_at),
             frame.begin() + static_cast<std::ptrdiff_t>(crc8_at));
  out.push_back(crc8(std::span(out).subspan(start)));
  const std::uint16_t change = crc16(old_header) ^ crc16(std::span(out).subspan(start));
  const std::uint16_t crc = old_crc ^ crc16_through_zeros(change, rest.size());
  out.insert(out.end(), rest.begin(), rest.end());
  out.push_back(static_cast<unsigned char>(crc >> 8));
  out.push_back(static_cast<unsigned char>(crc & 0xFF));
  return {};
}

}  // namespace corvana::handoff
