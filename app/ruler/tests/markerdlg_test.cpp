// The marker dialog: the record's fields in the controls, the lock box switching the time text
// between measure:beat:tick and SMPTE, and what OK and Cancel leave in the caller's record.
#include "ui_test_util.h"

#include <memory>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/ruler/markerdlg.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "platform/ui/testing.h"
#include "platform/ui/afxctl.h"

namespace {

using D = CMarkerDlg;

std::string Text(HWND dialog, int id) {
  char text[128] = {0};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

class MarkerDlgTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::app::InstallUiServices();
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    ASSERT_EQ(seq->GetTimeServer()->SetTimebase(960), S_OK);
  }
  void TearDown() override {
    doc.reset();
    kvtest::UiTest::TearDown();
  }
  CMarkerMap* Map() { return seq->GetMarkerMap(); }
  static std::string Pitch(HWND d) {
    HWND box = GetDlgItem(d, D::kPitchId);
    const int index = static_cast<int>(SendMessageA(box, CB_GETCURSEL, 0, 0));
    char text[64] = {0};
    if (index >= 0) SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

TEST_F(MarkerDlgTest, TheLockBoxSwitchesTheTimeTextAndOkWritesTheRecordInItsNewFormat) {
  Marker marker;
  marker.SetName("Intro");
  Map()->SetMarkerTime(marker, 4LL * 960 * kUTicksPerTick);  // measure 2
  std::string name, mbt, smpte, pitch, back;
  kvtest::ModalScript script({[&](HWND d) {
    name = Text(d, D::kNameId);
    mbt = Text(d, D::kTimeId);
    pitch = Pitch(d);
    kvtest::ClickControl(d, D::kLockId);
    kv::ui::testing::PumpMessages();
    smpte = Text(d, D::kTimeId);
    kvtest::ClickControl(d, D::kLockId);
    kv::ui::testing::PumpMessages();
    back = Text(d, D::kTimeId);
    kvtest::ClickControl(d, D::kLockId);
    kv::ui::testing::PumpMessages();
    SetDlgItemTextA(d, D::kNameId, "Refrain");
    SendMessageA(GetDlgItem(d, D::kPitchId), CB_SETCURSEL, 4, 0);
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(EditMarkerWithDialog(seq, marker));
  EXPECT_EQ(name, "Intro");
  EXPECT_EQ(pitch, "<Keine Tonhöhe>");
  EXPECT_EQ(mbt, "2:01:000");
  EXPECT_EQ(smpte, "00:00:02:12");  // four beats at 100 a minute: 2.4 seconds, 30 frames a second
  EXPECT_EQ(back, mbt);
  EXPECT_STREQ(marker.GetName(), "Refrain");
  EXPECT_EQ(marker.pitch, 3);  // "C"
  EXPECT_EQ(marker.format, kMarkerSmpte);
  EXPECT_EQ(Map()->GetMarkerTime(marker), 4LL * 960 * kUTicksPerTick);
  EXPECT_EQ(Map()->GetCount(), 0);  // the caller applies the record
}

TEST_F(MarkerDlgTest, CancelLeavesTheRecordAndALockedMarkerOpensInSmpte) {
  Marker marker;
  marker.format = kMarkerSmpte;
  marker.pitch = 11;
  Map()->SetMarkerTime(marker, 0);
  const Marker before = marker;
  std::string time, pitch;
  bool locked = false;
  kvtest::ModalScript script({[&](HWND d) {
    time = Text(d, D::kTimeId);
    pitch = Pitch(d);
    locked = SendMessageA(GetDlgItem(d, D::kLockId), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetDlgItemTextA(d, D::kNameId, "weg");
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_FALSE(EditMarkerWithDialog(seq, marker));
  EXPECT_EQ(time, "00:00:00:00");
  EXPECT_EQ(pitch, "G#");
  EXPECT_TRUE(locked);
  EXPECT_TRUE(marker == before);
}

}  // namespace
