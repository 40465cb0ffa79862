// A program's own cursors: pictures registered by name are what LoadCursorA finds, each name its
// own cursor, and the display is asked for the picture when the cursor is set.
#include "ui_test_util.h"

#include "platform/ui/cursors.h"

namespace {

kv::ui::CursorPicture Picture(std::uint32_t colour, POINT hot) {
  kv::ui::CursorPicture p;
  p.argb.assign(32 * 32, 0);
  for (int i = 0; i < 32; ++i) p.argb[static_cast<size_t>(i * 32 + i)] = colour;
  p.hotSpot = hot;
  return p;
}

class CursorsTest : public kvtest::UiTest {};

TEST_F(CursorsTest, RegisteredPicturesAreLoadedByNameAndShown) {
  ASSERT_TRUE(kv::ui::RegisterCursorResource("KvTestOne", Picture(0xFF000000, {3, 4})));
  ASSERT_TRUE(kv::ui::RegisterCursorResource("KVTESTTWO", Picture(0xFFFFFFFF, {40, -2})));  // hot spot kept inside
  HINSTANCE own = reinterpret_cast<HINSTANCE>(1);
  HCURSOR one = LoadCursorA(own, "KVTESTONE");
  HCURSOR two = LoadCursorA(nullptr, "kvtesttwo");
  HCURSOR unknown = LoadCursorA(own, "KvTestNoSuchCursor");
  ASSERT_NE(one, nullptr);
  EXPECT_NE(one, two);
  EXPECT_EQ(one, LoadCursorA(own, "kvTestOne"));
  EXPECT_EQ(kv::ui::CursorName(one), "KVTESTONE");
  EXPECT_EQ(kv::ui::CursorName(unknown), "");
  EXPECT_EQ(kv::ui::CursorId(unknown), 32512);  // no picture: an arrow
  // Once handed out, a picture stays.
  EXPECT_FALSE(kv::ui::RegisterCursorResource("KvTestOne", Picture(0xFFFFFFFF, {0, 0})));

  HCURSOR before = SetCursor(one);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "KVTESTONE");
  SetCursor(two);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "KVTESTTWO");
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "");
  SetCursor(before);
}

TEST_F(CursorsTest, PicturesThatDoNotFitAreRefused) {
  kv::ui::CursorPicture small = Picture(0xFF000000, {0, 0});
  small.argb.pop_back();
  EXPECT_FALSE(kv::ui::RegisterCursorResource("KvTestShort", small));
  kv::ui::CursorPicture empty;
  empty.width = 0;
  EXPECT_FALSE(kv::ui::RegisterCursorResource("KvTestEmpty", empty));
  EXPECT_FALSE(kv::ui::RegisterCursorResource("", Picture(0xFF000000, {0, 0})));
  EXPECT_FALSE(kv::ui::RegisterCursorResource(nullptr, Picture(0xFF000000, {0, 0})));
  EXPECT_EQ(kv::ui::CursorName(LoadCursorA(nullptr, "KvTestShort")), "");
}

}  // namespace
