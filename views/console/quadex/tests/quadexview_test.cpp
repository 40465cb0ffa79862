// The hardware console as the document opens it: the installed systems under HKEY_CLASSES_ROOT
// "Quadex", a system in memory created by its class id, the pending index, the failed start, the
// keys, the numbered chunks it saves and reads again, and the document's modified test.
#include "../../controls/tests/console_fixture.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "automation/automation.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "platform/mfc/memfile.h"
#include "app/framework/colormenu.h"
#include "platform/ui/menuapi.h"
#include "platform/com/guid.h"
#include "platform/com/reg_util.h"
#include "platform/win/registry.h"
#include "testing/chunkbytes.h"
#include "testing/plugins/callexport.h"
#include "testing/quadex/quadex_ids.h"
#include "testing/quadex/quadex_fake.h"
#include "platform/ui/dlgapi.h"
#include "views/console/quadex/quadexchunks.h"
#include "views/console/quadex/quadexdlgs.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/strips/channelstrip.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Drain;
using kvtest::quadex::System;
using kvtest::quadex::SystemFactory;

KV_GUID(kSystemA, 0x5A5A0001, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
KV_GUID(kSystemB, 0x5A5A0002, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);
KV_GUID(kMissing, 0x5A5A0003, 0x1111, 0x2222, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66);

class Console : public CQuadexConsoleView {
 public:
  BOOL IsTransportPlaying() override { return FALSE; }
  void PostNcDestroy() override {}
  DWORD MeterPeriod() const { return m_dwMeterPeriod; }
  DWORD PeakOnly() const { return m_dwPeakOnly.load(); }
};

// The console's frame: it keeps the title its view gives whenever it is told to update.
class TitleFrame : public CFrameWnd {
 public:
  TitleFrame() { m_bAutoDelete = FALSE; }
  void OnUpdateFrameTitle(BOOL) override {
    if (auto* view = dynamic_cast<CQuadexConsoleView*>(CWnd::FromHandlePermanent(::GetWindow(m_hWnd, GW_CHILD)))) {
      CString text;
      view->GetTitle(text);
      title = text.GetString();
    }
  }
  std::string title;
};

std::vector<std::string> MenuTexts(HMENU menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    char text[128] = {};
    ::GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    texts.emplace_back(text);
  }
  return texts;
}

struct Told {
  std::vector<std::string> texts, captions;
};
Told* g_told = nullptr;

class QuadexViewTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CQuadexConsoleView::SetTellForTesting([](CWnd*, const CString& text, const CString& caption) {
      g_told->texts.emplace_back(text.GetString());
      g_told->captions.emplace_back(caption.GetString());
    });
    g_told = &told;
    system.AddChannel("Kanal A");
    system.AddChannel("Kanal B", 2);
    ASSERT_EQ(kv::NewComObject(&factory, &system), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kSystemA, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    Install(kSystemA, "Fake Quadex A");
    Install(kSystemB, "");
  }
  void TearDown() override {
    Close();
    CoRevokeClassObject(cookie);
    factory->Release();
    kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, "Quadex");
    for (const GUID& g : {kSystemA, kSystemB, kMissing})
      kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, "CLSID\\" + kv::GuidToString(g));
    CQuadexConsoleView::SetTellForTesting(nullptr);
    g_told = nullptr;
    ConsoleTest::TearDown();
    EXPECT_EQ(system.refs.load(), 0);
  }
  // A {CLSID} subkey of "Quadex" and, with a name, the class's user type name.
  static void Install(const GUID& clsid, const std::string& name) {
    ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, "Quadex\\" + kv::GuidToString(clsid), nullptr, ""),
              ERROR_SUCCESS);
    if (!name.empty())
      ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, "CLSID\\" + kv::GuidToString(clsid), nullptr, name),
                ERROR_SUCCESS);
  }
  int IndexOf(const GUID& clsid) {
    for (int i = 0; i < CQuadexConsoleView::CountSystems(); ++i) {
      CLSID got{};
      if (SUCCEEDED(CQuadexConsoleView::GetSystemClsid(i, &got)) && got == clsid) return i;
    }
    return -1;
  }
  // The console the document's command opens for the pending index.
  Console* Open(int pending) {
    doc.SetConsoleInstance(pending);
    views.push_back(std::make_unique<Console>());
    Console* view = views.back().get();
    doc.AddView(view);
    frames.push_back(std::make_unique<TitleFrame>());
    EXPECT_TRUE(frames.back()->CreateEx(0, "STATIC", "frame", WS_CHILD | WS_VISIBLE, RECT{0, 0, 390, 300},
                                        CWnd::FromHandle(top), 0));
    EXPECT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 390, 280}, frames.back().get(), 2));
    view->OnInitialUpdate();
    return view;
  }
  void Close() {
    Drain();
    // As a frame closes: the view goes while it still belongs to its document.
    for (auto& view : views) {
      view->DestroyWindow();
      if (view->GetDocument() != nullptr) doc.RemoveView(view.get());
    }
    views.clear();
    for (auto& frame : frames) frame->DestroyWindow();
    frames.clear();
  }
  static bool Posted(HWND window, UINT message, WPARAM wParam) {
    MSG msg{};
    while (::PeekMessageA(&msg, window, message, message, PM_REMOVE))
      if (msg.wParam == wParam) return true;
    return false;
  }
  std::vector<std::string> ChunkNames() {
    std::vector<std::string> names;
    for (int i = doc.GetSeq()->m_bags.GetCount() - 1; i >= 0; --i) names.emplace_back(doc.GetSeq()->m_bags.GetAt(i)->GetName());
    return names;
  }

  CKorvantaDoc doc;
  System system;
  SystemFactory* factory = nullptr;
  DWORD cookie = 0;
  Told told;
  std::vector<std::unique_ptr<Console>> views;
  std::vector<std::unique_ptr<CWnd>> frames;
};

TEST_F(QuadexViewTest, TheInstalledSystemsAreTheSubkeysOfQuadex) {
  EXPECT_EQ(CQuadexConsoleView::CountSystems(), 2);
  std::set<std::string> found;
  for (int i = 0; i < 2; ++i) {
    CLSID clsid{};
    ASSERT_EQ(CQuadexConsoleView::GetSystemClsid(i, &clsid), S_OK);
    found.insert(kv::GuidToString(clsid));
  }
  EXPECT_EQ(found, (std::set<std::string>{kv::GuidToString(kSystemA), kv::GuidToString(kSystemB)}));
  CLSID none{};
  EXPECT_TRUE(FAILED(CQuadexConsoleView::GetSystemClsid(2, &none)));
  char name[8] = {};
  ASSERT_EQ(CQuadexConsoleView::GetSystemName(kSystemA, name, sizeof name), S_OK);
  EXPECT_STREQ(name, "Fake Qu");  // cut to the buffer
  EXPECT_TRUE(FAILED(CQuadexConsoleView::GetSystemName(kSystemB, name, sizeof name)));

  // A subkey that is no class id, and no key at all.
  ASSERT_EQ(kv::detail::WriteRegString(HKEY_CLASSES_ROOT, "Quadex\\kein-CLSID", nullptr, ""), ERROR_SUCCESS);
  EXPECT_EQ(CQuadexConsoleView::CountSystems(), 3);
  bool refused = false;
  for (int i = 0; i < 3; ++i) {
    CLSID clsid{};
    refused = refused || FAILED(CQuadexConsoleView::GetSystemClsid(i, &clsid));
  }
  EXPECT_TRUE(refused);
  kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, "Quadex");
  EXPECT_EQ(CQuadexConsoleView::CountSystems(), 0);
}

TEST_F(QuadexViewTest, TheChosenSystemGetsItsStripsNumberAndTitle) {
  Console* view = Open(IndexOf(kSystemA));
  ASSERT_NE(view->GetSystem(), nullptr);
  EXPECT_FALSE(view->IsCreationFailed());
  EXPECT_EQ(view->GetHardwareClsid(), kSystemA);
  EXPECT_EQ(view->GetNumber(), 1);
  EXPECT_EQ(view->GetChannelStrips().size(), 2u);
  EXPECT_EQ(doc.GetConsoleInstance(), -1);
  EXPECT_EQ(doc.GetHardwareClsids(), std::vector<GUID>{kSystemA});
  CString title;
  view->GetTitle(title);
  EXPECT_EQ(std::string(title.GetString()), std::string(doc.GetTitle().GetString()) + " - Quadex-Konsole-Ansicht - Fake Quadex A");
  EXPECT_EQ(static_cast<TitleFrame*>(frames.back().get())->title, std::string(title.GetString()))
      << "the frame hears of the title once the system is known";
  EXPECT_TRUE(told.texts.empty());

  // 'C' and 'c' ask for the clock dialog, 'H', 'O' and 'U' for reset, outputs and refresh.
  for (UINT key : {static_cast<UINT>('C'), static_cast<UINT>('c')}) {
    view->SendMessage(WM_KEYDOWN, key, 0);
    EXPECT_TRUE(Posted(view->m_hWnd, WM_COMMAND, 33347)) << key;
  }
  for (const auto& [key, command] : {std::pair<UINT, WPARAM>{'H', 33317}, {'o', 33346}, {'U', 33413}}) {
    view->SendMessage(WM_KEYDOWN, key, 0);
    EXPECT_TRUE(Posted(view->m_hWnd, WM_COMMAND, command)) << key;
  }

  // The clock command shows the system's clock sources.
  system.AddClock("Intern")->active = true;
  std::string caption;
  int rows = -1;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    char text[64] = {};
    ::GetWindowTextA(modal, text, sizeof text);
    caption = text;
    rows = static_cast<int>(::SendMessageA(::GetDlgItem(modal, CQuadexClockSourcesDlg::kListId), LB_GETCOUNT, 0, 0));
    ::PostMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  view->SendMessage(WM_COMMAND, 33347, 0);
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(caption, "Clock-Quelle(n) wählen");
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(system.clocks.front()->refs.load(), 0);
}

TEST_F(QuadexViewTest, APendingIndexBeyondTheSystemsLeavesTheViewEmpty) {
  Console* view = Open(2);
  EXPECT_EQ(view->GetSystem(), nullptr);
  EXPECT_FALSE(view->IsCreationFailed());
  EXPECT_TRUE(view->GetAllStrips().empty());
  EXPECT_TRUE(told.texts.empty());
  EXPECT_EQ(factory->created, 0);
  Console* restored = Open(-1);
  EXPECT_EQ(restored->GetSystem(), nullptr);
  EXPECT_EQ(factory->created, 0);
}

TEST_F(QuadexViewTest, ASystemThatCannotBeCreatedIsNamedByItsClsidAndTheFrameCloses) {
  Install(kMissing, "");
  kvtest::PutChunk(doc.GetSeq()->m_bags, "Quadex Console View Strips 1", {1, 2, 3});
  const std::vector<std::string> before = ChunkNames();
  doc.SetModifiedFlag(FALSE);
  Console* view = Open(IndexOf(kMissing));
  EXPECT_TRUE(view->IsCreationFailed());
  EXPECT_EQ(view->GetSystem(), nullptr);
  ASSERT_EQ(told.texts.size(), 1u);
  EXPECT_EQ(told.texts[0], "Das durch die CLSID " + kv::GuidToString(kMissing) +
                               " identifizierte Quadex-System kann nicht initialisiert werden. Bitte prüfen Sie, ob der "
                               "Treiber installiert wurde.");
  EXPECT_EQ(told.captions[0], "Quadex-Initialisierung fehlgeschlagen");
  EXPECT_TRUE(Posted(frames.back()->m_hWnd, WM_CLOSE, 0));
  // No chunk touched, now or when the view goes; the document counts as changed meanwhile.
  EXPECT_EQ(ChunkNames(), before);
  EXPECT_TRUE(doc.IsModified());
  Close();
  EXPECT_EQ(ChunkNames(), before);
  EXPECT_EQ(kvtest::ChunkBytes(doc.GetSeq()->m_bags, "Quadex Console View Strips 1"), (std::vector<BYTE>{1, 2, 3}));

  // A named system is named in the message.
  factory->fail = true;
  told.texts.clear();
  Open(IndexOf(kSystemA));
  ASSERT_EQ(told.texts.size(), 1u);
  EXPECT_EQ(told.texts[0], "Fake Quadex A Quadex-System kann nicht initialisiert werden");
}

// The gangs of an automation document, by name.
std::vector<std::u16string> GangNames(IUnknown* automation) {
  std::vector<std::u16string> names;
  void* raw = nullptr;
  if (automation == nullptr || FAILED(automation->QueryInterface(IID_IParamGangs, &raw)) || raw == nullptr) return names;
  auto* gangs = static_cast<IParamGangs*>(raw);
  IEnumParamGangs* walk = nullptr;
  if (SUCCEEDED(gangs->Enum(&walk)) && walk != nullptr) {
    IParamGang* gang = nullptr;
    ULONG fetched = 0;
    while (walk->Next(1, &gang, &fetched) == S_OK && fetched == 1 && gang != nullptr) {
      LPWSTR name = nullptr;
      gang->GetName(&name);
      names.emplace_back(name != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(name)) : u"");
      ::CoTaskMemFree(name);
      gang->Release();
    }
    walk->Release();
  }
  gangs->Release();
  return names;
}

TEST_F(QuadexViewTest, TheConsolesOwnAutomationGetsTheDefaultGangsAndTheOlderGroupsChunkIsConvertedAway) {
  // An older project's groups of this console: no gangs used (two counts of 0).
  kvtest::PutChunk(doc.GetSeq()->m_bags, "Quadex Console View Groups 1", {0, 0, 0, 0, 0, 0, 0, 0});
  Console* view = Open(IndexOf(kSystemA));
  IAutomationDoc* automation = view->GetAutomationDocument();
  ASSERT_NE(automation, nullptr);
  const std::vector<std::u16string> gangs = GangNames(automation);
  ASSERT_EQ(gangs.size(), 24u);
  EXPECT_EQ(gangs.front(), u"A");
  EXPECT_EQ(gangs.back(), u"X");
  EXPECT_EQ(kv::quadex::FindChunk(&doc.GetSeq()->m_bags, "Quadex Console View Groups 1"), nullptr);
  // A second start of the same console makes no second set.
  Close();
  Console* again = Open(IndexOf(kSystemA));
  IAutomationDoc* second = again->GetAutomationDocument();
  EXPECT_EQ(GangNames(second).size(), 24u);
  second->Release();
  automation->Release();
}

TEST_F(QuadexViewTest, SavingWritesTheNumberedChunksInOrderAndAReopenedConsoleReadsThem) {
  Console* view = Open(IndexOf(kSystemA));
  ASSERT_EQ(view->GetAllStrips().size(), 2u);
  (*view->GetAllStrips().begin())->shown = FALSE;
  doc.GetSeq()->m_bags.RemoveAll(1);
  view->BeforeSaveDocument();
  std::vector<std::string> names = ChunkNames();
  const std::vector<std::string> expected = {"Quadex Console View Version 1", "Quadex Console View Strips 1",
                                             "Quadex Console View AutoDoc 1", "QuaXConsole RemoteCtlMgr 1",
                                             "Quadex Console View Config 1"};
  // The automation image is there when its document saved anything.
  if (kv::quadex::FindChunk(&doc.GetSeq()->m_bags, "Quadex Console View AutoDoc 1") == nullptr)
    names.insert(names.begin() + 2, "Quadex Console View AutoDoc 1");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(kvtest::ChunkBytes(doc.GetSeq()->m_bags, "QuaXConsole RemoteCtlMgr 1"), (std::vector<BYTE>{0, 0, 0, 0}));

  // Closing stores the system's class id; a new console of the same system reads its strips back.
  Close();
  EXPECT_NE(kv::quadex::FindChunk(&doc.GetSeq()->m_bags, kv::quadex::kChunkSystemClsid), nullptr);
  Console* again = Open(IndexOf(kSystemA));
  EXPECT_EQ(again->GetNumber(), 1);
  ASSERT_EQ(again->GetAllStrips().size(), 2u);
  EXPECT_FALSE((*again->GetAllStrips().begin())->shown);
  EXPECT_TRUE((*std::next(again->GetAllStrips().begin()))->shown);
}

TEST_F(QuadexViewTest, TheModifiedTestAsksOneInstanceOfEachConsolesSystem) {
  Open(IndexOf(kSystemA));
  const int made = factory->created;
  doc.SetModifiedFlag(FALSE);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.IsModified());
  system.dirty = true;
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(factory->created, made + 1);
  // A system that no longer answers IPersistStream counts as changed.
  system.dirty = false;
  system.answersPersist = false;
  EXPECT_TRUE(doc.IsModified());
  system.answersPersist = true;
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(QuadexViewTest, AStripsMenuOnlyHidesItAndTheControlMenuHasNoArmingOrSnapshot) {
  Console* view = Open(IndexOf(kSystemA));
  CConsoleChannelStrip* strip = view->GetChannelStrips().front();
  HMENU menu = nullptr;
  HMENU popup = view->PrepareStripMenu(strip, &menu);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(MenuTexts(popup), std::vector<std::string>{"Modul verstecken"});
  ::DestroyMenu(menu);
  CColorMenu gangs;
  popup = view->PrepareControlMenu(&strip->GetVolumeFader(), &menu, &gangs);
  ASSERT_NE(popup, nullptr);
  for (const std::string& text : MenuTexts(popup)) {
    EXPECT_EQ(text.find("Aufnahmebereit"), std::string::npos);
    EXPECT_EQ(text.find("Schnappschu"), std::string::npos);
  }
  if (HMENU sub = ::GetSubMenu(menu, 1); sub != nullptr && gangs.GetSafeHmenu() != nullptr)
    for (int i = ::GetMenuItemCount(sub) - 1; i >= 0; --i)
      if (::GetSubMenu(sub, i) == gangs.GetSafeHmenu()) ::RemoveMenu(sub, static_cast<UINT>(i), MF_BYPOSITION);
  ::DestroyMenu(menu);
}

TEST_F(QuadexViewTest, RestoredViewDataStartsTheConsoleOfItsSystemAndKeepsItsOwnPeriod) {
  Console* saved = Open(IndexOf(kSystemA));
  CMemFile file;
  ASSERT_TRUE(saved->SaveViewData(&file, TRUE));
  ASSERT_EQ(file.GetLength(), kv::quadex::kQuadexViewDataSize);
  Close();
  // Change the stored period and strip count and switch peak-only on: only the option is taken.
  std::vector<BYTE> bytes(kv::quadex::kQuadexViewDataSize);
  file.SeekToBegin();
  file.Read(bytes.data(), kv::quadex::kQuadexViewDataSize);
  bytes[52] = 1;
  bytes[56] = 0xE7;
  bytes[64] = 77;
  CMemFile changed;
  changed.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  changed.SeekToBegin();

  Console* restored = Open(-1);
  ASSERT_EQ(restored->GetSystem(), nullptr);
  const DWORD period = restored->MeterPeriod();
  ASSERT_TRUE(restored->RestoreViewData(&changed, nullptr, kv::quadex::kQuadexViewDataSize, TRUE));
  EXPECT_EQ(restored->GetHardwareClsid(), kSystemA);
  ASSERT_NE(restored->GetSystem(), nullptr);
  EXPECT_EQ(restored->GetChannelStrips().size(), 2u);
  EXPECT_EQ(restored->PeakOnly(), 1u);
  EXPECT_EQ(restored->MeterPeriod(), period);

  // A record cut short changes nothing and starts nothing.
  Console* empty = Open(-1);
  CMemFile cut;
  cut.Write(bytes.data(), 50);
  cut.SeekToBegin();
  EXPECT_FALSE(empty->RestoreViewData(&cut, nullptr, 50, TRUE));
  EXPECT_EQ(empty->GetSystem(), nullptr);
  EXPECT_EQ(empty->GetHardwareClsid(), GUID_NULL);
}

// The systems of the test server, registered as their installer registers them.
class QuadexServerTest : public QuadexViewTest {
 protected:
  void SetUp() override {
    QuadexViewTest::SetUp();
    kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, "Quadex");
    ASSERT_EQ(plugtest::CallExport(QUADEX_SERVER_PATH, "DllRegisterServer"), S_OK);
    kv::registry::ReloadForTesting();
  }
  void TearDown() override {
    QuadexViewTest::TearDown();
    plugtest::CallExport(QUADEX_SERVER_PATH, "DllUnregisterServer");
    kv::registry::ReloadForTesting();
  }
};

TEST_F(QuadexServerTest, TheRegisteredSystemsAreFoundCreatedAndNamed) {
  ASSERT_EQ(CQuadexConsoleView::CountSystems(), 2);
  EXPECT_GE(IndexOf(kvtest::quadex::CLSID_FakeQuadex), 0);
  Console* view = Open(IndexOf(kvtest::quadex::CLSID_FakeQuadex));
  ASSERT_NE(view->GetSystem(), nullptr);
  ASSERT_EQ(view->GetChannelStrips().size(), 2u);
  EXPECT_TRUE(view->GetChannelStrips()[1]->IsStereo());
  CString title;
  view->GetTitle(title);
  EXPECT_NE(std::string(title.GetString()).find(" - Quadex-Konsole-Ansicht - Quadex Testsystem"), std::string::npos);

  Open(IndexOf(kvtest::quadex::CLSID_FakeQuadexFailing));
  ASSERT_EQ(told.texts.size(), 1u);
  EXPECT_EQ(told.texts[0], "Quadex Fehlsystem Quadex-System kann nicht initialisiert werden");
  Close();

  // Without its subkeys no system is found.
  ASSERT_EQ(plugtest::CallExport(QUADEX_SERVER_PATH, "DllUnregisterServer"), S_OK);
  kv::registry::ReloadForTesting();
  EXPECT_EQ(CQuadexConsoleView::CountSystems(), 0);
}

}  // namespace
