#include "mail/common/codedecode.h"

#include "platform/vcl/sysutils.h"

namespace mail {

namespace {

// Both directions advance the running value with the scrambled byte, which makes them inverse.
std::string Run(std::string_view text, std::uint16_t start, std::uint16_t multiplier, std::uint16_t addend,
                bool scramble) {
  std::string out;
  out.reserve(text.size());
  std::uint16_t r = start;
  for (char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    const auto x = static_cast<std::uint8_t>(b ^ (r >> 8));
    out += static_cast<char>(x);
    const std::uint8_t scrambled = scramble ? x : b;
    r = static_cast<std::uint16_t>((r + scrambled) * multiplier + addend);
  }
  return out;
}

}  // namespace

std::string ScrambleString(std::string_view text, std::uint16_t start, std::uint16_t multiplier, std::uint16_t addend) {
  return Run(text, start, multiplier, addend, true);
}

std::string UnscrambleString(std::string_view text, std::uint16_t start, std::uint16_t multiplier, std::uint16_t addend) {
  return Run(text, start, multiplier, addend, false);
}

std::string ScrambleStored(std::string_view text) {
  return ScrambleString(text, kScrambleStart, kScrambleMultiplier, kScrambleAddend);
}

std::string UnscrambleStored(std::string_view text) {
  return UnscrambleString(text, kScrambleStart, kScrambleMultiplier, kScrambleAddend);
}

std::string CodeStoredPassword(std::string_view text, std::string_view keyText, bool encode) {
  if (vcl::Trim(text).empty()) return std::string(text);
  const char wanted = encode ? kPasswordPlainMarker : kPasswordCodedMarker;
  if (text[0] != wanted) return std::string(text);
  unsigned sum = 0;
  for (char c : keyText) sum += static_cast<std::uint8_t>(c);
  const auto k = static_cast<std::uint8_t>(sum & 0xFF);
  std::string out;
  if (encode) out += kPasswordCodedMarker;
  for (char c : text.substr(1)) {
    const auto b = static_cast<std::uint8_t>(c);
    out += static_cast<char>(b == k ? b : static_cast<std::uint8_t>(b ^ k));
  }
  return out;
}

}  // namespace mail
