// The plug-in dialog over fake plug-in pages: page set-up and tabs, OK and Cancel, the audition
// button against a fake transport, and presets that a later opening restores.
#include "ui_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include "core/seq.h"
#include "edit/plugins/plugindlg.h"
#include "edit/plugins/presetaudition.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

using kvtest::ModalScript;

constexpr CLSID kPlugIn = {0x6A2B0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr CLSID kPageA = {0x6A2B0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
constexpr CLSID kPageB = {0x6A2B0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
constexpr CLSID kMissingPage = {0x6A2B0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

std::string Text(HWND window) {
  char text[128] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

void Press(HWND dialog, int id) {
  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// A plug-in whose whole state is one number; it names its pages and keeps its state in a stream.
class FakePlugIn final : public IPersistStream, public ISpecifyPropertyPages {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPersist || (iid == IID_IPersistStream && persists)) {
      *ppv = static_cast<IPersistStream*>(this);
    } else if (iid == IID_ISpecifyPropertyPages && !pages.empty()) {
      *ppv = static_cast<ISpecifyPropertyPages*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IUnknown* Unknown() { return static_cast<IPersistStream*>(this); }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = kPlugIn;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override {
    LONG read = 0;
    ULONG got = 0;
    if (FAILED(stream->Read(&read, sizeof read, &got)) || got != sizeof read) return E_FAIL;
    value = read;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    return stream->Write(&value, sizeof value, &written);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = sizeof value;
    return S_OK;
  }
  HRESULT GetPages(CAUUID* list) override {
    list->cElems = static_cast<ULONG>(pages.size());
    list->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) list->pElems[i] = pages[i];
    return S_OK;
  }

  LONG value = 0;
  bool persists = true;
  std::vector<CLSID> pages{kPageA};
  int refs = 1;
};

struct PageLog;

// A page that shows the plug-in's number in an edit field and writes it back on Apply.
class FakePage final : public IPropertyPage {
 public:
  FakePage(const char* title, PageLog* log) : m_title(title), m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
  ULONG Release() override;
  HRESULT SetPageSite(IPropertyPageSite* site) override {
    m_site = site;
    return S_OK;
  }
  HRESULT Activate(HWND parent, const RECT* rect, BOOL) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    info->pszTitle = kv::TaskStrDupUtf8(m_title);
    info->size = SIZE{160 + static_cast<LONG>(m_title.size()), 90};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    m_object = count > 0 ? static_cast<FakePlugIn*>(static_cast<IPersistStream*>(objects[0])) : nullptr;
    Refresh();
    return S_OK;
  }
  HRESULT Show(UINT cmd) override {
    ::ShowWindow(m_field, static_cast<int>(cmd));
    return S_OK;
  }
  HRESULT Move(const RECT* rect) override {
    ::MoveWindow(m_field, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return S_FALSE; }
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR) override;
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

  void Refresh() {
    if (m_field != nullptr && m_object != nullptr) ::SetWindowTextA(m_field, std::to_string(m_object->value).c_str());
  }
  HWND Field() const { return m_field; }
  IPropertyPageSite* Site() const { return m_site; }

 private:
  std::string m_title;
  PageLog* m_log;
  int m_refs = 1;
  IPropertyPageSite* m_site = nullptr;
  FakePlugIn* m_object = nullptr;
  HWND m_field = nullptr;
};

struct PageLog {
  std::vector<FakePage*> live;
  std::vector<std::string> calls;
  HRESULT applyResult = S_OK;
  HRESULT deactivateResult = S_OK;
  RECT activatedAt{};
};

ULONG FakePage::Release() {
  const int left = --m_refs;
  if (left == 0) {
    std::erase(m_log->live, this);
    delete this;
  }
  return static_cast<ULONG>(left);
}

HRESULT FakePage::Activate(HWND parent, const RECT* rect, BOOL) {
  m_log->calls.push_back("activate " + m_title);
  m_log->activatedAt = *rect;
  m_field = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_BORDER, rect->left, rect->top, rect->right - rect->left, 20, parent,
                              nullptr, nullptr, nullptr);
  Refresh();
  return S_OK;
}

HRESULT FakePage::Deactivate() {
  m_log->calls.push_back("deactivate " + m_title);
  if (m_log->deactivateResult != S_OK) return m_log->deactivateResult;
  ::DestroyWindow(m_field);
  m_field = nullptr;
  return S_OK;
}

HRESULT FakePage::Apply() {
  m_log->calls.push_back("apply " + m_title);
  if (m_log->applyResult != S_OK) return m_log->applyResult;
  if (m_object != nullptr && m_field != nullptr) m_object->value = std::stol("0" + Text(m_field));
  return S_OK;
}

HRESULT FakePage::Help(LPCOLESTR dir) {
  m_log->calls.push_back("help " + kv::Utf16ToUtf8(std::u16string_view(dir, kv::OleStrLen(dir))));
  return E_NOTIMPL;
}

class PageFactory final : public IClassFactory {
 public:
  PageFactory(const char* title, PageLog* log) : m_title(title), m_log(log) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* page = new FakePage(m_title, m_log);
    m_log->live.push_back(page);
    const HRESULT hr = page->QueryInterface(iid, ppv);
    page->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  const char* m_title;
  PageLog* m_log;
};

class PlugInDlgTest : public kvtest::AuditionUiTest {
 protected:
  void SetUp() override {
    kvtest::AuditionUiTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_EQ(CoRegisterClassObject(kPageA, &factoryA, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookieA), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kPageB, &factoryB, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookieB), S_OK);
  }
  void TearDown() override {
    CoRevokeClassObject(cookieA);
    CoRevokeClassObject(cookieB);
    CoUninitialize();
    EXPECT_TRUE(log.live.empty());  // the dialog let go of every page
    kvtest::AuditionUiTest::TearDown();
  }

  PageLog log;
  PageFactory factoryA{"Allgemein", &log};
  PageFactory factoryB{"Hall", &log};
  DWORD cookieA = 0;
  DWORD cookieB = 0;
};

// Without pages, or with a page that cannot be made, nothing is shown and the answer is Cancel.
TEST_F(PlugInDlgTest, WithoutPagesNothingIsShown) {
  const std::vector<std::vector<CLSID>> lists = {{}, {kPageA, kMissingPage}};
  for (const auto& pages : lists) {
    FakePlugIn plugIn;
    plugIn.pages = pages;
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND) { ADD_FAILURE() << "shown"; }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(script.StepsRun(), 0);
    EXPECT_TRUE(log.live.empty());
  }
}

// Pages sit on titled tabs; a tab change activates the other page unless the current one refuses
// to leave; OK needs the page's Apply and writes its value into the plug-in.
TEST_F(PlugInDlgTest, TabsApplyAndOk) {
  FakePlugIn plugIn;
  plugIn.value = 3;
  plugIn.pages = {kPageA, kPageB};
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Reverb", nullptr, nullptr);
  std::vector<std::string> tabs;
  std::string caption;
  bool presetsShown = false;
  auto choose = [](HWND d, int index) {
    HWND tab = ::GetDlgItem(d, kIdPageTabs);
    ::SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR header{tab, static_cast<UINT_PTR>(kIdPageTabs), TCN_SELCHANGE};
    ::SendMessageA(d, WM_NOTIFY, static_cast<WPARAM>(kIdPageTabs), reinterpret_cast<LPARAM>(&header));
  };
  ModalScript script({[&](HWND d) {
                        caption = Text(d);
                        presetsShown = ::IsWindowVisible(::GetDlgItem(d, kIdPresetCombo)) != FALSE;
                        HWND tab = ::GetDlgItem(d, kIdPageTabs);
                        const int count = static_cast<int>(::SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
                        for (int i = 0; i < count; ++i) {
                          char text[64] = {};
                          TCITEMA item{};
                          item.mask = TCIF_TEXT;
                          item.pszText = text;
                          item.cchTextMax = sizeof text;
                          ::SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
                          tabs.push_back(text);
                        }
                        log.deactivateResult = E_FAIL;
                        choose(d, 1);
                        EXPECT_EQ(dialog.GetCurrentPage(), 0);
                        EXPECT_EQ(::SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
                        log.deactivateResult = S_OK;
                        choose(d, 1);
                        EXPECT_EQ(dialog.GetCurrentPage(), 1);
                        auto* page = log.live.size() == 2 ? log.live[1] : nullptr;
                        ASSERT_NE(page, nullptr);
                        ::SetWindowTextA(page->Field(), "17");
                        log.applyResult = E_FAIL;
                        Press(d, IDOK);
                      },
                      [&](HWND d) {
                        EXPECT_TRUE(::IsWindowVisible(d));  // refused: still open
                        log.applyResult = S_OK;
                        Press(d, 57670);
                        Press(d, IDOK);
                      }});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption, "Reverb");
  EXPECT_TRUE(presetsShown);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Allgemein", "Hall"}));
  EXPECT_EQ(plugIn.value, 17);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"activate Allgemein", "deactivate Allgemein", "deactivate Allgemein",
                                                 "activate Hall", "apply Hall", "help .\\", "apply Hall",
                                                 "deactivate Hall"}));
}

// SetAuditioning switches every direct child of the dialog and the button's caption; the kept
// caption comes back. EnableAuditionButton gives the button back with the focus.
TEST_F(PlugInDlgTest, SetAuditioningSwitchesEveryDirectChild) {
  FakePlugIn plugIn;
  plugIn.persists = false;  // hidden preset row: its controls are switched as well
  kvtest::CountingCommand command;
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", &command, nullptr);
  std::vector<bool> on;
  std::vector<bool> off;
  std::string stopCaption;
  std::string idleCaption;
  bool buttonAlone = false;
  bool rowHidden = false;
  ModalScript script({[&](HWND d) {
    rowHidden = !::IsWindowVisible(::GetDlgItem(d, kIdPresetCombo)) && !::IsWindowEnabled(::GetDlgItem(d, kIdPresetSave));
    dialog.SetAuditioning(TRUE);
    EXPECT_TRUE(dialog.IsAuditioning());
    for (HWND c = ::GetWindow(d, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) on.push_back(::IsWindowEnabled(c));
    stopCaption = Text(::GetDlgItem(d, kIdAudition));
    dialog.EnableAuditionButton();
    buttonAlone = ::IsWindowEnabled(::GetDlgItem(d, kIdAudition)) && ::GetFocus() == ::GetDlgItem(d, kIdAudition) &&
                  !::IsWindowEnabled(::GetDlgItem(d, IDOK));
    dialog.SetAuditioning(FALSE);
    for (HWND c = ::GetWindow(d, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) off.push_back(::IsWindowEnabled(c));
    idleCaption = Text(::GetDlgItem(d, kIdAudition));
    Press(d, IDCANCEL);
  }});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_GE(on.size(), 10u);  // nine controls and the page
  EXPECT_EQ(on, std::vector<bool>(on.size(), false));
  EXPECT_EQ(off, std::vector<bool>(off.size(), true));
  EXPECT_EQ(stopCaption, "Stop");
  EXPECT_EQ(idleCaption, "H\u00f6ren");
  EXPECT_TRUE(buttonAlone);
  EXPECT_TRUE(rowHidden);
}

// The audition applies the page, plays with "Stop" on the focused button and the rest disabled,
// and gives everything back afterwards; a press while playing stops the transport.
TEST_F(PlugInDlgTest, AuditionAndItsStop) {
  for (const bool pressWhilePlaying : {false, true}) {
    SCOPED_TRACE(pressWhilePlaying);
    FakePlugIn plugIn;
    kvtest::CountingCommand command;
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", &command, nullptr);
    transport.startsPlaying = TRUE;
    transport.stopAfter = pressWhilePlaying ? 0 : 3;
    transport.idleRounds = 0;
    transport.stops = 0;
    log.calls.clear();
    HWND window = nullptr;
    std::vector<std::string> seen;
    transport.onIdle = [&] {
      HWND button = ::GetDlgItem(window, kIdAudition);
      seen.push_back(Text(button) + (::IsWindowEnabled(button) ? "+" : "-") + (::GetFocus() == button ? "f" : "") +
                     (::IsWindowEnabled(::GetDlgItem(window, IDOK)) ? " ok" : ""));
      if (pressWhilePlaying && transport.idleRounds == 1) Press(window, kIdAudition);
    };
    std::string after;
    ModalScript script({[&](HWND d) {
                          window = d;
                          ::SetWindowTextA(log.live[0]->Field(), "9");
                          Press(d, kIdAudition);
                        },
                        [&](HWND d) {
                          after = Text(::GetDlgItem(d, kIdAudition)) + (::IsWindowEnabled(::GetDlgItem(d, IDOK)) ? " ok" : "");
                          Press(d, IDCANCEL);
                        }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    transport.onIdle = nullptr;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "Stop+f");
    EXPECT_EQ(after, "H\u00f6ren ok");
    EXPECT_EQ(plugIn.value, 9);  // the page was applied before the audition
    EXPECT_EQ(command.doIts, 1);
    EXPECT_EQ(transport.stops, pressWhilePlaying ? 1 : 0);
    EXPECT_FALSE(transport.playing);
  }
}

// The button is hidden without a command, for a command that cannot audition and while the
// transport plays.
TEST_F(PlugInDlgTest, TheButtonIsOfferedOnlyWhenAnAuditionCanStart) {
  kvtest::CountingCommand able;
  kvtest::CountingCommand unable;
  unable.canAudition = FALSE;
  const struct {
    CCommand* command;
    BOOL playing;
    bool offered;
  } cases[] = {{&able, FALSE, true}, {nullptr, FALSE, false}, {&unable, FALSE, false}, {&able, TRUE, false}};
  for (const auto& c : cases) {
    FakePlugIn plugIn;
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", c.command, nullptr);
    transport.playing = c.playing;
    bool offered = false;
    ModalScript script({[&](HWND d) {
      HWND button = ::GetDlgItem(d, kIdAudition);
      offered = ::IsWindowVisible(button) && ::IsWindowEnabled(button);
      Press(d, IDCANCEL);
    }});
    dialog.DoModal();
    transport.playing = FALSE;
    EXPECT_EQ(offered, c.offered);
  }
}

// A preset saved in the dialog is chosen and applied when the dialog opens again for the same
// plug-in, on the page shown last; after a change by hand the next opening chooses none.
TEST_F(PlugInDlgTest, ReopeningRestoresTheLastPresetAndPage) {
  FakePlugIn plugIn;
  plugIn.pages = {kPageA, kPageB};
  plugIn.value = 5;
  {
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND d) {
      ::SetWindowTextA(log.live[0]->Field(), "64");
      ::SetWindowTextA(::GetDlgItem(d, kIdPresetCombo), "Kathedrale");
      Press(d, kIdPresetSave);
    },
    [&](HWND d) {
      HWND tab = ::GetDlgItem(d, kIdPageTabs);
      ::SendMessageA(tab, TCM_SETCURSEL, 1, 0);
      NMHDR header{tab, static_cast<UINT_PTR>(kIdPageTabs), TCN_SELCHANGE};
      ::SendMessageA(d, WM_NOTIFY, static_cast<WPARAM>(kIdPageTabs), reinterpret_cast<LPARAM>(&header));
      Press(d, IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
  plugIn.value = 1;
  std::string chosen;
  std::string field;
  int page = -1;
  {
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND d) {
      chosen = Text(::GetDlgItem(d, kIdPresetCombo));
      page = dialog.GetCurrentPage();
      field = Text(log.live[1]->Field());
      log.live[1]->Site()->OnStatusChange(PROPPAGESTATUS_DIRTY);
      Press(d, IDCANCEL);
    }});
    dialog.DoModal();
  }
  EXPECT_EQ(chosen, "Kathedrale");
  EXPECT_EQ(plugIn.value, 64);  // applied at once
  EXPECT_EQ(page, 1);
  EXPECT_EQ(field, "64");  // the page read the loaded state again
  {
    CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
    ModalScript script({[&](HWND d) {
      chosen = Text(::GetDlgItem(d, kIdPresetCombo));
      Press(d, IDCANCEL);
    }});
    dialog.DoModal();
  }
  EXPECT_EQ(chosen, "");
}

// The site answers as a page site and nothing more.
TEST_F(PlugInDlgTest, TheSiteAnswersAsAPageSite) {
  FakePlugIn plugIn;
  CPlugInDlg dialog(doc.get(), kPlugIn, plugIn.Unknown(), "Hall", nullptr, nullptr);
  IPropertyPageSite* site = &dialog;
  void* out = nullptr;
  EXPECT_EQ(site->QueryInterface(IID_IPropertyPageSite, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(site));
  EXPECT_EQ(site->QueryInterface(IID_IPersistStream, &out), E_NOINTERFACE);
  EXPECT_EQ(site->Release(), 0u);
  DWORD locale = 0;
  EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(site->GetLocaleID(nullptr), E_INVALIDARG);
  IUnknown* container = nullptr;
  EXPECT_EQ(site->GetPageContainer(&container), E_NOTIMPL);
  EXPECT_EQ(site->TranslateAccelerator(nullptr), S_FALSE);
  EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
}

}  // namespace
