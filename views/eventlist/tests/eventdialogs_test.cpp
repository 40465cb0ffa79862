#include "views/eventlist/eventdialogs.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/tests/stream_fixture.h"
#include "ui_test_util.h"
#include "views/eventlist/eventview.h"

namespace {

using kvtest::ClickControl;
using kvtest::ModalScript;

class EventDialogsTest : public kvtest::UiTest {};

// The enabled state of every radio button of the kind dialog opened on a kind; then OK.
std::vector<bool> EnabledRadios(int code, BOOL allowAudio, int* result) {
  CEventKindDlg dlg(allowAudio);
  dlg.SetKind(code);
  std::vector<bool> enabled;
  ModalScript script({[&](HWND d) {
    for (int t = 0; t < 18; ++t) enabled.push_back(::IsWindowEnabled(::GetDlgItem(d, CEventKindDlg::RadioId(t))) != 0);
    ClickControl(d, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  *result = dlg.GetKind();
  return enabled;
}

TEST_F(EventDialogsTest, AudioAndShapeEventsKeepTheirKind) {
  for (int code : {static_cast<int>(CEvent::kAudio), static_cast<int>(CEvent::kShape)}) {
    int kind = 0;
    const std::vector<bool> enabled = EnabledRadios(code, TRUE, &kind);
    EXPECT_EQ(enabled, std::vector<bool>(18, false)) << code;
    EXPECT_EQ(kind, code);
  }
}

TEST_F(EventDialogsTest, AudioIsOfferedOnlyOnAnAudioTrackAndShapeNever) {
  for (BOOL audioTrack : {FALSE, TRUE}) {
    int kind = 0;
    const std::vector<bool> enabled = EnabledRadios(0xB0, audioTrack, &kind);
    ASSERT_EQ(enabled.size(), 18u);
    for (int t = 0; t < 18; ++t) {
      const bool expect = t == CEventKindDlg::kShape ? false : t == CEventKindDlg::kAudio ? audioTrack != 0 : true;
      EXPECT_EQ(enabled[static_cast<size_t>(t)], expect) << "type " << t << " audio track " << audioTrack;
    }
    EXPECT_EQ(kind, 0xB0);
  }
}

TEST_F(EventDialogsTest, ChoosingARadioGivesItsKindAndCancelKeepsTheOld) {
  CEventKindDlg dlg(FALSE);
  dlg.SetKind(0x90);
  ModalScript script({[&](HWND d) {
    EXPECT_EQ(::IsDlgButtonChecked(d, 1125), BST_CHECKED);
    ::CheckDlgButton(d, 1125, BST_UNCHECKED);
    ::CheckDlgButton(d, 1194, BST_CHECKED);  // RPN
    ClickControl(d, IDOK);
  }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetKind(), 0x60);

  ModalScript cancel({[&](HWND d) {
    ::CheckDlgButton(d, 1194, BST_UNCHECKED);
    ::CheckDlgButton(d, 1204, BST_CHECKED);
    ClickControl(d, IDCANCEL);
  }});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.GetKind(), 0x60);

  dlg.SetKind(0x55);  // not a kind of the table
  EXPECT_EQ(dlg.GetKind(), 0x90);
}

TEST_F(EventDialogsTest, AllOrNoneOfAGroupAndSingleBoxesChangeTheViewAtOnce) {
  CSeq* seq = CSeq::Create(nullptr);
  CTrack* track = CTrack::Create(seq, 0, 0);
  CStream* clip = CStream::Create(track, 1, CStream::kClipStream);
  clip->SetLength(CXTime(seq->GetTimeServer(), static_cast<TIME>(100000)));
  for (int kind : {0x90, 0x95, 0xB0, static_cast<int>(CEvent::kText)}) {
    CEvent event(kind);
    clip->InsertEventAt(clip->GetEventCount(), &event);
  }
  {
    CEventView view;
    view.SetSeq(seq);
    const int shown[] = {0};
    view.SetTracks(shown, 1);
    ASSERT_EQ(view.GetRowCount(), 4);
    CEventListManagerDlg dlg(&view);
    std::vector<int> counts;
    std::vector<int> midiChecked;
    auto checkedMidi = [](HWND d) {
      int n = 0;
      for (int t = 0; t < 8; ++t) n += ::IsDlgButtonChecked(d, CEventListManagerDlg::CheckId(t)) == BST_CHECKED ? 1 : 0;
      return n;
    };
    ModalScript steps({[&](HWND d) {
                         midiChecked.push_back(checkedMidi(d));
                         ClickControl(d, CEventListManagerDlg::kAllMidiId);
                       },
                       [&](HWND d) {
                         midiChecked.push_back(checkedMidi(d));
                         counts.push_back(view.GetRowCount());
                         ClickControl(d, CEventListManagerDlg::kAllMidiId);
                       },
                       [&](HWND d) {
                         midiChecked.push_back(checkedMidi(d));
                         counts.push_back(view.GetRowCount());
                         ClickControl(d, 1768);  // Text
                       },
                       [&](HWND d) {
                         counts.push_back(view.GetRowCount());
                         ClickControl(d, IDOK);
                       }});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(midiChecked, (std::vector<int>{8, 0, 8}));
    EXPECT_EQ(counts, (std::vector<int>{1, 4, 3}));
    EXPECT_FALSE(view.GetCursor().IsKindShown(CEvent::kText));
  }
  CSeq::Destroy(seq);
}

}  // namespace
