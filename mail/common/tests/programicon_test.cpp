#include "mail/common/programicon.h"

#include <gtest/gtest.h>

#include "platform/ui/resource.h"
#include "platform/ui/shellapi.h"

namespace {

TEST(ProgramIcon, AnEnvelopeOnATransparentGroundServesAsMainIcon) {
  const auto dib = mail::ProgramIconDib();
  BITMAPINFOHEADER h{};
  std::vector<RGBQUAD> colours;
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(kv::ui::DecodePackedDib(dib.data(), dib.size(), h, colours, pixels));
  ASSERT_EQ(pixels.size(), 32u * 32u);
  // Alpha of the top-left corner (transparent) and of the envelope's face (opaque).
  const auto alpha = [&](int x, int y) { return dib[sizeof h + ((31 - y) * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(15, 22), 0xFF);
  EXPECT_EQ(pixels[22 * 32 + 15] & 0xFFFFFF, 0xF4F4F4u) << "the face below the flap is light";

  kv::ui::ResetResourcesForTesting();
  EXPECT_EQ(LoadImageA(nullptr, "MAINICON", IMAGE_ICON, 16, 16, 0), nullptr);
  mail::RegisterProgramIcon();
  HANDLE icon = LoadImageA(nullptr, "MAINICON", IMAGE_ICON, 16, 16, 0);
  EXPECT_NE(icon, nullptr);
  if (icon) kv::ui::DestroyIcon(static_cast<HICON>(icon));
  kv::ui::ResetResourcesForTesting();
}

}  // namespace
