// The clips pane's envelope lines: the node lists its shape caches hold, how they are drawn over
// a row or inside a clip, and how the caches keep up with hints about tracks and streams.
#include <gtest/gtest.h>

#include "clipspane_fixture.h"

#include "automation/automation_doc.h"
#include "platform/com/runtime.h"

#include "app/document/hints.h"
#include "app/framework/appsettings.h"
#include "app/selection/envelopemanager.h"
#include "app/shell/valuehelpers.h"
#include "automation/guids.h"
#include "core/envconnection.h"
#include "core/fadertaper.h"
#include "core/shape.h"
#include "app/undo/undoaction.h"
#include "edit/dialogs/midienvelopedlg.h"
#include "views/trackview/busenvelopes.h"
#include "views/trackview/envelopetool.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);

// A tool whose mouse move sends a track hint for key 2, as an edit inside a drag may.
class HintingTool final : public CMouseTool {
 public:
  explicit HintingTool(CClipsView* pane) : CMouseTool(kSplit, nullptr, nullptr, pane), pane_(pane) {}
  BOOL OnMouseMove(CWnd*, UINT, int, int) override {
    CHintObject hint(kv::hint::kTrackContentChanged, LONG{2});
    pane_->OnUpdate(nullptr, kv::hint::kTrackContentChanged, &hint);
    return TRUE;
  }

 private:
  CClipsView* pane_;
};

class ClipsEnvelopeTest : public ClipEditPreviewTest {
 protected:
  void TearDown() override {
    kv::app::Settings().gainShapeScaling = 0;
    ClipEditPreviewTest::TearDown();
  }
  // A shown envelope stream of the key's track, red, aimed at the parameter.
  CStream* Envelope(int key, const GUID& param, DWORD number, const GUID& container = CONTAINER_TRACK,
                    const GUID& instance = GUID_NULL, CStream* s = nullptr) {
    if (s == nullptr) s = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    EXPECT_EQ(s->SetEnvelopeTarget(&container, key, &instance, &param, number, &CATEGORY_MIXER, &GUID_NULL, FALSE), S_OK);
    s->SetShown(1);
    s->SetColor(static_cast<int>(kRed));
    return s;
  }
  void AddShape(CStream* s, double start, double length, double v0, double v1, int curve) {
    CEvent event = kvtest::ShapeEvent(seq->GetTimeConverter(), Seconds(start), Seconds(length), v0, v1, curve);
    ASSERT_TRUE(s->InsertEventAt(s->GetEventCount(), &event));
  }
  // A MIDI clip with a clip object, and a clip envelope of it.
  CStream* ClipWithEnvelope(int key, TIME start, TIME length, CStream** envelope) {
    CStream* data = Clip(key, "C", start, length, 4);
    IClip* clip = nullptr;
    EXPECT_EQ(CClip::Create(&clip, nullptr), S_OK);
    clips.push_back(clip);
    GUID id{};
    id.Data1 = 0x115;
    static_cast<CClip*>(clip)->SetGuid(id);
    data->SetClip(clip);
    // The envelope takes its clip's GUID when it is aimed at the clip.
    *envelope = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    (*envelope)->SetClip(clip);
    CStream* aimed = Envelope(key, kv::param::kGainA, 0, CONTAINER_CLIP, id, *envelope);
    EXPECT_EQ(aimed, *envelope);
    return data;
  }
  std::vector<int> Kinds(const CShapeCache& cache) {
    std::vector<int> kinds;
    for (const CShapeCacheItem& node : cache.m_nodes) kinds.push_back(node.m_kind);
    return kinds;
  }
  // The pane's envelope drawing of one stream into a row 0 .. 100 high, as recorded calls.
  std::vector<std::string> DrawOne(CStream* s, const std::vector<std::string>& names) {
    kv::ui::CRecordingDC dc(pane->m_rcClient.Width(), 104);
    pane->DrawEnvelope(&dc, s, RECT{0, 0, pane->m_rcClient.Width(), 104}, 0);
    return dc.Recorder().Lines(names);
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
  }
  // The pane at origin 0 with a drawn gain envelope of track 0: one shape 2 s .. 6 s, 0.25 .. 0.75.
  void OpenWithTrackEnvelope(CStream** track) {
    ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 96.0f));
    pane->m_tOrigin = 0;
    ASSERT_NE(dynamic_cast<CEnvelopeTool*>(pane->GetTool(CMouseTool::kEnvelope)), nullptr);
    *track = Envelope(0, kv::param::kGainA, 0);
    ASSERT_NO_FATAL_FAILURE(AddShape(*track, 2.0, 4.0, 0.25, 0.75, kCurveLinear));
    Draw();
  }
  int X(double seconds) { return pane->GetRuler()->TimeToX(Seconds(seconds).GetUTicks() - pane->m_tOrigin); }
  ServerConnections connections;
};

TEST_F(ClipsEnvelopeTest, NodeListsJoinCloseShapesAndEndAtTheirBoundaries) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  struct Case {
    const char* what;
    std::vector<std::array<double, 4>> shapes;  // start, length, start value, end value
    std::vector<int> kinds;
  } cases[] = {
      {"joined within 1000 samples and 0.05", {{0.5, 1.0, 0.2, 0.6}, {1.51, 1.0, 0.62, 0.1}}, {0, 2, 4, 3, 0}},
      {"a value gap", {{0.5, 1.0, 0.2, 0.6}, {1.51, 1.0, 0.7, 0.1}}, {0, 2, 3, 2, 3, 0}},
      {"a time gap", {{0.5, 1.0, 0.2, 0.6}, {1.6, 1.0, 0.6, 0.1}}, {0, 2, 3, 2, 3, 0}},
      {"no events", {}, {0}},
  };
  for (const Case& c : cases) {
    CStream* s = Envelope(0, kv::param::kGainA, 0);
    s->GetEnvelopeConnection()->AsConnection()->SetNeutralValue(0.75);
    for (const auto& shape : c.shapes) AddShape(s, shape[0], shape[1], shape[2], shape[3], kCurveLinear);
    CShapeCache cache;
    ASSERT_TRUE(pane->BuildShapeCache(seq->GetTrack(0), &cache, s)) << c.what;
    EXPECT_EQ(Kinds(cache), c.kinds) << c.what;
    EXPECT_EQ(cache.m_filled, 1) << c.what;
    EXPECT_EQ(cache.m_pStream, s);
    EXPECT_TRUE(cache.m_containerKind == CONTAINER_TRACK && cache.m_paramType == kv::param::kGainA) << c.what;
    if (c.shapes.empty()) {
      // The neutral value of the connection, at the stream's start.
      EXPECT_DOUBLE_EQ(cache.m_nodes.front().m_value, 0.75);
      EXPECT_EQ(cache.m_nodes.front().m_eventIndex, -1);
    } else {
      // A track envelope starts at 0 with the first value and holds the last one for good.
      EXPECT_EQ(cache.m_nodes.front().GetSamples(), 0);
      EXPECT_DOUBLE_EQ(cache.m_nodes.front().m_value, 0.2);
      EXPECT_EQ(cache.m_nodes.back().GetSamples(), 2147483647LL) << c.what;
      EXPECT_DOUBLE_EQ(cache.m_nodes.back().m_value, 0.1);
    }
    CStream::Destroy(s);
  }
  // A stream whose first event is no shape builds nothing.
  CStream* notes = Clip(0, "N", 0, 960, 2);
  CShapeCache cache;
  EXPECT_FALSE(pane->BuildShapeCache(seq->GetTrack(0), &cache, notes));
  EXPECT_EQ(cache.m_filled, 0);
}

TEST_F(ClipsEnvelopeTest, AClipEnvelopeRunsFromItsClipsStartToItsEndAtTheNeutralValue) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* envelope = nullptr;
  CStream* data = ClipWithEnvelope(0, 960, 3840, &envelope);
  envelope->GetEnvelopeConnection()->AsConnection()->SetNeutralValue(0.25);
  AddShape(envelope, 1.0, 0.5, 0.4, 0.9, kCurveLinear);
  CShapeCache cache;
  ASSERT_TRUE(pane->BuildShapeCache(seq->GetTrack(0), &cache, envelope));
  EXPECT_EQ(Kinds(cache), (std::vector<int>{0, 2, 3, 0}));
  EXPECT_EQ(cache.m_nodes.front().m_time.GetValue().GetUTicks(), pane->GetClipStart(data));
  EXPECT_EQ(cache.m_nodes.back().m_time.GetValue().GetUTicks(), pane->GetClipEnd(data));
  EXPECT_DOUBLE_EQ(cache.m_nodes.front().m_value, 0.25);
  EXPECT_DOUBLE_EQ(cache.m_nodes.back().m_value, 0.25);
  EXPECT_EQ(cache.m_spanEnd.GetUTicks(), pane->GetClipEnd(data));
  EXPECT_EQ(cache.m_containerGuid.Data1, 0x115u);
}

TEST_F(ClipsEnvelopeTest, LinesHoldsAndNodesAreDrawnFromTheVisibleStart) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 96.0f));
  pane->m_tOrigin = 0;
  const int width = pane->m_rcClient.Width();
  // Without events: one dotted hold across the row at the neutral value (0.5: y 2 + 100 - 50).
  CStream* empty = Envelope(0, kv::param::kGainA, 0);
  empty->GetEnvelopeConnection()->AsConnection()->SetNeutralValue(0.5);
  std::string all = Joined(DrawOne(empty, {"SelectObject", "MoveTo", "LineTo"}));
  EXPECT_NE(all.find("SelectObject(pen dot"), std::string::npos) << all;
  EXPECT_NE(all.find("MoveTo(0,52)\nLineTo(" + std::to_string(width) + ",52)"), std::string::npos) << width << all;
  // Another stream of the same parameter takes its cache over (the empty one stays alive, so that
  // the new stream cannot take its address).

  // A linear segment with a hold and a step to a second one; the pen is the stream's colour.
  CStream* s = Envelope(0, kv::param::kGainA, 0);
  AddShape(s, 0.5, 1.0, 0.0, 1.0, kCurveLinear);
  AddShape(s, 2.0, 0.5, 0.5, 0.5, kCurveLinear);
  auto lines = DrawOne(s, {"SelectObject", "MoveTo", "LineTo", "FillSolidRect"});
  all = Joined(lines);
  EXPECT_EQ(lines.front(), "SelectObject(pen solid 1 #FF0000)") << all;
  EXPECT_NE(all.find("MoveTo(" + std::to_string(X(0.5)) + ",102)\nLineTo(" + std::to_string(X(1.5)) + ",2)"),
            std::string::npos)
      << all;
  // The hold after the first segment and the step down to the second.
  EXPECT_NE(all.find("MoveTo(" + std::to_string(X(1.5)) + ",2)\nLineTo(" + std::to_string(X(2.0)) + ",2)\nLineTo(" +
                     std::to_string(X(2.0)) + ",52)"),
            std::string::npos)
      << all;
  // A node square of 6 pixels in the colour, edges lightened by 0.2.
  EXPECT_NE(all.find("FillSolidRect(" + std::to_string(X(0.5) - 3) + ",99," + std::to_string(X(0.5) + 3) + ",105,#FF0000)"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("SelectObject(pen solid 1 " +
                     [] {
                       char text[8];
                       const COLORREF c = LightenColor(kRed, 0.2);
                       std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
                       return std::string(text);
                     }()),
            std::string::npos)
      << all;
  // From the middle of the first segment the line starts at the left edge with the value there.
  pane->m_tOrigin = Seconds(1.0).GetUTicks();
  all = Joined(DrawOne(s, {"MoveTo", "LineTo", "FillSolidRect"}));
  EXPECT_EQ(all.rfind("MoveTo(0,52)\nLineTo(" + std::to_string(X(1.5)) + ",2)", 0), 0u) << all;
  EXPECT_EQ(all.find("FillSolidRect(-3"), std::string::npos) << all;  // no square left of the pane
  // The highlight draws 2 pixels wide.
  pane->FindShapeCache(s)->m_highlight = 1;
  EXPECT_EQ(DrawOne(s, {"SelectObject"}).front(), "SelectObject(pen solid 2 #FF0000)");
}

TEST_F(ClipsEnvelopeTest, PanIsDrawnUpsideDownAndGainThroughTheTaperWhenScaled) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 96.0f));
  pane->m_tOrigin = 0;
  CStream* pan = Envelope(0, kv::param::kPanA, 0);
  AddShape(pan, 0.5, 1.0, 0.0, 1.0, kCurveLinear);
  std::string all = Joined(DrawOne(pan, {"MoveTo", "LineTo"}));
  // 0 at the top, 1 at the bottom.
  EXPECT_NE(all.find("MoveTo(" + std::to_string(X(0.5)) + ",2)\nLineTo(" + std::to_string(X(1.5)) + ",102)"),
            std::string::npos)
      << all;

  kv::app::Settings().gainShapeScaling = 1;
  CStream* gain = Envelope(0, kv::param::kGainA, 0);
  AddShape(gain, 0.5, 1.0, 0.5, 0.9, kCurveLinear);
  all = Joined(DrawOne(gain, {"MoveTo", "LineTo"}));
  auto y = [](double v) { return 102 - static_cast<int>(std::min(FaderPosToGain(static_cast<float>(v)) / 2.0, 1.0) * 100); };
  EXPECT_NE(y(0.5), 52);
  EXPECT_NE(all.find("MoveTo(" + std::to_string(X(0.5)) + "," + std::to_string(y(0.5)) + ")\nLineTo(" +
                     std::to_string(X(1.5)) + "," + std::to_string(y(0.9)) + ")"),
            std::string::npos)
      << all;
}

TEST_F(ClipsEnvelopeTest, ThePaneShowsTrackAndClipEnvelopesInTheirRowsAndBoxes) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0, 1}, 96.0f));
  pane->m_tOrigin = 0;
  CStream* track = Envelope(0, kv::param::kGainA, 0);
  AddShape(track, 0.0, 10.0, 0.5, 0.5, kCurveLinear);
  CStream* envelope = nullptr;
  CStream* data = ClipWithEnvelope(1, 960, 3840, &envelope);
  AddShape(envelope, 0.0, 20.0, 1.0, 1.0, kCurveLinear);
  auto dc = Draw();
  // The track envelope's line across row 0 at half its inner height.
  CRect row = Row(0);
  const int inner = row.Height() - 8;
  const int yTrack = row.bottom - 4 - static_cast<int>(0.5 * inner);
  EXPECT_EQ(dc->GetPixel(X(5.0), yTrack), kRed);
  EXPECT_EQ(dc->GetPixel(pane->m_rcClient.Width() - 10, yTrack), kRed);
  // The clip envelope along the top of its clip's inner box, and not outside the box.
  CRect box;
  pane->GetClipRect(1, data, &box);
  const int yClip = box.top + 4;
  EXPECT_EQ(dc->GetPixel((box.left + box.right) / 2, yClip), kRed);
  EXPECT_NE(dc->GetPixel(box.right + 5, yClip), kRed);
  EXPECT_NE(dc->GetPixel(box.left - 5, yClip), kRed);
  // A hidden envelope is not drawn.
  track->SetShown(0);
  EXPECT_NE(Draw()->GetPixel(X(5.0), yTrack), kRed);
  // A stream without its own colour takes its parameter's.
  track->SetShown(1);
  track->SetColor(-1);
  Draw();
  EXPECT_EQ(static_cast<COLORREF>(track->GetColor()), CEnvelopeManager::GetEnvelopeColor(kv::param::kGainA, 0));
}

TEST_F(ClipsEnvelopeTest, RebuildingKeepsOneCacheForEachEnvelopeOfTheTrack) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 2}));
  CStream* a = Envelope(2, kv::param::kGainA, 0);
  CStream* b = Envelope(2, kv::param::kPanA, 0);
  AddShape(a, 0.0, 1.0, 0.1, 0.2, kCurveLinear);
  EXPECT_EQ(pane->FindShapeCache(a), nullptr);
  EXPECT_EQ(pane->FindShapeCache(nullptr), nullptr);
  pane->RebuildShapeCaches(seq->GetTrack(2));
  ASSERT_NE(pane->GetShapeCaches(2), nullptr);
  EXPECT_EQ(pane->GetShapeCaches(2)->size(), 2u);
  ASSERT_NE(pane->FindShapeCache(a), nullptr);
  ASSERT_NE(pane->FindShapeCache(b), nullptr);
  EXPECT_EQ(pane->FindShapeCache(a)->m_nodes.size(), 4u);
  EXPECT_EQ(pane->GetShapeCaches(0), nullptr);
  // A new event shows after a track hint for the key (row 1), with the node selection kept; not
  // while a tool's mouse move runs, the tool may be editing the caches.
  pane->FindShapeCache(a)->m_nodes.front().m_selected = 1;
  AddShape(a, 2.0, 1.0, 0.3, 0.4, kCurveLinear);
  pane->ReplaceTool(std::make_unique<HintingTool>(pane));
  pane->GetTool(CMouseTool::kSplit)->m_bActive = TRUE;
  pane->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(pane->FindShapeCache(a)->m_nodes.size(), 4u);
  pane->GetTool(CMouseTool::kSplit)->m_bActive = FALSE;
  CHintObject hint(kv::hint::kTrackContentChanged, LONG{2});
  pane->OnUpdate(nullptr, kv::hint::kTrackContentChanged, &hint);
  EXPECT_EQ(pane->FindShapeCache(a)->m_nodes.size(), 6u);
  EXPECT_EQ(pane->FindShapeCache(a)->m_nodes.front().m_selected, 1);
  // A stream that leaves the project takes its cache along.
  CHintObject removed(kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{b});
  pane->OnUpdate(nullptr, kv::hint::kStreamCreatedOrDestroyed, &removed);
  EXPECT_EQ(pane->FindShapeCache(b), nullptr);
  EXPECT_EQ(pane->GetShapeCaches(2)->size(), 1u);
  CStream::Destroy(b);
  // One that moves off the track is dropped at the next rebuild.
  a->MoveToTrack(seq->GetTrack(0), TRUE);
  pane->RebuildShapeCaches(seq->GetTrack(2));
  EXPECT_TRUE(pane->GetShapeCaches(2)->empty());
}

TEST_F(ClipsEnvelopeTest, PurgesWalkTheStoredKeysAndClipCachesGo) {
  // Keys 0 and 2: two tracks, the second key above the count.
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0, 2}, 96.0f));
  CStream* first = Envelope(0, kv::param::kGainA, 0);
  CStream* second = Envelope(2, kv::param::kGainA, 0);
  CStream* clipEnvelope = nullptr;
  ClipWithEnvelope(2, 0, 960, &clipEnvelope);
  for (CStream* s : {first, second, clipEnvelope}) AddShape(s, 0.0, 1.0, 0.5, 0.6, kCurveLinear);
  auto drawAll = [&] {
    Draw();
    ASSERT_NE(pane->GetShapeCaches(0), nullptr);
    ASSERT_NE(pane->GetShapeCaches(2), nullptr);
    ASSERT_EQ(pane->GetShapeCaches(2)->size(), 2u);
  };
  auto built = [&](CStream* s) {
    CShapeCache* cache = pane->FindShapeCache(s);
    return cache != nullptr && cache->m_filled == 1 && !cache->m_nodes.empty();
  };
  struct Case {
    const char* what;
    int hint;
    LONG parameter;
    bool firstBuilt;
  } cases[] = {
      {"a tempo change purges all", kv::hint::kTempoChanged, 0, false},
      {"tracks reordered", kv::hint::kTracksReordered, 0, false},
      {"the track of key 2 changed", kv::hint::kTrackRemoved, 2, true},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(drawAll());
    ASSERT_TRUE(built(first) && built(second) && built(clipEnvelope)) << c.what;
    CHintObject object(c.hint, c.parameter);
    pane->OnUpdate(nullptr, c.hint, &object);
    EXPECT_EQ(built(first), c.firstBuilt) << c.what;
    // The track cache stays to be rebuilt; the clip envelope's goes.
    ASSERT_NE(pane->FindShapeCache(second), nullptr) << c.what;
    EXPECT_FALSE(built(second)) << c.what;
    EXPECT_EQ(pane->FindShapeCache(clipEnvelope), nullptr) << c.what;
  }
  // With the all flag every list is emptied.
  ASSERT_NO_FATAL_FAILURE(drawAll());
  pane->PurgeShapeCaches(0, true);
  EXPECT_TRUE(pane->GetShapeCaches(0)->empty());
  EXPECT_TRUE(pane->GetShapeCaches(2)->empty());
}

TEST_F(ClipsEnvelopeTest, ColourAndSelectionHintsReachTheCaches) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 96.0f));
  CStream* s = Envelope(0, kv::param::kGainA, 7);
  AddShape(s, 0.0, 1.0, 0.5, 0.6, kCurveLinear);
  AddShape(s, 1.001, 1.0, 0.6, 0.2, kCurveLinear);  // joins the first
  AddShape(s, 3.0, 1.0, 0.6, 0.2, kCurveLinear);
  Draw();
  CShapeCache* cache = pane->FindShapeCache(s);
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(Kinds(*cache), (std::vector<int>{0, 2, 4, 3, 2, 3, 0}));
  // Event 0 selected: its start and the joint after it; event 2 unselected.
  ASSERT_TRUE(selection->SelectEvent(s, 0));
  pane->OnUpdate(nullptr, kv::hint::kSelectionChanged, nullptr);
  std::vector<int> marks;
  for (const CShapeCacheItem& node : cache->m_nodes) marks.push_back(node.m_selected);
  EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0, 0, 0, 0}));
  pane->OnUpdate(nullptr, 24, nullptr);
  EXPECT_EQ(static_cast<COLORREF>(s->GetColor()), CEnvelopeManager::GetEnvelopeColor(kv::param::kGainA, 7));
}

}  // namespace

namespace {

// The pane's envelope commands over the document's envelope manager.
class ClipsEnvelopeCommandTest : public ClipsEnvelopeTest {
 protected:
  void TearDown() override {
    menu.DestroyMenu();
    ClipsEnvelopeTest::TearDown();
  }
  // A MIDI clip with a clip object; its GUID in id.
  CStream* ClipOf(int key, GUID* id) {
    CStream* data = Clip(key, "C", 960, 3840, 4);
    IClip* clip = nullptr;
    EXPECT_EQ(CClip::Create(&clip, nullptr), S_OK);
    clips.push_back(clip);
    id->Data1 = 0x116;
    static_cast<CClip*>(clip)->SetGuid(*id);
    data->SetClip(clip);
    return data;
  }
  // An empty strength envelope of a new clip of the key's track.
  CStream* StrengthEnvelope(int key, GUID* id) {
    CStream* data = ClipOf(key, id);
    CStream* envelope = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
    envelope->SetClip(data->GetClipPtr());
    return Envelope(key, kv::param::kSignedOffset, 0xFFFFFFFF, CONTAINER_CLIP, *id, envelope);
  }
  // The context menu's envelope submenus for the track and clip; the id of the clip submenu's
  // first item.
  UINT BuildMenus(CTrack* track, const GUID& clip) {
    CEnvelopeManager* manager = doc->GetEnvelopeManager();
    manager->DetachMenus();
    menu.DestroyMenu();
    menu.CreatePopupMenu();
    manager->BuildTrackMenus(track, TRUE, clip, &menu, CEnvelopeManager::kFirstMenuId);
    pane->SetContextTrack(track);
    return ::GetMenuItemID(manager->GetClipMenu().GetSafeHmenu(), 0);
  }
  std::vector<CStream*> EnvelopesOf(CTrack* track) {
    std::vector<CStream*> out;
    for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
      CStream* s = track->GetStreams()->GetItem(i);
      if (s->GetEnvelopeConnection() != nullptr) out.push_back(s);
    }
    return out;
  }
  CMenu menu;
};

// An item whose envelope has events toggles it: hidden, then shown again, neither an undo step.
TEST_F(ClipsEnvelopeCommandTest, TheSameItemTwiceHidesAndShowsItsEnvelope) {
  ASSERT_NO_FATAL_FAILURE(Open({1}));
  CTrack* track = seq->GetTrack(1);
  GUID id{};
  CStream* envelope = StrengthEnvelope(1, &id);
  AddShape(envelope, 0.0, 1.0, 0.5, 0.5, 2);
  for (int shown : {0, 1}) {
    const UINT item = BuildMenus(track, id);
    ASSERT_GE(item, CEnvelopeManager::kFirstMenuId);
    EXPECT_EQ(doc->GetEnvelopeManager()->GetMenuPrompt(item), "Clip-Hüllkurve zeigen/verstecken");
    pane->SendMessage(WM_COMMAND, item, 0);
    EXPECT_EQ(envelope->GetShown(), shown);
  }
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_EQ(EnvelopesOf(track).size(), 1u);
}

TEST_F(ClipsEnvelopeCommandTest, AnEmptyEnvelopeIsShownWithItsFirstShapeAsOneStep) {
  ASSERT_NO_FATAL_FAILURE(Open({1}));
  CTrack* track = seq->GetTrack(1);
  GUID id{};
  CStream* empty = StrengthEnvelope(1, &id);
  empty->SetShown(0);
  const UINT item = BuildMenus(track, id);
  pane->SendMessage(WM_COMMAND, item, 0);
  EXPECT_EQ(EnvelopesOf(track).size(), 1u);
  EXPECT_EQ(empty->GetShown(), 1);
  EXPECT_EQ(empty->GetEventCount(), 1);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Hüllkurve erzeugen");
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(empty->GetEventCount(), 0);
}

TEST_F(ClipsEnvelopeCommandTest, TheVolumeAndPanKeysShowTheCurrentTracksEnvelope) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  seq->GetTrack(1)->SetPort(-1);
  CStream* midiVolume = Envelope(0, kv::param::kMidiController, 7);
  CStream* midiPan = Envelope(0, kv::param::kMidiController, 10);
  CStream* audioGain = Envelope(1, kv::param::kGainA, 0);
  CStream* audioPan = Envelope(1, kv::param::kPanA, 0);
  for (CStream* s : {midiVolume, midiPan, audioGain, audioPan}) s->SetShown(0);
  struct Case {
    int track;
    UINT command;
    CStream* shows;
  };
  for (const Case& c : {Case{0, 33454u, midiVolume}, Case{0, 33455u, midiPan}, Case{1, 33454u, audioGain},
                        Case{1, 33455u, audioPan}}) {
    doc->SetCurrentTrack(c.track, FALSE);
    pane->SendMessage(WM_COMMAND, c.command, 0);
    EXPECT_EQ(c.shows->GetShown(), 1) << c.track << " " << c.command;
  }
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(ClipsEnvelopeCommandTest, HidingAllEnvelopesDeselectsTheirEvents) {
  ASSERT_NO_FATAL_FAILURE(Open({1, 2}));
  CStream* volume = Envelope(1, kv::param::kMidiController, 7);
  AddShape(volume, 0.0, 1.0, 0.5, 0.5, 2);
  CStream* notes = Clip(2, "N", 0, 960, 2);
  ASSERT_TRUE(selection->SelectEvent(volume, 0));
  ASSERT_TRUE(selection->SelectEvent(notes, 0));
  pane->ShowAllEnvelopes(FALSE);
  EXPECT_EQ(volume->GetShown(), 0);
  EXPECT_FALSE(selection->IsEventSelected(volume, 0));
  EXPECT_TRUE(selection->IsEventSelected(notes, 0));
  pane->ShowAllEnvelopes(TRUE);
  EXPECT_EQ(volume->GetShown(), 1);
}

// "&MIDI...": a message that has its envelope already is refused with message 157, Cancel and
// audio tracks make nothing. (Making the envelope itself is the envelope manager's.)
TEST_F(ClipsEnvelopeCommandTest, TheMidiItemRefusesASecondEnvelopeOfOneMessage) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  seq->GetTrack(1)->SetPort(-1);
  CTrack* track = seq->GetTrack(0);
  Envelope(0, kv::param::kMidiController, 11 + (2u << 24));
  int asked = 0;
  INT_PTR result = IDOK;
  CMidiEnvelopeDialog::InstallAnswer([&](CMidiEnvelopeDialog& d) {
    ++asked;
    d.m_nType = 3;
    d.m_nValue = 11;
    d.m_nChannel = 2;
    return result;
  });
  pane->SetContextTrack(track);
  pane->SendMessage(WM_COMMAND, CEnvelopeManager::kMidiItemId, 0);
  EXPECT_EQ(app.warnings, (std::vector<UINT>{157}));
  result = IDCANCEL;
  pane->SendMessage(WM_COMMAND, CEnvelopeManager::kMidiItemId, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(EnvelopesOf(track).size(), 1u);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  pane->SetContextTrack(seq->GetTrack(1));
  pane->SendMessage(WM_COMMAND, CEnvelopeManager::kMidiItemId, 0);
  EXPECT_EQ(asked, 2);
  CMidiEnvelopeDialog::InstallAnswer(nullptr);
}

// The pane's envelope tool works on the rows' envelopes: a node of a track envelope pressed and
// dragged up is one step "Event modifizieren" that undo takes back exactly.
TEST_F(ClipsEnvelopeTest, TheEnvelopeToolDragsATrackEnvelopesNodeAsOneStep) {
  CStream* track = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWithTrackEnvelope(&track));
  CUndoHistory& history = doc->GetUndoHistory();
  const int steps = history.GetCount();
  const int x = X(6.0), y = pane->ValueToY(0, 0.75);
  pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 5));
  pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 10));
  pane->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y - 10));
  ASSERT_EQ(history.GetCount(), steps + 1);
  EXPECT_NE(history.GetUndoMenuText().find("Event modifizieren"), std::string::npos) << history.GetUndoMenuText();
  ASSERT_EQ(track->GetEventCount(), 1);
  const CShapeEvent* moved = track->GetChildAt(0)->GetShape();
  ASSERT_NE(moved, nullptr);
  EXPECT_GT(moved->GetEndValue(), 0.75);
  EXPECT_DOUBLE_EQ(moved->GetStartValue(), 0.25);
  ASSERT_TRUE(history.Undo());
  const CShapeEvent* back = track->GetChildAt(0)->GetShape();
  EXPECT_DOUBLE_EQ(back->GetEndValue(), 0.75);
  EXPECT_EQ(back->GetEndTime().GetUTicks(), Seconds(6.0).GetUTicks());
}

// A stream that leaves the project in the middle of an envelope drag: the drag is put back while
// the stream is still there, and the tool keeps nothing of it, so the rest of the gesture is inert.
TEST_F(ClipsEnvelopeTest, AStreamRemovedDuringAnEnvelopeDragEndsTheDrag) {
  CStream* track = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenWithTrackEnvelope(&track));
  auto* tool = dynamic_cast<CEnvelopeTool*>(pane->GetTool(CMouseTool::kEnvelope));
  CUndoHistory& history = doc->GetUndoHistory();
  const int steps = history.GetCount();
  const int x = X(6.0), y = pane->ValueToY(0, 0.75);
  pane->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 10));
  ASSERT_EQ(tool->GetDragMode(), CEnvelopeTool::kDragging);
  ASSERT_TRUE(tool->HasPendingEdit());

  doc->NotifyViews(nullptr, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{track});
  EXPECT_EQ(tool->GetDragMode(), CEnvelopeTool::kIdle);
  EXPECT_FALSE(tool->HasPendingEdit());
  EXPECT_DOUBLE_EQ(track->GetChildAt(0)->GetShape()->GetEndValue(), 0.75);
  EXPECT_EQ(pane->FindShapeCache(track), nullptr);

  CStream::Destroy(track);
  pane->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 20));
  pane->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y - 20));
  EXPECT_EQ(history.GetCount(), steps);
  Draw();
}

}  // namespace
