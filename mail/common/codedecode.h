// The reversible string scrambler of the .mfd files and the password codec of the client's tables.
//
// Neither is encryption: the scrambler's constants are compiled into every program and the codec
// is keyed by the user name stored beside the password. Passwords written from now on are sealed
// with storedsecret.h; these forms are kept so that stored files stay readable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

// The same three values in every program that reads or writes .mfd files.
constexpr std::uint16_t kScrambleStart = 0x5A3C;
constexpr std::uint16_t kScrambleMultiplier = 0x6D2B;
constexpr std::uint16_t kScrambleAddend = 0x3A91;

std::string ScrambleString(std::string_view text, std::uint16_t start, std::uint16_t multiplier, std::uint16_t addend);
std::string UnscrambleString(std::string_view text, std::uint16_t start, std::uint16_t multiplier, std::uint16_t addend);
std::string ScrambleStored(std::string_view text);
std::string UnscrambleStored(std::string_view text);

// Marker bytes in front of a password stored by the client.
constexpr char kPasswordPlainMarker = '\x03';
constexpr char kPasswordCodedMarker = '\x04';

// encode: a text starting with marker 3 becomes marker 4 and the coded bytes; decode: a text
// starting with marker 4 becomes the plain bytes without marker. Every other text (also a text
// that is empty or blank once trimmed) comes back unchanged. The key is the row's user name.
std::string CodeStoredPassword(std::string_view text, std::string_view keyText, bool encode);

}  // namespace mail
