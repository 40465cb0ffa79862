// The widget controls on memory DCs and a panel window of the window layer: the kinds'
// registry, the record share, layout, drawing, and the mouse mapped to values.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/seq.h"
#include "core/track.h"
#include "panels/controls/cluster.h"
#include "panels/controls/factory.h"
#include "panels/controls/kinds.h"
#include "panels/controls/panelgdi.h"
#include "panels/controls/stock.h"
#include "panels/engine/dependent.h"
#include "panels/library/panel.h"
#include "panels/library/widget.h"
#include "platform/ui/wndapi.h"
#include "platform/ui/recorder.h"
#include "testing/memcanvas.h"

using kvtest::Canvas;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

LPCSTR PanelClass() {
  static bool done = false;
  if (!done) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KvPanelTest";
    RegisterClassA(&wc);
    done = true;
  }
  return "KvPanelTest";
}

// A panel with a window, a root cluster and widgets created by kind inside it.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitWidgetFactories());
    window = CreateWindowExA(0, PanelClass(), "panel", WS_OVERLAPPED | WS_VISIBLE, 30, 40, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    panel = std::make_unique<CPanel>();
    panel->SetWindowHandle(window);
    root = CreateWidget(0, panel.get(), nullptr);
    panel->SetRoot(root);
    SetWidgetPosition(root, 0, 0, 400, 300);
  }
  void TearDown() override {
    delete root;
    panel.reset();
    DestroyWindow(window);
  }
  // A widget of the kind at (x, y, cx, cy) inside the root.
  CWidget* Make(int type, int x, int y, int cx, int cy) {
    CWidget* w = CreateWidget(type, panel.get(), root);
    EXPECT_NE(w, nullptr);
    // On a port, so that it stays enabled without tracks.
    w->SetPortNumber(0);
    root->RefreshEnabled();
    SetWidgetPosition(w, x, y, cx, cy);
    return w;
  }
  POINT Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
  }
  POINT Pointer() {
    POINT p{0, 0};
    GetCursorPos(&p);
    return p;
  }

  HWND window = nullptr;
  std::unique_ptr<CPanel> panel;
  CWidget* root = nullptr;
};

}  // namespace

TEST_F(ControlsTest, RegistryHoldsTheEightKindsByTypeAndClassId) {
  EXPECT_EQ(GetFactoryCount(), 8);
  const int sizes[8][2] = {{48, 48}, {32, 48}, {32, 48}, {32, 144}, {12, 48}, {24, 144}, {64, 16}, {64, 64}};
  for (int type = 0; type < 8; ++type) {
    CWidgetCtlFactory* f = FindFactory(type);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetFactoryIndex(f), type);
    PanelClassId id;
    f->GetClassId(&id);
    EXPECT_EQ(FindFactoryByClassId(id), f);
    int cx = 0, cy = 0;
    f->GetDefaultSize(&cx, &cy);
    EXPECT_EQ(cx, sizes[type][0]);
    EXPECT_EQ(cy, sizes[type][1]);
    std::unique_ptr<CWidgetCtl> ctl(f->CreateCtl(nullptr));
    EXPECT_EQ(ctl->GetType(), type);
    EXPECT_EQ(ctl->GetFactory(), f);
  }
  // The slider's class id {bef732c7-7f5a-11d0-b2a5-00aa0061ea5d} as stored.
  PanelClassId slider;
  FindFactory(3)->GetClassId(&slider);
  const BYTE stored[16] = {0xc7, 0x32, 0xf7, 0xbe, 0x5a, 0x7f, 0xd0, 0x11, 0xb2, 0xa5, 0x00, 0xaa, 0x00, 0x61, 0xea, 0x5d};
  EXPECT_EQ(std::memcmp(slider.bytes, stored, 16), 0);
  PanelClassId unknown{};
  EXPECT_EQ(FindFactoryByClassId(unknown), nullptr);
  EXPECT_EQ(GetFactoryIndex(nullptr), -1);
  EXPECT_EQ(CreateWidget(8, panel.get(), root), nullptr);
  EXPECT_STREQ(FindFactory(0)->GetDescription(), "Ein Rahmenelement (das weitere Elemente enthalten kann) einfügen");
}

TEST_F(ControlsTest, RecordShareRoundTripsAndReadsOlderFlagWords) {
  CWidget* w = Make(1, 10, 20, 40, 50);
  CWidgetCtl* c = w->GetControl();
  c->SetRange(5, 90, 7, 1);
  c->SetForeColor(RGB(1, 2, 3));
  c->SetShowBorder(1);
  c->SetShowName(0);
  c->SetKeepSquare(1);
  c->Layout(10, 20, 40, 50);
  WidgetRecord record{};
  c->ToRecord(record);
  EXPECT_EQ(record.bytes[160] | (record.bytes[161] << 8), 0xC000 | 1 | 4 * 0 | 8);
  std::unique_ptr<CWidgetCtl> back(FindFactory(1)->CreateCtl(nullptr));
  back->FromRecord(record);
  EXPECT_EQ(back->GetFrame().left, 10);
  EXPECT_EQ(back->GetFrame().bottom, 70);
  EXPECT_EQ(back->GetLow(), 5);
  EXPECT_EQ(back->GetHigh(), 90);
  EXPECT_EQ(back->GetRestValue(), 7);
  EXPECT_EQ(back->GetSpringBack(), 1);
  EXPECT_EQ(back->GetForeColor(), RGB(1, 2, 3));
  EXPECT_TRUE(back->ShowsBorder());
  EXPECT_FALSE(back->ShowsValue());
  EXPECT_EQ(back->GetKeepSquare(), 1);
  const RECT a = back->GetBody(), b = c->GetBody();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(RECT)), 0);

  // Flag word 1 (older files) sets only the visible flag.
  WidgetRecord older = record;
  older.bytes[160] = 1;
  older.bytes[161] = 0;
  std::unique_ptr<CWidgetCtl> old(FindFactory(3)->CreateCtl(nullptr));
  old->SetShowBorder(0);
  old->SetVisible(0);
  old->FromRecord(older);
  EXPECT_EQ(old->IsVisible(), 1);
  EXPECT_FALSE(old->ShowsBorder());
  EXPECT_TRUE(old->ShowsValue());

  // The rest value is held inside the stored range, in either direction.
  for (auto [low, high] : {std::pair{0, 127}, std::pair{127, 0}}) {
    WidgetRecord r = record;
    auto put = [&](int at, std::int32_t v) {
      for (int i = 0; i < 4; ++i) r.bytes[at + i] = static_cast<BYTE>(static_cast<std::uint32_t>(v) >> (8 * i));
    };
    put(100, low);
    put(104, high);
    put(116, 200);
    old->FromRecord(r);
    EXPECT_EQ(old->GetRestValue(), 127);
  }
}

TEST_F(ControlsTest, LayoutBandsAndSquareBody) {
  CWidget* w = Make(1, 0, 0, 33, 22);
  CWidgetCtl* c = w->GetControl();
  c->SetShowValue(0);
  c->SetKeepSquare(1);
  c->Layout(0, 0, 33, 22);
  // Body 31 x 20 becomes 21 x 20.
  EXPECT_EQ(c->GetBody().left, 6);
  EXPECT_EQ(c->GetBody().right, 27);
  EXPECT_EQ(c->GetBody().top, 1);
  EXPECT_EQ(c->GetBody().bottom, 21);
  // Without caption the name band is empty at the bottom; without value the body starts at the top.
  c->SetKeepSquare(0);
  c->Layout(0, 0, 33, 22);
  EXPECT_EQ(c->GetNameBand().top, 21);
  EXPECT_EQ(c->GetBody().top, 1);
  EXPECT_EQ(c->GetBody().bottom, 21);
  // Lower than the caption: the bands are cut at the inner edges and the body is the strip between.
  c->SetShowValue(1);
  c->SetCaption("Name");
  c->Layout(0, 0, 33, 6);
  EXPECT_EQ(c->GetValueBand().bottom, 5);
  EXPECT_EQ(c->GetNameBand().top, 1);
  EXPECT_EQ(c->GetBody().top, 1);
  EXPECT_EQ(c->GetBody().bottom, 5);
}

TEST_F(ControlsTest, DisabledControlShowsNoValueUnderAQuarterHatch) {
  CWidget* w = Make(5, 0, 0, 16, 16);
  CWidgetCtl* c = w->GetControl();
  Canvas canvas(40, 40);
  c->DrawDisabledHatch(canvas.dc.m_hDC);
  EXPECT_EQ(canvas.Count(kBlack), 0);  // enabled: no hatch
  c->SetEnabled(0);
  c->DrawDisabledHatch(canvas.dc.m_hDC);
  int black = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) black += canvas.At(x, y) == kBlack;
  EXPECT_EQ(black, 64);
  // The value number is not drawn while disabled.
  // The value number is not drawn while disabled: only the cluster's background shows.
  const COLORREF back = root->GetControl()->GetBackColor();
  Canvas value(40, 40);
  c->DrawValueText(value.dc.m_hDC, 88);
  EXPECT_EQ(value.Count(back), 0);
  c->SetEnabled(1);
  c->DrawValueText(value.dc.m_hDC, 88);
  const RECT band = c->GetValueBand();
  EXPECT_EQ(value.At(band.left, band.top), back);
  EXPECT_LT(value.Count(back), (band.right - band.left) * (band.bottom - band.top));
  EXPECT_GT(value.Count(back), 0);
}

// A horizontal slider of the given range whose track is 100 pixels long.
class SliderTest : public ControlsTest {
 protected:
  CWSlider* Slider(std::int32_t low, std::int32_t high) {
    w = Make(3, 20, 50, 116, 30);
    auto* s = static_cast<CWSlider*>(w->GetControl());
    s->SetShowValue(0);
    s->SetRange(low, high, low, 0);
    s->Layout(20, 50, 116, 30);
    EXPECT_EQ(s->GetTrack().right - s->GetTrack().left, 100);
    return s;
  }
  CWidget* w = nullptr;
};

TEST_F(SliderTest, OnePixelStepsByOneUnitAndPutsThePointerBack) {
  CWSlider* s = Slider(0, 1000);
  const int y = 60;
  const int p = s->GetTrack().left + 50;
  s->OnMouseMove(window, p, y, 0, false);  // hover takes the capture and previews
  EXPECT_EQ(panelgdi::CaptureWidget(panel.get()), w);
  EXPECT_EQ(s->GetPreviewValue(), 500);
  EXPECT_EQ(w->GetValue(), 0);
  s->OnButtonDown(window, 0, p, y, 1);
  EXPECT_EQ(w->GetValue(), 500);
  SetCursorPos(0, 0);
  for (int step = 1; step <= 4; ++step) {
    s->OnMouseMove(window, p + 1, y, 1, false);
    EXPECT_EQ(w->GetValue(), 500 + step);
    EXPECT_EQ(s->GetLastPos(), p);
    const POINT back = Screen(p, y);
    EXPECT_EQ(Pointer().x, back.x);
    EXPECT_EQ(Pointer().y, back.y);
  }
  // Two pixels: the value under the pointer.
  s->OnMouseMove(window, p + 2, y, 1, false);
  EXPECT_EQ(w->GetValue(), 520);
  EXPECT_EQ(s->GetLastPos(), p + 2);
  // At the maximum a forward pixel changes nothing.
  s->OnMouseMove(window, s->GetTrack().right + 30, y, 1, false);
  EXPECT_EQ(w->GetValue(), 1000);
  const int last = s->GetLastPos();
  SetCursorPos(0, 0);
  s->OnMouseMove(window, last + 1, y, 1, false);
  EXPECT_EQ(w->GetValue(), 1000);
  EXPECT_EQ(s->GetLastPos(), last);
  EXPECT_EQ(Pointer().x, Screen(0, 0).x - Screen(0, 0).x);
  s->OnButtonUp(window, last + 1, y, 0);
  EXPECT_EQ(panelgdi::CaptureWidget(panel.get()), nullptr);
}

TEST_F(SliderTest, CoarseRangeFollowsThePointer) {
  CWSlider* s = Slider(0, 10);
  const int y = 60, p = s->GetTrack().left + 50;
  s->OnButtonDown(window, 0, p, y, 1);
  EXPECT_EQ(w->GetValue(), 5);
  for (int dx = 1; dx <= 20; ++dx) {
    s->OnMouseMove(window, p + dx, y, 1, false);
    EXPECT_EQ(w->GetValue(), MulDiv(50 + dx, 10, 100)) << dx;
    EXPECT_EQ(s->GetLastPos(), p + dx);
  }
}

TEST_F(SliderTest, SpringBackReturnsToRestOnRelease) {
  CWSlider* s = Slider(0, 100);
  s->SetRange(0, 100, 30, 1);
  EXPECT_EQ(w->GetValue(), 30);
  s->OnButtonDown(window, 0, s->GetTrack().left + 80, 60, 1);
  EXPECT_EQ(w->GetValue(), 80);
  s->OnButtonUp(window, s->GetTrack().left + 80, 60, 0);
  EXPECT_EQ(w->GetValue(), 30);
}

TEST_F(SliderTest, InvertedVerticalRangeShows127AtTheBottom) {
  w = Make(3, 0, 0, 32, 144);
  auto* s = static_cast<CWSlider*>(w->GetControl());
  s->SetRange(127, 0, 127, 0);
  EXPECT_EQ(s->ValueToPos(127), s->GetTrack().bottom);
  EXPECT_EQ(s->ValueToPos(0), s->GetTrack().top);
  EXPECT_EQ(s->PosToValue(s->GetTrack().bottom), 127);
  // The thumb is drawn where the value maps.
  Canvas canvas(40, 150);
  w->SetValue(127, 0, nullptr, 0);
  s->DrawBody(canvas.dc.m_hDC);
  const RECT thumb = s->ThumbRect(127);
  EXPECT_GT(thumb.top, 100);
  EXPECT_EQ(canvas.At(thumb.left, thumb.top), kBlack);  // the thumb's outline
  EXPECT_EQ(canvas.At((thumb.left + thumb.right) / 2, thumb.top + thumb.bottom - thumb.top - 1), kBlack);
  // Equal ends: every position gives the low end.
  s->SetRange(40, 40, 40, 0);
  EXPECT_EQ(s->PosToValue(s->GetTrack().top + 3), 40);
}

TEST_F(ControlsTest, KnobDeadZoneSnapsToTheEnds) {
  CWidget* w = Make(2, 0, 0, 64, 64);
  auto* k = static_cast<CWKnob*>(w->GetControl());
  const POINT c = k->Centre();
  EXPECT_EQ(k->PointToValue(c.x, c.y + 20), 127);      // straight down
  EXPECT_EQ(k->PointToValue(c.x + 1, c.y + 20), 127);  // just right of down
  EXPECT_EQ(k->PointToValue(c.x - 1, c.y + 20), 0);    // just left of down
  EXPECT_EQ(k->PointToValue(c.x, c.y - 20), 63);       // straight up: the middle
  EXPECT_EQ(k->PointToValue(c.x, c.y), k->PointToValue(c.x + 1, c.y + 1));
  // A drag through the pointer sets the value.
  k->OnButtonDown(window, 0, c.x, c.y - 20, 1);
  EXPECT_EQ(w->GetValue(), 63);
  k->OnMouseMove(window, c.x - 1, c.y + 20, 1, false);
  EXPECT_EQ(w->GetValue(), 0);
  k->OnButtonUp(window, c.x, c.y, 1);
  EXPECT_EQ(panelgdi::CaptureWidget(panel.get()), nullptr);
}

TEST_F(ControlsTest, ButtonTogglesAndSpringsBack) {
  CWidget* w = Make(1, 0, 0, 32, 48);
  CWidgetCtl* b = w->GetControl();
  b->SetRange(0, 127, 0, 0);
  b->OnButtonDown(window, 0, 5, 5, 1);
  EXPECT_EQ(w->GetValue(), 127);
  b->OnButtonDown(window, 0, 5, 5, 1);
  EXPECT_EQ(w->GetValue(), 0);
  w->SetValue(50, 0, nullptr, 0);  // neither end: the click goes to the low end
  b->OnButtonDown(window, 0, 5, 5, 1);
  EXPECT_EQ(w->GetValue(), 0);
  // Momentary: pressed while held.
  b->SetRange(0, 127, 0, 1);
  b->OnButtonDown(window, 0, 5, 5, 1);
  EXPECT_EQ(w->GetValue(), 127);
  b->OnButtonUp(window, 5, 5, 0);
  EXPECT_EQ(w->GetValue(), 0);
}

TEST_F(ControlsTest, LedGlintDependsOnItsSize) {
  struct Case {
    int size;
    bool twoPixels;
  };
  for (Case c : {Case{14, true}, Case{16, false}}) {
    CWidget* w = Make(4, 0, 0, c.size, c.size);
    CWidgetCtl* led = w->GetControl();
    const RECT body = led->GetBody();
    ASSERT_EQ(body.right - body.left, c.size - 2);
    w->SetValue(127, 0, nullptr, 0);
    Canvas canvas(30, 30);
    led->DrawBody(canvas.dc.m_hDC);
    const int x = body.left, y = body.top;
    EXPECT_EQ(canvas.At(x + 2, y + 3) == kWhite && canvas.At(x + 3, y + 2) == kWhite, c.twoPixels) << c.size;
    EXPECT_EQ(canvas.At(x + (body.right - body.left) / 2, y + (body.bottom - body.top) / 2), RGB(255, 0, 0));
    // Off shows the unlit colour.
    w->SetValue(0, 0, nullptr, 0);
    led->DrawBody(canvas.dc.m_hDC);
    EXPECT_EQ(canvas.At(x + (body.right - body.left) / 2, y + (body.bottom - body.top) / 2), RGB(64, 64, 64));
  }
}

TEST_F(ControlsTest, MeterLightsNothingAtLowAndTheWholeScaleAtHigh) {
  CWidget* w = Make(5, 0, 0, 24, 144);
  auto* m = static_cast<CWMeter*>(w->GetControl());
  const RECT b = m->GetBody();
  const int inside = (b.right - b.left - 2) * (b.bottom - b.top - 2);
  Canvas canvas(30, 150);
  m->DrawBody(canvas.dc.m_hDC);
  EXPECT_EQ(canvas.Count(RGB(0, 255, 0)), 0);
  w->SetValue(127, 0, nullptr, 0);
  m->DrawBody(canvas.dc.m_hDC);
  EXPECT_EQ(canvas.Count(RGB(0, 255, 0)), inside);
  w->SetValue(64, 0, nullptr, 0);
  m->DrawBody(canvas.dc.m_hDC);
  const RECT lit = m->LitRect(64);
  EXPECT_EQ(lit.top, b.bottom - MulDiv(b.bottom - b.top - 1, 64, 127));
  EXPECT_EQ(canvas.At(b.left + 3, lit.top), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(b.left + 3, lit.top - 1), kBlack);
}

TEST(PanelTemplateTest, FirstIntegerConversionTakesTheValue) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"Pegel %d", "Pegel 42"}, {"%s", "%s"},         {"%5d|", "   42|"}, {"100%% %i", "100% 42"},
      {"%d %d", "42 %d"},       {"%x %d", "%x 42"},   {"ends %", "ends %"}, {"%-4d|", "42  |"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatPanelTemplate(c.text, 42), c.shown) << c.text;
}

TEST_F(ControlsTest, TextFillsInTheTrackNameAndTheLinkValue) {
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  {
    CPanel withSeq(seq);
    CTrack* track = CTrack::Create(seq, 2, 0);
    ASSERT_NE(track, nullptr);
    track->SetName("Bass");
    CWidget* w = CreateWidget(6, &withSeq, nullptr);
    auto* text = static_cast<CWText*>(w->GetControl());
    text->SetCaption("Spur $TrackName$ $TrackName$");
    EXPECT_EQ(text->ShownText(), "Spur $TrackName$ $TrackName$");  // no track assigned
    w->SetTrackNumber(3);
    EXPECT_EQ(text->ShownText(), "Spur Bass $TrackName$");
    w->SetTrackNumber(9);
    EXPECT_EQ(text->ShownText(), "Spur $TrackName$ $TrackName$");  // no such track
    w->SetAliasText("42");
    text->SetCaption("Pegel %d");
    EXPECT_EQ(text->ShownText(), "Pegel 42");
    text->SetCaption("");
    EXPECT_EQ(text->ShownText(), "42");
    delete w;
  }
  CSeq::Destroy(seq);
}

TEST_F(ControlsTest, ClusterGrowsAroundItsChildrenAndMovesThem) {
  CWidget* made = Make(0, 0, 0, 50, 50);
  auto* cluster = static_cast<CWCluster*>(made);
  EXPECT_EQ(cluster->RefreshEnabled(), 0);  // no children: disabled
  CWidget* child = CreateWidget(1, panel.get(), cluster);
  SetWidgetPosition(child, 5, 5, 75, 15);
  cluster->NormalizeParent(child, 0);
  EXPECT_EQ(cluster->GetControl()->GetFrame().right, 85);
  EXPECT_EQ(cluster->GetControl()->GetFrame().bottom, 50);
  SetWidgetPosition(child, 20, 20, 60, 40);
  cluster->NormalizeParent(child, 0);
  EXPECT_EQ(cluster->GetControl()->GetFrame().right, 92);
  EXPECT_EQ(cluster->GetControl()->GetFrame().bottom, 72);
  // A move carries the child along, a resize from the right does not.
  cluster->SetPosition(10, 0, 92, 72);
  EXPECT_EQ(child->GetControl()->GetFrame().left, 30);
  cluster->SetPosition(10, 0, 120, 72);
  EXPECT_EQ(child->GetControl()->GetFrame().left, 30);
  EXPECT_EQ(cluster->FindById(0), nullptr);
  EXPECT_EQ(cluster->FindById(child->GetId()), child);
  EXPECT_EQ(cluster->HitTest(35, 25), child);
  EXPECT_EQ(cluster->HitTest(12, 2), cluster);
}

TEST_F(SliderTest, OnePixelMoveRepaintsOnlyTheUnionOfTheTwoThumbs) {
  CWSlider* s = Slider(0, 100);
  w->SetValue(50, 0, nullptr, 0);
  kv::ui::CRecordingDC dc(400, 300);
  const RECT before = s->ThumbRect(50);
  w->SetValue(51, 0, nullptr, 0);
  dc.Recorder().Clear();
  s->OnValueChanged(dc.m_hDC, 50);
  const RECT after = s->ThumbRect(51);
  RECT u;
  UnionRect(&u, &before, &after);
  const auto blits = dc.Recorder().Lines({"BitBlt"});
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].substr(0, blits[0].find(',', blits[0].find(',', blits[0].find(',', blits[0].find(',') + 1) + 1) + 1)),
            "BitBlt(" + std::to_string(u.left) + "," + std::to_string(u.top) + "," + std::to_string(u.right - u.left) +
                "," + std::to_string(u.bottom - u.top));
  // The same value repaints nothing.
  dc.Recorder().Clear();
  s->OnValueChanged(dc.m_hDC, 51);
  EXPECT_TRUE(dc.Recorder().Lines({"BitBlt"}).empty());
}

TEST_F(ControlsTest, LongCaptionSpillsUpToTheClusterInnerEdges) {
  CWidget* inner = CreateWidget(0, panel.get(), root);
  SetWidgetPosition(inner, 20, 20, 100, 60);
  inner->GetControl()->SetBackColor(kWhite);
  CWidget* w = CreateWidget(5, panel.get(), inner);
  w->SetPortNumber(0);
  SetWidgetPosition(w, 60, 25, 20, 50);
  CWidgetCtl* c = w->GetControl();
  c->SetCaption("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  c->Layout(60, 25, 20, 50);
  Canvas canvas(200, 120);
  c->DrawName(canvas.dc.m_hDC);
  const RECT band = c->GetNameBand();
  int inside = 0, outside = 0, beyondWidget = 0;
  for (int y = band.top; y < band.bottom; ++y)
    for (int x = 0; x < 200; ++x) {
      if (canvas.At(x, y) == kWhite) continue;
      if (x < 21 || x >= 119)
        ++outside;
      else
        ++inside;
      if (x < 60 || x >= 80) ++beyondWidget;
    }
  EXPECT_GT(inside, 0);
  EXPECT_GT(beyondWidget, 0);  // wider than the widget
  EXPECT_EQ(outside, 0);       // cut at the cluster's inner edges
}

TEST_F(ControlsTest, DefaultPicturesComeFromThePanelResources) {
  RegisterPanelResources(nullptr);
  ASSERT_TRUE(LoadWidgetResources());
  const PanelStockPictures& stock = PanelStock();
  const struct {
    const CSharedBitmap* picture;
    int w, h;
  } sizes[] = {{&stock.slider, 100, 42},     {&stock.knobFace, 84, 84},    {&stock.knobPointer, 5, 5},
               {&stock.buttonBack, 100, 42}, {&stock.buttonFore, 100, 42}, {&stock.wallpaper, 300, 300}};
  for (const auto& s : sizes) {
    EXPECT_EQ(s.picture->GetWidth(), s.w);
    EXPECT_EQ(s.picture->GetHeight(), s.h);
    EXPECT_FALSE(IsCustomBitmapKey(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(s.picture->GetImp()))));
  }
  for (int type = 0; type < 8; ++type) {
    HBITMAP tool = FindFactory(type)->GetToolBitmap(true);
    ASSERT_NE(tool, nullptr) << type;
    BITMAP bm{};
    GetObject(tool, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(FindFactory(type)->GetToolBitmap(false), tool);
  }
  // New controls carry their kind's pictures; a top-level cluster gets the wallpaper.
  CWidget* slider = Make(3, 0, 0, 32, 144);
  EXPECT_EQ(slider->GetControl()->ForeBitmap().GetImp(), stock.slider.GetImp());
  std::unique_ptr<CWidget> top(CreateWidget(0, panel.get(), nullptr));
  EXPECT_TRUE(top->GetControl()->HasBackBitmap());
  // With pictures shown the wallpaper tiles from the cluster's corner behind every widget.
  panel->SetPictureFlag(1);
  Canvas a(40, 40), b(40, 40);
  SetWidgetPosition(top.get(), 0, 0, 400, 300);
  top->GetControl()->DrawBackground(a.dc.m_hDC, RECT{0, 0, 40, 40});
  top->GetControl()->DrawBackground(b.dc.m_hDC, RECT{20, 0, 40, 40});
  for (int x = 20; x < 40; ++x) EXPECT_EQ(a.At(x, 7), b.At(x, 7)) << x;
  // A key the picture table does not hold comes back as the kind's default picture.
  WidgetRecord record{};
  slider->GetControl()->ToRecord(record);
  std::unique_ptr<CWidgetCtl> read(FindFactory(3)->CreateCtl(slider));
  read->SetForeBitmap(CSharedBitmap());
  read->FromRecord(record);
  EXPECT_FALSE(read->ForeBitmap().IsLoaded());
  read->ResolveBitmaps();
  EXPECT_EQ(read->ForeBitmap().GetImp(), stock.slider.GetImp());
  panel->SetPictureFlag(0);
  FreeWidgetResources();
  EXPECT_FALSE(stock.slider.IsLoaded());
}

TEST_F(ControlsTest, RedrawLeavesTheWidgetsInFrontAlone) {
  CWidget* front = Make(1, 0, 0, 40, 40);
  CWidget* back = Make(5, 10, 10, 24, 100);
  Canvas canvas(60, 120);
  back->SetValue(127, 0, nullptr, 0);
  back->GetControl()->OnValueChanged(canvas.dc.m_hDC, 0);
  // The meter's lit part below the front widget, nothing drawn inside the front widget.
  int drawnInFront = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) drawnInFront += canvas.At(x, y) != kWhite;
  EXPECT_EQ(drawnInFront, 0);
  EXPECT_EQ(canvas.At(20, 80), RGB(0, 255, 0));
  (void)front;
}
