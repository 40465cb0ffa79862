#include "panels/dialogs/assign.h"

#include <gtest/gtest.h>

#include <optional>

using kv::panels::ParseDecimal;

namespace {

std::optional<std::int32_t> Parse(const char* text) {
  std::int32_t n = 77;
  if (!ParseDecimal(text, &n)) {
    EXPECT_EQ(n, 77) << "a refused text stores nothing: " << text;
    return std::nullopt;
  }
  return n;
}

TEST(ParseDecimal, WholeNumbersWithBlanksAndOneSignAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {" + 12 ", 12},
      {"\t-\r\n5\n", -5},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"--1", std::nullopt},
      {"", 0},
      {"  ", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Past 32 bits the number is refused, not wrapped (4294967297 would read as 1).
      {"4294967297", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
