// The step-record dialog run modally on the headless display: each script step plays keys into
// the MIDI input monitor (as the input thread does), and the recorder's message reaches the
// dialog through the window layer's PostMessage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/undo/undohistory.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "app/dialogs/singlepropdlg.h"
#include "edit/dialogs/steprecorddlg.h"
#include "midi/inputmonitor.h"
#include "midi/seqengine.h"
#include "midi/tests/engine_fixture.h"
#include "midi/transport.h"
#include "platform/mfc/memfile.h"
#include "platform/win/config.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

struct Note {
  int key;
  TIME tick;
  int duration;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) { return out << n.key << "@" << n.tick << "/" << n.duration; }

class StepRecordTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    kv::midi::SetWindowPoster(PostMessageA);
    CreateAppFonts(8, 0, 700);
    doc->RebuildTrackMap();
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    CTransport::StopStepRecording();
    kv::midi::SetWindowPoster(nullptr);
    doc->GetUndoHistory().Clear();
    SelectionTest::TearDown();
  }
  static void Play(std::initializer_list<int> keys) {
    for (int k : keys) CMidiInputMonitor::NotifyMessage(0x640090u | (static_cast<DWORD>(k) << 8));
    for (int k : keys) CMidiInputMonitor::NotifyMessage(0x000080u | (static_cast<DWORD>(k) << 8));
  }
  static CStepRecordDlg* Dlg(HWND modal) { return static_cast<CStepRecordDlg*>(CWnd::FromHandle(modal)); }
  static void Click(HWND modal, int id) { ::SendMessageA(modal, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  static void ClickRadio(HWND modal, int id) {
    ::CheckRadioButton(modal, id, id, id);
    HWND radio = ::GetDlgItem(modal, id);
    for (HWND w = ::GetWindow(modal, GW_CHILD); w != nullptr; w = ::GetWindow(w, GW_HWNDNEXT)) {
      if (w != radio && (::SendMessageA(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0 && ::GetParent(w) == modal) {
        const int other = ::GetDlgCtrlID(w);
        const bool sameGroup = (id < CStepRecordDlg::kFirstLengthId) == (other < CStepRecordDlg::kFirstLengthId);
        if (sameGroup) ::SendMessageA(w, BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
    Click(modal, id);
  }
  static std::string ItemText(HWND modal, int id) {
    char text[128] = {};
    ::GetDlgItemTextA(modal, id, text, sizeof text);
    return text;
  }
  static bool Enabled(HWND modal, int id) { return ::IsWindowEnabled(::GetDlgItem(modal, id)) != FALSE; }
  static std::vector<Note> Notes(CTrack* on) {
    std::vector<Note> out;
    if (on == nullptr) return out;
    for (int s = 0; s < on->GetStreams()->GetCount(); ++s) {
      CStream* stream = on->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME tick = 0;
        CEvent* e = stream->GetEventAtTicks(i, &tick);
        if (CEvent::KindOf(e->GetKind()) == CEvent::kNote) out.push_back({e->GetDataByte(0), tick, e->GetDuration()});
      }
    }
    return out;
  }
  std::vector<LONG> Hints(int code) {
    std::vector<LONG> out;
    for (const kvtest::SentHint& h : doc->sent)
      if (h.hint == code && std::holds_alternative<LONG>(h.payload)) out.push_back(std::get<LONG>(h.payload));
    return out;
  }
  INT_PTR Run(std::vector<std::function<void(HWND)>> steps) {
    kvtest::ModalScript script(std::move(steps));
    CStepRecordDlg dialog(doc.get());
    return dialog.DoModal();
  }
  kvtest::RecordingService boxes;
};

TEST_F(StepRecordTest, ThreeNotesInTurnAreKeptAsOneUndoableStream) {
  seq->SetNow(1920);
  CStream* existing = NewStream(track);
  const INT_PTR result = Run({
      [](HWND d) {
        EXPECT_EQ(ItemText(d, IDCANCEL), "Schließen");
        EXPECT_FALSE(Enabled(d, IDOK));
        EXPECT_FALSE(Enabled(d, CStepRecordDlg::kDeleteId));
        EXPECT_EQ(Dlg(d)->GetStepTicks(), 960);
        EXPECT_EQ(Dlg(d)->GetLengthTicks(), 960);
        Play({60});
      },
      [](HWND) { Play({62}); },
      [](HWND) { Play({64}); },
      [](HWND d) {
        EXPECT_EQ(Dlg(d)->GetPosition(), 1920 + 3 * 960);
        EXPECT_EQ(ItemText(d, IDCANCEL), "Abbrechen");
        EXPECT_TRUE(Enabled(d, IDOK));
        EXPECT_TRUE(Enabled(d, CStepRecordDlg::kDeleteId));
        Click(d, IDOK);
      },
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(seq->GetNow(), 1920);
  EXPECT_EQ(CTransport::GetStepRecorder(), nullptr);
  // A stream of its own beside the one the track had.
  ASSERT_EQ(track->GetStreams()->GetCount(), 2);
  EXPECT_EQ(existing->GetEventCount(), 0);
  const std::vector<Note> played = {{60, 1920, 960}, {62, 2880, 960}, {64, 3840, 960}};
  EXPECT_EQ(Notes(track), played);
  CUndoHistory& history = doc->GetUndoHistory();
  ASSERT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.GetAt(0)->GetName(), "Schrittweise Aufnahme");
  EXPECT_EQ(Hints(kv::hint::kTrackContentChanged).back(), 0);

  ASSERT_TRUE(history.Undo());
  EXPECT_TRUE(Notes(track).empty());
  EXPECT_EQ(track->GetStreams()->GetCount(), 1);
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Notes(track), played);
  EXPECT_EQ(track->GetStreams()->GetCount(), 2);
}

TEST_F(StepRecordTest, AChordSharesOneStepAndDeleteTakesItBack) {
  seq->SetNow(960);
  const INT_PTR result = Run({
      [](HWND d) {
        // A dotted eighth: 720 ticks of step, and of note like the step size.
        ClickRadio(d, CStepRecordDlg::kFirstStepId + CStepRecordDlg::kEighth);
        ::CheckDlgButton(d, CStepRecordDlg::kDottedId, BST_CHECKED);
        Click(d, CStepRecordDlg::kDottedId);
        EXPECT_EQ(Dlg(d)->GetStepTicks(), 720);
        EXPECT_EQ(Dlg(d)->GetLengthTicks(), 720);
        CMidiInputMonitor::NotifyMessage(0x643C90);
        CMidiInputMonitor::NotifyMessage(0x644090);
        CMidiInputMonitor::NotifyMessage(0x644390);
        CMidiInputMonitor::NotifyMessage(0x003C80);
        CMidiInputMonitor::NotifyMessage(0x004080);
        CMidiInputMonitor::NotifyMessage(0x004380);
      },
      [this](HWND d) {
        EXPECT_EQ(Dlg(d)->GetPosition(), 960 + 720);
        EXPECT_EQ(Notes(track), (std::vector<Note>{{60, 960, 720}, {64, 960, 720}, {67, 960, 720}}));
        Play({72});
      },
      [this](HWND d) {
        EXPECT_EQ(Notes(track).size(), 4u);
        Click(d, CStepRecordDlg::kDeleteId);
        EXPECT_EQ(Dlg(d)->GetPosition(), 960 + 720);
        EXPECT_EQ(Notes(track).size(), 3u);
        EXPECT_FALSE(Enabled(d, CStepRecordDlg::kDeleteId));
        Click(d, IDOK);
      },
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Notes(track).size(), 3u);
}

TEST_F(StepRecordTest, ALongCustomNoteLengthReachesTheRecorderWhole) {
  // 32767 project ticks at timebase 48 are 655,340 ticks: more than 16 bits hold.
  ASSERT_EQ(seq->GetTimeServer()->SetTimebase(48), S_OK);
  Run({
      [](HWND d) { Click(d, CStepRecordDlg::kOtherStepId); },
      [](HWND value) {
        // The value dialog asks in project ticks.
        EXPECT_EQ(ItemText(value, CSinglePropDlg::kPromptId), "Schrittgröße:");
        ::SetDlgItemTextA(value, CSinglePropDlg::kFieldId, "24");
        Click(value, IDOK);
      },
      [this](HWND d) {
        EXPECT_EQ(ItemText(d, CStepRecordDlg::kCustomStepLabelId), "24");
        EXPECT_EQ(::IsDlgButtonChecked(d, CStepRecordDlg::kFirstStepId + CStepRecordDlg::kCustom), BST_CHECKED);
        EXPECT_EQ(Dlg(d)->GetStepTicks(), 480);
        ClickRadio(d, CStepRecordDlg::kFirstLengthId + CStepRecordDlg::kCustom);
        Dlg(d)->m_customLength = CStepRecordDlg::ToInternalTicks(seq, 32767);
        Click(d, CStepRecordDlg::kFirstLengthId + CStepRecordDlg::kCustom);
        EXPECT_EQ(Dlg(d)->GetLengthTicks(), 655340);
        EXPECT_FALSE(Enabled(d, CStepRecordDlg::kDottedId));
        Play({48});
      },
      [](HWND d) { Click(d, IDOK); },
  });
  EXPECT_EQ(Notes(track), (std::vector<Note>{{48, 0, 655340}}));
  EXPECT_EQ(CStepRecordDlg::ToProjectTicks(seq, 960), 48);
}

TEST_F(StepRecordTest, TheFigureSkipsRestsForwardAndBack) {
  bool changed = false;
  EXPECT_EQ(CStepRecordDlg::NormalizeFigureText("1 3r", &changed), "1.3.");
  EXPECT_TRUE(changed);
  changed = false;
  EXPECT_EQ(CStepRecordDlg::NormalizeFigureText("1.3.", &changed), "1.3.");
  EXPECT_FALSE(changed);
  EXPECT_EQ(CStepRecordDlg::NormalizeFigureText("xyz", nullptr), "123");
  EXPECT_EQ(CStepRecordDlg::NormalizeFigureText("..", nullptr), "..3");
  EXPECT_EQ(CStepRecordDlg::NormalizeFigureText("", nullptr), "1");
  EXPECT_EQ(CStepRecordDlg::NormalizeFigureText("123456789012", nullptr), "123456789012");

  seq->SetNow(0);
  Run({
      [](HWND d) {
        HWND figure = ::GetDlgItem(d, CStepRecordDlg::kFigureId);
        ::SetFocus(figure);
        kvtest::TypeText("1 3r");
      },
      [](HWND d) {
        EXPECT_EQ(Dlg(d)->GetFigure(), "1.3.");
        EXPECT_EQ(ItemText(d, CStepRecordDlg::kFigureId), "1.3.");
        EXPECT_EQ(Dlg(d)->GetFigurePosition(), 0);
        Play({60});
      },
      [](HWND d) {
        EXPECT_EQ(Dlg(d)->GetPosition(), 2 * 960);
        EXPECT_EQ(Dlg(d)->GetFigurePosition(), 2);
        Play({62});
      },
      [this](HWND d) {
        // From position 2 over the rest at 3 to 0 again.
        EXPECT_EQ(Dlg(d)->GetPosition(), 4 * 960);
        EXPECT_EQ(Dlg(d)->GetFigurePosition(), 0);
        Click(d, CStepRecordDlg::kDeleteId);
        EXPECT_EQ(Dlg(d)->GetPosition(), 2 * 960);
        EXPECT_EQ(Dlg(d)->GetFigurePosition(), 2);
        EXPECT_EQ(Notes(track), (std::vector<Note>{{60, 0, 960}}));
        Click(d, CStepRecordDlg::kNextId);
        EXPECT_EQ(Dlg(d)->GetPosition(), 3 * 960);
        Click(d, IDCANCEL);
      },
  });
  EXPECT_TRUE(Notes(track).empty());
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

TEST_F(StepRecordTest, RightClicksToggleFigureStepsAndADoubleClickEndsTheFigure) {
  Run({
      [](HWND d) {
        ::SetFocus(::GetDlgItem(d, CStepRecordDlg::kFigureId));
        kvtest::TypeText("1234");
      },
      [](HWND d) {
        HWND figure = ::GetDlgItem(d, CStepRecordDlg::kFigureId);
        ASSERT_EQ(Dlg(d)->GetFigure(), "1234");
        // A double click toggles the step under the caret and ends the figure after it.
        ::SendMessageA(figure, EM_SETSEL, 1, 1);
        ::PostMessageA(figure, WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(2, 4));
      },
      [](HWND d) {
        EXPECT_EQ(Dlg(d)->GetFigure(), "1.");
        // A click beyond the text places the caret at its end: a note step is appended.
        ::PostMessageA(::GetDlgItem(d, CStepRecordDlg::kFigureId), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(400, 4));
      },
      [](HWND d) {
        EXPECT_EQ(Dlg(d)->GetFigure(), "1.3");
        EXPECT_EQ(ItemText(d, CStepRecordDlg::kFigureId), "1.3");
        Click(d, IDCANCEL);
      },
  });
}

TEST_F(StepRecordTest, TheScrollBarMovesByStepsMeasuresAndToTheEnds) {
  seq->SetNow(960);
  NoteClip(track, 0, 5 * kvtest::kBar, {4 * kvtest::kBar});
  const TIME last = seq->GetLastTick();
  struct Row {
    UINT code;
    TIME expected;
  };
  const Row rows[] = {{SB_LINERIGHT, 1920}, {SB_LINELEFT, 960},   {SB_PAGERIGHT, 3840}, {SB_PAGELEFT, 0},
                      {SB_LINELEFT, 0},     {SB_THUMBTRACK, 0},   {SB_RIGHT, last},     {SB_LEFT, 0}};
  Run({
      [&](HWND d) {
        HWND bar = ::GetDlgItem(d, CStepRecordDlg::kScrollId);
        for (const Row& row : rows) {
          ::SendMessageA(d, WM_HSCROLL, row.code, reinterpret_cast<LPARAM>(bar));
          EXPECT_EQ(Dlg(d)->GetPosition(), row.expected) << row.code;
        }
        // Measures: the range reaches one past the project's last measure, the thumb shows the
        // position's.
        int low = 0, high = 0;
        ::GetScrollRange(bar, SB_CTL, &low, &high);
        EXPECT_EQ(low, 1);
        EXPECT_EQ(high, seq->GetMeterMap()->TicksToMeasure(last) + 1);
        EXPECT_EQ(::GetScrollPos(bar, SB_CTL), 1);
        // Moving back with the bar sets no order flag, and the now time stays.
        EXPECT_FALSE(Dlg(d)->GetOrderFlag());
        EXPECT_EQ(seq->GetNow(), 960);
        // Ctrl+End scrolls to the project's last tick, Ctrl+Shift+PgDn does nothing.
        kv::ui::testing::PressKey(VK_CONTROL);
        kv::ui::testing::TypeKey(VK_END);
        kv::ui::testing::PressKey(VK_SHIFT);
        kv::ui::testing::TypeKey(VK_NEXT);
        kv::ui::testing::ReleaseKey(VK_SHIFT);
        kv::ui::testing::ReleaseKey(VK_CONTROL);
      },
      [&](HWND d) {
        EXPECT_EQ(Dlg(d)->GetPosition(), last);
        kv::ui::testing::PressKey(VK_CONTROL);
        kv::ui::testing::TypeKey(VK_PRIOR);
        kv::ui::testing::ReleaseKey(VK_CONTROL);
      },
      [&](HWND d) {
        TIME start = 0;
        seq->GetMeterMap()->GetPrevMeasureTick(last, &start);
        EXPECT_EQ(Dlg(d)->GetPosition(), start);
        Click(d, IDCANCEL);
      },
  });
}

TEST_F(StepRecordTest, APositionTypedBeforeTheLastIsSortedOnSave) {
  seq->SetNow(3840);
  Run({
      [](HWND) { Play({60}); },
      [](HWND d) {
        ::SetDlgItemTextA(d, CStepRecordDlg::kPositionId, "1:01:000");
        EXPECT_EQ(Dlg(d)->GetPosition(), 0);
        EXPECT_TRUE(Dlg(d)->GetOrderFlag());
        Play({62});
      },
      [](HWND d) { Click(d, IDOK); },
  });
  const std::vector<Note> notes = Notes(track);
  EXPECT_EQ(notes, (std::vector<Note>{{62, 0, 960}, {60, 3840, 960}}));
  EXPECT_EQ(seq->GetNow(), 3840);
}

TEST_F(StepRecordTest, ANewTrackGoesWithCloseAndWithUndoAndComesBackWithRedo) {
  doc->SetCurrentTrack(0, FALSE);
  ASSERT_EQ(doc->SetCurrentTrack(0, FALSE), 0);
  // Closing before any input: the stream and the track made for it go, hints 14 and 17 tell.
  CTrack::Destroy(track);
  track = nullptr;
  doc->RebuildTrackMap();
  Run({[this](HWND) { EXPECT_NE(seq->GetTrack(0), nullptr); }, [](HWND d) { Click(d, IDCANCEL); }});
  EXPECT_EQ(seq->GetTrack(0), nullptr);
  EXPECT_EQ(Hints(kv::hint::kTrackContentChanged).back(), 0);
  EXPECT_EQ(Hints(kv::hint::kTrackRemoved), (std::vector<LONG>{0}));

  Run({[](HWND) { Play({67}); }, [](HWND d) { Click(d, IDOK); }});
  ASSERT_NE(seq->GetTrack(0), nullptr);
  const std::vector<Note> kept = Notes(seq->GetTrack(0));
  ASSERT_EQ(kept.size(), 1u);
  CUndoHistory& history = doc->GetUndoHistory();
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(seq->GetTrack(0), nullptr);
  ASSERT_TRUE(history.Redo());
  ASSERT_NE(seq->GetTrack(0), nullptr);
  EXPECT_EQ(Notes(seq->GetTrack(0)), kept);
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 1);
  track = seq->GetTrack(0);
}

// The bytes of the project saved as a MIDI file.
std::string Saved(CSeq* seq) {
  CMemFile file;
  seq->SetLoadFormat(CSeq::kFormatMidi1);
  EXPECT_EQ(seq->SaveFile(&file), 21);
  std::string bytes(static_cast<std::size_t>(file.GetLength()), '\0');
  file.SeekToBegin();
  file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

TEST_F(StepRecordTest, UndoAndRedoGiveBackTheProjectsBytes) {
  for (bool madeTrack : {false, true}) {
    SCOPED_TRACE(madeTrack ? "a track made for the recording" : "the current track");
    CTrack::Destroy(seq->GetTrack(0));
    if (!madeTrack) CTrack::Create(seq, 0, 0);
    doc->RebuildTrackMap();
    doc->GetUndoHistory().Clear();
    const std::string before = Saved(seq);
    Run({[](HWND) { Play({60}); }, [](HWND) { Play({64, 67}); }, [](HWND d) { Click(d, IDOK); }});
    ASSERT_EQ(Notes(seq->GetTrack(0)).size(), 3u);
    const std::string kept = Saved(seq);
    EXPECT_NE(kept, before);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Saved(seq), before);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Saved(seq), kept);
  }
  track = seq->GetTrack(0);
}

TEST_F(StepRecordTest, AnAudioTrackCurrentRecordsIntoANewTrackAfterTheTracks) {
  CTrack::Create(seq, 1, 0);
  track->SetPort(-1);
  ASSERT_TRUE(track->IsAudio());
  doc->RebuildTrackMap();
  Run({[this](HWND d) {
         EXPECT_EQ(Dlg(d)->GetTrackIndex(), 2);
         EXPECT_NE(seq->GetTrack(2), nullptr);
         EXPECT_EQ(ItemText(d, CStepRecordDlg::kTrackId).rfind("3 - ", 0), 0u);
       },
       [](HWND d) { Click(d, IDCANCEL); }});
  EXPECT_EQ(seq->GetTrack(2), nullptr);
  EXPECT_NE(seq->GetTrack(1), nullptr);
}

TEST_F(StepRecordTest, ARefusedRecorderSaysWhyAndLeavesNothing) {
  CTrack::Destroy(track);
  track = CTrack::Create(seq, 1, 0);
  CStream* other = NewStream(track);
  ASSERT_TRUE(CTransport::StartStepRecording(other, nullptr));
  doc->RebuildTrackMap();
  doc->SetCurrentTrack(0, FALSE);
  EXPECT_EQ(Run({}), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Eine andere schrittweise Aufnahme ist bereits aktiv.");
  EXPECT_EQ(seq->GetTrack(0), nullptr);
  EXPECT_TRUE(CTransport::StopStepRecording());
}

// While the transport plays the recorder refuses: the dialog says why, and the track it made for
// the recording goes again.
TEST_F(StepRecordTest, ARecorderRefusedWhilePlayingSaysSoAndLeavesNothing) {
  kvtest::TempDir config;
  kv::SetConfigRootForTesting(config.Path());
  {
    kvtest::LoopbackEngine engine({}, {{"Out A"}});
    ASSERT_TRUE(engine.Ready());
    CTrack::Destroy(track);
    track = CTrack::Create(seq, 1, 0);
    doc->RebuildTrackMap();
    doc->SetCurrentTrack(0, FALSE);
    ASSERT_TRUE(CTransport::SetActiveSeq(seq, FALSE));
    ASSERT_TRUE(CTransport::Start(nullptr, nullptr));
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(CTransport::Stop(FALSE));
    CTransport::SetActiveSeq(nullptr, FALSE);
  }
  kv::SetConfigRootForTesting("");
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Die schrittweise Aufnahme kann nicht beginnen, solange die Wiedergabe läuft.");
  EXPECT_EQ(seq->GetTrack(0), nullptr);
  EXPECT_EQ(CTransport::GetStepRecorder(), nullptr);
}

}  // namespace
