// The drawing and dialog helpers that need windows or device contexts, checked in pixels on
// memory DCs and driven through the headless display.
#include "base/ui/drawhelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <deque>
#include <filesystem>
#include <functional>

#include "base/ui/filedlghook.h"
#include "base/ui/pairline.h"
#include "base/ui/uiservices.h"
#include "base/pathutil.h"
#include "base/strres.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"

namespace {

const bool g_headless = [] {
  setenv("KV_UI_BACKEND", "headless", 0);
  return true;
}();

BOOL CollectTop(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}

class AppUiTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::ui::testing::PumpMessages(); }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kv::ui::SetDialogService(nullptr);
    ReleaseCapture();
    std::vector<HWND> tops;
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&tops));
    for (HWND h : tops) DestroyWindow(h);
    kv::ui::testing::PumpMessages();
  }
  // Runs one step each time a modal loop waits; none left gives the modal window up.
  void Script(std::vector<std::function<void(HWND)>> steps) {
    steps_.assign(steps.begin(), steps.end());
    kv::ui::testing::SetModalDriver([this](HWND modal) {
      if (steps_.empty()) return false;
      auto s = std::move(steps_.front());
      steps_.pop_front();
      s(modal);
      return true;
    });
  }
  std::deque<std::function<void(HWND)>> steps_;
};

COLORREF Pixel(kv::ui::CRecordingDC& dc, int x, int y) { return dc.GetPixel(x, y); }

TEST_F(AppUiTest, GradientFillIsSolidWhenSwitchedOffAndBlendsColumnsWhenOn) {
  kv::ui::CRecordingDC dc(40, 10);
  RECT r{0, 0, 40, 10};
  dc.SetBkColor(RGB(1, 2, 3));
  kv::SetGradientBackgrounds(false);
  FillGradientH(&dc, r, RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 128, 0));
  for (int x : {0, 20, 39}) EXPECT_EQ(Pixel(dc, x, 5), RGB(0, 128, 0)) << x;
  FillGradientV(&dc, r, RGB(255, 0, 0), RGB(0, 0, 255));  // no fallback: the from colour
  for (int y : {0, 9}) EXPECT_EQ(Pixel(dc, 30, y), RGB(255, 0, 0)) << y;
  kv::SetGradientBackgrounds(true);
  FillGradientH(&dc, r, RGB(255, 0, 0), RGB(0, 0, 255));
  for (int x : {0, 10, 39}) EXPECT_EQ(Pixel(dc, x, 3), BlendColor(RGB(255, 0, 0), RGB(0, 0, 255), x, 40)) << x;
  RECT one{5, 0, 6, 10};
  FillGradientH(&dc, one, RGB(10, 20, 30), RGB(200, 200, 200));
  EXPECT_EQ(Pixel(dc, 5, 0), RGB(10, 20, 30));  // a gradient one pixel wide has the from colour
  EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
}

TEST_F(AppUiTest, TextInRectRightAlignedEndsTwoPixelsBeforeTheEdgeAndFillsTheRest) {
  kv::ui::CRecordingDC dc(120, 30);
  RECT all{0, 0, 120, 30};
  dc.FillSolidRect(&all, RGB(0, 0, 255));
  dc.SelectStockObject(DEFAULT_GUI_FONT);
  dc.SetBkColor(RGB(255, 255, 255));
  dc.SetTextColor(RGB(0, 0, 0));
  RECT r{10, 5, 110, 25};
  DrawTextInRect(&dc, r, "Takt", -1, DT_RIGHT | DT_VCENTER);
  CSize ext = dc.GetTextExtent("Takt", 4);
  int rightmostInk = -1;
  for (int x = r.left; x < r.right; ++x)
    for (int y = r.top; y < r.bottom; ++y)
      if (Pixel(dc, x, y) != RGB(255, 255, 255)) rightmostInk = std::max(rightmostInk, x);
  EXPECT_GT(rightmostInk, r.right - 2 - ext.cx);
  EXPECT_LE(rightmostInk, r.right - 3);
  EXPECT_EQ(Pixel(dc, r.right - 1, r.top), RGB(255, 255, 255));  // the bands are erased
  EXPECT_EQ(Pixel(dc, r.left, r.bottom - 1), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(dc, r.right, r.top), RGB(0, 0, 255));  // nothing outside
}

TEST_F(AppUiTest, ThreeDFramesPutShadowAndHighlightOnOppositeSidesAndLeaveTheBlackPen) {
  kv::ui::CRecordingDC dc(20, 20);
  RECT r{2, 2, 12, 12};
  Draw3dRectSunken(&dc, r);
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  EXPECT_EQ(Pixel(dc, 2, 6), shadow);
  EXPECT_EQ(Pixel(dc, 6, 2), shadow);
  EXPECT_EQ(Pixel(dc, 11, 6), light);
  EXPECT_EQ(Pixel(dc, 6, 11), light);
  EXPECT_EQ(dc.GetCurrentPen()->m_hObject, GetStockObject(BLACK_PEN));
  Draw3dRectRaised(&dc, r);
  EXPECT_EQ(Pixel(dc, 2, 6), light);
  EXPECT_EQ(Pixel(dc, 11, 6), shadow);
}

std::vector<std::uint8_t> FourBitDib(int w, int h, const std::vector<COLORREF>& table, const std::vector<int>& indices) {
  BITMAPINFOHEADER bh{};
  bh.biSize = sizeof bh;
  bh.biWidth = w;
  bh.biHeight = -h;
  bh.biPlanes = 1;
  bh.biBitCount = 4;
  bh.biClrUsed = static_cast<DWORD>(table.size());
  std::vector<std::uint8_t> out(sizeof bh);
  std::memcpy(out.data(), &bh, sizeof bh);
  for (COLORREF c : table) out.insert(out.end(), {static_cast<std::uint8_t>(GetBValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                                   static_cast<std::uint8_t>(GetRValue(c)), 0});
  size_t stride = ((static_cast<size_t>(w) * 4 + 31) / 32) * 4;
  for (int y = 0; y < h; ++y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) row[static_cast<size_t>(x / 2)] |= static_cast<std::uint8_t>(indices[static_cast<size_t>(y * w + x)] << (x % 2 ? 0 : 4));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// One row of true-colour pixels (0x00BBGGRR each), bottom-up as stored.
std::vector<std::uint8_t> TrueColourRow(const std::vector<COLORREF>& pixels) {
  BITMAPINFOHEADER bh{};
  bh.biSize = sizeof bh;
  bh.biWidth = static_cast<LONG>(pixels.size());
  bh.biHeight = 1;
  bh.biPlanes = 1;
  bh.biBitCount = 24;
  std::vector<std::uint8_t> out(sizeof bh);
  std::memcpy(out.data(), &bh, sizeof bh);
  for (COLORREF c : pixels) out.insert(out.end(), {static_cast<std::uint8_t>(GetBValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
                                                    static_cast<std::uint8_t>(GetRValue(c))});
  while ((out.size() - sizeof bh) % 4 != 0) out.push_back(0);
  return out;
}

TEST_F(AppUiTest, SystemColourBitmapsReplaceTheFourKeyColours) {
  kv::ui::ResetResourcesForTesting();
  kv::ui::RegisterBitmapResource(nullptr, 796, FourBitDib(5, 1, {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x0000FF}, {0, 1, 2, 3, 4}));
  // The tool bars' pictures are true colour: their key colours are mapped pixel by pixel.
  kv::ui::RegisterBitmapResource(nullptr, 799, TrueColourRow({0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x0000FF}));
  struct Case {
    BOOL mask;
    COLORREF want[5];
  } cases[] = {
      {FALSE, {GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNHIGHLIGHT), 0x0000FF}},
      {TRUE, {GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW)}},
  };
  for (const auto& c : cases) {
    for (UINT id : {796u, 799u}) {
      HBITMAP bmp = LoadSysColorBitmap(nullptr, id, c.mask);
      ASSERT_TRUE(bmp) << id;
      HDC mem = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(mem, bmp);
      for (int x = 0; x < 5; ++x) EXPECT_EQ(GetPixel(mem, x, 0), c.want[x]) << "bitmap " << id << " mask " << c.mask << " x " << x;
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bmp);
    }
  }
  EXPECT_EQ(LoadSysColorBitmap(nullptr, 797), nullptr);
  kv::ui::ResetResourcesForTesting();
}

TEST_F(AppUiTest, BitmapButtonFaceCentresThePictureMovesItWhilePressedAndSkipsDisabledButtons) {
  kv::ui::ResetResourcesForTesting();
  kv::ui::RegisterBitmapResource(nullptr, 798, FourBitDib(2, 2, {0x000000, 0x0000FF}, {1, 1, 1, 1}));
  kv::ui::CRecordingDC dc(20, 20);
  RECT all{0, 0, 20, 20};
  dc.FillSolidRect(&all, RGB(0, 255, 0));
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.hDC = dc.m_hDC;
  dis.rcItem = RECT{0, 0, 20, 20};
  dis.itemState = ODS_DISABLED;
  DrawBitmapButtonFace(nullptr, 798, &dis);
  EXPECT_EQ(Pixel(dc, 10, 10), RGB(0, 255, 0));  // disabled: untouched
  dis.itemState = 0;
  DrawBitmapButtonFace(nullptr, 798, &dis);
  EXPECT_EQ(Pixel(dc, 9, 9), RGB(255, 0, 0));
  EXPECT_EQ(Pixel(dc, 10, 10), RGB(255, 0, 0));
  EXPECT_EQ(Pixel(dc, 11, 11), GetSysColor(COLOR_BTNFACE));
  dis.itemState = ODS_SELECTED;
  DrawBitmapButtonFace(nullptr, 798, &dis);
  EXPECT_EQ(Pixel(dc, 9, 9), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(Pixel(dc, 11, 11), RGB(255, 0, 0));
  kv::ui::ResetResourcesForTesting();
}

TEST_F(AppUiTest, PatternFillKeepsItsPhaseAndLeavesTheWhitePartsAlone) {
  kv::ui::CRecordingDC dc(12, 8);
  RECT all{0, 0, 12, 8};
  dc.FillSolidRect(&all, RGB(255, 255, 255));
  COLORREF text = dc.GetTextColor();
  CPatternBitmap dots(&dc, 4, 4, 1, 0, 0, 255, RGB(200, 0, 0));
  RECT r{0, 0, 12, 8};
  dots.Fill(&dc, r);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      bool dot = kv::PatternDotAt(0, x + 1, y);
      EXPECT_EQ(Pixel(dc, x, y), dot ? RGB(200, 0, 0) : RGB(255, 255, 255)) << x << "," << y;
    }
  EXPECT_EQ(dc.GetTextColor(), text);
  CPatternBitmap solid(&dc, 2, 2, 0, 0, 2, 255, RGB(0, 0, 90));
  solid.Fill(&dc, RECT{0, 0, 3, 3});
  EXPECT_EQ(Pixel(dc, 2, 2), RGB(0, 0, 90));
}

TEST_F(AppUiTest, AlphaBlendTintsABitmapInPlace) {
  EXPECT_FALSE(AlphaBlendBitmap(nullptr, nullptr, 0, 128));
  HDC screen = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 4, 4);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  RECT r{0, 0, 4, 4};
  FillRect(mem, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  EXPECT_TRUE(AlphaBlendBitmap(bmp, nullptr, RGB(0, 0, 0), 128));
  old = SelectObject(mem, bmp);
  COLORREF c = GetPixel(mem, 1, 1);
  EXPECT_NEAR(GetRValue(c), 127, 2);
  EXPECT_EQ(GetRValue(c), GetBValue(c));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteDC(screen);
  DeleteObject(bmp);
}

TEST_F(AppUiTest, DelayedDragStartsOnlyWhileTheButtonIsHeldPastTheDelay) {
  kv::ManualClock clock;
  clock.Set(1000);
  kv::ScopedClockForTesting useClock(clock);
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, "drag", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
  // Released within the delay: no drag, nothing posted.
  kv::ui::testing::Click(wnd.m_hWnd, 10, 10);
  MSG m;
  auto toThePress = [&] {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&m);  // notes the message's time for GetMessageTime
      if (m.message == WM_LBUTTONDOWN) break;
    }
  };
  toThePress();
  EXPECT_FALSE(DelayDragStart(&wnd, nullptr, 300));
  kv::ui::testing::PumpMessages();
  // Held past the delay: a mouse move with the button flag arrives.
  kv::ui::testing::PressMouse(wnd.m_hWnd, 20, 30);
  toThePress();
  clock.Advance(400);
  EXPECT_TRUE(DelayDragStart(&wnd, &wnd, 300));
  ASSERT_TRUE(PeekMessageA(&m, wnd.m_hWnd, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(m.wParam, MK_LBUTTON);
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 20);
  EXPECT_EQ(GET_Y_LPARAM(m.lParam), 30);
  kv::ui::testing::ReleaseMouse(wnd.m_hWnd, 20, 30);
  kv::ui::testing::PumpMessages();
}

TEST_F(AppUiTest, PathShortensToTheDcWidth) {
  kv::ui::CRecordingDC dc(10, 10);
  dc.SelectStockObject(DEFAULT_GUI_FONT);
  CString path = "C:\\Projekte\\Lieder\\Sommer\\song.kvw";
  int full = dc.GetTextExtent(path.GetString(), path.GetLength()).cx;
  ASSERT_TRUE(CompactPathToWidth(&dc, path, full - 1));
  EXPECT_NE(path.Find("..."), -1);
  EXPECT_LE(dc.GetTextExtent(path.GetString(), path.GetLength()).cx, full - 1);
  EXPECT_STREQ(path.Right(9), "\\song.kvw");
}

// ---- the file dialog that follows the typed extension -------------------------------------------

class TypedNames : public AppUiTest {
 protected:
  void SetUp() override {
    AppUiTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("kvapp_fd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    AppUiTest::TearDown();
  }
  std::filesystem::path dir;
};

void TypeText(const char* s) {
  for (; *s; ++s) {
    char c = *s;
    UINT vk = c == '.' ? VK_OEM_PERIOD : static_cast<UINT>(std::toupper(static_cast<unsigned char>(c)));
    kv::ui::testing::TypeKey(vk, std::string(1, c).c_str());
  }
}

TEST_F(TypedNames, TypedExtensionPicksTheTypeAndAChosenTypeRenamesTheFile) {
  CFileDlgWithEditHook dlg(2, FALSE, nullptr, (dir / "").c_str(), OFN_HIDEREADONLY, "MIDI-Datei|*.mid|Projekt|*.kvw||");
  dlg.SetDefExt("mid", 0);
  dlg.SetDefExt(".kvw", 1);
  auto typeSel = [](HWND d) { return static_cast<int>(SendDlgItemMessageA(d, KV_FD_TYPECOMBO, CB_GETCURSEL, 0, 0)); };
  auto name = [](HWND d) {
    char buf[256];
    GetDlgItemTextA(d, KV_FD_FILENAME, buf, sizeof buf);
    return std::string(buf);
  };
  int afterTyping = -1;
  std::string afterChoosing;
  Script({[](HWND) { TypeText("song.kvw"); },
          [&](HWND d) {
            afterTyping = typeSel(d);
            SetFocus(GetDlgItem(d, KV_FD_TYPECOMBO));
            kv::ui::testing::TypeKey(VK_UP);  // the .mid type
          },
          [&](HWND d) {
            afterChoosing = name(d);
            SetFocus(GetDlgItem(d, KV_FD_FILENAME));
            SendDlgItemMessageA(d, KV_FD_FILENAME, EM_SETSEL, 0, -1);
            TypeText("neu");  // no extension: the chosen type's is added on OK
            kv::ui::testing::TypeKey(VK_RETURN);
          }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(afterTyping, 1);
  EXPECT_EQ(afterChoosing, "song.mid");
  EXPECT_EQ(std::string(dlg.GetPathName().GetString()), (dir / "neu.mid").string());
  EXPECT_EQ(dlg.m_ofn.nFilterIndex, 1u);
}

// ---- pair line -----------------------------------------------------------------------------------------

TEST_F(AppUiTest, PairLineJoinsTheSelectedItemsAndDrawsNothingWithoutASelection) {
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, "pair", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  CListBox left, right;
  ASSERT_TRUE(left.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, RECT{10, 10, 110, 190}, &dialog, 1));
  ASSERT_TRUE(right.Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY, RECT{190, 20, 290, 180}, &dialog, 2));
  for (const char* s : {"Eins", "Zwei", "Drei"}) left.AddString(s), right.AddString(s);
  CListBoxPairLine line(PS_SOLID, 1, RGB(255, 0, 0), RGB(255, 255, 255));
  line.Attach(&dialog, &left, &right);
  EXPECT_EQ(line.Area().left, 110);
  EXPECT_EQ(line.Area().right, 190);
  EXPECT_EQ(line.Area().top, 10);
  EXPECT_EQ(line.Area().bottom, 190);
  EXPECT_EQ(GetPropA(dialog.m_hWnd, "CListBoxPairLine_this_ptr"), &line);

  kv::ui::CRecordingDC dc(300, 200);
  right.SetCurSel(2);
  EXPECT_FALSE(line.Draw(&dc, &left, &right));
  EXPECT_TRUE(dc.Recorder().Lines({"LineTo"}).empty());

  left.SetCurSel(0);
  EXPECT_TRUE(line.Draw(&dc, &left, &right));
  RECT li, ri;
  left.GetItemRect(0, &li);
  right.GetItemRect(2, &ri);
  int yl = 10 + (li.top + li.bottom) / 2, yr = 20 + (ri.top + ri.bottom) / 2;
  EXPECT_EQ(dc.Recorder().Lines({"MoveTo", "LineTo"}),
            (std::vector<std::string>{"MoveTo(110," + std::to_string(yl) + ")", "LineTo(150," + std::to_string(yl) + ")",
                                      "LineTo(150," + std::to_string(yr) + ")", "LineTo(190," + std::to_string(yr) + ")"}));
  EXPECT_EQ(dc.GetCurrentPen()->m_hObject, GetStockObject(BLACK_PEN));
  left.DestroyWindow();
  EXPECT_EQ(GetPropA(dialog.m_hWnd, "CListBoxPairLine_this_ptr"), nullptr);
}

// ---- services and the folder picker ----------------------------------------------------------------

class AnswerNo : public kv::ui::DialogService {
 public:
  std::vector<std::string> asked;
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
    asked.push_back(text);
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  }
};

TEST_F(AppUiTest, InstalledServicesGiveStringsAndAskTheFolderQuestion) {
  kv::ResetStringTablesForTesting();
  static const StringTableEntry table[] = {{900, "Ordner %s anlegen?"}, {901, "Übernehmen"}};
  kv::RegisterStringTable(nullptr, table);
  kv::app::InstallUiServices();
  char buf[64];
  EXPECT_EQ(LoadStringA(nullptr, 901, buf, sizeof buf), static_cast<int>(std::strlen("Übernehmen")));
  EXPECT_STREQ(buf, "Übernehmen");
  EXPECT_STREQ(kv::ui::LoadResString(900), "Ordner %s anlegen?");

  AnswerNo service;
  kv::ui::SetDialogService(&service);
  auto dir = std::filesystem::temp_directory_path() / ("kvapp_mk_" + std::to_string(::getpid())) / "neu";
  EXPECT_EQ(MakeDirectories(dir.c_str(), 900), E_ABORT);
  ASSERT_EQ(service.asked.size(), 1u);
  EXPECT_NE(service.asked[0].find("anlegen?"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir));
  kv::ResetStringTablesForTesting();
}

TEST_F(AppUiTest, BrowseForFolderStartsOnTheInitialFolderShowsTheSelectionAndReturnsTheChoice) {
  auto root = std::filesystem::temp_directory_path() / ("kvapp_bf_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "Aufnahmen");
  std::filesystem::create_directories(root / "Mischungen");
  std::string status;
  Script({[&](HWND d) {
            char text[260];
            GetDlgItemTextA(d, KV_BF_PATH, text, sizeof text);
            EXPECT_EQ(std::string(text), root.string());
            HWND list = GetDlgItem(d, KV_BF_LIST);
            int i = static_cast<int>(SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Mischungen")));
            RECT r;
            SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
            kv::ui::testing::Click(list, r.left + 5, (r.top + r.bottom) / 2);
          },
          [&](HWND d) {
            char text[260];
            GetDlgItemTextA(d, KV_BF_STATUS, text, sizeof text);
            status = text;
            kv::ui::testing::TypeKey(VK_RETURN);
          }});
  char path[260] = {0};
  EXPECT_TRUE(BrowseForFolder(nullptr, "Ordner wählen", path, root.c_str()));
  EXPECT_EQ(std::string(path), (root / "Mischungen").string());
  EXPECT_FALSE(status.empty());
  EXPECT_NE(status.find("Mischungen"), std::string::npos);
  Script({[](HWND) { kv::ui::testing::TypeKey(VK_ESCAPE); }});
  EXPECT_FALSE(BrowseForFolder(nullptr, "Ordner wählen", path, root.c_str()));
  std::filesystem::remove_all(root);
}

}  // namespace
