// The bank and patch chooser, the patch browser, the event property dialogs and the bank/patch
// change command, on instruments of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/framework/activeseq.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/undo/undoaction.h"
#include "base/ui/uiservices.h"
#include "core/trackstrip.h"
#include "edit/dialogs/bankpatch.h"
#include "edit/dialogs/bankpatchdlg.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "edit/dialogs/patchbrowser.h"
#include "midi/tests/instrdefs_fixture.h"
#include "platform/ui/dlgapi.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "ui_test_util.h"

namespace {

KVComPtr<CNameList> NewList(const char* name, std::initializer_list<std::pair<int, const char*>> names) {
  KVComPtr<CNameList> list(new CRealNameList(128, name, nullptr));
  for (const auto& [n, text] : names) list->SetName(n, text);
  return list;
}

// Runs `act` on the first modal window, then ends it with `button` (0: leaves it to `act`).
void OnModal(const std::function<void(HWND)>& act, int button = IDOK) {
  auto done = std::make_shared<bool>(false);
  kv::ui::testing::SetModalDriver([=](HWND modal) {
    if (*done) return false;
    *done = true;
    act(modal);
    if (button != 0) ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return true;
  });
}

std::vector<std::string> ComboTexts(HWND combo) {
  std::vector<std::string> out;
  const int count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[128] = {};
    ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}

class BankPatchTest : public kvtest::InstrDefsTest {
 protected:
  void SetUp() override {
    kvtest::InstrDefsTest::SetUp();
    kv::registry::ReloadForTesting();
    synth = new CInstrument("Synth");
    ASSERT_TRUE(AddInstrument(*CInstrument::GetAll(), synth));
  }
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    kvtest::InstrDefsTest::TearDown();
    kv::registry::ReloadForTesting();
  }
  kv::bankpatch::InstrumentSource Source() {
    return [this](int, int) -> IInstrument* { return synth; };
  }

  CInstrument* synth = nullptr;
};

TEST_F(BankPatchTest, TheBankBoxNamesBanksByTheirLists) {
  synth->SetPatchNames(0, NewList("GM", {{0, "Piano"}}));
  synth->SetPatchNames(129, NewList("Drums", {{0, "Kit"}}));
  synth->SetBankSelMethod(IInstrument::Controller32);
  CBankPatchDlg dialog(Source(), nullptr, 1);
  dialog.m_bank.SetBank(300);
  std::vector<std::string> banks, methods, patches;
  int unknown = 0, none = 0, named = 0;
  OnModal([&](HWND d) {
    banks = ComboTexts(::GetDlgItem(d, CBankPatchDlg::kBankId));
    for (int i = 0; i < 4; ++i) methods.emplace_back(dialog.m_method.DrawnText(i).GetString());
    char text[32] = {};
    ::GetWindowTextA(::GetDlgItem(d, CBankPatchDlg::kBankId), text, sizeof text);
    EXPECT_STREQ(text, "300");
    EXPECT_EQ(::SendMessageA(::GetDlgItem(d, CBankPatchDlg::kBankId), CB_GETCURSEL, 0, 0), CB_ERR);
    unknown = dialog.m_bank.GetBank();
    dialog.m_bank.SetCurSel(0);
    none = dialog.m_bank.GetBank();
    dialog.m_bank.SetBank(129);
    named = dialog.m_bank.GetBank();
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CBankPatchDlg::kBankId, CBN_SELCHANGE), 0);
    patches = ComboTexts(::GetDlgItem(d, CBankPatchDlg::kPatchId));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(banks, (std::vector<std::string>{"---", "0-GM", "129-Drums"}));
  EXPECT_EQ(unknown, -1);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(named, 129);
  EXPECT_EQ(methods, (std::vector<std::string>{"Normal", "Controller 0", "Controller 32*", "Patch 100.."}));
  ASSERT_EQ(patches.size(), 128u);
  EXPECT_EQ(patches[0], "Kit");
  // The boxes keep their values after the window went.
  EXPECT_EQ(dialog.m_bank.GetBank(), 129);
}

TEST_F(BankPatchTest, ThePatchBoxKeepsItsSelectionAfterTheDialogClosed) {
  synth->SetPatchNames(0, NewList("GM", {{0, "Piano"}, {5, "Organ"}}));
  CBankPatchDlg dialog(Source(), nullptr, 2);
  dialog.m_bank.SetBank(0);
  dialog.m_patch.SetPatch(1);
  OnModal([&](HWND d) { ::SendMessageA(::GetDlgItem(d, CBankPatchDlg::kPatchId), CB_SETCURSEL, 5, 0); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_patch.GetPatch(), 5);
}

// The browse button shows picture 548 (a triangle pointing right), not its text.
TEST_F(BankPatchTest, TheBrowseButtonShowsItsPicture) {
  CBankPatchDlg dialog(Source(), nullptr, 2);
  DWORD style = 0;
  int width = 0, height = 0;
  COLORREF tip = 0, corner = 0;
  OnModal([&](HWND d) {
    const HWND button = ::GetDlgItem(d, CBankPatchDlg::kBrowseId);
    style = static_cast<DWORD>(::GetWindowLongA(button, GWL_STYLE));
    const auto image = reinterpret_cast<HBITMAP>(::SendMessageA(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(image, nullptr);
    BITMAP bm{};
    ::GetObjectA(image, sizeof bm, &bm);
    width = bm.bmWidth, height = bm.bmHeight;
    HDC mem = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(mem, image);
    tip = ::GetPixel(mem, 5, 4);
    corner = ::GetPixel(mem, 0, 0);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_NE(style & BS_BITMAP, 0u);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 9);
  EXPECT_EQ(tip, ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(corner, ::GetSysColor(COLOR_BTNFACE));
}

// ---- the browser ----

class PatchBrowserTest : public BankPatchTest {
 protected:
  std::vector<std::string> Shown(CPatchBrowserDlg& browser) {
    std::vector<std::string> out;
    for (int i = 0; i < browser.List().GetItemCount(); ++i) {
      out.push_back(std::string(browser.List().GetItemText(i, 0).GetString()) + "|" + browser.List().GetItemText(i, 1).GetString() +
                    "|" + browser.List().GetItemText(i, 2).GetString());
    }
    return out;
  }
  // Runs the browser; `act` sees it open.
  INT_PTR Browse(CPatchBrowserDlg& browser, const std::function<void(HWND)>& act, int button = IDOK) {
    OnModal(act, button);
    const INT_PTR answer = browser.DoModal();
    kv::ui::testing::SetModalDriver(nullptr);
    return answer;
  }
  void TypeFilter(CPatchBrowserDlg& browser, const char* text) {
    browser.Filter().SetWindowText(text);
    browser.RefreshList();
  }
};

TEST_F(PatchBrowserTest, SharedListsShowOnceAndTheFilterIgnoresCase) {
  KVComPtr<CNameList> shared = NewList("Shared", {{0, "Grand Piano"}, {1, "Pianola"}, {2, "Organ"}});
  synth->SetPatchNames(2, shared);
  synth->SetPatchNames(5, shared);
  synth->SetPatchNames(IInstrument::kAny, NewList("Any", {{3, "Piano Pad"}}));
  CPatchBrowserDlg browser(synth, nullptr, nullptr);
  std::vector<std::string> all, piano, blank;
  bool okAtStart = true;
  Browse(browser, [&](HWND d) {
    okAtStart = ::IsWindowEnabled(::GetDlgItem(d, IDOK)) != FALSE;
    all = Shown(browser);
    TypeFilter(browser, "pIaNo");
    piano = Shown(browser);
    TypeFilter(browser, "Piano ");
    blank = Shown(browser);
  }, IDCANCEL);
  EXPECT_FALSE(okAtStart);
  // Sorted by name; the shared list under its first bank only.
  EXPECT_EQ(all, (std::vector<std::string>{"Grand Piano|2 - Shared|0", "Organ|2 - Shared|2", "Piano Pad|-none-|3",
                                           "Pianola|2 - Shared|1"}));
  EXPECT_EQ(piano, (std::vector<std::string>{"Grand Piano|2 - Shared|0", "Piano Pad|-none-|3", "Pianola|2 - Shared|1"}));
  EXPECT_EQ(blank, (std::vector<std::string>{"Piano Pad|-none-|3"}));
}

TEST_F(PatchBrowserTest, TheBankColumnSortsNoBankFirstAndASecondClickReverses) {
  synth->SetPatchNames(0, NewList("Zero", {{1, "B"}}));
  synth->SetPatchNames(IInstrument::kAny, NewList("Any", {{0, "A"}, {2, "C"}}));
  CPatchBrowserDlg browser(synth, nullptr, nullptr);
  std::vector<std::string> byBank, reversed, byPatch;
  Browse(browser, [&](HWND) {
    browser.SortByColumn(1);
    byBank = Shown(browser);
    browser.SortByColumn(1);
    reversed = Shown(browser);
    browser.SortByColumn(2);
    byPatch = Shown(browser);
  }, IDCANCEL);
  ASSERT_EQ(byBank.size(), 3u);
  EXPECT_EQ(byBank[2], "B|0 - Zero|1");
  EXPECT_EQ(reversed[0], "B|0 - Zero|1");
  EXPECT_EQ(byPatch, (std::vector<std::string>{"A|-none-|0", "B|0 - Zero|1", "C|-none-|2"}));
  EXPECT_EQ(browser.SortContext().ascending, 1);
}

TEST_F(PatchBrowserTest, TheHistoryKeepsTenTextsTheLatestFirst) {
  synth->SetPatchNames(0, NewList("GM", {{0, "Piano"}}));
  auto confirm = [&](const std::string& text) {
    CPatchBrowserDlg browser(synth, nullptr, nullptr);
    Browse(browser, [&](HWND) { browser.Filter().SetWindowText(text.c_str()); });
  };
  for (int i = 0; i < 11; ++i) confirm("text" + std::to_string(i));
  auto value = [](int n) {
    char name[16];
    std::snprintf(name, sizeof name, "MRU%03d", n);
    CString out;
    CAppRegKey key("Patch Browser", FALSE);
    key.GetString(name, "", out);
    return std::string(out.GetString());
  };
  EXPECT_EQ(value(0), "text10");
  EXPECT_EQ(value(9), "text1");
  EXPECT_EQ(value(10), "");
  // Equal to the third ignoring case: it moves to the first place, written as typed now.
  confirm("  TEXT8 ");
  EXPECT_EQ(value(0), "TEXT8");
  EXPECT_EQ(value(1), "text10");
  EXPECT_EQ(value(2), "text9");
  EXPECT_EQ(value(3), "text7");
  // The next opening offers them.
  CPatchBrowserDlg browser(synth, nullptr, nullptr);
  std::vector<std::string> offered;
  Browse(browser, [&](HWND d) { offered = ComboTexts(::GetDlgItem(d, CPatchBrowserDlg::kFilterId)); }, IDCANCEL);
  ASSERT_EQ(offered.size(), 10u);
  EXPECT_EQ(offered[0], "TEXT8");
}

TEST_F(PatchBrowserTest, CancelGivesThePreviewTrackItsPatchBack) {
  synth->SetPatchNames(3, NewList("GM", {{0, "Piano"}, {7, "Organ"}}));
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  CTrack* track = CTrack::Create(seq, 0, 0);
  track->GetStrip().SetBank(1);
  track->GetStrip().SetPatch(2);
  int bankWhileOpen = 0, patchWhileOpen = 0;
  {
    CPatchBrowserDlg browser(synth, track, nullptr);
    Browse(browser, [&](HWND) {
      browser.List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);  // sorted by name: Organ
      bankWhileOpen = track->GetStrip().GetBank();
      patchWhileOpen = track->GetStrip().GetPatch();
    }, IDCANCEL);
    EXPECT_EQ(browser.GetBank(), 3);
    EXPECT_EQ(browser.GetPatch(), 7);
  }
  EXPECT_EQ(bankWhileOpen, 3);
  EXPECT_EQ(patchWhileOpen, 7);
  EXPECT_EQ(track->GetStrip().GetBank(), 1);
  EXPECT_EQ(track->GetStrip().GetPatch(), 2);
  CSeq::Destroy(seq);
}

// ---- event dialogs ----

using EventDialogTest = BankPatchTest;

TEST_F(EventDialogTest, ANoteOfVelocityZeroIsRefusedUntilItHasOne) {
  CSeq* seq = CSeq::Create(nullptr);
  SetActiveSeq(seq);
  CEvent note(CEvent::kNote | 3);
  note.SetDataByte(0, 61);
  note.SetNoteVel(0);
  note.SetDuration(480);
  note.SetXTime(960);
  CNotePropsDlg dialog(7, &note, 0, nullptr);
  kvtest::RecordingService boxes;
  std::string shown, channel;
  int step = 0;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    char caption[64] = {};
    ::GetWindowTextA(modal, caption, sizeof caption);
    if (step == 0) {
      char text[32] = {};
      ::GetDlgItemTextA(modal, CNotePropsDlg::kVelocityId, text, sizeof text);
      shown = text;
      ::GetDlgItemTextA(modal, CNotePropsDlg::kChannelId, text, sizeof text);
      channel = text;
    } else if (step == 1) {
      ::SetDlgItemTextA(modal, CNotePropsDlg::kVelocityId, "90");
    } else {
      return false;
    }
    ++step;
    ::PostMessageA(modal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(shown, "0");
  EXPECT_EQ(channel, "4");
  EXPECT_EQ(boxes.texts.size(), 1u);  // the refusal
  EXPECT_EQ(dialog.m_velocity.m_value, 90);
  EXPECT_EQ(dialog.m_time.m_value, 960);
  EXPECT_EQ(dialog.m_pitch.m_value & 0x7F, 61);
  EXPECT_EQ(dialog.m_duration.m_value, 480);
  SetActiveSeq(nullptr);
  CSeq::Destroy(seq);
}

TEST_F(EventDialogTest, TheNameListDialogsSecondChoiceTakesTheFirstListAndMatchesNamesIgnoringCase) {
  KVComPtr<CNameList> drums = NewList("Drums", {{36, "Kick"}});
  KVComPtr<CNameList> perc = NewList("Perc", {{40, "Snare"}});
  CNameList::GetNoteLists().RemoveAll();
  CNameList::GetNoteLists().Add(drums);
  CNameList::GetNoteLists().Add(perc);
  CNoteNameListDlg dialog(1, 2, nullptr);
  bool configure = false, combo = true;
  std::string picked;
  OnModal([&](HWND d) {
    combo = ::IsWindowEnabled(::GetDlgItem(d, CNoteNameListDlg::kListId)) != FALSE;
    ::SendMessageA(::GetDlgItem(d, CNoteNameListDlg::kListModeId), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageA(::GetDlgItem(d, CNoteNameListDlg::kInstrumentId), BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CNoteNameListDlg::kListModeId, BN_CLICKED), 0);
    configure = ::IsWindowEnabled(::GetDlgItem(d, CNoteNameListDlg::kConfigureId)) != FALSE;
    char text[64] = {};
    const HWND list = ::GetDlgItem(d, CNoteNameListDlg::kListId);
    ::SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(::SendMessageA(list, CB_GETCURSEL, 0, 0)), reinterpret_cast<LPARAM>(text));
    picked = text;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(combo);
  EXPECT_FALSE(configure);
  EXPECT_EQ(picked, "Drums");
  EXPECT_EQ(dialog.m_mode.m_value, 1);
  ASSERT_TRUE(dialog.m_list);
  EXPECT_EQ(dialog.m_list.Get(), drums.Get());
  CNameList::GetNoteLists().RemoveAll();
}

TEST_F(EventDialogTest, APatchEventOfAMissingTrackOpensNothing) {
  CSeq* seq = CSeq::Create(nullptr);
  int shown = 0;
  kv::ui::testing::SetModalDriver([&](HWND) {
    ++shown;
    return false;
  });
  CEvent patch(CEvent::kPatch);
  EXPECT_FALSE(EditPatchEvent(seq, 4, &patch, nullptr));
  EXPECT_EQ(shown, 0);
  CSeq::Destroy(seq);
}

class InsertBankPatchTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    kvtest::SelectionTest::SetUp();
    kv::app::InstallUiServices();  // the undo step's name from the string table
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    NoteClip(track, 0, kvtest::kBar, {0});
    InstallPatchEventEditor([](CSeq*, int, CEvent* e, CWnd*) {
      e->SetDataWord2(5);
      e->SetDataByte(0, 9);
      return TRUE;
    });
  }
  void TearDown() override {
    InstallPatchEventEditor(nullptr);
    doc->holder = nullptr;
    holder.reset();
    kvtest::SelectionTest::TearDown();
  }
  int Patches() {
    int count = 0;
    for (int s = 0; s < seq->GetTrack(0)->GetStreams()->GetCount(); ++s) {
      CStream* stream = seq->GetTrack(0)->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) count += stream->GetEventCopy(i).GetKind() == CEvent::kPatch ? 1 : 0;
    }
    return count;
  }
  std::unique_ptr<CDocSelection> holder;
};

TEST_F(InsertBankPatchTest, AtTheStartTheTracksOwnBankAndPatchChangeAsOneStep) {
  seq->SetNow(0);
  ASSERT_TRUE(InsertBankPatchChange(doc.get()));
  EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetBank(), 5);
  EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetPatch(), 9);
  EXPECT_EQ(Patches(), 0);
  ASSERT_EQ(doc->GetUndoHistory().GetCount(), 1);
  EXPECT_EQ(doc->GetUndoHistory().GetAt(0)->GetName(), "Bank/Patch einf\u00fcgen");
  ASSERT_TRUE(doc->GetUndoHistory().GetAt(0)->Undo());
  EXPECT_NE(seq->GetTrack(0)->GetStrip().GetBank(), 5);

  seq->SetNow(960);
  ASSERT_TRUE(InsertBankPatchChange(doc.get()));
  EXPECT_EQ(Patches(), 1);
}

TEST_F(InsertBankPatchTest, LaterTheChangeGoesIntoTheClipUnderTheNowTime) {
  CStream* later = NoteClip(track, 2 * kvtest::kBar, kvtest::kBar, {0});
  seq->SetNow(2 * kvtest::kBar + 480);
  ASSERT_TRUE(InsertBankPatchChange(doc.get()));
  std::vector<TIME> at;
  for (int i = 0; i < later->GetEventCount(); ++i) {
    TIME tick = 0;
    if (later->GetEventAtTicks(i, &tick)->GetKind() == CEvent::kPatch) at.push_back(tick);
  }
  EXPECT_EQ(at, (std::vector<TIME>{2 * kvtest::kBar + 480}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
}

}  // namespace
