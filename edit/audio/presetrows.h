// Older preset blocks of the audio commands: rows of five 32-bit values (control id, kind, value,
// minimum, maximum) copied over a table of defaults, and their values held in range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/win/types.h"

namespace kv::edit {

template <std::size_t N>
void CopyPresetRows(std::int32_t (&rows)[N][5], const void* block, LONG_PTR bytes) {
  if (block != nullptr && bytes > 0) {
    std::memcpy(rows, block, std::min<std::size_t>(static_cast<std::size_t>(bytes), sizeof rows));
  }
}

// A whole-number property takes the value, held to its own range.
template <class Prop>
void StoreInRange(Prop& property, std::int32_t value) {
  const auto low = static_cast<std::int32_t>(property.m_min), high = static_cast<std::int32_t>(property.m_max);
  property.m_value = static_cast<decltype(property.m_value)>(std::clamp(value, low, high));
}

}  // namespace kv::edit
