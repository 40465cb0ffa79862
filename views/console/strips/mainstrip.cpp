#include "views/console/strips/mainstrip.h"

#include <string>

#include "app/controls/consolebitmaps.h"
#include "app/document/korvantadoc.h"
#include "app/shell/transportflags.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "audio/engine/wavedevapi.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/ivumeter.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/menu.h"
#include "platform/ui/menuapi.h"
#include "views/console/consolebase.h"
#include "views/console/consoleview.h"
#include "views/console/controls/consolestrings.h"

using kv::console::ConsoleString;

namespace {

constexpr int kStripWidth = 60;
constexpr int kStripRectWidth = 64;
KV_GUID(kSwitchConnection, 0x86FB67FF, 0x6838, 0x415D, 0xAA, 0xDE, 0xE4, 0x8E, 0x4E, 0x03, 0xE5, 0xF7);
KV_GUID(kMonoSwitchParam, 0x03EEC842, 0x853D, 0x47FE, 0x9D, 0x50, 0x31, 0x76, 0x27, 0xA9, 0xB9, 0x31);
constexpr UINT kIdsMainModule = 18198;

CMainStrip::AudioFinder& Finder() {
  static CMainStrip::AudioFinder finder;
  return finder;
}

// A bus output chosen in a strip: the old and the new output, each way through the one setter.
class CBusOutputAction : public CUndoAction {
 public:
  CBusOutputAction(CKorvantaDoc* doc, int bus, int before, int after) : m_pDoc(doc), m_nBus(bus), m_nBefore(before), m_nAfter(after) {
    m_state = kDone;
  }
  std::string GetName() override { return "Ausgang"; }
  BOOL Undo() override { return Run(m_nBefore, kUndone); }
  BOOL Redo() override { return Run(m_nAfter, kDone); }

 private:
  BOOL Run(int output, State state) {
    if (!CMainStrip::SetBusOutput(m_pDoc, m_nBus, output)) return FALSE;
    m_state = state;
    return TRUE;
  }
  CKorvantaDoc* m_pDoc;
  int m_nBus;
  int m_nBefore;
  int m_nAfter;
};

CMainStrip::Device& DeviceHooks() {
  static CMainStrip::Device device;
  return device;
}

int OutputCount() { return DeviceHooks().outputCount ? DeviceHooks().outputCount() : CAudChannels::GetOutputCount(); }

CString OutputName(int output) {
  if (output < 0) return ConsoleString(kv::console::kIdsNoOutput);
  if (DeviceHooks().outputName) return DeviceHooks().outputName(output);
  return CString(CAudChannels::GetOutputDescription(output));
}

LONG BusMeter(CAudDocument* audio, int tap, int bus, IVUMeter** meter) {
  if (DeviceHooks().meter) return DeviceHooks().meter(audio, tap, bus, meter);
  return CAudChannels::GetVUMeter(audio, static_cast<VUMeterLocation>(tap), bus, meter);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainStrip, CBusStrip)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_KILLFOCUS()
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

CMainStrip::CMainStrip(CBaseConsoleView* view, int busIndex)
    : CBusStrip(view, kMainBus, busIndex),
      m_patchPoint(view != nullptr ? dynamic_cast<CKorvantaDoc*>(view->GetDocument()) : nullptr, view),
      m_meter(view != nullptr ? view->GetConsoleFont() : nullptr, this),
      m_peakLeft(0.0f),
      m_peakRight(0.0f) {
  m_nWidth = kStripWidth;
  AcquireConsoleBitmaps();
}

CMainStrip::~CMainStrip() {
  CloseMeter();
  if (m_pFxMaster != nullptr) m_pFxMaster->Release();
  m_pFxMaster = nullptr;
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  m_interleave.Unbind();
  ReleaseConsoleBitmaps();
}

CAudDocument* CMainStrip::AudioOf(CKorvantaDoc* doc) {
  if (Finder()) return Finder()(doc);
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  auto* bridge = seq != nullptr ? dynamic_cast<CSeqAudBridge*>(seq->GetAudBridge()) : nullptr;
  return bridge != nullptr ? bridge->GetAudDocument() : nullptr;
}

void CMainStrip::SetAudioFinderForTesting(AudioFinder finder) { Finder() = std::move(finder); }

void CMainStrip::SetDeviceForTesting(Device device) { DeviceHooks() = std::move(device); }

CKorvantaDoc* CMainStrip::GetProject() { return m_pView != nullptr ? dynamic_cast<CKorvantaDoc*>(m_pView->GetDocument()) : nullptr; }

CAudDocument* CMainStrip::GetAudioDocument() { return AudioOf(GetProject()); }

BOOL CMainStrip::HasEffectMasters(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  return seq != nullptr && seq->GetFxMasterCount() > 0 ? TRUE : FALSE;
}

CString CMainStrip::GetModuleName() const {
  CString format = ConsoleString(kIdsMainModule);
  CString name;
  name.Format(format.GetString(), m_nBusIndex);
  return name;
}

BOOL CMainStrip::CreateControls(BOOL withTitle) {
  if (!CBaseConsoleStrip::CreateControls(withTitle)) return FALSE;
  CBaseConsoleView* view = m_pView;
  const int lineHeight = view != nullptr ? view->GetLineHeight() : 13;
  const RECT titleRect = m_rcCursor;
  const ControlInfo* title = FindRecord(kTitle);
  const LONG top = title != nullptr ? title->rect.top : 0;
  RECT cursor = title != nullptr ? title->rect : titleRect;
  cursor.bottom = cursor.top + 40;
  ::OffsetRect(&cursor, 0, 2);
  const BOOL masters = HasEffectMasters(GetProject());
  if (masters && CreateEffectsBin(m_patchPoint, cursor)) {
    m_pFirstFocus = &m_patchPoint;
  }
  m_pSection = std::make_unique<CPatchSection>(m_patchPoint.GetSafeHwnd() != nullptr ? &m_patchPoint : nullptr, kStripWidth, -1);
  m_pSection->Show();
  RECT section{};
  m_pSection->GetRect(&section);
  const int sectionHeight = section.bottom - section.top;
  ::OffsetRect(&cursor, 0, sectionHeight + 4);

  // The meter and the peak lamps beside it.
  cursor.right = cursor.left + 20;
  cursor.bottom = cursor.top + m_nMeterHeight;
  if (m_meter.Create(nullptr, "", WS_CHILD | WS_VISIBLE, cursor, this, kMeter)) {
    MapWindow(m_meter.m_hWnd, kMeter);
    m_tips[kMeter] = "Summenanzeige";
    m_meter.SetSplit(FALSE);
    if (view != nullptr) {
      SetPlaybackMeterFlags(view->m_dwMainMeterOptions);
      m_meter.SetRangeDb(static_cast<int>(view->m_dwMainMeterRange));
    }
  }
  const RECT leftPeak{cursor.left, cursor.bottom - 20, cursor.left + 12, cursor.bottom + 4};
  const RECT rightPeak{cursor.left + 12, cursor.bottom - 20, cursor.left + 24, cursor.bottom + 4};
  for (auto [peak, rect, id] : {std::tuple{&m_peakLeft, leftPeak, kPeakLeft}, std::tuple{&m_peakRight, rightPeak, kPeakRight}}) {
    if (!peak->Create(nullptr, "", WS_CHILD, rect, this, id)) continue;
    MapWindow(peak->m_hWnd, id);
    m_tips[id] = id == kPeakLeft ? "Peak-Anzeige links" : "Peak-Anzeige rechts";
    peak->Setup(FALSE, RGB(255, 0, 0), RGB(0, 255, 0), TRUE, ::GetSysColor(COLOR_BTNFACE));
  }
  ::OffsetRect(&cursor, 0, (cursor.bottom - cursor.top) + 4);

  // The interleave button, drawn as record 1222.
  const RECT interleaveRect{(m_nWidth - 29) / 2, cursor.top, (m_nWidth - 29) / 2 + 29, cursor.top + 22};
  m_interleave.SetValueTextKind(CBaseConsoleControl::kTextInterleave);
  CString name;
  name.Format("Spur %d Auto/Mono/Stereo", m_nBusIndex + 1);
  m_interleave.SetName(name);
  m_interleave.SetRangeOnce(0.0f, 1.0f);
  m_interleave.m_pOwner = this;
  m_interleave.m_nId = kInterleave;
  m_interleave.m_rect = interleaveRect;
  AddRecord(new ControlInfo{kInterleave, interleaveRect, nullptr, FALSE, 0});

  // Balance.
  ::OffsetRect(&cursor, 0, (cursor.bottom - cursor.top) + 4);
  cursor.right = cursor.left + 56;
  cursor.bottom = cursor.top + 12;
  if (m_balance.Create(nullptr, "", WS_CHILD | WS_VISIBLE, cursor, this, kVolumeRight)) {
    m_balance.CMFC_PanFader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f, 0, kNoGangColour, "");
    m_balance.SetDefault(64.0f);
    m_balance.m_fFineStep = 1.0f / 128.0f;
    MapWindow(m_balance.m_hWnd, kVolumeRight);
    m_balance.SetValueTextKind(CBaseConsoleControl::kTextPan);
    name.Format(ConsoleString(kv::console::kIdsMainBalance).GetString(), m_nBusIndex + 1);
    m_balance.SetName(name);
    m_balance.SetRangeOnce(0.0f, 127.0f);
    m_balance.m_pOwner = this;
    m_balance.m_nId = kVolumeRight;
    m_balance.m_controller.m_value = 10;
    m_balance.m_channel.m_value = m_nBusIndex;
    m_pLastFocus = &m_balance;
  }
  ::OffsetRect(&cursor, 33, 0);

  // Volume.
  ::OffsetRect(&cursor, 0, (cursor.bottom - cursor.top) + 4);
  cursor.right = cursor.left + 33;
  cursor.bottom = cursor.top + 191;
  if (m_volume.Create(nullptr, "", WS_CHILD | WS_VISIBLE, cursor, this, kVolume)) {
    MapWindow(m_volume.m_hWnd, kVolume);
    m_volume.SetValueTextKind(CBaseConsoleControl::kTextGain);
    name.Format(ConsoleString(kv::console::kIdsMainVolume).GetString(), m_nBusIndex + 1);
    m_volume.SetName(name);
    m_volume.CMFC_Fader::SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f);
    m_volume.SetColor(kNoGangColour);
    m_volume.SetDefault(101.0f);
    m_volume.SetRangeOnce(0.0f, 127.0f);
    AddFaderMarks();
    m_volume.m_pOwner = this;
    m_volume.m_nId = kVolume;
    m_volume.m_controller.m_value = 40 + m_nBusIndex / 8;
    m_volume.m_channel.m_value = 2 * (m_nBusIndex % 8);
    if (m_pFirstFocus == nullptr) m_pFirstFocus = &m_volume;
  }
  ::OffsetRect(&cursor, 33, 0);

  // The output record.
  ::OffsetRect(&cursor, 0, (cursor.bottom - cursor.top) + 4);
  const RECT outputRect{0, cursor.top, kStripRectWidth, cursor.top + lineHeight + 2};
  AddRecord(new ControlInfo{kOutput, outputRect, new CString, FALSE, 0});
  SetOutput(GetOutput(), 2);

  m_rcStrip = RECT{m_rcStrip.left, top, m_rcStrip.left + kStripRectWidth, outputRect.bottom + 2};
  SetBus(m_nBusIndex);
  CKorvantaDoc* doc = GetProject();
  m_dwUpdateStamp = doc != nullptr && doc->GetSeq() != nullptr ? static_cast<DWORD>(doc->GetSeq()->GetNow()) : 0;
  BindControls();
  if (GetSafeHwnd() != nullptr) {
    SetWindowPos(nullptr, 0, 0, kStripRectWidth, m_rcStrip.bottom - m_rcStrip.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

void CMainStrip::AddFaderMarks() { SetDecibelMarkings(m_volume); }

HRESULT CMainStrip::BindControls() {
  const CString module = GetModuleName();
  const GUID* continuous = &CKorvConsoleControl::kContinuousType;
  struct Binding {
    CKorvConsoleControl* control;
    double neutral;
    const GUID* connection;
    const GUID* kind;
  } bindings[] = {
      {&m_volume, 101.0 / 127.0, continuous, &GUID_ParamGain},
      {&m_balance, 0.5, continuous, &GUID_ParamPan},
      {&m_interleave, 0.0, &kSwitchConnection, &kMonoSwitchParam},
  };
  for (const Binding& b : bindings) {
    CString parameter;
    CTrack::GetNamedGuidName(b.kind, &parameter);
    const HRESULT hr = b.control->Bind(module.GetString(), b.neutral, b.connection, &CONTAINER_MAIN, m_nBusIndex, nullptr,
                                       b.kind, parameter.GetString(), static_cast<DWORD>(-1));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CMainStrip::SetBus(int busIndex) {
  m_nBusIndex = busIndex;
  CKorvantaDoc* doc = GetProject();
  if (HasEffectMasters(doc)) {
    if (m_pFxMaster != nullptr) m_pFxMaster->Release();
    m_pFxMaster = nullptr;
    IFxChain* chain = nullptr;
    if (!doc->GetSeq()->GetFxMaster(busIndex, &m_pFxMaster, &chain, 0) || m_pFxMaster == nullptr) return;
    if (chain != nullptr && m_patchPoint.GetSafeHwnd() != nullptr) {
      CSeq* seq = doc->GetSeq();
      m_patchPoint.SetChainLocator([seq, busIndex]() -> IFxChain* {
        IFxMaster* master = nullptr;
        IFxChain* found = nullptr;
        if (!seq->GetFxMaster(busIndex, &master, &found, 0)) return nullptr;
        if (master != nullptr) master->Release();
        return found;
      });
      m_patchPoint.SetEffectChain(chain, 0, FALSE);
    }
  }
  if (CAudDocument* audio = GetAudioDocument()) SetName(audio->GetVirtualBusDescription(busIndex));
}

int CMainStrip::GetAutoInterleave() {
  CAudDocument* audio = GetAudioDocument();
  return audio != nullptr ? audio->GetVirtualBusInterleave(m_nBusIndex) : 2;
}

int CMainStrip::GetOutput() {
  CAudDocument* audio = GetAudioDocument();
  return audio != nullptr ? audio->GetVirtualBusHardwareDest(m_nBusIndex) : 0;
}

BOOL CMainStrip::SetBusOutput(CKorvantaDoc* doc, int bus, int output) {
  CAudDocument* audio = AudioOf(doc);
  if (audio == nullptr) return FALSE;
  audio->SetVirtualBusHardwareDest(bus, output);
  doc->SetModifiedFlag(TRUE);
  doc->NotifyViews(nullptr, 7, static_cast<LONG>(-1));
  return TRUE;
}

void CMainStrip::RefreshOutputText(int output) {
  ControlInfo* record = FindRecord(kOutput);
  if (record == nullptr) return;
  *record->text = OutputName(output);
  if (GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, TRUE);
}

void CMainStrip::SetOutput(int output, DWORD flags) {
  if ((flags & 1) != 0) SetBusOutput(GetProject(), m_nBusIndex, output);
  if ((flags & 2) != 0) RefreshOutputText(output);
}

void CMainStrip::ChooseOutput(int output) {
  CKorvantaDoc* doc = GetProject();
  if (doc == nullptr) return;
  const int before = GetOutput();
  CMeterPause pause(m_pView, TRUE);
  CTransportEditGuard guard(doc->GetSeq());
  SetOutput(output, 3);
  doc->GetUndoHistory().Add(new CBusOutputAction(doc, m_nBusIndex, before, output));
}

HMENU CMainStrip::BuildOutputMenu() {
  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  const int current = GetOutput();
  ::AppendMenuA(menu, MF_STRING | (current < 0 ? MF_CHECKED : 0), kFirstOutputCommand,
                ConsoleString(kv::console::kIdsNoOutput).GetString());
  const int outputs = OutputCount();
  for (int i = 0; i < outputs && kFirstOutputCommand + 1 + static_cast<UINT>(i) <= kLastOutputCommand; ++i) {
    ::AppendMenuA(menu, MF_STRING | (i == current ? MF_CHECKED : 0), kFirstOutputCommand + 1 + static_cast<UINT>(i),
                  OutputName(i).GetString());
  }
  return menu;
}

void CMainStrip::OpenEffectProps() {
  if (m_patchPoint.GetSafeHwnd() != nullptr) m_patchPoint.OpenSelectedEffectProperties(2);  // a main bus's insert
}

void CMainStrip::ShowOutputMenu() {
  ControlInfo* record = FindRecord(kOutput);
  if (record == nullptr || GetSafeHwnd() == nullptr) return;
  HMENU menu = BuildOutputMenu();
  if (menu == nullptr) return;
  POINT at{record->rect.left, record->rect.bottom};
  ClientToScreen(&at);
  const UINT chosen =
      static_cast<UINT>(::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
  const int outputs = OutputCount();
  ::DestroyMenu(menu);
  if (chosen >= kFirstOutputCommand && chosen <= kFirstOutputCommand + static_cast<UINT>(outputs)) {
    ChooseOutput(static_cast<int>(chosen) - static_cast<int>(kFirstOutputCommand) - 1);
  }
}

void CMainStrip::ShowInterleave(int interleave, DWORD flags) {
  if ((flags & 1) != 0) {
    const float value = interleave == 2 ? 1.0f : 0.0f;
    // The engine's switch of the bus takes the value from the parameter; the picture follows the
    // audio document once it did.
    m_interleave.SetValue(value, 2);
    m_interleave.NotifyPosition(value);
    SetDocumentModified();
  }
  if ((flags & 2) != 0 && GetSafeHwnd() != nullptr) {
    if (ControlInfo* record = FindRecord(kInterleave)) InvalidateRect(&record->rect, FALSE);
  }
}

void CMainStrip::ApplyButtonState(EStripControlIds id, DWORD) {
  if (id != kInterleave) return;
  const float v = m_interleave.GetValue();
  const int shown = v == 0.0f ? 0 : v < 0.5f ? 1 : 2;
  ShowInterleave(shown, 2);
}

void CMainStrip::ApplyVolume(float value, DWORD flags) {
  if ((flags & 1) != 0) {
    m_volume.NotifyPosition(value);
    SetDocumentModified();
  }
  if ((flags & 2) != 0) m_volume.SetValue(value, 2);
}

void CMainStrip::ApplyBalance(float value, DWORD flags) {
  if ((flags & 1) != 0) {
    m_balance.NotifyPosition(value);
    SetDocumentModified();
  }
  if ((flags & 2) != 0) m_balance.SetValue(value, 2);
}

void CMainStrip::OnUpdate(CWnd*, DWORD hint, DWORD parameter) {
  switch (hint) {
    case 7:
    case 26:
      if (CAudDocument* audio = GetAudioDocument()) SetName(audio->GetVirtualBusDescription(m_nBusIndex));
      SetOutput(GetOutput(), 2);
      break;
    case 13:
      if (parameter != m_dwUpdateStamp) {
        RefreshControls();
        m_dwUpdateStamp = parameter;
      }
      break;
    case 22:
      if (m_patchPoint.GetEffectChain() != nullptr) m_patchPoint.SetEffectChain(m_patchPoint.GetEffectChain(), 0, TRUE);
      BindControls();
      break;
    case 24:
      if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
      break;
    case 27: BindControls(); break;
    case 28: CloseMeter(); break;
    case 29: OpenMeter(); break;
    default: break;
  }
}

BOOL CMainStrip::RefreshControls() {
  if (FAILED(m_volume.RefreshFromParameter())) return FALSE;
  return SUCCEEDED(m_balance.RefreshFromParameter()) ? TRUE : FALSE;
}

// ---- meters ----

HRESULT CMainStrip::OpenMeter() {
  if (m_pMeterObject != nullptr) return S_OK;
  if (m_dwShowPlaybackMeters == 0) return S_FALSE;
  const DWORD tap = m_pView != nullptr ? m_pView->m_dwMainMeterTap : 6;
  IVUMeter* meter = nullptr;
  const LONG result = BusMeter(GetAudioDocument(), static_cast<int>(tap), m_nBusIndex, &meter);
  if (result != 0 || meter == nullptr) return E_FAIL;
  m_pMeterObject = meter;
  const HRESULT hr = m_pMeterObject->Enable(m_pView != nullptr ? m_pView->m_dwMainMeterFlags : 5);
  if (m_meter.GetSafeHwnd() != nullptr) {
    if (m_pView != nullptr) SetPlaybackMeterFlags(m_pView->m_dwMainMeterOptions);
    m_meter.SetRangeDb(GetMeterRange());
  }
  return hr;
}

void CMainStrip::CloseMeter() {
  if (m_pMeterObject == nullptr) return;
  m_pMeterObject->Enable(0);
  m_pMeterObject->Release();
  m_pMeterObject = nullptr;
}

IVUMeter* CMainStrip::GetVUMeter() {
  if (m_pMeterObject != nullptr) m_pMeterObject->AddRef();
  return m_pMeterObject;
}

void CMainStrip::ClearMeterPeakHold() {
  if (m_meter.GetSafeHwnd() != nullptr) m_meter.Reset(TRUE);
}

void CMainStrip::ResetMeters() {
  if (m_meter.GetSafeHwnd() != nullptr) m_meter.Reset(FALSE);
  if (m_peakLeft.GetSafeHwnd() != nullptr) m_peakLeft.Reset();
  if (m_peakRight.GetSafeHwnd() != nullptr) m_peakRight.Reset();
}

void CMainStrip::UpdateMeters() {
  if (m_meter.GetSafeHwnd() != nullptr && m_meter.IsWindowVisible()) {
    if (m_pMeterObject != nullptr) m_meter.Update();
    return;
  }
  if (m_peakLeft.GetSafeHwnd() != nullptr && m_peakLeft.IsWindowVisible() && m_pMeterObject != nullptr) {
    m_peakLeft.Update(m_pMeterObject, 0);
    if (m_peakRight.GetSafeHwnd() != nullptr && m_peakRight.IsWindowVisible()) m_peakRight.Update(m_pMeterObject, 1);
  }
}

void CMainStrip::SetPlaybackMeterRange(int db) {
  m_nMeterRange = db;
  if (m_meter.GetSafeHwnd() != nullptr) m_meter.SetRangeDb(db);
}

void CMainStrip::SetPlaybackMeterFlags(DWORD flags) {
  if (m_meter.GetSafeHwnd() == nullptr) return;
  m_meter.m_dwDisplayFlags.store(flags);
  m_meter.Invalidate(FALSE);
}

void CMainStrip::SetMeterEnable(DWORD flags) {
  if (m_pMeterObject != nullptr) m_pMeterObject->Enable(flags);
}

void CMainStrip::RestartMeters(DWORD) {
  CloseMeter();
  OpenMeter();
}

void CMainStrip::SetShowPlaybackMeters(DWORD show) {
  m_dwShowPlaybackMeters = show;
  const int how = show != 0 ? SW_SHOW : SW_HIDE;
  if (m_dwPeakOnly == 0) {
    if (m_meter.GetSafeHwnd() != nullptr) m_meter.ShowWindow(how);
  } else {
    if (m_peakLeft.GetSafeHwnd() != nullptr) m_peakLeft.ShowWindow(how);
    if (m_peakRight.GetSafeHwnd() != nullptr) m_peakRight.ShowWindow(how);
  }
  if (show != 0) {
    OpenMeter();
  } else {
    CloseMeter();
  }
}

void CMainStrip::SetPeakOnly(DWORD peakOnly) {
  m_dwPeakOnly = peakOnly;
  if (m_dwShowPlaybackMeters != 0) {
    if (m_meter.GetSafeHwnd() != nullptr) m_meter.ShowWindow(peakOnly != 0 ? SW_HIDE : SW_SHOW);
    for (CPeakIndicator* peak : {&m_peakLeft, &m_peakRight}) {
      if (peak->GetSafeHwnd() != nullptr) peak->ShowWindow(peakOnly != 0 ? SW_SHOW : SW_HIDE);
    }
  }
  if (m_dwShowPlaybackMeters != 0 && (g_bPlaying || g_bRecording)) {
    OpenMeter();
  } else {
    CloseMeter();
  }
}

// ---- layout ----

BOOL CMainStrip::ShowSection(DWORD which, DWORD how) {
  if (which == 1) return TRUE;
  if (which != 0 || m_pSection == nullptr) return FALSE;
  if (how == 0 && m_pSection->IsVisible()) {
    m_pSection->Hide();
  } else if (how == 2 && !m_pSection->IsVisible()) {
    m_pSection->Show();
  } else {
    return FALSE;
  }
  m_pSection->Recalc();
  MoveStrip(0, 0, FALSE);
  return TRUE;
}

int CMainStrip::GetTitleHeight() {
  RECT section{};
  if (m_pSection != nullptr) m_pSection->GetRect(&section);
  const int height = CBaseConsoleStrip::GetTitleHeight() + (section.bottom - section.top);
  m_rcStrip.bottom = m_rcStrip.top + height;
  return height;
}

void CMainStrip::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, resize);
  if (!m_bCreated) return;
  const int W = m_nWidth;
  const int H = m_pView != nullptr ? m_pView->GetLineHeight() : 13;
  RECT section{};
  if (m_pSection != nullptr) {
    m_pSection->MoveTo(POINT{m_rcCursor.left + 1, m_rcCursor.top + 2});
    m_pSection->GetRect(&section);
  }
  const int sectionHeight = section.bottom - section.top;
  RECT client{};
  if (GetSafeHwnd() != nullptr) GetClientRect(&client);
  const LONG bottom = std::max(client.bottom, static_cast<LONG>(m_rcStrip.bottom - m_rcStrip.top));
  const LONG Y = bottom - H - 4;
  if (ControlInfo* output = FindRecord(kOutput)) ::OffsetRect(&output->rect, 0, Y - output->rect.top);
  if (m_volume.GetSafeHwnd() != nullptr) m_volume.SetWindowPos(nullptr, W / 2 - 16, Y - 193, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (m_balance.GetSafeHwnd() != nullptr) m_balance.SetWindowPos(nullptr, m_rcCursor.left, Y - 207, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  LONG interleaveTop = Y - 207 - 22 - 4;
  if (ControlInfo* interleave = FindRecord(kInterleave)) {
    interleave->rect = RECT{(W - 29) / 2, interleaveTop, (W - 29) / 2 + 29, interleaveTop + 22};
    m_interleave.m_rect = interleave->rect;
  }
  const LONG meterTop = m_rcCursor.top + 2 + sectionHeight + 4;
  if (m_meter.GetSafeHwnd() != nullptr) {
    m_meter.SetWindowPos(nullptr, W / 2 - 10, meterTop, 20, std::max<LONG>(0, interleaveTop - 4 - meterTop), SWP_NOZORDER);
  }
  if (m_peakLeft.GetSafeHwnd() != nullptr) m_peakLeft.SetWindowPos(nullptr, W / 2 - 16, interleaveTop - 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (m_peakRight.GetSafeHwnd() != nullptr) m_peakRight.SetWindowPos(nullptr, W / 2 + 16, interleaveTop - 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  if (resize) UpdateTitleWidth();
}

void CMainStrip::UpdateTitleWidth() {
  CBaseConsoleStrip::UpdateTitleWidth();
  if (m_pSection != nullptr) m_pSection->SetWidth(m_nWidth - 4);
}

void CMainStrip::SetBackgroundColor(COLORREF colour) {
  CBaseConsoleStrip::SetBackgroundColor(colour);
  if (!m_bCreated) return;
  m_volume.SetGangColor(colour);
  m_balance.SetGangColor(colour);
  if (m_meter.GetSafeHwnd() != nullptr) m_meter.Invalidate(FALSE);
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CMainStrip::SetIndex(int index) { m_nStripIndex = index; }

CBaseConsoleControl* CMainStrip::GetControl(EStripControlIds id) {
  switch (id) {
    case kVolume: return &m_volume;
    case kVolumeRight: return &m_balance;
    case kInterleave: return &m_interleave;
    default: return nullptr;
  }
}

void CMainStrip::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  list.push_back(&m_volume);
  list.push_back(&m_balance);
}

// ---- focus ----

void CMainStrip::SelectRecord(EStripControlIds id) {
  ClearRecordSelection(this);
  if (ControlInfo* record = FindRecord(id)) {
    record->selected = TRUE;
    if (GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, TRUE);
  }
  if (GetSafeHwnd() != nullptr) SetFocus();
}

BOOL CMainStrip::FocusNext(EStripControlIds current) {
  auto focus = [this](CWnd& window) {
    if (window.GetSafeHwnd() == nullptr) return;
    ClearRecordSelection(this);
    window.SetFocus();
  };
  switch (current) {
    case kTitle: focus(m_patchPoint); return TRUE;
    case kEffectsBin: SelectRecord(kInterleave); return TRUE;
    case kInterleave: focus(m_volume); return TRUE;
    case kVolume: focus(m_balance); return TRUE;
    case kVolumeRight: SelectRecord(kOutput); return TRUE;
    case kOutput: return FALSE;
    default: return TRUE;
  }
}

BOOL CMainStrip::FocusPrevious(EStripControlIds current) {
  auto focus = [this](CWnd& window) {
    if (window.GetSafeHwnd() == nullptr) return;
    ClearRecordSelection(this);
    window.SetFocus();
  };
  switch (current) {
    case kEffectsBin: return FALSE;
    case kInterleave: focus(m_patchPoint); return TRUE;
    case kVolume: SelectRecord(kInterleave); return TRUE;
    case kVolumeRight: focus(m_volume); return TRUE;
    case kOutput:
      if (m_balance.GetSafeHwnd() != nullptr) focus(m_balance);
      else focus(m_volume);
      return TRUE;
    default: return TRUE;
  }
}

// ---- input ----

BOOL CMainStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (lParam == 0 && id >= kFirstOutputCommand && id <= kLastOutputCommand) {
    const int outputs = OutputCount();
    if (id <= kFirstOutputCommand + static_cast<UINT>(outputs)) ChooseOutput(static_cast<int>(id - kFirstOutputCommand) - 1);
    return TRUE;
  }
  const EStripControlIds sender = IdFromWindow(reinterpret_cast<HWND>(lParam));
  if (code == 0x0100 && HandleNavigationKey(sender)) return TRUE;
  OnGangGesture(sender, code, 0);
  if (sender == kVolume || sender == kVolumeRight) {
    const bool volume = sender == kVolume;
    auto* control = volume ? static_cast<CKorvConsoleControl*>(&m_volume) : &m_balance;
    CWnd* window = volume ? static_cast<CWnd*>(&m_volume) : &m_balance;
    auto* console = dynamic_cast<CKorvConsoleView*>(m_pView);
    // The console's tool bar reads out the volume's gain and the balance's controller value.
    const auto readout = [&] {
      if (console == nullptr) return;
      if (volume) console->ShowGainReadout(control);
      else console->ShowValueReadout(control, 10, -1, -1);
    };
    const auto apply = [&] {
      if (volume) ApplyVolume(control->GetValue(), 1);
      else ApplyBalance(control->GetValue(), 1);
      readout();
    };
    switch (code) {
      case 0x0007: readout(); return TRUE;
      case 0x0100:
        if ((::GetKeyState(VK_APPS) & 0x8000) != 0) {
          RECT r{};
          window->GetWindowRect(&r);
          ShowControlMenu(r, control, FALSE);
        } else {
          apply();
        }
        return TRUE;
      case 0x0201:
        if (m_pView != nullptr) m_pView->SetContextControl(control);
        apply();
        return TRUE;
      case 0x0200:
      case 0x0203: apply(); return TRUE;
      case 0x0202:
      case 0x0101:
        if (m_pView != nullptr) m_pView->ClearContextControl();
        return TRUE;
      case 0x0204: {
        POINT p{};
        const BOOL pressed = volume ? m_volume.GetRightClickPoint(&p) : m_balance.GetRightClickPoint(&p);
        if (pressed && m_pView != nullptr) {
          RECT r{};
          window->GetWindowRect(&r);
          m_pView->ShowControlMenu(control, r.left + p.x, r.top + p.y);
        }
        return TRUE;
      }
      case 0x8000:
        if (control->GetValueSource() == 1) {
          if (volume) ApplyVolume(control->GetValue(), 1);
          else ApplyBalance(control->GetValue(), 1);
        }
        return TRUE;
      default: return TRUE;
    }
  }
  if (sender == kMeter && code == 0x0201) {
    if (m_pView != nullptr) m_pView->ResetOtherStripsPeaks(this);
    return TRUE;
  }
  if (sender == kEffectsBin) {
    if (code == 0x0100 && (::GetKeyState(VK_APPS) & 0x8000) != 0) {
      RECT r{};
      m_patchPoint.GetWindowRect(&r);
      ShowControlMenu(r, nullptr, FALSE);
    } else if (code == 0x0203) {
      OpenEffectProps();
    }
    return TRUE;
  }
  return CBusStrip::OnCommand(wParam, lParam);
}

void CMainStrip::OnLButtonDown(UINT, CPoint point) {
  const POINT p{point.x, point.y};
  if (const EStripControlIds hit = RecordAt(p); hit != 0) OnGangGesture(hit, WM_LBUTTONDOWN, 0);
  for (EStripControlIds id : {kTitle, kOutput, kInterleave}) {
    ControlInfo* record = FindRecord(id);
    if (record == nullptr || !::PtInRect(&record->rect, p)) continue;
    if (id == kOutput) {
      if (!g_bPlaying && !g_bRecording) ShowOutputMenu();
      SelectRecord(kOutput);
    } else if (id == kInterleave) {
      int n = GetAutoInterleave() + 1;
      if (n == 3) n = 0;
      ShowInterleave(n, 3);
      SelectRecord(kInterleave);
    }
    return;
  }
}

void CMainStrip::OnLButtonUp(UINT, CPoint point) { EndGestureAt(POINT{point.x, point.y}); }

void CMainStrip::OnKeyUp(UINT key, UINT repeat, UINT flags) { ForwardKeyUp(key, repeat, flags); }

void CMainStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const EStripControlIds selected = GetSelectedRecord();
  if (selected != 0) OnGangGesture(selected, WM_KEYDOWN, key);
  if ((selected == kOutput || selected == kInterleave) && TabFromRecord(selected, key)) return;
  if (selected == kOutput) {
    const int output = GetOutput();
    switch (key) {
      case VK_RETURN:
        if (!g_bPlaying && !g_bRecording) ShowOutputMenu();
        return;
      case VK_UP:
        if (output > -1) ChooseOutput(output - 1);
        return;
      case VK_DOWN:
        if (output < OutputCount() - 1) ChooseOutput(output + 1);
        return;
      default: break;
    }
  }
  if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
}

void CMainStrip::OnKillFocus(CWnd*) { ClearRecordSelection(this); }

void CMainStrip::OnRButtonDown(UINT flags, CPoint point) {
  if (ControlInfo* interleave = FindRecord(kInterleave); interleave != nullptr && ::PtInRect(&interleave->rect, POINT{point.x, point.y})) {
    POINT screen{point.x, point.y};
    ClientToScreen(&screen);
    if (m_pView != nullptr) m_pView->ShowButtonMenu(&m_interleave, screen.x, screen.y);
    return;
  }
  CBusStrip::OnRButtonDown(flags, point);
}

void CMainStrip::OnPaint() {
  CPaintDC dc(this);
  PaintBackground(&dc);
  CFont* old = m_pView != nullptr ? dc.SelectObject(m_pView->GetConsoleFont()) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  PaintTitle(&dc);
  if (ControlInfo* output = FindRecord(kOutput)) DrawTitleRecord(&dc, *output);
  if (ControlInfo* interleave = FindRecord(kInterleave)) {
    const HBITMAP picture = GetButtonBitmap(GetAutoInterleave() == 2 ? kInterleaveStereo : kInterleaveMono);
    if (picture != nullptr) {
      const RECT& r = interleave->rect;
      DrawTransparentBitmap(&dc, picture, r.left + 1, r.top + 1, (r.right - 3) - (r.left + 1), (r.bottom - 1) - (r.top + 1));
    }
  }
  if (old != nullptr) dc.SelectObject(old);
}
