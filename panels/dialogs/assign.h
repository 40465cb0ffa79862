// The widget assignment dialog's helpers.
#pragma once

#include <cstdint>

namespace kv::panels {

// A whole decimal number with blanks around it and one optional sign (blanks may follow the
// sign). False for any other character and for a number outside the signed 32-bit range; a text
// without digits is 0.
bool ParseDecimal(const char* text, std::int32_t* number);

}  // namespace kv::panels
