// The percussion page's window: its lists and marks, the selections that follow each other, the
// buttons and their beeps, the style controls, the preview, and a note played on the MIDI input.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/layouts.h"
#include "midi/seqengine.h"
#include "midi/tests/engine_fixture.h"
#include "platform/ui/testing.h"
#include "settings/options/percbindingspage.h"
#include "options_fixture.h"

namespace {

using kvtest::ModalScript;
using P = CPercussionBindingsPropPage;

// Records what the preview draws and the font sizes it is given.
class FakeContext : public CStaffDrawContext {
 public:
  int GetStaffFontSize() const override { return size; }
  void SetStaffFontSize(int s) override { sizes.push_back(s), size = s; }
  int GetLineSpacing() const override { return 6; }
  int GetNoteWidth() const override { return 8; }
  bool IsOneLineStaff() const override { return false; }
  void DrawPercussionNote(HDC dc, int, int, int staffPitch, int notehead, int, int) override {
    drawn.push_back({staffPitch, notehead, ::GetTextColor(dc) != RGB(0, 0, 0)});
  }
  struct Note {
    int position, head;
    bool lit;
    bool operator==(const Note&) const = default;
  };
  int size = 40;
  std::vector<int> sizes;
  std::vector<Note> drawn;
};

class PercussionPageTest : public kvtest::OptionsSheetTest {
 protected:
  void SetUp() override {
    OptionsSheetTest::SetUp();
    layout = CPercLayout::Create();
    ASSERT_NE(layout, nullptr);
    page.m_pLayout = layout;
  }
  void TearDown() override {
    CPercLayout::Destroy(layout);
    OptionsSheetTest::TearDown();
  }
  // The page shown in a sheet; the step runs with the page's window.
  INT_PTR Run(std::function<void(HWND)> step) {
    CPropertySheet sheet("Perkussionsnotenzuordnung -- 1", nullptr, 0);
    sheet.AddPage(&page);
    ModalScript script({[&](HWND s) {
      Pump();
      step(Page(s));
      Ok(s);
    }});
    return sheet.DoModal();
  }
  static std::string Entry(HWND page, int id, int index) {
    char text[128] = {};
    ::SendDlgItemMessageA(page, id, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }
  static int Sel(HWND page, int id) { return static_cast<int>(::SendDlgItemMessageA(page, id, LB_GETCURSEL, 0, 0)); }
  static int SelData(HWND page, int id) {
    const int sel = Sel(page, id);
    return sel < 0 ? -1 : static_cast<int>(::SendDlgItemMessageA(page, id, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  }
  static int IndexOf(HWND page, int id, int data) {
    const int count = static_cast<int>(::SendDlgItemMessageA(page, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (::SendDlgItemMessageA(page, id, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) return i;
    return -1;
  }
  // A selection as the user makes it: the list changes and tells the page.
  static void Choose(HWND page, int id, int data) {
    const int index = data < 0 ? -1 : IndexOf(page, id, data);
    ::SendDlgItemMessageA(page, id, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
    Pump();
  }
  static bool Checked(HWND page, int id) { return ::SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static int Beeps() { return kv::ui::testing::BeepCount(); }

  FakeContext context;
  P page{nullptr, &context};
  CPercLayout* layout = nullptr;
};

TEST_F(PercussionPageTest, ListsMarkMappedNotesAndPositionsAndASelectedNoteShowsItsPosition) {
  ASSERT_EQ(layout->SetMapping(42, 79, 1, 0, 0), 1);
  Run([&](HWND p) {
    ASSERT_EQ(::SendDlgItemMessageA(p, P::kIdNotes, LB_GETCOUNT, 0, 0), 128);
    EXPECT_EQ(Entry(p, P::kIdNotes, 42).substr(0, 2), "*\t");
    EXPECT_EQ(Entry(p, P::kIdNotes, 41).substr(0, 2), " \t");
    // Only the notes without accidentals from 53 to 91 are positions.
    ASSERT_EQ(::SendDlgItemMessageA(p, P::kIdPositions, LB_GETCOUNT, 0, 0), 23);
    EXPECT_EQ(::SendDlgItemMessageA(p, P::kIdPositions, LB_GETITEMDATA, 0, 0), 53);
    EXPECT_EQ(IndexOf(p, P::kIdPositions, 54), -1);
    EXPECT_EQ(Entry(p, P::kIdPositions, IndexOf(p, P::kIdPositions, 79)).substr(0, 2), "*\t");
    EXPECT_EQ(Entry(p, P::kIdPositions, IndexOf(p, P::kIdPositions, 77)).substr(0, 2), " \t");
    // The default entry: position 60, unused.
    EXPECT_EQ(::SendDlgItemMessageA(p, P::kIdDefault, LB_GETITEMDATA, 0, 0), 60);
    EXPECT_EQ(::SendDlgItemMessageA(p, P::kIdNotes, LB_GETTOPINDEX, 0, 0), 35);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(p, P::kIdNotes));

    Choose(p, P::kIdNotes, 42);
    EXPECT_EQ(SelData(p, P::kIdPositions), 79);
    EXPECT_EQ(Sel(p, P::kIdDefault), -1);
    EXPECT_EQ(Text(p, P::kIdUse), "Hi-hat Hand (Kreis(d) bedeutet offen), Tom 1 von 7, 1 von 8, 2 von 9, 2 von 10");
    EXPECT_TRUE(Checked(p, P::kIdFirstHead + 1));
    EXPECT_TRUE(Checked(p, P::kIdFirstMark));
    EXPECT_TRUE(Enabled(p, P::kIdUnmap));

    // An unmapped note shows the default's style and entry, and no position.
    Choose(p, P::kIdNotes, 50);
    EXPECT_EQ(Sel(p, P::kIdPositions), -1);
    EXPECT_EQ(Sel(p, P::kIdDefault), 0);
    EXPECT_EQ(Text(p, P::kIdUse), "");
    EXPECT_TRUE(Checked(p, P::kIdFirstHead + 2));
    EXPECT_FALSE(Enabled(p, P::kIdUnmap));
    EXPECT_FALSE(Enabled(p, P::kIdMap));
  });
}

TEST_F(PercussionPageTest, RecommendedUsesFollowTheDiatonicStepAboveMiddleC) {
  const std::pair<int, const char*> cases[] = {
      {60, "Tom 10 von 10"}, {62, "Hi-hat Fuß, Tom 8 von 8, 9 von 9, 9 von 10"}, {72, "Snare"},
      {88, "zusätzliches Cymbal"}, {89, "zusätzliches Cymbal"}, {91, ""}, {59, ""}, {-1, ""},
  };
  for (const auto& [position, text] : cases) EXPECT_EQ(std::string(P::RecommendedUse(position)), text) << position;
}

TEST_F(PercussionPageTest, ButtonsMapUnmapAndBeepWithoutWhatTheyNeed) {
  ASSERT_EQ(layout->SetMapping(46, 79, 1, 0, 1), 1);
  Run([&](HWND p) {
    // No position selected: "&Zuordnen" only beeps; an unmapped note: "&Nicht zuordnen" only beeps.
    Choose(p, P::kIdNotes, 38);
    int beeps = Beeps();
    ::SendMessageA(p, WM_COMMAND, MAKEWPARAM(P::kIdMap, BN_CLICKED), 0);
    EXPECT_EQ(Beeps(), beeps + 1);
    ::SendMessageA(p, WM_COMMAND, MAKEWPARAM(P::kIdUnmap, BN_CLICKED), 0);
    EXPECT_EQ(Beeps(), beeps + 2);
    EXPECT_EQ(layout->GetMappingCount(), 1);

    Choose(p, P::kIdPositions, 72);
    EXPECT_TRUE(Enabled(p, P::kIdMap));
    Click(p, P::kIdFirstHead + 3);
    Click(p, P::kIdFirstMark + 2);
    Click(p, P::kIdMap);
    int head = -1, mark = -1, circle = -1;
    EXPECT_EQ(layout->GetMapping(38, &head, &mark, &circle), 72);
    EXPECT_EQ(std::vector<int>({head, mark, circle}), std::vector<int>({3, 2, 0}));
    EXPECT_EQ(Entry(p, P::kIdNotes, 38).substr(0, 2), "*\t");
    EXPECT_EQ(Entry(p, P::kIdPositions, IndexOf(p, P::kIdPositions, 72)).substr(0, 2), "*\t");
    EXPECT_EQ(SelData(p, P::kIdNotes), 38) << "the selection stays";
    EXPECT_EQ(SelData(p, P::kIdPositions), 72);
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(p, P::kIdNotes));

    // Moving 46 from 79 to 72 clears 79's mark.
    Choose(p, P::kIdNotes, 46);
    Choose(p, P::kIdPositions, 72);
    Click(p, P::kIdMap);
    EXPECT_EQ(Entry(p, P::kIdPositions, IndexOf(p, P::kIdPositions, 79)).substr(0, 2), " \t");
    EXPECT_EQ(layout->GetReverseCount(72), 2);

    Choose(p, P::kIdNotes, 38);
    Click(p, P::kIdUnmap);
    EXPECT_EQ(layout->HasMapping(38), 0);
    EXPECT_EQ(Entry(p, P::kIdNotes, 38).substr(0, 2), " \t");
    EXPECT_EQ(Entry(p, P::kIdPositions, IndexOf(p, P::kIdPositions, 72)).substr(0, 2), "*\t") << "46 is still there";
  });
}

TEST_F(PercussionPageTest, StylesChangeTheSelectedMappingOrWithoutAPositionTheDefault) {
  ASSERT_EQ(layout->SetMapping(42, 79, 1, 0, 0), 1);
  Run([&](HWND p) {
    Choose(p, P::kIdNotes, 42);
    Click(p, P::kIdCircle);
    int head = -1, mark = -1, circle = -1;
    EXPECT_EQ(layout->GetMapping(42, &head, &mark, &circle), 79);
    EXPECT_EQ(circle, 1);
    // Another position selected than the note's: nothing changes.
    Choose(p, P::kIdPositions, 77);
    Click(p, P::kIdFirstHead + 4);
    layout->GetMapping(42, &head, &mark, &circle);
    EXPECT_EQ(head, 1);
    // No position: the default mapping takes the style.
    Choose(p, P::kIdPositions, -1);
    Click(p, P::kIdFirstMark + 3);
    EXPECT_EQ(layout->GetDefault(&head, &mark, &circle), 60);
    EXPECT_EQ(mark, 3);
    EXPECT_EQ(head, 4);
    // "S&tandardnote" moves the default to the current note and position.
    Choose(p, P::kIdNotes, 50);
    Choose(p, P::kIdPositions, 64);
    Click(p, P::kIdSetDefault);
    EXPECT_EQ(layout->GetDefaultMidiNote(), 50);
    EXPECT_EQ(layout->GetDefault(&head, &mark, &circle), 64);
    EXPECT_EQ(::SendDlgItemMessageA(p, P::kIdDefault, LB_GETITEMDATA, 0, 0), 64);
    // A double click on the default entry selects its input note.
    Choose(p, P::kIdNotes, 42);
    ::SendMessageA(p, WM_COMMAND, MAKEWPARAM(P::kIdDefault, LBN_DBLCLK), 0);
    EXPECT_EQ(SelData(p, P::kIdNotes), 50);
    // A double click on a used position selects the note mapped there.
    Choose(p, P::kIdPositions, 79);
    ::SendMessageA(p, WM_COMMAND, MAKEWPARAM(P::kIdPositions, LBN_DBLCLK), 0);
    EXPECT_EQ(SelData(p, P::kIdNotes), 42);
  });
}

TEST_F(PercussionPageTest, ClearAllAsksAndOnlyOkEmptiesTheLayout) {
  ASSERT_EQ(layout->SetMapping(42, 79, 1, 0, 0), 1);
  Run([&](HWND p) {
    service_.answers = {IDCANCEL, IDOK};
    Click(p, P::kIdClearAll);
    ASSERT_EQ(service_.texts.size(), 1u);
    EXPECT_EQ(service_.texts[0], "Alle Perkussionsnotenzuordnungen für diese Spur löschen?");
    EXPECT_EQ(service_.types[0] & 0xF, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(layout->GetMappingCount(), 1);
    Click(p, P::kIdClearAll);
    EXPECT_EQ(layout->GetMappingCount(), 0);
    Pump();
    EXPECT_EQ(Entry(p, P::kIdNotes, 42).substr(0, 2), " \t");
    EXPECT_FALSE(Enabled(p, P::kIdClearAll));
  });
}

TEST_F(PercussionPageTest, ThePreviewDrawsTheUsedPositionsFromTheCurrentOneAndTheDefaultLast) {
  ASSERT_EQ(layout->SetMapping(38, 72, 0, 0, 0), 1);
  ASSERT_EQ(layout->SetMapping(42, 79, 1, 0, 0), 1);
  ASSERT_EQ(layout->SetMapping(46, 79, 4, 0, 1), 1);
  ASSERT_EQ(layout->SetMapping(49, 81, 3, 0, 0), 1);
  using N = FakeContext::Note;
  Run([&](HWND p) {
    EXPECT_EQ(context.sizes, std::vector<int>({26})) << "the preview's size";
    const auto paint = [&] {
      context.drawn.clear();
      HWND key = ::GetDlgItem(p, CPercussionKey::kId);
      ::InvalidateRect(key, nullptr, TRUE);
      ::UpdateWindow(key);
      return context.drawn;
    };
    Choose(p, P::kIdNotes, 42);
    // 79 holds 46 (the newer) and 42; 72 lies below and is left out.
    EXPECT_EQ(paint(), std::vector<N>({{79, 4, false}, {79, 1, true}, {81, 3, false}, {60, 2, false}}));
    Choose(p, P::kIdNotes, 50);
    EXPECT_EQ(paint(), std::vector<N>({{60, 2, true}}));
  });
  EXPECT_EQ(context.sizes, std::vector<int>({26, 40})) << "given back at closing";
}

TEST_F(PercussionPageTest, APresetLoadedIntoTheOpenPageRefillsItsLists) {
  Run([&](HWND p) {
    CPercLayout* preset = CPercLayout::Create();
    preset->SetMapping(36, 65, 0, 0, 0);
    P writer(nullptr, nullptr);
    writer.m_pLayout = preset;
    IStream* stream = nullptr;
    ASSERT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(writer.Save(stream, TRUE), S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(page.Load(stream), S_OK);
    stream->Release();
    CPercLayout::Destroy(preset);
    Pump();
    EXPECT_EQ(Entry(p, P::kIdNotes, 36).substr(0, 2), "*\t");
    EXPECT_EQ(Entry(p, P::kIdPositions, IndexOf(p, P::kIdPositions, 65)).substr(0, 2), "*\t");
  });
}

class PercussionCaptureTest : public PercussionPageTest {
 protected:
  void SetUp() override {
    PercussionPageTest::SetUp();
    WritePrivateProfileStringA("MIDI Input Devices", "0", "A", kSeqIniName);
    WritePrivateProfileStringA("MIDI Input Devices", "MaxInPort", "0", kSeqIniName);
    engine_ = std::make_unique<kvtest::LoopbackEngine>(std::vector<kv::seqcore::LoopbackDevice>{{"A"}},
                                                       std::vector<kv::seqcore::LoopbackDevice>{{"A"}});
    ASSERT_TRUE(engine_->Ready());
  }
  void TearDown() override {
    engine_.reset();
    PercussionPageTest::TearDown();
  }
  std::unique_ptr<kvtest::LoopbackEngine> engine_;
};

TEST_F(PercussionCaptureTest, ANotePlayedWhileTheNoteListHasTheFocusIsSelected) {
  ASSERT_EQ(layout->SetMapping(38, 72, 0, 0, 0), 1);
  Run([&](HWND p) {
    HWND notes = ::GetDlgItem(p, P::kIdNotes);
    ::SetFocus(notes);
    Pump();
    ASSERT_EQ(::GetFocus(), notes);
    ASSERT_TRUE(engine_->loopback->Inject(0, {0x99, 38, 100}));
    EXPECT_TRUE(kvtest::PumpUntil([&] { return SelData(p, P::kIdNotes) == 38; }));
    EXPECT_EQ(SelData(p, P::kIdPositions), 72) << "the position follows";
    // Another message than a key names no note.
    ASSERT_TRUE(engine_->loopback->Inject(0, {0xB9, 7, 100}));
    kvtest::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(SelData(p, P::kIdNotes), 38);
  });
}

}  // namespace
