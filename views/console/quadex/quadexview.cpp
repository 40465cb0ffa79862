#include "views/console/quadex/quadexview.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/framework/appframe.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "views/console/quadex/quadexchunks.h"
#include "views/console/quadex/quadexdlgs.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/ui/cmdtarget.h"
#include "platform/win/registry.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consoleformat.h"
#include "views/console/strips/channelstrip.h"
#include "views/console/strips/quaxbusstrip.h"

namespace {
int DefaultAsk(CWnd* owner, const CString& text) {
  return ::MessageBoxA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, text.GetString(), "", MB_OKCANCEL);
}
CQuadexConsoleView::AskFn g_ask = &DefaultAsk;
}  // namespace

// ---- CQuadexConsoleView ----

namespace {
void DefaultTell(CWnd* owner, const CString& text, const CString& caption) {
  ::MessageBoxA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, text.GetString(), caption.GetString(), MB_OK);
}
CQuadexConsoleView::TellFn g_tell = &DefaultTell;
CBaseAppViewFactory* g_quadexFactory = nullptr;
constexpr UINT kStartTimer = 1;

BOOL HardwareModifiedHook(CKorvantaDoc* doc) { return CQuadexConsoleView::IsAnyHardwareModified(doc); }
// The document asks the hardware consoles from the first console on.
const bool g_hookInstalled = (CKorvantaDoc::InstallHardwareModifiedHook(&HardwareModifiedHook), true);

IPersistStream* PersistOf(IUnknown* object) {
  IPersistStream* persist = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
    return nullptr;
  return persist;
}
}  // namespace

IMPLEMENT_DYNCREATE(CQuadexConsoleView, CKorvConsoleView)

BEGIN_MESSAGE_MAP(CQuadexConsoleView, CKorvConsoleView)
ON_WM_KEYDOWN()
ON_COMMAND(33317, OnResetCommand)
ON_UPDATE_COMMAND_UI(33317, OnUpdateWithSystem)
ON_UPDATE_COMMAND_UI(33346, OnUpdateWithSystem)
ON_UPDATE_COMMAND_UI(33347, OnUpdateWithSystem)
ON_COMMAND(33413, OnRefreshCommand)
ON_COMMAND(33347, OnClockSources)
ON_COMMAND(33346, OnOutputs)
ON_COMMAND(33318, OnRemoteEnable)
ON_UPDATE_COMMAND_UI(33318, OnUpdateRemoteEnable)
END_MESSAGE_MAP()

CQuadexConsoleView::CQuadexConsoleView() : CKorvConsoleView(TRUE), m_pRemoteControl(new CRemoteControlMgr) {
  (void)g_hookInstalled;
}

CQuadexConsoleView::CQuadexConsoleView(IQuaxSystem* system)
    : CKorvConsoleView(TRUE), m_pSystem(system), m_pRemoteControl(new CRemoteControlMgr) {
  if (m_pSystem != nullptr) m_pSystem->AddRef();
}

CQuadexConsoleView::~CQuadexConsoleView() {
  if (m_pSystem != nullptr) m_pSystem->Release();
  m_pSystem = nullptr;
  if (m_pProbe != nullptr) m_pProbe->Release();
  if (m_pAutomationDoc != nullptr) m_pAutomationDoc->Release();
  if (m_pTimeServer != nullptr) m_pTimeServer->Release();
  delete m_pRemoteControl;
}

void CQuadexConsoleView::SetAskForTesting(AskFn ask) { g_ask = ask != nullptr ? ask : &DefaultAsk; }
void CQuadexConsoleView::SetTellForTesting(TellFn tell) { g_tell = tell != nullptr ? tell : &DefaultTell; }
void CQuadexConsoleView::SetQuadexFactory(CBaseAppViewFactory* factory) { g_quadexFactory = factory; }
CBaseAppViewFactory* CQuadexConsoleView::GetFactory() { return g_quadexFactory; }

std::string CQuadexConsoleView::Chunk(const char* base) const { return kv::quadex::NumberedChunk(base, m_nNumber); }

void CQuadexConsoleView::GetTitle(CString& title) {
  title = "";
  if (CDocument* doc = GetDocument()) title = doc->GetTitle();
  title += " - Quadex-Konsole-Ansicht";
  char name[256] = {};
  if (m_hardwareClsid != GUID_NULL && SUCCEEDED(GetSystemName(m_hardwareClsid, name, sizeof name))) {
    title += " - ";
    title += name;
  }
}

IAutomationDoc* CQuadexConsoleView::GetAutomationDocument() {
  if (m_pAutomationDoc == nullptr) return CKorvConsoleView::GetAutomationDocument();
  m_pAutomationDoc->AddRef();
  return m_pAutomationDoc;
}

void CQuadexConsoleView::OnInitialUpdate() {
  // The project's window data is saved through the view of a frame.
  if (GetFrame() == nullptr) SetFrame(dynamic_cast<CBaseAppFrame*>(CView::GetParentFrame()));
  // A console handed its system runs as the ordinary console does.
  if (m_pSystem != nullptr) {
    CKorvConsoleView::OnInitialUpdate();
    return;
  }
  if (m_bInitialized || m_bCreationFailed) return;
  auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  const int index = doc != nullptr ? doc->GetConsoleInstance() : -1;
  // Opened from saved view data, or the registry changed since the menu was built.
  if (index == -1 || index >= CountSystems()) return;
  GetSystemClsid(index, &m_hardwareClsid);
  doc->SetConsoleInstance(-1);
  if (Start()) return;
  m_bCreationFailed = TRUE;
  if (CWnd* frame = GetParent(); frame != nullptr && frame->GetSafeHwnd() != nullptr) frame->PostMessage(WM_CLOSE);
}

BOOL CQuadexConsoleView::Start() {
  auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (m_pAutomationDoc == nullptr &&
      FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                              reinterpret_cast<void**>(&m_pAutomationDoc))))
    m_pAutomationDoc = nullptr;
  if (m_pTimeServer == nullptr && seq != nullptr) m_pTimeServer = CTimeServer::CreateCopy(seq);
  if (m_pAutomationDoc != nullptr && m_pTimeServer != nullptr) m_pAutomationDoc->SetTimeServer(m_pTimeServer);
  if (doc != nullptr) m_nNumber = doc->FindOrAddHardwareClsid(m_hardwareClsid) + 1;

  CSeqBagSet* bags = Bags();
  if (IPersistStream* persist = PersistOf(m_pAutomationDoc)) {
    kv::quadex::LoadAutoDoc(bags, Chunk(kv::quadex::kChunkAutoDoc).c_str(), persist);
    persist->Release();
  }
  kv::quadex::LoadRemoteControl(bags, Chunk(kv::quadex::kChunkRemoteCtl).c_str(), m_pRemoteControl, seq);
  if (doc != nullptr && m_pAutomationDoc != nullptr) doc->PrepareDefaultGangs(m_pAutomationDoc);
  if (!CreateStrips()) return FALSE;

  m_bLayoutInProgress = TRUE;
  GUID version = kv::quadex::GUID_QuadexStateCurrent;
  kv::quadex::LoadVersion(bags, m_nNumber, &version);
  kv::quadex::ConvertOldChunks(bags, m_nNumber, m_hardwareClsid, &version);
  m_layoutVersion = version;
  // Older projects keep the console's groups in a chunk of their own: they become gangs.
  if (doc != nullptr && m_pAutomationDoc != nullptr)
    doc->ConvertConsoleGroups(m_pAutomationDoc, Chunk(kv::quadex::kChunkGroups).c_str());
  LoadStrips24(Chunk(kv::quadex::kChunkStrips).c_str());
  if (!m_pending.empty()) ApplyStripRecords();
  RebuildLayoutList();
  CKorvConsoleView::LoadRemoteControl(Chunk(kv::quadex::kChunkRemote).c_str());
  LoadControlConfigs(Chunk(kv::quadex::kChunkConfig).c_str());
  m_bInitialized = TRUE;
  // The caption names the system only now that it is known.
  if (CFrameWnd* frame = CView::GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
  RecalcLayout(FALSE);
  FitFrameToStrips();
  m_bLayoutInProgress = FALSE;
  if (GetSafeHwnd() != nullptr) SetTimer(kStartTimer, 1000, nullptr);
  return TRUE;
}

void CQuadexConsoleView::SaveConsoleChunks() {
  if (m_pSystem == nullptr || m_nNumber == 0) return;
  CSeqBagSet* bags = Bags();
  auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  kv::quadex::SaveVersion(bags, m_nNumber);
  SaveStrips(Chunk(kv::quadex::kChunkStrips).c_str());
  if (IPersistStream* persist = PersistOf(m_pAutomationDoc)) {
    kv::quadex::SaveAutoDoc(bags, Chunk(kv::quadex::kChunkAutoDoc).c_str(), persist);
    persist->Release();
  }
  kv::quadex::SaveRemoteControl(bags, Chunk(kv::quadex::kChunkRemoteCtl).c_str(), m_pRemoteControl,
                                doc != nullptr ? doc->GetSeq() : nullptr);
  SaveControlConfigs(Chunk(kv::quadex::kChunkConfig).c_str());
}

// The ordinary console's chunks are not the hardware console's: only the numbered ones are saved.
void CQuadexConsoleView::BeforeSaveDocument() { SaveConsoleChunks(); }

void CQuadexConsoleView::OnDestroyView() {
  if (GetSafeHwnd() != nullptr) KillTimer(kStartTimer);
  if (m_pSystem != nullptr && m_nNumber != 0) {
    kv::quadex::SaveSystemClsid(Bags(), m_hardwareClsid);
    SaveConsoleChunks();
  }
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument()); doc != nullptr && m_pAutomationDoc != nullptr)
    doc->ReleaseGangsOf(m_pAutomationDoc);
  EnableMeters(FALSE);
  StopMetering();
  ResetStripMeters(FALSE);
}

BOOL CQuadexConsoleView::SaveViewData(CFile* file, BOOL) {
  kv::quadex::QuadexViewData data;
  data.placement.length = sizeof(WINDOWPLACEMENT);
  if (CWnd* frame = GetParent(); frame != nullptr && frame->GetSafeHwnd() != nullptr)
    ::GetWindowPlacement(frame->m_hWnd, &data.placement);
  data.showPlayback = m_dwShowPlaybackLevels.load() != 0 ? 1 : 0;
  data.showRecord = m_dwShowRecordLevels.load() != 0 ? 1 : 0;
  data.peakOnly = m_dwPeakOnly.load() != 0 ? 1 : 0;
  data.refreshMs = m_dwMeterPeriod;
  data.stripOption = m_dwStripOption;
  data.stripCount = static_cast<DWORD>(m_allStrips.size());
  data.clsid = m_hardwareClsid;
  return kv::quadex::WriteViewData(file, data);
}

BOOL CQuadexConsoleView::RestoreViewData(CFile* file, const GUID*, DWORD, BOOL) {
  kv::quadex::QuadexViewData data;
  if (!kv::quadex::ReadViewData(file, &data)) return FALSE;
  m_dwShowPlaybackLevels = data.showPlayback;
  m_dwShowRecordLevels = data.showRecord;
  m_dwPeakOnly = data.peakOnly;
  m_dwStripOption = data.stripOption;
  if (m_hardwareClsid == GUID_NULL) m_hardwareClsid = data.clsid;
  if (CWnd* frame = GetParent(); frame != nullptr && frame->GetSafeHwnd() != nullptr && data.placement.length == 44)
    ::SetWindowPlacement(frame->m_hWnd, &data.placement);
  if (!m_bInitialized && !m_bCreationFailed && m_pSystem == nullptr) {
    if (!Start()) {
      m_bCreationFailed = TRUE;
      m_pending.clear();
      if (CWnd* frame = GetParent(); frame != nullptr && frame->GetSafeHwnd() != nullptr) frame->PostMessage(WM_CLOSE);
      return TRUE;
    }
  }
  if (m_bInitialized) {
    if (!m_pending.empty()) ApplyStripRecords();
    RebuildLayoutList();
    m_bLayoutInProgress = TRUE;
    RecalcLayout(FALSE);
    m_bLayoutInProgress = FALSE;
  }
  return TRUE;
}

void CQuadexConsoleView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  UINT command = 0;
  switch (key) {
    case 'C':
    case 'c': command = 33347; break;
    case 'H':
    case 'h': command = 33317; break;
    case 'O':
    case 'o': command = 33346; break;
    case 'U':
    case 'u': command = 33413; break;
    default: break;
  }
  if (command == 0) {
    CBaseConsoleView::OnKeyDown(key, repeat, flags);
    return;
  }
  PostMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd));
}

void CQuadexConsoleView::OnUpdateRemoteEnable(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(m_bRemoteEnabled ? 1 : 0);
}

void CQuadexConsoleView::OnUpdateWithSystem(CCmdUI* ui) { ui->Enable(m_pSystem != nullptr); }

void CQuadexConsoleView::OnClockSources() {
  IQuaxEnumClockSources* sources = nullptr;
  if (m_pSystem == nullptr || FAILED(m_pSystem->EnumClockSources(&sources)) || sources == nullptr) return;
  CQuadexClockSourcesDlg dialog(sources, this);
  sources->Release();
  dialog.DoModal();
}

void CQuadexConsoleView::OnOutputs() {
  IQuaxEnum* outputs = nullptr;
  if (m_pSystem == nullptr || FAILED(m_pSystem->EnumOutputs(&outputs)) || outputs == nullptr) return;
  CQuaxBusOutputDlg dialog(outputs, this);
  outputs->Release();
  dialog.DoModal();
}

BOOL CQuadexConsoleView::CreateStrips() {
  // A view that knows only its class id makes its system first.
  if (m_pSystem == nullptr && m_hardwareClsid != GUID_NULL) {
    if (FAILED(CoCreateInstance(m_hardwareClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQuaxSystem,
                                reinterpret_cast<void**>(&m_pSystem))))
      m_pSystem = nullptr;
  }
  if (m_pSystem == nullptr && m_nNumber != 0) {
    char name[256] = {};
    CString text;
    if (SUCCEEDED(GetSystemName(m_hardwareClsid, name, sizeof name))) {
      text.Format("%s Quadex-System kann nicht initialisiert werden", name);
    } else {
      text.Format("Das durch die CLSID %s identifizierte Quadex-System kann nicht initialisiert werden. Bitte prüfen "
                  "Sie, ob der Treiber installiert wurde.",
                  kv::GuidToString(m_hardwareClsid).c_str());
    }
    g_tell(this, text, "Quadex-Initialisierung fehlgeschlagen");
    return FALSE;
  }
  LockStrips();
  IQuaxEnum* channels = nullptr;
  if (m_pSystem != nullptr && SUCCEEDED(m_pSystem->EnumChannels(&channels)) && channels != nullptr) {
    IUnknown* item = nullptr;
    int position = 0;
    while (channels->Next(1, &item, nullptr) == S_OK) {
      IQuaxChannel* channel = nullptr;
      if (SUCCEEDED(item->QueryInterface(IID_IQuaxChannel, reinterpret_cast<void**>(&channel))) && channel != nullptr) {
        DWORD state = 0;
        if (SUCCEEDED(channel->GetState(&state))) {
          auto* strip = new CConsoleChannelStrip(this, m_pSystem, channel, position);
          m_allStrips.push_back(new SStripInfo{strip, FALSE, TRUE});
        }
        channel->Release();
      }
      item->Release();
      ++position;
    }
    channels->Release();
    // The buses follow the channels, their numbers continuing.
    IQuaxEnum* buses = nullptr;
    if (SUCCEEDED(m_pSystem->EnumBuses(&buses)) && buses != nullptr) {
      while (buses->Next(1, &item, nullptr) == S_OK) {
        IQuaxBus* bus = nullptr;
        if (SUCCEEDED(item->QueryInterface(IID_IQuaxBus, reinterpret_cast<void**>(&bus))) && bus != nullptr) {
          DWORD state = 0;
          if (SUCCEEDED(bus->GetState(&state)))
            m_allStrips.push_back(new SStripInfo{new CConsoleQuaxBusStrip(this, item, m_pSystem, position), FALSE, TRUE});
          bus->Release();
        }
        item->Release();
        ++position;
      }
      buses->Release();
    }
  }
  CreateAndPlaceStripWindows();
  UnlockStrips();
  return TRUE;
}

std::vector<CConsoleChannelStrip*> CQuadexConsoleView::GetChannelStrips() {
  std::vector<CConsoleChannelStrip*> strips;
  for (SStripInfo* info : m_allStrips)
    if (auto* strip = dynamic_cast<CConsoleChannelStrip*>(info->strip)) strips.push_back(strip);
  return strips;
}

void CQuadexConsoleView::OnChannelSoloChanged(BOOL solo, CConsoleChannelStrip* source) {
  m_nSoloCount += solo ? 1 : -1;
  if (m_nSoloCount >= 1 && !m_bAnySolo) {
    m_bAnySolo = TRUE;
  } else if (m_nSoloCount <= 0 && m_bAnySolo) {
    m_bAnySolo = FALSE;
  } else {
    return;
  }
  for (CConsoleChannelStrip* strip : GetChannelStrips()) strip->OnSoloStateChanged(m_bAnySolo, source);
}

std::vector<CConsoleQuaxBusStrip*> CQuadexConsoleView::GetBusStrips() {
  std::vector<CConsoleQuaxBusStrip*> strips;
  for (SStripInfo* info : m_allStrips)
    if (auto* strip = dynamic_cast<CConsoleQuaxBusStrip*>(info->strip)) strips.push_back(strip);
  return strips;
}

void CQuadexConsoleView::RefreshAllStrips() {
  for (SStripInfo* info : m_allStrips) info->strip->RefreshControls();
}

void CQuadexConsoleView::OnResetHardware() {
  const CString text =
      "Sie sind dabei, die Quadex-Hardware auf ihre Voreinstellungen zurückzusetzen. Alle Ihre ungespeicherten "
      "Einstellungen gehen verloren. Möchten Sie dies wirklich?";
  if (g_ask(this, text) != IDOK || m_pSystem == nullptr) return;
  IPersistStreamInit* reset = nullptr;
  if (FAILED(m_pSystem->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&reset))) || reset == nullptr)
    return;
  const HRESULT hr = reset->InitNew();
  reset->Release();
  if (FAILED(hr)) return;
  RefreshAllStrips();
}

// ---- document hooks ----

BOOL CQuadexConsoleView::IsHardwareModified() {
  if (m_bProbeFailed) return TRUE;
  if (m_pProbe == nullptr &&
      FAILED(CoCreateInstance(m_hardwareClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQuaxSystem,
                              reinterpret_cast<void**>(&m_pProbe)))) {
    m_pProbe = nullptr;
    // A system that cannot be made counts as changed on every ask; it is not made again.
    m_bProbeFailed = TRUE;
    return TRUE;
  }
  IPersistStream* persist = PersistOf(m_pProbe);
  if (persist == nullptr) return TRUE;
  const HRESULT hr = persist->IsDirty();
  persist->Release();
  return hr != S_FALSE;
}

namespace {
template <class F>
void ForHardwareViews(CDocument* document, F f) {
  for (CBaseConsoleView* view : CBaseConsoleView::GetRegistry())
    if (auto* quadex = dynamic_cast<CQuadexConsoleView*>(view); quadex != nullptr && view->GetDocument() == document)
      if (!f(quadex)) return;
}
}  // namespace

BOOL CQuadexConsoleView::IsAnyHardwareModified(CDocument* document) {
  BOOL modified = FALSE;
  ForHardwareViews(document, [&](CQuadexConsoleView* view) {
    if (view->m_hardwareClsid == GUID_NULL) return true;
    modified = view->IsHardwareModified();
    return !modified;
  });
  return modified;
}

void CQuadexConsoleView::RefreshAllHardwareViews(CDocument* document) {
  ForHardwareViews(document, [](CQuadexConsoleView* view) {
    view->RefreshAllStrips();
    return true;
  });
}

HRESULT CQuadexConsoleView::ApplyHardwareState(CDocument*) { return E_NOTIMPL; }

// ---- the installed systems ----

namespace {
constexpr const char* kSystemsKey = "Quadex";
}  // namespace

int CQuadexConsoleView::CountSystems() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kSystemsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD subKeys = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    subKeys = 0;
  RegCloseKey(key);
  return static_cast<int>(subKeys);
}

HRESULT CQuadexConsoleView::GetSystemClsid(int index, CLSID* out) {
  if (out == nullptr) return E_POINTER;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExA(HKEY_CLASSES_ROOT, kSystemsKey, 0, KEY_READ, &key);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  char name[128] = {};
  error = RegEnumKeyA(key, static_cast<DWORD>(index), name, sizeof name);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  const std::u16string wide = kv::Utf8ToUtf16(name);
  if (wide.empty()) return E_FAIL;
  return CLSIDFromString(wide.c_str(), out);
}

HRESULT CQuadexConsoleView::GetSystemName(REFCLSID clsid, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  LPOLESTR wide = nullptr;
  const HRESULT hr = OleRegGetUserType(clsid, USERCLASSTYPE_FULL, &wide);
  if (FAILED(hr)) return hr;
  const std::string name = wide != nullptr ? kv::Utf16ToUtf8(wide) : std::string();
  CoTaskMemFree(wide);
  if (name.empty()) return E_FAIL;
  const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
  return S_OK;
}
