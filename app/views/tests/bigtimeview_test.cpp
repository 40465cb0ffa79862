#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/framework/appsettings.h"
#include "app/views/appviews.h"
#include "app/views/bigtimeview.h"
#include "core/seq.h"
#include "platform/win/config.h"
#include "app/framework/appregkey.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

class BigTimeTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(dir.Path());
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    top = kvtest::MakeTop("bigtime", 10, 10, 300, 120);
    view = new CBigTimeView;
    view->SetSeq(seq);
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 240, 80}, CWnd::FromHandle(top), 1, nullptr));
  }
  void TearDown() override {
    view->DestroyWindow();
    ::DestroyWindow(top);
    CBigTimeView::SetFontMaker(nullptr);
    CSeq::Destroy(seq);
    kv::SetConfigRootForTesting("");
    UiTest::TearDown();
  }
  // The colour at the drawing's corner and its centre row.
  COLORREF Ground() {
    CClientDC screen(nullptr);
    CDC dc;
    CBitmap bitmap;
    EXPECT_TRUE(dc.CreateCompatibleDC(&screen));
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 240, 80));
    CBitmap* old = dc.SelectObject(&bitmap);
    view->DrawTime(&dc, RECT{0, 0, 240, 80});
    const COLORREF corner = dc.GetPixel(1, 1);
    dc.SelectObject(old);
    return corner;
  }

  kvtest::TempDir dir;
  CSeq* seq = nullptr;
  HWND top = nullptr;
  CBigTimeView* view = nullptr;
};

TEST_F(BigTimeTest, DefaultsAndTheGroundFollowTheFontColour) {
  view->LoadSettings();
  EXPECT_STREQ(view->m_strFontName.GetString(), "Arial");
  EXPECT_EQ(view->m_nFontSize, 30);
  EXPECT_EQ(view->m_crFontColor, RGB(255, 0, 0));
  view->CreateBigTimeFont(FALSE);
  EXPECT_EQ(Ground(), RGB(0, 0, 0));
  view->m_crFontColor = RGB(0, 0, 0);
  EXPECT_EQ(Ground(), RGB(255, 255, 255));
  view->m_crFontColor = RGB(0, 0, 1);
  EXPECT_EQ(Ground(), RGB(0, 0, 0));

  // Stored values win; a colour text that is no number reads as black.
  {
    CAppRegKey key("Big Time", TRUE);
    key.SetString("FontName", "Courier");
    key.SetDword("FontSize", 48);
    key.SetString("FontColor", "grün");
  }
  view->LoadSettings();
  EXPECT_STREQ(view->m_strFontName.GetString(), "Courier");
  EXPECT_EQ(view->m_nFontSize, 48);
  EXPECT_EQ(view->m_crFontColor, RGB(0, 0, 0));
}

TEST_F(BigTimeTest, ALeftClickSwitchesTheFormatAndRepaints) {
  view->LoadSettings();
  view->CreateBigTimeFont(FALSE);
  view->m_nDisplayFormat = 0;
  view->SetNowTicks(960 * 4 + 960);  // measure 2, beat 2
  const std::string mbt = view->FormatNow();
  const int before = view->m_nInvalidations;
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(view->m_nDisplayFormat, 1);
  EXPECT_GT(view->m_nInvalidations, before);
  const std::string code = view->FormatNow();
  EXPECT_NE(code, mbt);
  EXPECT_EQ(mbt.rfind("2:", 0), 0u) << mbt;
  EXPECT_EQ(std::count(code.begin(), code.end(), ':'), 3) << code;
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(view->m_nDisplayFormat, 0);
}

TEST_F(BigTimeTest, MinimisedUpdatesWithinABeatDoNotRepaint) {
  view->SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
  ASSERT_TRUE(view->m_bMinimized);
  view->SetNowTicks(10);
  Ground();  // draws the minimised form and remembers measure 1, beat 1
  const int before = view->m_nInvalidations;
  view->SetNowTicks(500);
  view->OnUpdate(nullptr, 13, nullptr);
  EXPECT_EQ(view->m_nInvalidations, before);
  view->SetNowTicks(960);
  view->OnUpdate(nullptr, 13, nullptr);
  EXPECT_EQ(view->m_nInvalidations, before + 1);
  // Restored, every move repaints; tempo, meter and timebase hints repaint too, others do not.
  view->SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(240, 80));
  view->OnUpdate(nullptr, 13, nullptr);
  view->OnUpdate(nullptr, 2, nullptr);
  view->OnUpdate(nullptr, 6, nullptr);
  EXPECT_EQ(view->m_nInvalidations, before + 3);
}

TEST_F(BigTimeTest, AFontThatCannotBeMadeFallsBackWithoutBeingStored) {
  CBigTimeView::SetFontMaker([](const LOGFONTA* font) -> HFONT {
    return std::strcmp(font->lfFaceName, "MS Sans Serif") == 0 ? ::CreateFontIndirectA(font) : nullptr;
  });
  view->LoadSettings();
  view->CreateBigTimeFont(TRUE);
  EXPECT_NE(view->m_hFont, nullptr);
  EXPECT_EQ(view->m_nFontSize, 8);
  EXPECT_STREQ(view->m_strFontName.GetString(), "MS Sans Serif");
  EXPECT_GT(view->m_nFrameWidth, 0);
  CAppRegKey key("Big Time", FALSE);
  CString stored;
  EXPECT_FALSE(key.IsOpen() && key.GetString("FontName", "", stored) && !stored.IsEmpty());
}

TEST_F(BigTimeTest, FactoryIdentityAndTitle) {
  CBigTimeViewFactory& factory = GetBigTimeViewFactory();
  GUID id{};
  factory.GetClassID(&id);
  EXPECT_EQ(id, CLSID_BigTimeView);
  GUID category{};
  factory.GetCategoryID(&category);
  EXPECT_EQ(category, GUID_ViewCategoryB);
  EXPECT_EQ(factory.GetIconID(), 421u);
  EXPECT_EQ(factory.GetAltIconID(), 421u);
  EXPECT_EQ(factory.GetNameStringID(), 18174u);
  EXPECT_EQ(factory.GetAcceleratorID(), 507u);
  EXPECT_TRUE(factory.IsSingleInstance());
  EXPECT_EQ(factory.GetViewClass(), RUNTIME_CLASS(CBigTimeView));
  EXPECT_EQ(factory.GetFrameClass(&GUID_FloatingFrame), RUNTIME_CLASS(CBigTimeViewMDIFrame));
  // Not entered in the registry: the View command finds no factory.
  CBaseAppViewFactory* registered = nullptr;
  EXPECT_FALSE(ViewFactoryRegistry().Lookup(static_cast<int>(ID_VIEW_BIGTIME), &registered));

  EXPECT_EQ(view->GetCommandID(), 32886u);
  CString title("Song.kvp");
  view->GetTitle(title);
  EXPECT_STREQ(title.GetString(), "Song.kvp - Zeitanzeige");
}

}  // namespace
