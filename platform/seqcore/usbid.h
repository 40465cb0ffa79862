// The USB vendor and product ids of an ALSA sound card, as the kernel's sound folder gives them
// (<folder>/card<N>/usbid: "vvvv:pppp" in hexadecimal). The folder is a parameter so that tests
// can point it at files of their own; the system's is kAsoundFolder.
#pragma once

#include <cctype>
#include <charconv>
#include <fstream>
#include <string>

#include "platform/win/types.h"

namespace kv::seqcore {

inline constexpr const char* kAsoundFolder = "/proc/asound";

// False, with both ids left alone, when the card has no such file (not a USB device) or its text
// is not two four-digit hexadecimal numbers joined by a colon.
inline bool ReadCardUsbId(const std::string& folder, int card, WORD* vendor, WORD* product) {
  if (card < 0) return false;
  std::ifstream file(folder + "/card" + std::to_string(card) + "/usbid");
  std::string text;
  if (!file || !std::getline(file, text)) return false;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
  if (text.size() != 9 || text[4] != ':') return false;
  unsigned ids[2] = {0, 0};
  for (int part = 0; part < 2; ++part) {
    const char* begin = text.data() + part * 5;
    const auto [end, error] = std::from_chars(begin, begin + 4, ids[part], 16);
    if (error != std::errc() || end != begin + 4) return false;
  }
  *vendor = static_cast<WORD>(ids[0]);
  *product = static_cast<WORD>(ids[1]);
  return true;
}

}  // namespace kv::seqcore
