// The track view frame's saved view data: the 144-byte record, its shorter versions and the older
// classes' layouts, the order the frame applies them in, and damaged records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "app/controls/zoomfader.h"
#include "app/framework/baseapp.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "platform/mfc/memfile.h"
#include "frame_fixture.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvsavedstate.h"
#include "views/trackview/tvstate.h"

using namespace kvtest;
using kv::trackview::TrackViewRecord;

namespace {

void Le(std::vector<BYTE>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
std::uint32_t At(const std::vector<BYTE>& b, std::size_t offset) {
  return static_cast<std::uint32_t>(b[offset]) | (static_cast<std::uint32_t>(b[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(b[offset + 2]) << 16) | (static_cast<std::uint32_t>(b[offset + 3]) << 24);
}
void SetAt(std::vector<BYTE>& b, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

TrackViewRecord Sample() {
  TrackViewRecord r;
  r.placement.flags = 0;
  r.placement.showCmd = 1;
  r.placement.rcNormalPosition = {10, 20, 610, 420};
  r.columnWidth = 300;
  r.zoom = 40;
  r.trackSizePos = 30;
  r.snapOn = 1;
  r.moveMode = 1;
  r.resolution = 240;
  r.interval = 0x123456789LL;
  r.snapMode = 2;
  r.layoutTab = 1;
  r.zeroCrossing = 0;
  r.documentOption = 0;
  r.row1Height = 250;
  r.row2Height = 90;
  r.displayFormat = 2;
  r.waveScaleShown = 1;
  r.waveScaleUnit = 0;
  r.curves = {1, 2, -2, 1};
  return r;
}

TEST(TrackViewRecordTest, TheRecordRoundTripsAtItsOffsets) {
  const TrackViewRecord r = Sample();
  const std::vector<BYTE> bytes = r.Encode();
  ASSERT_EQ(bytes.size(), 144u);
  EXPECT_EQ(At(bytes, 0), 8u);
  EXPECT_EQ(At(bytes, 4), 44u);
  EXPECT_EQ(At(bytes, 48), 300u);
  EXPECT_EQ(At(bytes, 72), 0x23456789u);
  EXPECT_EQ(At(bytes, 76), 0x1u);
  EXPECT_EQ(At(bytes, 84), 1u);
  EXPECT_EQ(At(bytes, 108), 90u);
  EXPECT_EQ(At(bytes, 140), 1u);
  TrackViewRecord back;
  ASSERT_EQ(back.DecodeCurrent(bytes.data(), 144), 144u);
  EXPECT_TRUE(back.complete);
  EXPECT_EQ(back.Encode(), bytes);

  // Snapping off writes interval 1 whatever the grid holds.
  TrackViewRecord off = r;
  off.snapOn = 0;
  const std::vector<BYTE> offBytes = off.Encode();
  EXPECT_EQ(At(offBytes, 72), 1u);
  EXPECT_EQ(At(offBytes, 76), 0u);
}

TEST(TrackViewRecordTest, ShorterVersionsKeepTheDefaultsOfWhatTheyLack) {
  const std::vector<BYTE> full = Sample().Encode();
  struct Case {
    int version;
    UINT bytes;
    int row1;       // default 1000 unless the version holds it
    int scaleUnit;  // default 1
  };
  for (const Case& c : {Case{1, 88, 1000, 1}, Case{4, 112, 250, 1}, Case{6, 128, 250, 0}, Case{7, 144, 250, 0}}) {
    std::vector<BYTE> b(full.begin(), full.begin() + c.bytes);
    SetAt(b, 0, static_cast<std::uint32_t>(c.version));
    TrackViewRecord r;
    EXPECT_EQ(r.DecodeCurrent(b.data(), static_cast<UINT>(b.size())), c.bytes) << c.version;
    EXPECT_TRUE(r.complete) << c.version;
    EXPECT_EQ(r.columnWidth, 300) << c.version;
    EXPECT_EQ(r.row1Height, c.row1) << c.version;
    EXPECT_EQ(r.waveScaleUnit, c.scaleUnit) << c.version;
  }
  // Versions outside 1..8, and records shorter than their version: the defaults only.
  for (std::uint32_t version : {0u, 9u, 0xFFFFFFFFu}) {
    std::vector<BYTE> b = full;
    SetAt(b, 0, version);
    TrackViewRecord r;
    EXPECT_EQ(r.DecodeCurrent(b.data(), 144), 4u);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.columnWidth, 0);
    EXPECT_EQ(r.row1Height, 1000);
  }
  for (UINT cut = 0; cut < 144; ++cut) {
    TrackViewRecord r;
    std::vector<BYTE> b(full.begin(), full.begin() + cut);
    EXPECT_LE(r.DecodeCurrent(b.data(), cut), cut);
    EXPECT_FALSE(r.complete) << cut;
    EXPECT_EQ(r.zeroCrossing, 1) << cut;
    EXPECT_EQ(r.curves.fadeOut, -2) << cut;
  }
}

TEST(TrackViewRecordTest, OlderLayouts) {
  std::vector<BYTE> b;
  for (int i = 0; i < 11; ++i) Le(b, i == 0 ? 44 : 0);
  for (std::uint32_t v : {40u, 20u, 12u, 1u, 1u, 120u, 1u}) Le(b, v);
  TrackViewRecord r;
  ASSERT_TRUE(r.DecodeOlder(60, b.data(), 60, 480));
  EXPECT_EQ(r.resolution, 3840);
  EXPECT_EQ(r.moveMode, 0);
  EXPECT_EQ(r.trackSizePos, 12);
  ASSERT_TRUE(r.DecodeOlder(68, b.data(), 68, 480));
  EXPECT_EQ(r.resolution, 240);
  EXPECT_EQ(r.layoutTab, 0);
  ASSERT_TRUE(r.DecodeOlder(72, b.data(), 72, 480));
  EXPECT_EQ(r.resolution, 120);
  EXPECT_EQ(r.layoutTab, 1);
  EXPECT_EQ(r.version, 0);
  TrackViewRecord cut;
  EXPECT_FALSE(cut.DecodeOlder(72, b.data(), 71, 480));
  EXPECT_FALSE(cut.complete);
}

class SavedStateTest : public TrackFrameTest {
 protected:
  void SetUp() override {
    TrackFrameTest::SetUp();
    OpenFrame(3);
  }
  BOOL Restore(const GUID& id, const std::vector<BYTE>& bytes, ULONGLONG* position = nullptr) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    const BOOL ok = frame->RestoreViewData(&file, &id, static_cast<DWORD>(bytes.size()), FALSE);
    if (position != nullptr) *position = file.GetPosition();
    Pump();
    return ok;
  }
  int Column0() {
    int cur = 0, min = 0;
    frame->GetSplitter().GetColumnInfo(0, cur, min);
    return cur;
  }
};

TEST_F(SavedStateTest, WidthsZoomsAndTrackSizesAsTheVersionsStoreThem) {
  TrackViewRecord r = Sample();
  r.layoutTab = 0;
  r.columnWidth = 300;
  ASSERT_TRUE(Restore(CLSID_TrackView, r.Encode()));
  EXPECT_EQ(Column0(), 300);
  std::vector<BYTE> v7 = r.Encode();
  SetAt(v7, 0, 7);
  SetAt(v7, 48, 40);
  ASSERT_TRUE(Restore(CLSID_TrackView, v7));
  EXPECT_EQ(Column0(), 280);
  EXPECT_EQ(frame->m_nSavedTrackPaneWidth, 280);

  for (auto [stored, zoom] : {std::pair<int, float>{0, 1.0f}, {5000000, 3200000.0f}, {40, 40.0f}}) {
    TrackViewRecord z = Sample();
    z.zoom = stored;
    ASSERT_TRUE(Restore(CLSID_TrackView, z.Encode()));
    EXPECT_FLOAT_EQ(frame->GetTimeRuler()->GetZoom(), zoom) << stored;
    EXPECT_FLOAT_EQ(frame->GetStateManager()->GetHorizontalZoom(), zoom) << stored;
  }
  TrackViewRecord t = Sample();
  t.trackSizePos = 200;
  ASSERT_TRUE(Restore(CLSID_TrackView, t.Encode()));
  EXPECT_EQ(frame->m_nTrackSizePos, 200);
  EXPECT_FLOAT_EQ(frame->GetFader(CTrackViewFrame::kIdTrackFader)->GetPos(), 96.0f);
  EXPECT_FLOAT_EQ(frame->GetFader(CTrackViewFrame::kIdBusFader)->GetPos(), 96.0f);
  EXPECT_EQ(frame->GetTimeRuler()->m_nDisplayFormat, 2);
  EXPECT_EQ(frame->GetLayoutTab(), 1);
  EXPECT_EQ(frame->GetTimeRuler()->GetSnapGrid().m_nResolution, 240);
  EXPECT_EQ(kv::trackview::DefaultFadeCurves().crossIn, -2);
  kv::trackview::DefaultFadeCurves() = {};
}

TEST_F(SavedStateTest, SaveWritesTheRecordThenThePanesAndUnknownClassesReadNothing) {
  CMemFile file;
  ASSERT_TRUE(frame->SaveViewData(&file, FALSE));
  std::vector<BYTE> bytes(static_cast<std::size_t>(file.GetLength()));
  file.SeekToBegin();
  file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  ASSERT_GT(bytes.size(), 144u + 16u);
  EXPECT_EQ(At(bytes, 0), 8u);
  GUID tag{};
  std::memcpy(&tag, bytes.data() + 144, 16);
  EXPECT_EQ(tag, GUID_TrackViewState);
  ULONGLONG position = 0;
  ASSERT_TRUE(Restore(CLSID_TrackView, bytes, &position));
  EXPECT_EQ(position, bytes.size());

  const GUID other = CLSID_TrackViewOlder1 == CLSID_TrackView ? GUID_NULL : GUID_TrackViewState;
  EXPECT_FALSE(Restore(other, bytes, &position));
  EXPECT_EQ(position, 0u);

  // The 68-byte layout converts its resolution by the project's timebase.
  doc_->GetSeq()->GetTimeServer()->SetTimebase(480);
  std::vector<BYTE> older;
  for (int i = 0; i < 11; ++i) Le(older, i == 0 ? 44 : 0);
  for (std::uint32_t v : {40u, 20u, 12u, 1u, 1u, 120u}) Le(older, v);
  ASSERT_TRUE(Restore(CLSID_TrackViewOlder2, older, &position));
  EXPECT_EQ(position, 68u);
  EXPECT_EQ(frame->GetTimeRuler()->GetSnapGrid().m_nResolution, 240);
  EXPECT_EQ(frame->GetTrackView()->m_dStripScale, 12.0);
  EXPECT_EQ(frame->m_nSavedTrackPaneWidth, 280);
  older.resize(60);
  ASSERT_TRUE(Restore(CLSID_TrackViewOlder3, older));
  EXPECT_EQ(frame->GetTimeRuler()->GetSnapGrid().m_nResolution, 3840);
  EXPECT_EQ(frame->GetTimeRuler()->m_nMoveMode, 0);

  // Cut and mutated, the saved data never break the frame.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 3)
    EXPECT_TRUE(Restore(CLSID_TrackView, std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))));
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> mutated = bytes;
    for (int n = 0; n < 6; ++n) mutated[random() % mutated.size()] = static_cast<BYTE>(random());
    EXPECT_TRUE(Restore(CLSID_TrackView, mutated)) << seed;
  }
}

TEST_F(SavedStateTest, ClosingWritesTheRegistryValueOnce) {
  CMemFile before;
  ASSERT_TRUE(frame->SaveViewData(&before, TRUE));
  EXPECT_GT(before.GetLength(), 144u);
  frame->SendMessage(WM_CLOSE);
  CMemFile later;
  ASSERT_TRUE(frame->SaveViewData(&later, TRUE));
  EXPECT_EQ(later.GetLength(), 0u);
  const HWND hwnd = frame->m_hWnd;
  Pump();
  if (!::IsWindow(hwnd)) frame = nullptr;
}

}  // namespace
