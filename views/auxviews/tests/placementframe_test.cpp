// The 44-byte placement record of the markers, meter/key and file information views: saved and
// restored, and mutated records through the frame, the window-layout data and the registry
// value, none of which may change a frame unless the record is whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/framework/appview.h"
#include "platform/mfc/memfile.h"
#include "platform/win/registry.h"
#include "view_fixture.h"
#include "views/auxviews/fileinfo/fileinfoview.h"
#include "views/auxviews/markers/markersview.h"
#include "views/auxviews/meterkey/meterkeyview.h"

namespace {

struct Kind {
  const char* name;
  CBaseAppViewFactory* factory;
  UINT command;
};

class PlacementFrameTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    for (const Kind& kind : Kinds()) factories_.Add(static_cast<int>(kind.command), kind.factory);
  }
  static std::vector<Kind> Kinds() {
    return {{"markers", &GetMarkersViewFactory(), ID_VIEW_MARKERS},
            {"meter/key", &GetMeterKeyViewFactory(), ID_VIEW_METERKEY},
            {"file information", &GetFileInfoViewFactory(), ID_FILE_INFO}};
  }
  CPlacementViewFrame* Open(const Kind& kind) {
    CBaseAppView* opened = kind.factory->CreateView(doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    return dynamic_cast<CPlacementViewFrame*>(opened);
  }
  // The frame of the kind among the main window's children.
  CPlacementViewFrame* Find(const Kind& kind) {
    for (HWND child = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      auto* frame = dynamic_cast<CPlacementViewFrame*>(CWnd::FromHandlePermanent(child));
      if (frame != nullptr && frame->GetFactory() == kind.factory) return frame;
    }
    return nullptr;
  }
  static std::vector<BYTE> Saved(CPlacementViewFrame* frame) { return kvtest::SavedViewData(frame); }
  static RECT Placed(CWnd* frame) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    frame->GetWindowPlacement(&placement);
    return placement.rcNormalPosition;
  }
  // The placement record with the frame's normal rectangle at (left, top), 300 x 200.
  static std::vector<BYTE> Record(std::vector<BYTE> bytes, int left, int top) {
    const std::int32_t rect[4] = {left, top, left + 300, top + 200};
    std::memcpy(bytes.data() + 28, rect, sizeof rect);
    return bytes;
  }
};

TEST_F(PlacementFrameTest, EachViewsPlacementRoundTripsAndAnotherSizeOrAShortReadChangesNothing) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    CPlacementViewFrame* frame = Open(kind);
    ASSERT_NE(frame, nullptr);
    const std::vector<BYTE> bytes = Saved(frame);
    ASSERT_EQ(bytes.size(), 44u);
    auto restore = [&](const std::vector<BYTE>& record, DWORD size) {
      CMemFile file(64);
      file.Write(record.data(), static_cast<UINT>(record.size()));
      file.SeekToBegin();
      return frame->RestoreViewData(&file, nullptr, size, TRUE);
    };
    ASSERT_TRUE(restore(Record(bytes, 40, 30), 44));
    EXPECT_EQ(Placed(frame).left, 40);
    EXPECT_EQ(Placed(frame).bottom, 230);
    const std::vector<BYTE> moved = Record(bytes, 90, 70);
    EXPECT_FALSE(restore(moved, 43));
    EXPECT_FALSE(restore(moved, 48));
    EXPECT_FALSE(restore(std::vector<BYTE>(moved.begin(), moved.begin() + 30), 44));
    EXPECT_EQ(Placed(frame).left, 40);
    frame->DestroyWindow();
    Pump();
  }
}

TEST_F(PlacementFrameTest, MutatedRecordsInTheFrameTheLayoutAndTheRegistryAreTakenWholeOrNotAtAll) {
  unsigned seed = 143;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    CPlacementViewFrame* frame = Open(kind);
    ASSERT_NE(frame, nullptr);
    const std::vector<BYTE> bytes = Record(Saved(frame), 20, 10);
    GUID classId = GUID_NULL;
    kind.factory->GetClassID(&classId);
    CString valueName;
    GuidToString(valueName, classId);
    for (int round = 0; round < 120; ++round) {
      ASSERT_TRUE(::IsWindow(frame->GetSafeHwnd())) << round;
      const RECT before = Placed(frame);
      // Noise in the record's flags and points; its normal rectangle stays on the test's screen.
      const int left = static_cast<int>(next() % 200);
      std::vector<BYTE> mutated = Record(bytes, left, static_cast<int>(next() % 150));
      for (int i = 0; i < 4; ++i) mutated[next() % 28] = static_cast<BYTE>(next());
      // Now and then a record of another length, or (through the frame) one cut short.
      const int path = round % 3;
      const int shape = static_cast<int>(next() % 6);
      std::size_t length = 44;
      if (shape == 0 || shape == 2) length = next() % 44;
      if (shape == 1) length = 45 + next() % 20;
      mutated.resize(length, static_cast<BYTE>(next()));
      const bool whole = length == 44;
      if (path == 0) {
        CMemFile file(64);
        if (!mutated.empty()) file.Write(mutated.data(), static_cast<UINT>(mutated.size()));
        file.SeekToBegin();
        const DWORD size = shape == 2 ? 44 : static_cast<DWORD>(mutated.size());
        EXPECT_EQ(frame->RestoreViewData(&file, &classId, size, TRUE) != FALSE, whole) << round;
      } else if (path == 1) {
        // The registry value the view reads when it opens.
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER,
                                    "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\View Data", 0, nullptr,
                                    0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExA(key, valueName, 0, REG_BINARY, mutated.data(), static_cast<DWORD>(mutated.size()));
        ::RegCloseKey(key);
        frame->LoadViewDataFromRegistry();
      } else {
        // A layout record of the view's kind, its length as stored.
        CMemFile layout(256);
        ASSERT_TRUE(WriteWindowInstanceData(doc_, &layout));
        std::vector<BYTE> stream(static_cast<std::size_t>(layout.GetLength()));
        layout.SeekToBegin();
        layout.Read(stream.data(), static_cast<UINT>(stream.size()));
        std::size_t at = 0;
        for (; at + 20 <= stream.size(); ++at) {
          if (std::memcmp(stream.data() + at, &classId, sizeof classId) == 0) break;
        }
        ASSERT_LT(at + 20, stream.size());
        std::uint32_t length = 0;
        std::memcpy(&length, stream.data() + at + 16, 4);
        ASSERT_EQ(length, 44u);
        const auto stored = static_cast<std::uint32_t>(mutated.size());
        std::vector<BYTE> changed(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at + 16));
        changed.insert(changed.end(), reinterpret_cast<const BYTE*>(&stored), reinterpret_cast<const BYTE*>(&stored) + 4);
        changed.insert(changed.end(), mutated.begin(), mutated.end());
        changed.insert(changed.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + 20 + 44), stream.end());
        CMemFile file(changed.data(), static_cast<UINT>(changed.size()));
        ReadWindowInstanceData(doc_, &file, TRUE);
        Pump();
        // The loader closes a view that refuses its record.
        frame = Find(kind);
        EXPECT_EQ(frame != nullptr, whole) << round;
        if (frame == nullptr) {
          frame = Open(kind);
          ASSERT_NE(frame, nullptr) << round;
          continue;
        }
        EXPECT_EQ(Placed(frame).left, left) << round;
      }
      const RECT after = Placed(frame);
      if (whole) {
        EXPECT_EQ(after.left, left) << round << " path " << path;
      } else {
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << round << " path " << path;
      }
    }
    frame->DestroyWindow();
    Pump();
  }
}

}  // namespace
