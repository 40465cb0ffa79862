// Builds .mfd bytes by hand, the way files of the older programs look.
#pragma once

#include <cstdint>
#include <string>

#include "mail/common/codedecode.h"

inline std::string I32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
}
inline std::string Str(const std::string& s) { return I32(static_cast<std::int32_t>(s.size())) + s; }
inline std::string Scr(const std::string& s) { return Str(mail::ScrambleStored(s)); }
inline std::string Head(std::int32_t version, std::int32_t count) { return "VER " + I32(version) + I32(count); }
