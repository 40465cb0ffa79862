// The effect properties window over fake plug-ins and pages: tabs and the preset row, one window
// per effect, reset against close, the pages' changes, the caption and the saved record.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "platform/ui/mdi.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/audio/fxprops/effectpropsview.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "edit/plugins/tests/plugin_pages.h"
#include "platform/com/guid.h"
#include "platform/com/reg_util.h"
#include "platform/media/mediaparams.h"
#include "platform/mfc/memfile.h"
#include "app/views/tests/view_fixture.h"
#include "testing/automation_stubs.h"
#include "audio/engine/tests/fx/testplugins.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/pxgain/pxgain_ids.h"

namespace {

using namespace kvtest;

constexpr CLSID kPageC = {0x6A2B0005, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x05}};
constexpr CLSID kOther = {0x6A2B0009, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x09}};

// The change counter a plug-in may offer beside its pages.
class ChangeCounter final : public IEffectChangeCounter {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IEffectChangeCounter) return E_NOINTERFACE;
    *ppv = static_cast<IEffectChangeCounter*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetChangeCount(LONG* count) override {
    *count = changes;
    return S_OK;
  }
  LONG changes = 0;
  int refs = 1;
};

// One track chain holding the given effects.
class FakeChain final : public IFxChain {
 public:
  int GetCount() override { return static_cast<int>(effects.size()); }
  HRESULT Insert(int, FxInfo*) override { return E_NOTIMPL; }
  BOOL Remove(int) override { return FALSE; }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    *info = infos[static_cast<size_t>(index)];
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** effect) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    *effect = effects[static_cast<size_t>(index)];
    (*effect)->AddRef();
    return TRUE;
  }
  BOOL Move(int, IFxChain*, int) override { return FALSE; }
  void RemoveAll() override {}
  BOOL AttachEffect(int, IUnknown*) override { return FALSE; }
  std::vector<IUnknown*> effects;
  std::vector<FxInfo> infos;
};

// A plug-in's parameter list: only its count is read.
class ParamInfo final : public IMediaParamInfo {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IMediaParamInfo) return E_NOINTERFACE;
    *ppv = static_cast<IMediaParamInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetParamCount(DWORD* count) override {
    *count = 3;
    return S_OK;
  }
  HRESULT GetParamInfo(DWORD, MP_PARAMINFO*) override { return E_NOTIMPL; }
  HRESULT GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  HRESULT GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT GetCurrentTimeFormat(GUID*, MP_TIMEDATA*) override { return E_NOTIMPL; }
  int refs = 1;
};

using kvtest::ArmGroups;

class FakeChains final : public IEffectChains {
 public:
  IFxChain* FindChain(CKorvantaDoc* document, int kind, int number) override {
    asked.push_back(document);
    return kind == kInsertTrack && number == track ? &chain : nullptr;
  }
  std::vector<int> ChainNumbers(CKorvantaDoc*, int kind) override {
    return kind == kInsertTrack ? std::vector<int>{track} : std::vector<int>{};
  }
  std::string Location(CKorvantaDoc*, int, int number) override { return std::to_string(number + 1) + ": Bass"; }
  IParamConnectionGroups* ParameterGroups(CKorvantaDoc*) override {
    if (groups != nullptr) groups->AddRef();
    return groups;
  }
  FakeChain chain;
  ArmGroups* groups = nullptr;
  int track = 2;
  std::vector<CKorvantaDoc*> asked;  // the documents of the searches, in order
};

class HintDoc final : public CKorvantaDoc {
 public:
  explicit HintDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  void NotifyViews(CView*, int hint, kv::hint::Payload payload) override {
    if (const LONG* value = std::get_if<LONG>(&payload)) hints.emplace_back(hint, *value);
  }
  std::vector<std::pair<int, LONG>> hints;

 private:
  CSeq* m_seq;
};

FxInsertInfo GainInfo(const CLSID& clsid = kPlugIn) {
  FxInsertInfo info{};
  info.clsid = clsid;
  std::strcpy(info.name, "Gain");
  return info;
}

class EffectPropsTest : public PresetUiTest {
 protected:
  void SetUp() override {
    PresetUiTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_EQ(CoRegisterClassObject(kPageA, &factoryA, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[0]), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kPageB, &factoryB, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[1]), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kPageC, &factoryC, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[2]), S_OK);
    seq = CSeq::Create(nullptr);
    doc = std::make_unique<HintDoc>(seq);
    doc->SetTitle("song.kvp");
    EffectPropsLastPosition::Reset();
    InstallEffectChains(&chains);
  }
  void TearDown() override {
    CloseAll();
    EXPECT_EQ(CEffectPropsViewFactory::GetInstance().m_map.GetCount(), 0);
    InstallEffectChains(nullptr);
    doc.reset();
    CSeq::Destroy(seq);
    for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
    CoUninitialize();
    EXPECT_TRUE(log.live.empty());  // every page was let go
    PresetUiTest::TearDown();
  }
  // Every window goes before the test's plug-ins do.
  static void CloseAll() {
    for (CEffectPropsView* view : Views()) {
      if (CFrameWnd* frame = view->GetParentFrame()) frame->DestroyWindow();
    }
    kv::ui::testing::PumpMessages();
  }
  static std::vector<CEffectPropsView*> Views() {
    std::vector<CEffectPropsView*> out;
    auto& map = CEffectPropsViewFactory::GetInstance().m_map;
    for (int i = 0; i < map.GetCount(); ++i) out.push_back(map.GetItem(i));
    return out;
  }
  CFrameWnd* Open(IUnknown* effect, int kind = kInsertUnsaved, const FxInsertInfo& info = GainInfo()) {
    effect->AddRef();  // the reference the window takes over
    CFrameWnd* frame = CEffectPropsViewFactory::GetInstance().ShowEffectProps(doc.get(), effect, info, kind);
    kv::ui::testing::PumpMessages();
    return frame;
  }
  static CEffectPropsView* ViewOf(IUnknown* effect) { return CEffectPropsViewFactory::GetInstance().FindView(effect); }
  // The tabs' titles, in order.
  static std::vector<std::string> Tabs(CEffectPropsView* view) {
    std::vector<std::string> titles;
    for (int i = 0; i < view->GetTabs().GetItemCount(); ++i) {
      char text[64] = {};
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      view->GetTabs().GetItem(i, &item);
      titles.emplace_back(text);
    }
    return titles;
  }
  static std::string Caption(CWnd* frame) {
    CString text;
    frame->GetWindowText(text);
    return text.GetString();
  }
  static void Click(CEffectPropsView* view, int id) {
    view->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(view->m_hWnd, id)));
    kv::ui::testing::PumpMessages();
  }
  // Puts the track chain's one effect in place.
  void PlaceInChain(IUnknown* effect, const CLSID& clsid = kPlugIn) {
    chains.chain.effects = {effect};
    chains.chain.infos = {GainInfo(clsid)};
  }

  PageLog log;
  PageFactory factoryA{"Allgemein", &log};
  PageFactory factoryB{"Hall", &log};
  PageFactory factoryC{"Filter", &log};
  DWORD cookies[3] = {};
  CSeq* seq = nullptr;
  std::unique_ptr<HintDoc> doc;
  FakeChains chains;
};

TEST_F(EffectPropsTest, ThreePagesGiveThreeTabsAndOnePageNone) {
  FakePlugIn three;
  three.pages = {kPageA, kPageB, kPageC};
  CFrameWnd* frame = Open(three.Unknown());
  ASSERT_NE(frame, nullptr);
  CEffectPropsView* view = ViewOf(three.Unknown());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetPageCount(), 3);
  EXPECT_EQ(Tabs(view), (std::vector<std::string>{"Allgemein", "Hall", "Filter"}));
  EXPECT_EQ(view->GetActivePage(), 0);
  EXPECT_EQ(Caption(frame), "Gain - song.kvp");
  EXPECT_TRUE(frame->IsWindowVisible());

  FakePlugIn one;
  CFrameWnd* single = Open(one.Unknown());
  ASSERT_NE(single, nullptr);
  EXPECT_NE(single, frame);
  EXPECT_EQ(ViewOf(one.Unknown())->GetTabs().GetItemCount(), 0);
  EXPECT_EQ(ViewOf(one.Unknown())->GetPageCount(), 1);
  CloseAll();
}

TEST_F(EffectPropsTest, WithoutStreamStateThereIsNoPresetRowAndTheMinimumWidthIsSmaller) {
  const int average = GetDialogFontMetrics().averageCharWidth;
  FakePlugIn plain;
  plain.persists = false;
  ASSERT_NE(Open(plain.Unknown()), nullptr);
  CEffectPropsView* view = ViewOf(plain.Unknown());
  EXPECT_FALSE(view->HasPresetRow());
  EXPECT_EQ(::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresetComboId), nullptr);
  RECT display{0, 0, 32 * average + 100, 0};
  view->GetTabs().AdjustRect(TRUE, &display);
  EXPECT_EQ(view->GetWantedSize().cx, display.right - display.left);

  FakePlugIn stored;
  ASSERT_NE(Open(stored.Unknown()), nullptr);
  CEffectPropsView* withRow = ViewOf(stored.Unknown());
  EXPECT_TRUE(withRow->HasPresetRow());
  for (int id : {CEffectPropsView::kPresetComboId, CEffectPropsView::kSaveId, CEffectPropsView::kDeleteId,
                 CEffectPropsView::kResetId}) {
    EXPECT_NE(::GetDlgItem(withRow->m_hWnd, id), nullptr) << id;
  }
  EXPECT_GT(withRow->GetWantedSize().cx, view->GetWantedSize().cx);
  EXPECT_EQ(withRow->GetToolTips().GetToolCount(), 3);
  CloseAll();
}

TEST_F(EffectPropsTest, TheSameEffectOpensOneWindowAndAFailedPageOpensNone) {
  FakePlugIn plugIn;
  CFrameWnd* first = Open(plugIn.Unknown());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Open(plugIn.Unknown()), first);
  EXPECT_EQ(CEffectPropsViewFactory::GetInstance().m_map.GetCount(), 1);
  first->DestroyWindow();
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(plugIn.refs, 1);

  for (const std::vector<CLSID>& pages : {std::vector<CLSID>{}, std::vector<CLSID>{kPageA, kMissingPage}}) {
    FakePlugIn broken;
    broken.pages = pages;
    EXPECT_EQ(Open(broken.Unknown()), nullptr);
    EXPECT_EQ(ViewOf(broken.Unknown()), nullptr);
    EXPECT_EQ(broken.refs, 1);  // effect and its stream state released
    EXPECT_TRUE(log.live.empty());
  }
  EXPECT_EQ(CEffectPropsViewFactory::GetInstance().m_map.GetCount(), 0);
}

// A command that takes an effect out of its chain closes the effect's window through the service
// the effects' view installs; another effect's window stays.
TEST_F(EffectPropsTest, TheCommandsCloseTheWindowOfAnEffectTheyRemove) {
  FakePlugIn removed, kept;
  ASSERT_NE(Open(removed.Unknown()), nullptr);
  ASSERT_NE(Open(kept.Unknown()), nullptr);
  InstallEffectPropsServices();
  kv::plugins::CloseEffectProps(removed.Unknown());
  kv::ui::testing::PumpMessages();
  kv::plugins::InstallEffectPropsCloser(nullptr);
  EXPECT_EQ(ViewOf(removed.Unknown()), nullptr);
  EXPECT_NE(ViewOf(kept.Unknown()), nullptr);
  EXPECT_EQ(removed.refs, 1);  // the window let the effect go
  CloseAll();
}

TEST_F(EffectPropsTest, ResetAndCancelGivesBackTheOpeningStateTheCloseBoxKeepsTheChanges) {
  for (bool reset : {true, false}) {
    FakePlugIn plugIn;
    plugIn.value = 5;
    CFrameWnd* frame = Open(plugIn.Unknown());
    ASSERT_NE(frame, nullptr);
    ASSERT_FALSE(log.live.empty());
    ::SetWindowTextA(log.live.back()->Field(), "42");
    if (reset) {
      Click(ViewOf(plugIn.Unknown()), CEffectPropsView::kResetId);
    } else {
      frame->SendMessage(WM_CLOSE);
      kv::ui::testing::PumpMessages();
    }
    EXPECT_EQ(ViewOf(plugIn.Unknown()), nullptr) << reset;
    EXPECT_EQ(plugIn.value, reset ? 5 : 42) << reset;
    EXPECT_EQ(plugIn.refs, 1);
  }
}

TEST_F(EffectPropsTest, ThePlaceOfTheEffectNamesTheWindowAndTheNextOneOpensWhereTheLastClosed) {
  FakePlugIn plugIn;
  PlaceInChain(plugIn.Unknown());
  CFrameWnd* frame = Open(plugIn.Unknown(), kInsertTrack);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Caption(frame), "1-Gain [3: Bass] - song.kvp");
  doc->SetTitle("other.kvp");
  ViewOf(plugIn.Unknown())->OnUpdate(nullptr, CEffectPropsView::kHintTitle, nullptr);
  EXPECT_EQ(Caption(frame), "1-Gain [3: Bass] - other.kvp");
  frame->SetWindowPos(nullptr, 123, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  frame->SendMessage(WM_CLOSE);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(EffectPropsLastPosition::Get().x, 123);
  EXPECT_EQ(EffectPropsLastPosition::Get().y, 77);
  FakePlugIn next;
  CFrameWnd* second = Open(next.Unknown());
  ASSERT_NE(second, nullptr);
  RECT r;
  second->GetWindowRect(&r);
  EXPECT_EQ(r.left, 123);
  EXPECT_EQ(r.top, 77);
  CloseAll();
}

TEST_F(EffectPropsTest, AnArmedParameterOfTheEffectMarksTheCaptionReady) {
  FakePlugIn plugIn;
  ParamInfo params;
  plugIn.extra = &params;
  plugIn.extraIid = IID_IMediaParamInfo;
  PlaceInChain(plugIn.Unknown());
  chains.chain.infos[0].instance = kOther;
  ArmGroups groups;
  groups.armed = 1;
  chains.groups = &groups;
  CFrameWnd* frame = Open(plugIn.Unknown(), kInsertTrack);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Caption(frame), "1-Gain [3: Bass] [Bereit] - song.kvp");
  ASSERT_FALSE(groups.questions.empty());
  const ArmGroups::Question& asked = groups.questions.front();
  const GUID trackContainer = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  EXPECT_TRUE(asked.container == trackContainer);
  EXPECT_EQ(asked.number, 2);
  EXPECT_TRUE(asked.containerGuid == kOther);
  EXPECT_TRUE(asked.clsid == kPlugIn);
  EXPECT_EQ(asked.parameter, 0u);

  // Disarmed, the caption reads " - " again once the project says so.
  groups.armed = -1;
  groups.questions.clear();
  ViewOf(plugIn.Unknown())->OnUpdate(nullptr, CEffectPropsView::kHintTitle, nullptr);
  EXPECT_EQ(Caption(frame), "1-Gain [3: Bass] - song.kvp");
  EXPECT_EQ(groups.questions.size(), 3u);  // every parameter asked
  CloseAll();
  EXPECT_EQ(params.refs, 1);
  EXPECT_EQ(groups.refs, 1);
}

TEST_F(EffectPropsTest, APageChangeMarksTheProjectAndTellsTheTrackWhenTheCounterMoved) {
  FakePlugIn plugIn;
  ChangeCounter counter;
  plugIn.extra = &counter;
  plugIn.extraIid = IID_IEffectChangeCounter;
  PlaceInChain(plugIn.Unknown());
  ASSERT_NE(Open(plugIn.Unknown(), kInsertTrack), nullptr);
  CEffectPropsView* view = ViewOf(plugIn.Unknown());
  ASSERT_NE(view, nullptr);
  PresetRecallInfo* recall = view->GetPresetHandler()->GetRecall();
  ASSERT_NE(recall, nullptr);
  recall->presetPosition = 3;
  IPropertyPageSite* site = log.live.back()->Site();
  ASSERT_NE(site, nullptr);

  // The counter stands still: modified, preset forgotten, no hint.
  doc->SetModifiedFlag(FALSE);
  EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(recall->presetPosition, -1);
  EXPECT_TRUE(doc->hints.empty());

  counter.changes = 4;
  site->OnStatusChange(0);  // not dirty: nothing
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(doc->hints.empty());
  site->OnStatusChange(PROPPAGESTATUS_DIRTY);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(doc->hints, (std::vector<std::pair<int, LONG>>{{CEffectPropsView::kHintEffectChanged, 2}}));

  // Out of every chain: nothing is sent and the count is not taken.
  chains.chain.effects.clear();
  chains.chain.infos.clear();
  counter.changes = 5;
  site->OnStatusChange(PROPPAGESTATUS_DIRTY);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(doc->hints.size(), 1u);
  PlaceInChain(plugIn.Unknown());
  site->OnStatusChange(PROPPAGESTATUS_DIRTY);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(doc->hints.size(), 2u);
  ViewOf(plugIn.Unknown())->GetParentFrame()->DestroyWindow();
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(plugIn.refs, 1);
  EXPECT_EQ(counter.refs, 1);
}

TEST_F(EffectPropsTest, APresetIsSavedLoadedIntoThePageAndDeleted) {
  FakePlugIn plugIn;
  plugIn.value = 7;
  ASSERT_NE(Open(plugIn.Unknown()), nullptr);
  CEffectPropsView* view = ViewOf(plugIn.Unknown());
  const HWND combo = ::GetDlgItem(view->m_hWnd, CEffectPropsView::kPresetComboId);
  ASSERT_NE(combo, nullptr);
  FakePage* page = log.live.back();
  ::SetWindowTextA(page->Field(), "11");
  ::SetWindowTextA(combo, "Laut");
  Click(view, CEffectPropsView::kSaveId);
  EXPECT_EQ(plugIn.value, 11);  // the page applied first
  ASSERT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), 1);

  plugIn.value = 3;
  page->Refresh();
  doc->SetModifiedFlag(FALSE);
  ::SendMessageA(combo, CB_SETCURSEL, 0, 0);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(CEffectPropsView::kPresetComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(plugIn.value, 11);
  EXPECT_EQ(Text(page->Field()), "11");  // the page was given the effect again
  EXPECT_TRUE(doc->IsModified());

  // Saving under a name in use asks first: Cancel keeps the old preset, OK replaces it.
  for (int answer : {IDCANCEL, IDOK}) {
    std::string question;
    kvtest::ModalScript script({[&](HWND box) {
      for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::string text = Text(child);
        if (text.find("Einstellung") != std::string::npos) question = text;
      }
      kvtest::ClickControl(box, answer);
    }});
    ::SetWindowTextA(page->Field(), answer == IDOK ? "20" : "15");
    ::SetWindowTextA(combo, "Laut");
    Click(view, CEffectPropsView::kSaveId);
    EXPECT_EQ(script.StepsRun(), 1) << answer;
    EXPECT_EQ(question, "Vorhandene Einstellung überschreiben?");
    plugIn.value = 0;
    ::SendMessageA(combo, CB_SETCURSEL, 0, 0);
    view->SendMessage(WM_COMMAND, MAKEWPARAM(CEffectPropsView::kPresetComboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(plugIn.value, answer == IDOK ? 20 : 11) << answer;
  }

  ::SetWindowTextA(combo, "Laut");
  Click(view, CEffectPropsView::kDeleteId);
  EXPECT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
  CloseAll();
}

TEST_F(EffectPropsTest, HelpGoesToTheActivePageWithItsServersFolder) {
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, "CLSID\\" + kv::GuidToString(kPageB) + "\\InprocServer32", nullptr,
                                       "/opt/korvanta/plugins/hall.so"),
            ERROR_SUCCESS);
  FakePlugIn plugIn;
  plugIn.pages = {kPageA, kPageB};
  ASSERT_NE(Open(plugIn.Unknown()), nullptr);
  CEffectPropsView* view = ViewOf(plugIn.Unknown());
  view->GetTabs().SetCurSel(1);
  NMHDR change{view->GetTabs().m_hWnd, CEffectPropsView::kTabsId, TCN_SELCHANGE};
  view->SendMessage(WM_NOTIFY, CEffectPropsView::kTabsId, reinterpret_cast<LPARAM>(&change));
  log.calls.clear();
  // The page answers E_NOTIMPL: the message is left to the frame.
  EXPECT_EQ(view->SendMessage(WM_HELP), 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"help /opt/korvanta/plugins"}));

  // A page that refuses to leave keeps its tab.
  log.deactivateResult = S_FALSE;
  view->GetTabs().SetCurSel(0);
  view->SendMessage(WM_NOTIFY, CEffectPropsView::kTabsId, reinterpret_cast<LPARAM>(&change));
  EXPECT_EQ(view->GetActivePage(), 1);
  EXPECT_EQ(view->GetTabs().GetCurSel(), 1);
  log.deactivateResult = S_OK;
  CloseAll();
}

TEST_F(EffectPropsTest, TabMovesAmongThePagesControlsAndThePresetRow) {
  FakePlugIn plugIn;
  ASSERT_NE(Open(plugIn.Unknown()), nullptr);
  CEffectPropsView* view = ViewOf(plugIn.Unknown());
  const HWND field = log.live.back()->Field();
  ::SetWindowLongA(field, GWL_STYLE, ::GetWindowLongA(field, GWL_STYLE) | WS_TABSTOP | WS_VISIBLE);
  ::SetFocus(field);
  ASSERT_EQ(::GetFocus(), field);
  MSG tab{field, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_TRUE(view->PreTranslateMessage(&tab));
  EXPECT_NE(::GetFocus(), field);
  EXPECT_TRUE(::IsChild(view->m_hWnd, ::GetFocus()));
  CloseAll();
}

// The record saved with the project, and what reading one accepts.
TEST_F(EffectPropsTest, TheWindowIsSavedAsOneRecordAndOnlyAnExactRecordReopensIt) {
  FakePlugIn plugIn;
  PlaceInChain(plugIn.Unknown());
  CFrameWnd* frame = Open(plugIn.Unknown(), kInsertTrack);
  ASSERT_NE(frame, nullptr);
  frame->ShowWindow(SW_MINIMIZE);
  CMemFile file;
  ASSERT_TRUE(ViewOf(plugIn.Unknown())->SaveViewData(&file));
  ASSERT_EQ(file.GetLength(), 72u);
  EffectPropsViewRecord record{};
  file.SeekToBegin();
  file.Read(&record, sizeof record);
  EXPECT_EQ(record.placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_TRUE(record.clsid == kPlugIn);
  EXPECT_EQ(record.kind, kInsertTrack);
  EXPECT_EQ(record.number, 2);
  EXPECT_EQ(record.insert, 0);
  frame->DestroyWindow();
  kv::ui::testing::PumpMessages();

  // Not saved at all for an effect outside the project's chains.
  FakePlugIn loose;
  ASSERT_NE(Open(loose.Unknown(), kInsertUnsaved), nullptr);
  CMemFile none;
  EXPECT_TRUE(ViewOf(loose.Unknown())->SaveViewData(&none));
  EXPECT_EQ(none.GetLength(), 0u);
  ViewOf(loose.Unknown())->GetParentFrame()->DestroyWindow();
  kv::ui::testing::PumpMessages();

  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    DWORD size;
    GUID classId;
    bool opens;
  };
  auto bytesOf = [](EffectPropsViewRecord r) {
    std::vector<BYTE> out(sizeof r);
    std::memcpy(out.data(), &r, sizeof r);
    return out;
  };
  EffectPropsViewRecord good = record;
  good.placement.rcNormalPosition = RECT{40, 30, 240, 200};
  EffectPropsViewRecord otherClass = good;
  otherClass.clsid = kOther;
  EffectPropsViewRecord noInsert = good;
  noInsert.insert = 1;
  EffectPropsViewRecord noTrack = good;
  noTrack.number = 5;
  EffectPropsViewRecord badKind = good;
  badKind.kind = 7;
  EffectPropsViewRecord offScreen = good;
  offScreen.placement.rcNormalPosition = RECT{-9000, -9000, -8800, -8830};
  std::vector<BYTE> longer = bytesOf(good);
  longer.push_back(0x55);
  std::vector<BYTE> shorter = bytesOf(good);
  shorter.pop_back();
  const Case cases[] = {
      {"exact", bytesOf(good), 72, CLSID_EffectPropsView, true},
      {"off screen", bytesOf(offScreen), 72, CLSID_EffectPropsView, true},
      {"longer", longer, 73, CLSID_EffectPropsView, false},
      {"shorter", shorter, 71, CLSID_EffectPropsView, false},
      {"foreign", bytesOf(good), 72, kOther, false},
      {"other effect", bytesOf(otherClass), 72, CLSID_EffectPropsView, false},
      {"no insert", bytesOf(noInsert), 72, CLSID_EffectPropsView, false},
      {"no track", bytesOf(noTrack), 72, CLSID_EffectPropsView, false},
      {"bad kind", bytesOf(badKind), 72, CLSID_EffectPropsView, false},
  };
  for (const Case& c : cases) {
    auto* host = new CEffectPropsViewFloatingFrame();
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CEffectPropsView);
    ASSERT_TRUE(host->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, &context)) << c.what;
    ASSERT_NE(host->m_pView, nullptr);
    host->m_pView->SetProjectDocument(doc.get());
    std::vector<BYTE> data = c.bytes;
    data.push_back(0xAA);  // what follows the record belongs to the next one
    CMemFile in(data.data(), static_cast<UINT>(data.size()));
    const BOOL opened = host->RestoreViewData(&in, &c.classId, c.size, FALSE);
    EXPECT_EQ(opened != FALSE, c.opens) << c.what;
    EXPECT_LE(in.GetPosition(), 72u) << c.what;
    kv::ui::testing::PumpMessages();
    if (c.opens) {
      ASSERT_TRUE(::IsWindow(host->m_hWnd)) << c.what;
      EXPECT_EQ(ViewOf(plugIn.Unknown()), host->m_pView) << c.what;
      RECT r;
      host->GetWindowRect(&r);
      RECT area;
      ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
      RECT meet;
      EXPECT_TRUE(::IntersectRect(&meet, &r, &area)) << c.what;
      host->DestroyWindow();
      kv::ui::testing::PumpMessages();
    } else {
      EXPECT_EQ(ViewOf(plugIn.Unknown()), nullptr) << c.what;
    }
  }
  EXPECT_EQ(plugIn.refs, 1);
}

// Docking and floating move the one view between the two frame kinds of the main window.
TEST_F(EffectPropsTest, DockingAndFloatingKeepTheViewItsPagesAndState) {
  CBaseApp app;
  auto* main = new CMDIFrameWnd;
  ASSERT_TRUE(main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
  app.m_pMainWnd = main;
  FakePlugIn plugIn;
  plugIn.pages = {kPageA, kPageB};
  auto* floating = dynamic_cast<CEffectPropsViewFloatingFrame*>(Open(plugIn.Unknown()));
  ASSERT_NE(floating, nullptr);
  CEffectPropsView* view = ViewOf(plugIn.Unknown());
  view->GetTabs().SetCurSel(1);
  NMHDR change{view->GetTabs().m_hWnd, CEffectPropsView::kTabsId, TCN_SELCHANGE};
  view->SendMessage(WM_NOTIFY, CEffectPropsView::kTabsId, reinterpret_cast<LPARAM>(&change));
  ASSERT_EQ(view->GetActivePage(), 1);
  const size_t pages = log.live.size();

  floating->OnDockRequest();
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(ViewOf(plugIn.Unknown()), view);
  auto* docked = dynamic_cast<CEffectPropsViewDockedFrame*>(view->GetParentFrame());
  ASSERT_NE(docked, nullptr);
  EXPECT_EQ(docked->m_pView, view);
  EXPECT_EQ(docked->GetActiveView(), view);
  EXPECT_EQ(::GetParent(docked->m_hWnd), main->m_hWndMDIClient);
  EXPECT_EQ(view->GetActivePage(), 1);
  EXPECT_EQ(log.live.size(), pages);  // no page made again
  EXPECT_EQ(Caption(docked), "Gain - song.kvp");

  docked->OnFloatRequest(RECT{50, 60, 350, 300});
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(ViewOf(plugIn.Unknown()), view);
  auto* again = dynamic_cast<CEffectPropsViewFloatingFrame*>(view->GetParentFrame());
  ASSERT_NE(again, nullptr);
  RECT r;
  again->GetWindowRect(&r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(log.live.size(), pages);
  EXPECT_EQ(view->GetPageCount(), 2);

  CloseAll();
  EXPECT_EQ(plugIn.refs, 1);
  main->DestroyWindow();
  kv::ui::testing::PumpMessages();
  app.m_pMainWnd = nullptr;
}

// A window the project's arrangement makes has only its document: the effect is looked for in
// that document's chains.
TEST_F(EffectPropsTest, AReopenedWindowLooksForItsEffectInItsOwnDocument) {
  FakePlugIn plugIn;
  PlaceInChain(plugIn.Unknown());
  auto* host = new CEffectPropsViewFloatingFrame();
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CEffectPropsView);
  context.m_pCurrentDoc = doc.get();
  ASSERT_TRUE(host->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, &context));
  ASSERT_NE(host->m_pView, nullptr);
  EffectPropsViewRecord record{};
  record.placement.length = sizeof record.placement;
  record.placement.showCmd = SW_SHOWNORMAL;
  record.placement.rcNormalPosition = RECT{40, 30, 240, 200};
  record.clsid = kPlugIn;
  record.kind = kInsertTrack;
  record.number = 2;
  record.insert = 0;
  CMemFile in(reinterpret_cast<BYTE*>(&record), sizeof record);
  EXPECT_TRUE(host->RestoreViewData(&in, &CLSID_EffectPropsView, sizeof record, FALSE));
  ASSERT_FALSE(chains.asked.empty());
  EXPECT_EQ(chains.asked.front(), doc.get());
  EXPECT_EQ(ViewOf(plugIn.Unknown()), host->m_pView);
  kv::ui::testing::PumpMessages();
  if (::IsWindow(host->m_hWnd)) host->DestroyWindow();
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(plugIn.refs, 1);
}

// Through the project's window arrangement: the document's views are written with the project
// and made again when it opens.
class EffectPropsProjectTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    factories_.SetAt(32890, &CEffectPropsViewFactory::GetInstance());
    CoInitialize(nullptr);
    ASSERT_EQ(CoRegisterClassObject(kPageA, &factoryA, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EffectPropsLastPosition::Reset();
    InstallEffectChains(&chains);
    chains.chain.effects = {plugIn.Unknown()};
    chains.chain.infos = {GainInfo()};
  }
  void TearDown() override {
    for (int i = CEffectPropsViewFactory::GetInstance().m_map.GetCount() - 1; i >= 0; --i) {
      if (CFrameWnd* frame = CEffectPropsViewFactory::GetInstance().m_map.GetItem(i)->GetParentFrame()) frame->DestroyWindow();
    }
    kv::ui::testing::PumpMessages();
    InstallEffectChains(nullptr);
    CoRevokeClassObject(cookie);
    CoUninitialize();
    ViewTest::TearDown();
    EXPECT_TRUE(log.live.empty());
    EXPECT_EQ(plugIn.refs, 1);
  }
  // The effect record of the stream: its bytes after the class id and length.
  static std::vector<BYTE> EffectRecord(CMemFile& file) {
    const UINT size = static_cast<UINT>(file.GetLength());
    std::vector<BYTE> bytes(size);
    file.SeekToBegin();
    file.Read(bytes.data(), size);
    for (UINT i = 0; i + 20 <= size; ++i) {
      if (std::memcmp(bytes.data() + i, &CLSID_EffectPropsView, 16) != 0) continue;
      DWORD length = 0;
      std::memcpy(&length, bytes.data() + i + 16, 4);
      if (i + 20 + length <= size) return std::vector<BYTE>(bytes.begin() + i + 20, bytes.begin() + i + 20 + length);
    }
    return {};
  }

  PageLog log;
  PageFactory factoryA{"Allgemein", &log};
  DWORD cookie = 0;
  FakePlugIn plugIn;
  FakeChains chains;
};

TEST_F(EffectPropsProjectTest, AnOpenWindowIsWrittenWithTheProjectAndReopensAtItsPlace) {
  plugIn.AddRef();
  CFrameWnd* frame = CEffectPropsViewFactory::GetInstance().ShowEffectProps(doc_, plugIn.Unknown(), GainInfo(), kInsertTrack);
  ASSERT_NE(frame, nullptr);
  kv::ui::testing::PumpMessages();
  frame->SetWindowPos(nullptr, 140, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT before;
  frame->GetWindowRect(&before);
  frame->ShowWindow(SW_MINIMIZE);
  CMemFile file;
  ASSERT_TRUE(WriteWindowInstanceData(doc_, &file));
  const std::vector<BYTE> record = EffectRecord(file);
  ASSERT_EQ(record.size(), 72u);
  EffectPropsViewRecord saved{};
  std::memcpy(&saved, record.data(), sizeof saved);
  EXPECT_EQ(saved.placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(saved.placement.rcNormalPosition.left, before.left);
  EXPECT_EQ(saved.number, 2);
  frame->DestroyWindow();
  kv::ui::testing::PumpMessages();
  ASSERT_EQ(CEffectPropsViewFactory::GetInstance().FindView(plugIn.Unknown()), nullptr);

  file.SeekToBegin();
  EXPECT_TRUE(ReadWindowInstanceData(doc_, &file, FALSE));
  kv::ui::testing::PumpMessages();
  CEffectPropsView* view = CEffectPropsViewFactory::GetInstance().FindView(plugIn.Unknown());
  ASSERT_NE(view, nullptr);
  RECT after;
  view->GetParentFrame()->GetWindowRect(&after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  view->GetParentFrame()->DestroyWindow();
  kv::ui::testing::PumpMessages();

  // Another effect sits at the place now: nothing stays open.
  chains.chain.infos[0].clsid = kOther;
  file.SeekToBegin();
  ReadWindowInstanceData(doc_, &file, FALSE);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(CEffectPropsViewFactory::GetInstance().m_map.GetCount(), 0);
  int effectFrames = 0;
  for (int i = 0; i < g_appViews.GetCount(); ++i) effectFrames += dynamic_cast<CEffectPropsFrame*>(g_appViews.GetAt(i)) != nullptr;
  EXPECT_EQ(effectFrames, 0);
}

// ---- the gain test plug-in's own pages, from its registered library ----

bool Loaded(const char* path) {
  void* library = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  ::dlclose(library);
  return true;
}


class GainPagesTest : public EffectPropsTest {
 protected:
  void SetUp() override {
    EffectPropsTest::SetUp();
    ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(plugtest::CallExport(KV_GAIN_PAGES_PATH, "DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    CloseAll();
    for (IUnknown* gain : made) gain->Release();
    made.clear();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(KV_GAIN_PLUGIN_PATH)) << "a gain outlived its window";
    EXPECT_FALSE(Loaded(KV_GAIN_PAGES_PATH)) << "a page outlived its window";
    EffectPropsTest::TearDown();
  }
  IUnknown* Gain(const CLSID& clsid) {
    IUnknown* gain = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&gain)), S_OK);
    if (gain != nullptr) made.push_back(gain);
    return gain;
  }
  static float GainOf(IUnknown* gain) {
    IMediaParams* params = nullptr;
    float value = -1;
    if (SUCCEEDED(gain->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params)))) {
      params->GetParam(0, &value);
      params->Release();
    }
    return value;
  }

  std::vector<IUnknown*> made;
};

TEST_F(GainPagesTest, ThePluginsPagesAreWindowsOfTheHostsWindowLayer) {
  struct Case {
    const CLSID* clsid;
    std::vector<std::string> tabs;
    bool presetRow;
  };
  const Case cases[] = {
      {&CLSID_TestGain, {}, true},
      {&CLSID_TestGainPaged, {"Gain", "Kanäle", "Info"}, true},
      {&CLSID_TestGainStateless, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kv::GuidToString(*c.clsid));
    IUnknown* gain = Gain(*c.clsid);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(Open(gain, kInsertUnsaved, GainInfo(*c.clsid)), nullptr);
    CEffectPropsView* view = ViewOf(gain);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetPageCount(), c.tabs.empty() ? 1 : 3);
    EXPECT_EQ(Tabs(view), c.tabs);
    EXPECT_EQ(view->HasPresetRow(), c.presetRow);
    // The page made its field in the module; the host finds it below its view and reads it.
    HWND field = FindDescendant(view->m_hWnd, kTestGainPageEditId);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(::IsChild(view->m_hWnd, field));
    EXPECT_TRUE(::IsWindowVisible(field));
    EXPECT_EQ(Text(field), "1.00");
    CWnd* wrapped = CWnd::FromHandle(field);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->GetParent()->GetParent(), view);
    CloseAll();
  }
}

TEST_F(GainPagesTest, TypingInThePageSetsTheGainCountsTheChangeAndTellsTheTrack) {
  IUnknown* gain = Gain(CLSID_TestGain);
  ASSERT_NE(gain, nullptr);
  PlaceInChain(gain, CLSID_TestGain);
  ASSERT_NE(Open(gain, kInsertTrack, GainInfo(CLSID_TestGain)), nullptr);
  CEffectPropsView* view = ViewOf(gain);
  ASSERT_NE(view, nullptr);
  HWND field = FindDescendant(view->m_hWnd, kTestGainPageEditId);
  ASSERT_NE(field, nullptr);
  doc->SetModifiedFlag(FALSE);
  ::SetWindowTextA(field, "0.50");
  kv::ui::testing::PumpMessages();
  EXPECT_FLOAT_EQ(GainOf(gain), 0.5f);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->hints, (std::vector<std::pair<int, LONG>>{{CEffectPropsView::kHintEffectChanged, 2}}));
  // No gain in the field: the effect keeps its value and no one is told.
  ::SetWindowTextA(field, "laut");
  kv::ui::testing::PumpMessages();
  EXPECT_FLOAT_EQ(GainOf(gain), 0.5f);
  EXPECT_EQ(doc->hints.size(), 1u);
}

TEST_F(GainPagesTest, ResetAndCancelGivesTheGainItsOpeningValueTheCloseBoxKeepsTheTyped) {
  for (bool reset : {true, false}) {
    IUnknown* gain = Gain(CLSID_TestGainPaged);
    ASSERT_NE(gain, nullptr);
    CFrameWnd* frame = Open(gain, kInsertUnsaved, GainInfo(CLSID_TestGainPaged));
    ASSERT_NE(frame, nullptr);
    ::SetWindowTextA(FindDescendant(ViewOf(gain)->m_hWnd, kTestGainPageEditId), "1.75");
    kv::ui::testing::PumpMessages();
    if (reset) {
      Click(ViewOf(gain), CEffectPropsView::kResetId);
    } else {
      frame->SendMessage(WM_CLOSE);
      kv::ui::testing::PumpMessages();
    }
    EXPECT_EQ(ViewOf(gain), nullptr) << reset;
    EXPECT_FLOAT_EQ(GainOf(gain), reset ? 1.0f : 1.75f) << reset;
  }
}


// PX Gain, built against KVDXPX1: its page is the proxy's, drawn from the plug-in's template in the
// host's window layer; moving its slider sets the gain and marks the project.
TEST_F(GainPagesTest, APxGainPageMovesTheGainAndMarksTheProject) {
  ASSERT_EQ(plugtest::CallExport(KV_PXGAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  IUnknown* gain = Gain(CLSID_PxGain);
  ASSERT_NE(gain, nullptr);
  PlaceInChain(gain, CLSID_PxGain);
  ASSERT_NE(Open(gain, kInsertTrack, GainInfo(CLSID_PxGain)), nullptr);
  CEffectPropsView* view = ViewOf(gain);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetPageCount(), 1);
  HWND slider = FindDescendant(view->m_hWnd, kPxGainSliderId);
  ASSERT_NE(slider, nullptr);
  EXPECT_TRUE(::IsWindowVisible(slider));
  EXPECT_EQ(::GetScrollPos(slider, SB_CTL), 100);
  doc->SetModifiedFlag(FALSE);
  RECT sr{};
  ::GetClientRect(slider, &sr);
  // A click there reaches the slider, not the tabs the page lies on.
  RECT onScreen{};
  ::GetWindowRect(slider, &onScreen);
  EXPECT_EQ(::WindowFromPoint(POINT{onScreen.left + sr.bottom + 4, (onScreen.top + onScreen.bottom) / 2}), slider);
  ::SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(sr.bottom + 4, sr.bottom / 2));
  ::SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(sr.bottom + 4, sr.bottom / 2));
  kv::ui::testing::PumpMessages();
  EXPECT_FLOAT_EQ(GainOf(gain), 0.9f) << "a click left of the thumb";
  ::SendMessageA(::GetParent(slider), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 50), reinterpret_cast<LPARAM>(slider));
  kv::ui::testing::PumpMessages();
  EXPECT_FLOAT_EQ(GainOf(gain), 0.5f);
  EXPECT_TRUE(doc->IsModified());
  CloseAll();
  made.clear();
  gain->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(Loaded(KV_PXGAIN_PLUGIN_PATH)) << "PX Gain outlived its window";
}

}  // namespace
