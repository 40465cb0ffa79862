// The effects bin over chains of plain effects: its rows, the plug-in menu, refusals, bypass,
// reordering, deleting, the "FXINFO" block and its refusal of foreign data, drags between two
// bins, and undo of every edit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "edit/plugins/pluginmanager.h"
#include "midi/mvx/filter.h"
#include "core/seqhost.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/capture.h"
#include "platform/ui/docview.h"
#include "platform/ui/recorder.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "platform/ui/wndapi.h"
#include "testing/fxchain_fake.h"
#include "testing/outsideprogram.h"
#include "ui_test_util.h"
#include "views/console/controls/fxdrag.h"
#include "views/console/controls/patchpoint.h"

namespace {

namespace t = kv::ui::testing;
using kv::console::FxDrag;
using kv::console::kFxDragSize;

// An effect whose settings are a string; it offers the interface of its kind's hosts.
class PlainEffect : public IPersistStream {
 public:
  PlainEffect(const IID& hosted, std::string settings) : m_hosted(hosted), settings(std::move(settings)) {}
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream || iid == m_hosted) {
      AddRef();
      *out = static_cast<IPersistStream*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    char buffer[256] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    settings.assign(buffer, read);
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    return stream->Write(settings.data(), static_cast<ULONG>(settings.size()), &written);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = settings.size();
    return S_OK;
  }

 private:
  virtual ~PlainEffect() = default;
  IID m_hosted;
  ULONG m_refs = 1;

 public:
  std::string settings;
};

// A chain of plain effects with the engine's order rules; it can be made to refuse.
class PlainChain : public kvtest::ChainFake {
 public:
  explicit PlainChain(const IID& hosted = IID_IBaseFilter) : m_hosted(hosted) {}
  ~PlainChain() override {
    for (Slot& s : slots) s.effect->Release();
  }
  struct Slot {
    FxInfo info;
    PlainEffect* effect;
    BOOL bypass = FALSE;
  };
  int GetCount() override { return static_cast<int>(slots.size()); }
  HRESULT Insert(int index, FxInfo* info) override {
    ++calls.inserts;
    if (static_cast<int>(slots.size()) >= capacity) return refusal;
    if (index < 0 || index > GetCount()) return E_INVALIDARG;
    if (info->instance == GUID_NULL) CoCreateGuid(&info->instance);
    slots.insert(slots.begin() + index, Slot{*info, new PlainEffect(m_hosted, ""), FALSE});
    return S_OK;
  }
  BOOL Remove(int index) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    slots[static_cast<size_t>(index)].effect->Release();
    slots.erase(slots.begin() + index);
    return TRUE;
  }
  BOOL GetEffectInfo(int index, FxInfo* info) override {
    if (index < 0 || index >= GetCount()) return FALSE;
    *info = slots[static_cast<size_t>(index)].info;
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    ++calls.gets;
    *out = nullptr;
    if (index < 0 || index >= GetCount()) return FALSE;
    PlainEffect* e = slots[static_cast<size_t>(index)].effect;
    e->AddRef();
    *out = e;
    return TRUE;
  }
  BOOL Move(int from, IFxChain* target, int to) override {
    moves.push_back({from, to});
    auto* dest = dynamic_cast<PlainChain*>(target);
    if (failMoves || dest == nullptr || from < 0 || from >= GetCount()) return FALSE;
    Slot slot = slots[static_cast<size_t>(from)];
    if (dest == this) {
      slots.insert(slots.begin() + to, slot);
      slots.erase(slots.begin() + (to < from ? from + 1 : from));
    } else {
      slots.erase(slots.begin() + from);
      dest->slots.insert(dest->slots.begin() + std::min(to, dest->GetCount()), slot);
    }
    return TRUE;
  }
  HRESULT GetEffectBypass(int index, BOOL* out) override {
    if (index < 0 || index >= GetCount()) return E_INVALIDARG;
    *out = slots[static_cast<size_t>(index)].bypass;
    return S_OK;
  }
  HRESULT SetEffectBypass(int index, BOOL bypass) override {
    if (index < 0 || index >= GetCount()) return E_INVALIDARG;
    slots[static_cast<size_t>(index)].bypass = bypass;
    return S_OK;
  }
  // Appends an effect named `name` with these settings.
  void Add(const char* name, const std::string& settings = "", const CLSID& clsid = GUID_NULL) {
    FxInfo info;
    std::strncpy(info.name, name, sizeof info.name - 1);
    info.clsid = clsid;
    Insert(GetCount(), &info);
    slots.back().effect->settings = settings;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Slot& s : slots) out.emplace_back(s.info.name);
    return out;
  }
  struct Calls {
    int inserts = 0;
    int gets = 0;
  } calls;
  std::vector<Slot> slots;
  std::vector<std::pair<int, int>> moves;
  int capacity = 16;
  HRESULT refusal = E_ACCESSDENIED;
  bool failMoves = false;

 private:
  IID m_hosted;
};

class WarningApp : public CBaseApp {
 public:
  void ShowWarning(LPCSTR text, UINT) override { warnings.emplace_back(text != nullptr ? text : ""); }
  std::vector<std::string> warnings;
};

// Keeps the hints the document sends and the strip notifications of the bins.
class HintView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<int>(hint)); }
  std::vector<int> hints;
};

class StripWindow : public CWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    codes.push_back(HIWORD(wParam));
    return TRUE;
  }
  std::vector<UINT> codes;
};

const CLSID kGainClsid{0x7A3B1C01, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
const CLSID kDelayClsid{0x7A3B1C02, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x67}};
const CLSID kUnlistedClsid{0x7A3B1C03, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x68}};
const CLSID kBareClsid{0x7A3B1C04, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x69}};

class PatchPointTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    kv::app::InstallUiServices();
    doc = std::make_unique<CKorvantaDoc>();
    doc->AddView(&hints);
    top = kvtest::MakeTop("strips", 0, 0, 400, 300);
    ASSERT_TRUE(strip.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 300}, CWnd::FromHandle(top), 1));
    for (auto* bin : {&a, &b}) bin->reset(new CPatchPointCtrl(doc.get(), nullptr));
    ASSERT_TRUE(a->Create(RECT{10, 10, 70, 50}, &strip, 501));
    ASSERT_TRUE(b->Create(RECT{100, 10, 160, 50}, &strip, 501));
    a->SetEffectChain(&chainA, 0, FALSE);
    b->SetEffectChain(&chainB, 0, FALSE);
    audio = CAudioPlugInManager::GetInstance();
    if (audio->FindPlugInByCLSID(kGainClsid) == nullptr) {
      audio->InsertSorted(new CAudioPlugIn(kGainClsid, IID_IBaseFilter, "Gain", "Gain", "", 0));
      audio->InsertSorted(new CAudioPlugIn(kDelayClsid, IID_IBaseFilter, "Delay", "Stereo Delay", "", 0));
      audio->InsertSorted(new CAudioPlugIn(kBareClsid, IID_IBaseFilter, "Bare", "", "", 0));
    }
  }
  void TearDown() override {
    a.reset();
    b.reset();
    doc->RemoveView(&hints);
    strip.DestroyWindow();
    ::DestroyWindow(top);
    kvtest::UiTest::TearDown();
  }
  // The edits' hints, without the transport guard's begin and end.
  std::vector<int> TakeHints() {
    std::vector<int> out;
    for (int h : hints.hints) {
      if (h != 28 && h != 29) out.push_back(h);
    }
    hints.hints.clear();
    return out;
  }
  static std::vector<std::string> RowNames(const CPatchPointCtrl& bin) {
    std::vector<std::string> out;
    for (int i = 0; i < bin.GetRowCount(); ++i) out.emplace_back(bin.GetRow(i)->description.name);
    return out;
  }
  static std::vector<GUID> Instances(const PlainChain& chain) {
    std::vector<GUID> out;
    for (const auto& s : chain.slots) out.push_back(s.info.instance);
    return out;
  }
  POINT RowPoint(const CPatchPointCtrl& bin, int row) const {
    const RECT r = bin.GetRow(row)->rect;
    return POINT{r.left + 5, (r.top + r.bottom) / 2};
  }
  // An "FXINFO" block as a drag offers it.
  static void Offer(COleDataSource& source, const unsigned char* bytes, std::size_t size) {
    source.CacheData(kv::console::FxInfoFormat(), bytes, size);
  }

  PlainChain chainA, chainB;
  std::unique_ptr<CKorvantaDoc> doc;
  HintView hints;
  HWND top = nullptr;
  StripWindow strip;
  std::unique_ptr<CPatchPointCtrl> a, b;
  CPlugInManager* audio = nullptr;
};

TEST_F(PatchPointTest, TheBlockIsWhatAnIndependentReaderExpects) {
  FxDrag drag;
  drag.index = 3;
  drag.handle = 0x01020304;
  drag.info.clsid = kGainClsid;
  drag.info.instance = kDelayClsid;
  std::strcpy(drag.info.name, "Hall");
  drag.info.flagA = 5, drag.info.flagB = 6, drag.info.bypass = 1;
  unsigned char bytes[kFxDragSize];
  kv::console::EncodeFxDrag(drag, bytes);
  const auto path = std::filesystem::temp_directory_path() / ("fxinfo_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  const std::string script =
      "import struct,uuid,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "i,h,k=struct.unpack_from('<iIi',d,0)\n"
      "name=d[28:156].split(b'\\0')[0].decode()\n"
      "a,b,c=struct.unpack_from('<iii',d,156)\n"
      "print(len(d),i,hex(h),k,uuid.UUID(bytes_le=d[12:28]),name,a,b,c,uuid.UUID(bytes_le=d[168:184]))\n";
  const auto py = std::filesystem::temp_directory_path() / ("fxinfo_" + std::to_string(::getpid()) + ".py");
  std::ofstream(py) << script;
  std::string out;
  FILE* pipe = kvtest::Popen("python3 " + py.string() + " " + path.string());
  ASSERT_NE(pipe, nullptr);
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) out += line;
  ::pclose(pipe);
  std::filesystem::remove(path);
  std::filesystem::remove(py);
  EXPECT_EQ(out,
            "184 3 0x1020304 2 7a3b1c01-1111-4222-8333-444455556666 Hall 5 6 1 "
            "7a3b1c02-1111-4222-8333-444455556667\n");
}

TEST_F(PatchPointTest, BlocksOfAnotherSizeForeignHandlesAndIndicesOutsideTheChainAreRefused) {
  chainA.Add("Hall");
  chainA.Add("Echo");
  a->Rebuild();
  unsigned char good[kFxDragSize];
  ASSERT_TRUE(a->FillDragData(1, good));
  FxDrag drag;
  IFxChain* source = nullptr;
  ASSERT_TRUE(kv::console::ResolveFxDrag(good, sizeof good, &drag, &source));
  EXPECT_EQ(source, &chainA);
  EXPECT_EQ(drag.index, 1);
  EXPECT_STREQ(drag.info.name, "Echo");

  // Cut at every byte and grown: each on a heap block of exactly its size, so a read beyond shows.
  for (std::size_t size = 0; size <= 2 * kFxDragSize; ++size) {
    if (size == kFxDragSize) continue;
    std::vector<unsigned char> block(good, good + std::min(size, kFxDragSize));
    block.resize(size);
    EXPECT_FALSE(kv::console::ResolveFxDrag(block.data(), block.size(), &drag, &source)) << size;
  }
  struct Case {
    const char* what;
    std::int32_t index;
    std::uint32_t handle;
  } cases[] = {
      {"unknown handle", 0, 0xFFFF0000u},
      {"no handle", 0, 0},
      {"index below", -1, b->GetChainHandle()},
      {"index at the count", 2, a->GetChainHandle()},
      {"index of the other chain's size", 1, b->GetChainHandle()},
  };
  for (const Case& c : cases) {
    FxDrag bad;
    bad.index = c.index;
    bad.handle = c.handle;
    unsigned char bytes[kFxDragSize];
    kv::console::EncodeFxDrag(bad, bytes);
    EXPECT_FALSE(kv::console::ResolveFxDrag(bytes, sizeof bytes, &drag, &source)) << c.what;
    // Dropped on a bin: refused, nothing in either chain called or changed.
    COleDataSource offered;
    Offer(offered, bytes, sizeof bytes);
    COleDataObject data(&offered);
    const int gets = chainA.calls.gets + chainB.calls.gets;
    EXPECT_FALSE(b->AcceptsDrag(&data)) << c.what;
    EXPECT_FALSE(b->HandleDrop(POINT{5, 5}, &data, DROPEFFECT_MOVE)) << c.what;
    EXPECT_TRUE(b->WasDropRefused()) << c.what;
    EXPECT_EQ(chainA.calls.gets + chainB.calls.gets, gets) << c.what;
    EXPECT_TRUE(chainA.moves.empty()) << c.what;
    EXPECT_EQ(chainA.Names(), (std::vector<std::string>{"Hall", "Echo"})) << c.what;
  }
  // A bin that is gone takes its handle with it.
  const std::uint32_t gone = b->GetChainHandle();
  b.reset();
  FxDrag stale;
  stale.handle = gone;
  unsigned char bytes[kFxDragSize];
  kv::console::EncodeFxDrag(stale, bytes);
  EXPECT_FALSE(kv::console::ResolveFxDrag(bytes, sizeof bytes, &drag, &source));

  // Mutated blocks (fixed seeds): refused, or naming a live chain at an index inside it.
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> block(good, good + kFxDragSize);
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) block[random() % (seed % 2 == 0 ? 8 : kFxDragSize)] = static_cast<unsigned char>(random());
    if (kv::console::ResolveFxDrag(block.data(), block.size(), &drag, &source)) {
      EXPECT_EQ(source, &chainA) << seed;
      EXPECT_GE(drag.index, 0) << seed;
      EXPECT_LT(drag.index, chainA.GetCount()) << seed;
    }
  }
}

TEST_F(PatchPointTest, AnEmptyChainShowsNoRowsTheInsertTipAndAGreyedDelete) {
  EXPECT_EQ(a->GetRowCount(), 0);
  EXPECT_EQ(a->GetSelectedIndex(), -1);
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrl::kDownButton).GetString(), "Effekt mit Rechts-Klick einfügen");
  CMenu* menu = a->PrepareContextMenu(POINT{5, 5});
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(::GetMenuState(menu->GetSafeHmenu(), CPatchPointCtrl::kDeleteCommand, MF_BYCOMMAND) & MF_GRAYED,
            static_cast<UINT>(MF_GRAYED));
  CString text;
  menu->GetMenuString(CPatchPointCtrl::kDeleteCommand, text, MF_BYCOMMAND);
  EXPECT_STREQ(text.GetString(), "&Löschen");
  CString names;
  a->GetEffectNames(names);
  EXPECT_TRUE(names.IsEmpty());
}

// The strips' answer to code 0x203: nothing is asked of the chain without a selection; the
// selected effect goes to its properties view, which gives the reference back when the effect
// shows no properties.
TEST_F(PatchPointTest, OpeningTheSelectedEffectsPropertiesNeedsASelectionAndKeepsTheEffectsReferencesEven) {
  chainA.Add("One");
  chainA.Add("Two");
  a->Rebuild();
  const int gets = chainA.calls.gets;
  EXPECT_FALSE(a->OpenSelectedEffectProperties(1));
  EXPECT_EQ(chainA.calls.gets, gets) << "no effect asked for without a selection";
  a->SetFocus();
  a->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(a->GetSelectedIndex(), 1);
  PlainEffect* effect = chainA.slots[1].effect;
  const ULONG refs = effect->AddRef() - 1;
  effect->Release();
  EXPECT_FALSE(a->OpenSelectedEffectProperties(1)) << "a plain effect has no properties";
  EXPECT_EQ(effect->AddRef() - 1, refs) << "the view released what the bin gave it";
  effect->Release();
}

// A listed plug-in without a description: its row keeps the chain's name through every rebuild
// and its display name is its name alone.
// A row whose effect is a soft synth of the project shows the synth's port, counted from 1 after
// the two hardware ports, before its name; the other row shows its name alone.
TEST_F(PatchPointTest, ASoftSynthsRowIsLabelledWithItsPortBeforeItsName) {
  struct TwoOutPorts final : kv::midi::detail::NoMidiTransport {
    int GetMidiOutDeviceCount() override { return 2; }
  } ports;
  struct Installed {
    explicit Installed(kv::midi::ITransportControl* control) { kv::midi::SetTransportControl(control); }
    ~Installed() { kv::midi::SetTransportControl(nullptr); }
  } installed(&ports);
  chainA.Add("Syn");
  chainA.Add("Hall");
  doc->GetSeq()->OnSoftSynthCreated("Syn", chainA.slots[0].effect, GUID_NULL);
  a->Rebuild();
  kv::ui::DrawRecorder recorder;
  kv::ui::SetWindowRecorder(a->m_hWnd, &recorder);
  a->Invalidate(TRUE);
  a->UpdateWindow();
  kv::ui::SetWindowRecorder(a->m_hWnd, nullptr);
  std::vector<std::string> labels;
  for (const kv::ui::DrawCall& call : recorder.Calls()) {
    if (call.name == "TextOut") labels.push_back(call.args.substr(call.args.find('"')));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"\"3-Syn\"", "\"Hall\""}));
}

TEST_F(PatchPointTest, APlugInWithoutADescriptionKeepsItsRowsNameAndANameWithoutABlank) {
  chainA.Add("Bare 1", "", kBareClsid);
  chainA.Add("Delay 1", "", kDelayClsid);
  for (int pass = 0; pass < 2; ++pass) {
    a->SetEffectChain(&chainA, 0, TRUE);
    EXPECT_EQ(RowNames(*a), (std::vector<std::string>{"Bare 1", "Stereo Delay"}));
    CString names;
    a->GetEffectNames(names);
    EXPECT_STREQ(names.GetString(), "Bare,Delay Stereo Delay");
    EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrl::kDownButton).GetString(), "Bare");
  }
}

TEST_F(PatchPointTest, TheMenuCommandInsertsItsPlugInWithHintsAndAFullChainIsReportedByKind) {
  chainA.Add("Unlisted");
  a->Rebuild();
  TakeHints();
  doc->SetModifiedFlag(FALSE);
  const int k = [&] {
    for (int i = 0; i < audio->GetCount(); ++i) {
      if (audio->GetAt(i)->GetClsid() == kDelayClsid) return i;
    }
    return -1;
  }();
  ASSERT_GE(k, 0);
  a->PrepareContextMenu(POINT{5, 40});  // below the rows: appended
  a->SendMessage(WM_COMMAND, 56832 + k, 0);
  EXPECT_EQ(chainA.GetCount(), 2);
  EXPECT_EQ(chainA.slots[1].info.clsid, kDelayClsid);
  EXPECT_EQ(TakeHints(), (std::vector<int>{22, 7}));
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(strip.codes, std::vector<UINT>{0x203}) << "the strip opens the new effect";
  EXPECT_EQ(a->GetSelectedIndex(), 1);
  // The listed plug-in shows its name and description; the unlisted one has no display name.
  CString names;
  a->GetEffectNames(names);
  EXPECT_STREQ(names.GetString(), "Delay Stereo Delay");
  EXPECT_EQ(a->GetRow(0)->displayName, nullptr);
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrl::kDownButton).GetString(), "Unlisted");
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrl::kDownButton + 1).GetString(), "Delay Stereo Delay");

  struct Case {
    int kind;
    HRESULT refusal;
    const char* starts;
  } cases[] = {
      {0, E_ACCESSDENIED, "Die Anzahl der möglichen Audioeffekte"},
      {1, E_ACCESSDENIED, "Ungültig - Möglicherweise"},
      {0, E_FAIL, "Delay Stereo Delay konnte nicht eingefügt werden."},
  };
  for (const Case& c : cases) {
    WarningApp app;
    PlainChain full(c.kind == 0 ? IID_IBaseFilter : IID_IMvxEventFilter);
    full.capacity = 0;
    full.refusal = c.refusal;
    CPatchPointCtrl bin(doc.get(), nullptr);
    ASSERT_TRUE(bin.Create(RECT{200, 10, 260, 50}, &strip, 501));
    bin.SetEffectChain(&full, c.kind, FALSE);
    TakeHints();
    FxInfo record;
    record.clsid = kDelayClsid;
    EXPECT_FALSE(bin.InsertEffectAt(record, POINT{5, 5}, "Delay Stereo Delay"));
    ASSERT_EQ(app.warnings.size(), 1u) << c.kind;
    EXPECT_EQ(app.warnings[0].rfind(c.starts, 0), 0u) << app.warnings[0];
    EXPECT_EQ(bin.GetRowCount(), 0);
    EXPECT_TRUE(TakeHints().empty());
  }
}

TEST_F(PatchPointTest, AClickOnTheBypassBoxTogglesItAndIsOneUndoStep) {
  chainA.Add("Hall");
  a->Rebuild();
  const RECT box = a->BypassBox(0);
  const RECT row = a->GetRow(0)->rect;
  EXPECT_EQ(box.right - box.left, row.bottom - row.top - 2) << "a square at the right end";
  EXPECT_EQ(box.bottom - box.top, box.right - box.left);
  EXPECT_EQ(box.right, row.right - 2);
  const int steps = doc->GetUndoHistory().GetCount();
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  t::Click(a->m_hWnd, box.left + 1, box.top + 1);
  Pump();
  EXPECT_TRUE(chainA.slots[0].bypass);
  EXPECT_TRUE(a->IsBypassed(0));
  clock.Advance(2000);
  t::Click(a->m_hWnd, box.left + 1, box.top + 1);
  Pump();
  EXPECT_FALSE(chainA.slots[0].bypass);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps + 2);
  EXPECT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_TRUE(chainA.slots[0].bypass);
  EXPECT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_FALSE(chainA.slots[0].bypass);
  EXPECT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_TRUE(chainA.slots[0].bypass);
}

TEST_F(PatchPointTest, ReorderingDeletingAndScrollingKeepTheListInStepWithTheChain) {
  for (const char* name : {"A", "B", "C", "D"}) chainA.Add(name);
  a->Rebuild();
  // Within one bin: the chain moves 0 to 3 and the row lands before the row that was at 3.
  a->MoveEffectWithin(0, 3);
  EXPECT_EQ(chainA.moves, (std::vector<std::pair<int, int>>{{0, 3}}));
  EXPECT_EQ(chainA.Names(), (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(RowNames(*a), chainA.Names());
  EXPECT_EQ(a->GetSelectedIndex(), 2);
  // A failed move leaves both as they were.
  chainA.failMoves = true;
  a->MoveEffectWithin(0, 2);
  EXPECT_EQ(chainA.Names(), (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(RowNames(*a), chainA.Names());
  chainA.failMoves = false;
  // Deleting the last row selects the one above; the only row leaves no selection.
  a->DeleteEffect(3);
  EXPECT_EQ(RowNames(*a), (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(a->GetSelectedIndex(), 2);
  a->DeleteEffect(0);
  a->DeleteEffect(0);
  EXPECT_EQ(a->GetSelectedIndex(), 0);
  a->DeleteEffect(0);
  EXPECT_EQ(a->GetSelectedIndex(), -1);
  EXPECT_EQ(chainA.GetCount(), 0);
  EXPECT_STREQ(a->GetToolTextForTesting(CPatchPointCtrl::kDownButton).GetString(), "Effekt mit Rechts-Klick einfügen");

  // More rows than fit bring the two buttons; the selection leaving the view scrolls it.
  for (const char* name : {"1", "2", "3", "4", "5", "6", "7"}) chainA.Add(name);
  a->Rebuild();
  EXPECT_TRUE(a->HasScrollButtons());
  EXPECT_NE(::GetDlgItem(a->m_hWnd, CPatchPointCtrl::kDownButton), nullptr);
  EXPECT_NE(::GetDlgItem(a->m_hWnd, CPatchPointCtrl::kUpButton), nullptr);
  a->SetFocus();
  for (int i = 0; i < 6; ++i) a->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(a->GetSelectedIndex(), 6);
  EXPECT_GT(a->GetTopIndex(), 0);
  RECT client{};
  a->GetClientRect(&client);
  EXPECT_LE(a->GetRow(6)->rect.bottom, client.bottom + a->GetItemHeight() + 1);
  for (int i = 0; i < 6; ++i) a->SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(a->GetSelectedIndex(), 0);
  EXPECT_EQ(a->GetTopIndex(), 0);
  while (chainA.GetCount() > 2) a->DeleteEffect(chainA.GetCount() - 1);
  EXPECT_FALSE(a->HasScrollButtons());
  EXPECT_EQ(a->GetTopIndex(), 0);
}

TEST_F(PatchPointTest, DropsBetweenBinsMoveOrCopyAndAreUndoneExactly) {
  chainA.Add("Hall", "room=7", kUnlistedClsid);
  chainA.Add("Echo", "taps=3");
  chainB.Add("Chorus", "depth=2");
  a->Rebuild();
  b->Rebuild();
  const std::vector<GUID> before = Instances(chainA);
  auto drop = [&](CPatchPointCtrl& from, int row, CPatchPointCtrl& to, POINT at, DROPEFFECT effect) {
    unsigned char bytes[kFxDragSize];
    EXPECT_TRUE(from.FillDragData(row, bytes));
    COleDataSource offered;
    Offer(offered, bytes, sizeof bytes);
    COleDataObject data(&offered);
    EXPECT_TRUE(to.AcceptsDrag(&data));
    return to.HandleDrop(at, &data, effect);
  };
  // Move: the instance travels with the effect, nothing opens.
  strip.codes.clear();
  TakeHints();
  ASSERT_TRUE(drop(*a, 0, *b, RowPoint(*b, 0), DROPEFFECT_MOVE));
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(chainB.Names(), (std::vector<std::string>{"Hall", "Chorus"}));
  EXPECT_EQ(chainB.slots[0].info.instance, before[0]);
  EXPECT_EQ(chainB.slots[0].effect->settings, "room=7");
  EXPECT_TRUE(strip.codes.empty());
  EXPECT_EQ(TakeHints(), std::vector<int>{22});
  // The source bin's row goes once the drag returns; here the chain's hint rebuilds it.
  a->Rebuild();

  // Copy: a new instance and the source's settings, and the strip opens it.
  ASSERT_TRUE(drop(*a, 0, *b, POINT{5, 39}, DROPEFFECT_COPY));
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(chainB.Names(), (std::vector<std::string>{"Hall", "Chorus", "Echo"}));
  EXPECT_NE(chainB.slots[2].info.instance, chainA.slots[0].info.instance);
  EXPECT_EQ(chainB.slots[2].effect->settings, "taps=3");
  EXPECT_EQ(strip.codes, std::vector<UINT>{0x203});

  // A move the chain refuses leaves both chains and the source row.
  chainA.failMoves = true;
  EXPECT_FALSE(drop(*a, 0, *b, POINT{5, 5}, DROPEFFECT_MOVE));
  EXPECT_TRUE(b->WasDropRefused());
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(chainB.Names(), (std::vector<std::string>{"Hall", "Chorus", "Echo"}));
  EXPECT_EQ(RowNames(*b), chainB.Names());
  chainA.failMoves = false;

  // A MIDI bin takes no audio effect.
  PlainChain midi(IID_IMvxEventFilter);
  CPatchPointCtrl midiBin(doc.get(), nullptr);
  ASSERT_TRUE(midiBin.Create(RECT{200, 10, 260, 50}, &strip, 501));
  midiBin.SetEffectChain(&midi, 1, FALSE);
  unsigned char bytes[kFxDragSize];
  ASSERT_TRUE(a->FillDragData(0, bytes));
  COleDataSource offered;
  Offer(offered, bytes, sizeof bytes);
  COleDataObject data(&offered);
  EXPECT_FALSE(midiBin.AcceptsDrag(&data));

  // Undo: the copy, then the move; redo both again, every chain as it was each time.
  const std::vector<GUID> afterCopyB = Instances(chainB);
  CUndoHistory& history = doc->GetUndoHistory();
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(chainB.Names(), (std::vector<std::string>{"Hall", "Chorus"}));
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(chainA.Names(), (std::vector<std::string>{"Hall", "Echo"}));
  EXPECT_EQ(chainB.Names(), std::vector<std::string>{"Chorus"});
  EXPECT_EQ(Instances(chainA), before);
  EXPECT_EQ(chainA.slots[0].effect->settings, "room=7");
  EXPECT_EQ(chainB.slots[0].effect->settings, "depth=2");
  EXPECT_EQ(chainA.slots[0].info.clsid, kUnlistedClsid);
  ASSERT_TRUE(history.Redo());
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(Instances(chainB), afterCopyB);
  EXPECT_EQ(chainB.slots[2].effect->settings, "taps=3");
  EXPECT_EQ(chainB.slots[0].effect->settings, "room=7");
}

TEST_F(PatchPointTest, InsertsAndDeletesAreUndoneAndRedoneExactly) {
  chainA.Add("Hall", "room=7");
  a->Rebuild();
  FxInfo record;
  record.clsid = kDelayClsid;
  std::strcpy(record.name, "Delay");
  ASSERT_TRUE(a->InsertEffectAt(record, RowPoint(*a, 0), "Delay Stereo Delay"));
  EXPECT_EQ(chainA.Names(), (std::vector<std::string>{"Delay", "Hall"}));
  const std::vector<GUID> inserted = Instances(chainA);
  a->DeleteEffect(1);
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Delay"});
  CUndoHistory& history = doc->GetUndoHistory();
  TakeHints();
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Instances(chainA), inserted);
  EXPECT_EQ(chainA.slots[1].effect->settings, "room=7");
  EXPECT_EQ(TakeHints(), (std::vector<int>{22, 7}));
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Hall"});
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Instances(chainA), inserted);
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Delay"});
}

TEST_F(PatchPointTest, DraggingARowOntoAnotherBinMovesItWithCtrlCopiesAndOntoItselfChangesNothing) {
  chainA.Add("Hall", "room=7");
  chainA.Add("Echo");
  a->Rebuild();
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  auto drag = [&](int row, HWND target, POINT at, bool ctrl) {
    clock.Advance(2000);
    const POINT from = RowPoint(*a, row);
    kvtest::ModalScript script({[&](HWND) {
                                  if (ctrl) t::PressKey(VK_CONTROL);
                                  t::MoveMouse(target, at.x, at.y);
                                },
                                [&](HWND) {
                                  t::MoveMouse(target, at.x + 1, at.y);
                                  t::ReleaseMouse(target, at.x + 1, at.y);
                                }});
    if (ctrl) t::PressKey(VK_CONTROL);
    t::PressMouse(a->m_hWnd, from.x, from.y);
    Pump();
    t::MoveMouse(a->m_hWnd, from.x, from.y + 30);
    Pump();
    if (ctrl) t::ReleaseKey(VK_CONTROL);
    Pump();
  };
  // Onto its own row: nothing changes and the row stays.
  const POINT own = RowPoint(*a, 0);
  drag(0, a->m_hWnd, POINT{own.x + 3, own.y}, false);
  EXPECT_EQ(chainA.Names(), (std::vector<std::string>{"Hall", "Echo"}));
  EXPECT_EQ(RowNames(*a), chainA.Names());
  // Onto the other bin: moved, and the source row is gone.
  drag(0, b->m_hWnd, POINT{5, 5}, false);
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(chainB.Names(), std::vector<std::string>{"Hall"});
  EXPECT_EQ(RowNames(*a), chainA.Names());
  EXPECT_EQ(RowNames(*b), chainB.Names());
  // With Ctrl: copied, the source keeps its row.
  drag(0, b->m_hWnd, POINT{5, 35}, true);
  EXPECT_EQ(chainA.Names(), std::vector<std::string>{"Echo"});
  EXPECT_EQ(chainB.Names(), (std::vector<std::string>{"Hall", "Echo"}));
  EXPECT_EQ(RowNames(*a), chainA.Names());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST(FitTextToWidth, TheLongestFittingPrefixWithoutEllipsis) {
  CClientDC dc(nullptr);
  const int wide = dc.GetTextExtent(std::string("Hallraum")).cx;
  EXPECT_EQ(FitTextToWidth(&dc, "Hallraum", wide), "Hallraum");
  const std::string cut = FitTextToWidth(&dc, "Hallraum", dc.GetTextExtent(std::string("Hallr")).cx);
  EXPECT_EQ(cut, "Hallr");
  EXPECT_EQ(FitTextToWidth(&dc, "Hallraum", 0), "");
}

}  // namespace
