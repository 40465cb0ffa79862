#include "panels/dialogs/assign.h"

#include <cstdint>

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

}  // namespace kv::panels
