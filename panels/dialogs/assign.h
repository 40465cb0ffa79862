// The widget assignment dialog's helpers and the widgets' colour choice.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace kv::panels {

// A whole decimal number with blanks around it and one optional sign (blanks may follow the
// sign). False for any other character and for a number outside the signed 32-bit range; a text
// without digits is 0.
bool ParseDecimal(const char* text, std::int32_t* number);

// The system's colour dialog opened in full on *color; on OK the choice is stored and 1 returned,
// else 0 and the colour stays. Custom colours are not kept between calls.
int ChooseWidgetColor(HWND owner, COLORREF* color);

}  // namespace kv::panels
