// The clip properties sheet on the selected clips: what the page shows for one and for several
// clips, what OK sets, and one undo step that restores every clip.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/controls/colorswatch.h"
#include "app/shell/screencolor.h"
#include "app/undo/undohistory.h"
#include "clipspane_fixture.h"
#include "edit/doccmds/loopremix.h"
#include "views/clips/clipprops.h"

namespace {

using P = CClipPropPageInTrack;

std::string Text(HWND dialog, int id) {
  char text[261] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

HWND PageWith(HWND sheet, int id) {
  for (HWND child = ::GetWindow(sheet, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetDlgItem(child, id) != nullptr) return child;
  }
  return nullptr;
}

class ClipPropsTest : public ClipsPaneTest {
 protected:
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  std::string NameOf(CStream* clip) { return clip->GetName(); }
  TIME StartOf(CStream* clip) { return static_cast<TIME>(clip->GetOffsetStart().GetUTicks() / kU); }
  // Runs the sheet from the pane's command with one step on its page.
  void RunSheet(const std::function<void(HWND sheet, HWND page)>& step) {
    kvtest::ModalScript script({[&](HWND sheet) {
      const HWND page = PageWith(sheet, P::kName);
      ASSERT_NE(page, nullptr);
      step(sheet, page);
    }});
    pane->SendMessage(WM_COMMAND, 32789, 0);
  }
};

TEST_F(ClipPropsTest, SeveralClipsShowOnlyWhatTheyShareAndATypedNameRenamesEveryOne) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Clip(0, "Alpha", 0, 4 * 960, 2);
  CStream* b = Clip(0, "Beta", 8 * 960, 4 * 960, 2);
  selection->SelectClip(a);
  selection->SelectClip(b);
  struct Case {
    const char* typed;  // null: left as shown
    std::string a, b;
  };
  const Case cases[] = {{nullptr, "Alpha", "Beta"}, {"Gamma", "Gamma", "Gamma"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed != nullptr ? c.typed : "empty");
    const int steps = History().GetCount();
    RunSheet([&](HWND sheet, HWND page) {
      EXPECT_EQ(Text(page, P::kName), "");
      EXPECT_EQ(Text(page, P::kStart), "");
      EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, P::kStart)));
      EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, P::kLength)));
      EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(page, P::kAnchor)));
      EXPECT_EQ(::IsDlgButtonChecked(page, P::kUseDefault), BST_INDETERMINATE);
      if (c.typed != nullptr) ::SetDlgItemTextA(page, P::kName, c.typed);
      kvtest::ClickControl(sheet, IDOK);
    });
    EXPECT_EQ(NameOf(a), c.a);
    EXPECT_EQ(NameOf(b), c.b);
    // The starts differ: neither clip moves.
    EXPECT_EQ(StartOf(a), 0);
    EXPECT_EQ(StartOf(b), 8 * 960);
    ASSERT_EQ(History().GetCount(), steps + 1);
    EXPECT_EQ(History().GetUndoMenuText().find("Clip-Eigenschaften") != std::string::npos, true);
  }
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(NameOf(a), "Alpha");
  EXPECT_EQ(NameOf(b), "Beta");
}

TEST_F(ClipPropsTest, OneClipShowsItsValuesTheDefaultColourAndLinkedCopiesUndoOneByOne) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Clip(0, "Alpha", 960, 4 * 960, 2);
  a->SetColor(-1);
  RunSheet([&](HWND sheet, HWND page) {
    EXPECT_EQ(Text(page, P::kName), "Alpha");
    EXPECT_NE(Text(page, P::kStart), "");
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, P::kStart)));
    EXPECT_EQ(Text(page, P::kLinked), "0");
    EXPECT_EQ(::IsDlgButtonChecked(page, P::kUseDefault), BST_CHECKED);
    CColorSwatch* swatch = CColorSwatch::Of(CWnd::FromHandle(page), P::kSwatch);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->m_colour, GetCycleColor(0));
    kvtest::ClickControl(sheet, IDCANCEL);
  });
  EXPECT_EQ(History().GetCount(), 0);

  // Two linked copies selected: each is renamed and each comes back.
  CStream* copy = a->Duplicate(seq->GetTrack(0), 1, 1, nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->SetStart(CXTime(seq->GetTimeConverter(), TIME{16 * 960})), S_OK);
  const std::string before = NameOf(a);
  selection->SelectClip(a);
  selection->SelectClip(copy);
  RunSheet([&](HWND sheet, HWND page) {
    ::SetDlgItemTextA(page, P::kName, "Neu");
    kvtest::ClickControl(sheet, IDOK);
  });
  EXPECT_EQ(NameOf(a), "Neu");
  EXPECT_EQ(NameOf(copy), "Neu");
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(NameOf(a), before);
  EXPECT_EQ(NameOf(copy), before);
  EXPECT_EQ(StartOf(a), 960);
  EXPECT_EQ(StartOf(copy), 16 * 960);
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(NameOf(copy), "Neu");
}

using A = CClipPropPageAction;

// The groove page on one audio clip of the length (its audio as long as its window).
class GroovePageTest : public ClipEditPreviewTest {
 protected:
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  CStream* AudioOf(double seconds) {
    CStream* clip = Audio(0, 0.0, seconds, 0.0, 0.0);
    selection->SelectClip(clip);
    return clip;
  }
  // Runs the sheet with one step on the groove page (null page: the sheet has none).
  void RunSheet(const std::function<void(HWND sheet, HWND page)>& step) {
    kvtest::ModalScript script({[&](HWND sheet) { step(sheet, PageWith(sheet, A::kLoop)); }});
    pane->SendMessage(WM_COMMAND, 32789, 0);
  }
  // Shows the groove page of the sheet.
  static HWND ShowGroove(HWND sheet) {
    if (auto* wnd = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet)); wnd != nullptr && wnd->GetPageCount() > 1) {
      wnd->SetActivePage(1);
      kv::ui::testing::PumpMessages();
    }
    return PageWith(sheet, A::kLoop);
  }
  static void Type(HWND page, int id, const char* text) {
    ::SetDlgItemTextA(page, id, text);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
    kv::ui::testing::PumpMessages();
  }
  kvtest::RecordingService boxes;
};

TEST_F(GroovePageTest, LoopingSwitchedOnHereBuildsTheLoopAsOneStepAndBeatsOutOfRangeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* clip = AudioOf(2.0);
  RunSheet([&](HWND sheet, HWND) {
    const HWND page = ShowGroove(sheet);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page, A::kBeats), "4");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, A::kBeats)));
    kvtest::ClickControl(page, A::kLoop);
    kv::ui::testing::PumpMessages();
    EXPECT_EQ(::IsDlgButtonChecked(page, A::kStretch), BST_CHECKED);
    EXPECT_EQ(Text(page, A::kTempo), "120.000");
    Type(page, A::kBeats, "300");
    EXPECT_EQ(Text(page, A::kBeats), "4");
    kvtest::ClickControl(sheet, IDOK);
  });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "The value for 'Beats in Clip' is out of range.  The valid range is ( 1 - 256 ).");
  ASSERT_NE(clip->GetLoopRemix(), nullptr);
  EXPECT_NE(clip->IsLoopEnabled(), 0);
  EXPECT_EQ(clip->GetLoopRemix()->GetBeats(), 4u);
  EXPECT_EQ(clip->GetLoopRemix()->GetSliceDivision(), 4);
  EXPECT_EQ(clip->GetLoopRemix()->GetTransientSensitivity(), 80);
  ASSERT_EQ(History().GetCount(), 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(clip->IsLoopEnabled(), 0);
}

TEST_F(GroovePageTest, OneBeatInAOneSecondClipIsSixtyBeatsAMinute) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  AudioOf(1.0);
  RunSheet([&](HWND sheet, HWND) {
    const HWND page = ShowGroove(sheet);
    ASSERT_NE(page, nullptr);
    kvtest::ClickControl(page, A::kLoop);
    kv::ui::testing::PumpMessages();
    Type(page, A::kBeats, "1");
    EXPECT_EQ(Text(page, A::kBeats), "1");
    EXPECT_EQ(Text(page, A::kTempo), "60.000");
    kvtest::ClickControl(sheet, IDCANCEL);
  });
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(History().GetCount(), 0);
}

TEST_F(GroovePageTest, StretchingALongClipAsksFirstAndNoLeavesItAsItIs) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  struct Case {
    double seconds;
    bool asked;
  };
  for (const Case& c : {Case{65.0, true}, Case{64.9, false}}) {
    SCOPED_TRACE(c.seconds);
    selection->DeselectAll();
    AudioOf(c.seconds);
    boxes.texts.clear();
    boxes.answers = {IDNO};
    bool stretched = false;
    RunSheet([&](HWND sheet, HWND) {
      const HWND page = ShowGroove(sheet);
      ASSERT_NE(page, nullptr);
      kvtest::ClickControl(page, A::kStretch);
      kv::ui::testing::PumpMessages();
      stretched = ::IsDlgButtonChecked(page, A::kStretch) == BST_CHECKED;
      kvtest::ClickControl(sheet, IDCANCEL);
    });
    EXPECT_EQ(!boxes.texts.empty(), c.asked);
    EXPECT_EQ(stretched, !c.asked);
    CStream::Destroy(seq->GetTrack(0)->GetStreams()->GetItem(0));
  }
}

TEST_F(GroovePageTest, APitchBeyondTwoOctavesShowsTheLimitsAndSeveralClipsHaveNoGroovePage) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* clip = AudioOf(2.0);
  clip->CreateLoopRemix();
  clip->GetLoopRemix()->SetGrooveClip(1);
  clip->GetLoopRemix()->SetFinePitch(std::pow(2.0, -30.0 / 12.0));
  RunSheet([&](HWND sheet, HWND) {
    const HWND page = ShowGroove(sheet);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page, A::kSemitones), "-24");
    EXPECT_EQ(Text(page, A::kCents), "-50.00");
    kvtest::ClickControl(sheet, IDCANCEL);
  });
  CStream* other = Audio(0, 4.0, 6.0, 0.0, 0.0);
  selection->SelectClip(other);
  bool page = true;
  RunSheet([&](HWND sheet, HWND) {
    page = ShowGroove(sheet) != nullptr;
    kvtest::ClickControl(sheet, IDCANCEL);
  });
  EXPECT_FALSE(page);
}

// The note counts once the list closes on it or a typed text is one of its names exactly; the
// sheet keeps its pages out of its own painting.
TEST_F(GroovePageTest, TheReferenceNoteIsTakenWhenTheListClosesOrItsNameIsTypedExactly) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  struct Case {
    const char* how;
    const char* typed;  // null: chosen in the list and the list closed
    int note;           // stored afterwards (0..11 from A)
  };
  const Case cases[] = {{"closed on D", nullptr, 5}, {"typed G#", "G#", 11}, {"typed H", "H", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    selection->DeselectAll();
    CStream* clip = AudioOf(2.0);
    clip->CreateLoopRemix();
    clip->GetLoopRemix()->SetGrooveClip(1);
    clip->GetLoopRemix()->SetTransposable(1);
    bool clipsChildren = false;
    RunSheet([&](HWND sheet, HWND) {
      clipsChildren = (::GetWindowLongA(sheet, GWL_STYLE) & WS_CLIPCHILDREN) != 0;
      const HWND page = ShowGroove(sheet);
      ASSERT_NE(page, nullptr);
      const HWND combo = ::GetDlgItem(page, A::kRefNote);
      if (c.typed == nullptr) {
        ::SendMessageA(combo, CB_SETCURSEL, 5, 0);
        ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(A::kRefNote, CBN_CLOSEUP), reinterpret_cast<LPARAM>(combo));
      } else {
        ::SetWindowTextA(combo, c.typed);
        ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(A::kRefNote, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(combo));
      }
      kv::ui::testing::PumpMessages();
      kvtest::ClickControl(sheet, IDOK);
    });
    EXPECT_TRUE(clipsChildren);
    EXPECT_EQ(static_cast<int>(clip->GetLoopRemix()->GetRefPitch()), c.note);
    History().Clear();
    selection->DeselectAll();
    CStream::Destroy(clip);
  }
}

// No page edits the anchor: a clip whose content starts before its visible start keeps both
// through a rename, a groove change that does not loop it, and their undo and redo.
TEST_F(GroovePageTest, EveryEditOfTheSheetKeepsTheClipsAnchor) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* clip = Audio(0, 1.0, 3.0, 0.0, 0.0);
  selection->SelectClip(clip);
  const LONG early = -SamplesOf(0.25);
  ASSERT_EQ(clip->GetClipPtr()->SetContentOffset(early), S_OK);
  clip->CreateLoopRemix();
  const LONGLONG visible = clip->GetOffsetStart().GetUTicks();
  auto kept = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(kv::clips::GetClipAnchor(clip), early);
    EXPECT_EQ(clip->GetOffsetStart().GetUTicks(), visible);
  };
  RunSheet([&](HWND sheet, HWND) {
    const HWND page = PageWith(sheet, P::kName);
    ASSERT_NE(page, nullptr);
    ::SetDlgItemTextA(page, P::kName, "Neu");
    kvtest::ClickControl(sheet, IDOK);
  });
  EXPECT_STREQ(clip->GetName(), "Neu");
  kept("renamed");
  RunSheet([&](HWND sheet, HWND) {
    const HWND page = ShowGroove(sheet);
    ASSERT_NE(page, nullptr);
    ::CheckDlgButton(page, A::kFollowPitch, BST_CHECKED);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(A::kFollowPitch, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(page, A::kFollowPitch)));
    kv::ui::testing::PumpMessages();
    kvtest::ClickControl(sheet, IDOK);
  });
  kept("following the pitch");
  ASSERT_EQ(History().GetCount(), 2);
  ASSERT_TRUE(History().Undo());
  ASSERT_TRUE(History().Undo());
  kept("undone");
  ASSERT_TRUE(History().Redo());
  kept("redone");
}

}  // namespace
