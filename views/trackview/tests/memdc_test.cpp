// The strips' off-screen device context over a recording target whose clip box is part of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/recorder.h"
#include "views/trackview/strips/memdc.h"

namespace {

constexpr COLORREF kScreen = RGB(1, 2, 3);

// A target of 100 x 50 filled with kScreen, clipped to `clip`.
struct Target {
  explicit Target(RECT clip) : dc(100, 50) {
    const RECT all{0, 0, 100, 50};
    dc.FillSolidRect(&all, kScreen);
    dc.IntersectClipRect(&clip);
    dc.Recorder().Clear();
  }
  std::vector<COLORREF> Pixels() {
    std::vector<COLORREF> out;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) out.push_back(dc.GetPixel(x, y));
    return out;
  }
  kv::ui::CRecordingDC dc;
};

void Paint(CDC* target) {
  CMemDC mem(target);
  const RECT all{-50, -50, 200, 200};  // far beyond the clip box and the window
  mem.FillSolidRect(&all, RGB(200, 0, 0));
  const RECT bar{0, 10, 100, 14};
  mem.FillSolidRect(&bar, RGB(0, 0, 200));
  RECT text{0, 0, 100, 30};
  mem.DrawText("Spur", 4, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

TEST(MemDC, AClipBoxGetsABitmapOfItsSizeAndOnlyItIsCopied) {
  Target target(RECT{10, 5, 40, 25});
  {
    CMemDC mem(&target.dc);
    EXPECT_EQ(mem.GetArea(), CRect(10, 5, 40, 25));
    BITMAP info{};
    ASSERT_TRUE(mem.GetCurrentBitmap()->GetBitmap(&info));
    EXPECT_EQ(info.bmWidth, 30);
    EXPECT_EQ(info.bmHeight, 20);
    const RECT all{0, 0, 100, 50};
    mem.FillSolidRect(&all, RGB(200, 0, 0));
    EXPECT_TRUE(target.dc.Lines().empty()) << "nothing reaches the target before the copy";
  }
  EXPECT_EQ(target.dc.Lines(), (std::vector<std::string>{"BitBlt(10,5,30,20,10,5,13369376)"}));
  target.dc.SelectClipRgn(nullptr);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool inside = x >= 10 && x < 40 && y >= 5 && y < 25;
      ASSERT_EQ(target.dc.GetPixel(x, y), inside ? RGB(200, 0, 0) : kScreen) << x << "," << y;
    }
}

TEST(MemDC, TwoPaintsGiveEqualScreensWhateverWasThereBefore) {
  Target target(RECT{0, 0, 60, 30});
  Paint(&target.dc);
  const std::vector<COLORREF> first = target.Pixels();
  const RECT scribble{5, 5, 50, 20};
  target.dc.FillSolidRect(&scribble, RGB(0, 255, 0));
  Paint(&target.dc);
  EXPECT_EQ(target.Pixels(), first);
}

TEST(MemDC, AnEmptyClipBoxDrawsAndCopiesNothing) {
  Target target(RECT{0, 0, 100, 50});
  target.dc.IntersectClipRect(60, 0, 60, 50);
  {
    CMemDC mem(&target.dc);
    EXPECT_FALSE(mem.HasBitmap());
    const RECT all{0, 0, 100, 50};
    mem.FillSolidRect(&all, RGB(200, 0, 0));
  }
  EXPECT_TRUE(target.dc.Recorder().Lines({"BitBlt"}).empty());
  target.dc.SelectClipRgn(nullptr);
  EXPECT_EQ(target.Pixels(), std::vector<COLORREF>(100 * 50, kScreen));
}

}  // namespace
