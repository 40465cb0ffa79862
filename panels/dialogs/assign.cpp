#include "panels/dialogs/assign.h"

#include <cstdint>

#include "platform/ui/commdlg.h"

namespace kv::panels {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool ParseDecimal(const char* text, std::int32_t* number) {
  if (text == nullptr || number == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  while (IsBlank(*p)) ++p;
  // Widened, so that a number past 32 bits is refused instead of wrapping into range.
  std::int64_t value = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > limit) return false;
  }
  while (IsBlank(*p)) ++p;
  if (*p != '\0') return false;
  *number = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

int ChooseWidgetColor(HWND owner, COLORREF* color) {
  if (color == nullptr) return 0;
  COLORREF custom[16] = {};
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = *color;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!::ChooseColorA(&cc)) return 0;
  *color = cc.rgbResult;
  return 1;
}

}  // namespace kv::panels
