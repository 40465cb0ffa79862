#include "panels/dialogs/assign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/commdlg.h"

using kv::panels::ChooseWidgetColor;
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

TEST(ChooseWidgetColor, OpensFullOnTheColourAndStoresOnlyAChoice) {
  struct Picker final : kv::ui::DialogService {
    Picker() { kv::ui::SetDialogService(this); }
    ~Picker() override { kv::ui::SetDialogService(nullptr); }
    std::optional<BOOL> ChooseColor(CHOOSECOLORA& cc) override {
      preset = cc.rgbResult;
      flags = cc.Flags;
      if (!answer) return FALSE;
      cc.rgbResult = 0x00112233;
      return TRUE;
    }
    bool answer = true;
    COLORREF preset = 0;
    DWORD flags = 0;
  } picker;
  COLORREF color = 0x00ABCDEF;
  EXPECT_EQ(ChooseWidgetColor(nullptr, &color), 1);
  EXPECT_EQ(picker.preset, 0x00ABCDEFu);
  EXPECT_EQ(picker.flags & (CC_RGBINIT | CC_FULLOPEN), CC_RGBINIT | CC_FULLOPEN);
  EXPECT_EQ(color, 0x00112233u);
  picker.answer = false;
  EXPECT_EQ(ChooseWidgetColor(nullptr, &color), 0);
  EXPECT_EQ(color, 0x00112233u) << "Cancel leaves the colour";
}

}  // namespace
