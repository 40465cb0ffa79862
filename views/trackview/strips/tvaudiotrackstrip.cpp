#include "views/trackview/strips/tvaudiotrackstrip.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "audio/base/audchannels.h"
#include "audio/base/audtrack.h"
#include "audio/engine/wavedevapi.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "audio/mix/ivumeter.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/audiobus.h"
#include "platform/mfc/file.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/trackview/trackview.h"
#include "views/trackview/tvbaseview.h"

namespace {

constexpr UINT kIdsConnectionName = 18197;
constexpr int kLegacySends = 16;
constexpr int kFieldBytes = 4;

CTVAudioTrackStrip::MeterSource g_meterSource = nullptr;

// The class's two icons: loaded by the first strip, deleted by the last.
int g_instances = 0;
HBITMAP g_stereo = nullptr;
HBITMAP g_mono = nullptr;

HBITMAP LoadIcon(UINT id) {
  return static_cast<HBITMAP>(::LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The major number of the program that wrote the project (0 when unknown).
int WriterMajorVersion(CSeq* seq) {
  if (seq == nullptr) return 0;
  const CString text = seq->GetFileVersion();
  return text.IsEmpty() ? 0 : std::atoi(text.GetString());
}

}  // namespace

// ---- the saved record ----

RecordRead ReadAudioStripRecord(CFile* file, AudioStripRecord* record) {
  if (file == nullptr || record == nullptr) return RecordRead::kRefused;
  const ULONGLONG at = file->GetPosition();
  auto back = [&](RecordRead result) {
    file->Seek(static_cast<LONGLONG>(at), CFile::begin);
    return result;
  };
  GUID tag{};
  if (file->Read(&tag, sizeof(tag)) != sizeof(tag)) return back(RecordRead::kAbsent);
  if (tag != GUID_TVAudioStripState) return back(RecordRead::kAbsent);
  std::int32_t version = 0;
  std::uint32_t size = 0;
  if (file->Read(&version, 4) != 4 || file->Read(&size, 4) != 4) return back(RecordRead::kRefused);
  const ULONGLONG start = file->GetPosition();
  const ULONGLONG length = file->GetLength();
  // A payload reaching past the data is damage: nothing of it is applied.
  if (start > length || size > length - start) return back(RecordRead::kRefused);
  AudioStripRecord read = *record;
  read.version = version;
  read.fields = 0;
  const int wanted = version > 2 ? 5 : version > 1 ? 4 : 0;
  std::int32_t* const fields[] = {&read.options, &read.location, &read.range, &read.enable, &read.shown};
  const int whole = static_cast<int>(std::min<std::uint32_t>(size / kFieldBytes, 5));
  for (int i = 0; i < std::min(wanted, whole); ++i) {
    if (file->Read(fields[i], kFieldBytes) != kFieldBytes) return back(RecordRead::kRefused);
    ++read.fields;
  }
  file->Seek(static_cast<LONGLONG>(start + size), CFile::begin);
  *record = read;
  return RecordRead::kRead;
}

void WriteAudioStripRecord(CFile* file, const AudioStripRecord& record) {
  if (file == nullptr) return;
  const GUID tag = GUID_TVAudioStripState;
  const std::int32_t version = AudioStripRecord::kVersion;
  file->Write(&tag, sizeof(tag));
  file->Write(&version, 4);
  const ULONGLONG sizeAt = file->GetPosition();
  std::uint32_t size = 0;
  file->Write(&size, 4);
  const ULONGLONG start = file->GetPosition();
  for (std::int32_t value : {record.options, record.location, record.range, record.enable, record.shown})
    file->Write(&value, 4);
  const ULONGLONG end = file->GetPosition();
  size = static_cast<std::uint32_t>(end - start);
  file->Seek(static_cast<LONGLONG>(sizeAt), CFile::begin);
  file->Write(&size, 4);
  file->Seek(static_cast<LONGLONG>(end), CFile::begin);
}

// ---- construction ----

BEGIN_MESSAGE_MAP(CTVAudioTrackStrip, CTVTrackStrip)
ON_WM_CREATE()
END_MESSAGE_MAP()

void CTVAudioTrackStrip::SetMeterSourceForTesting(MeterSource source) { g_meterSource = source; }

CTVAudioTrackStrip::CTVAudioTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document)
    : CTVTrackStrip(pane, track, trackIndex, document, kStripAudioTrack),
      m_bin(this, document, pane),
      m_input(this),
      m_output(this) {
  m_sends.reserve(10);
  m_bin.SetLevelMask(2);
  m_input.SetLevelMask(4);
  m_output.SetLevelMask(4);
  if (m_pDropTarget != nullptr) m_pDropTarget->SetTarget(&m_bin);
  RefreshOutputBus();
  m_dwMeterLocation = kVUTrackPostFader;
  if (g_instances++ == 0) {
    g_stereo = LoadIcon(m_bLowColour ? kIconStereoLow : kIconStereo);
    g_mono = LoadIcon(m_bLowColour ? kIconMonoLow : kIconMono);
  }
  SetInputMeterLocation(kVUTrackSource2);
}

CTVAudioTrackStrip::~CTVAudioTrackStrip() {
  ReleaseInputMeter();
  if (--g_instances == 0) {
    if (g_stereo != nullptr) ::DeleteObject(g_stereo);
    if (g_mono != nullptr) ::DeleteObject(g_mono);
    g_stereo = g_mono = nullptr;
  }
  // The factory's controls go with the site's list: the site deletes them (they are its own).
  DeleteAllControls();
}

CAudDocument* CTVAudioTrackStrip::AudioDocument() const {
  CKorvantaDoc* document = GetDocument();
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

void CTVAudioTrackStrip::DeleteAllControls() {
  RemoveControl(&m_bin);
  RemoveControl(&m_input);
  RemoveControl(&m_output);
  CTVTrackStrip::DeleteAllControls();
  m_sends.clear();
  m_pVolume = nullptr, m_pTrim = nullptr, m_pPan = nullptr, m_pInterleave = nullptr, m_pPhase = nullptr;
}

// ---- the factory ----

CTVControl* CTVAudioTrackStrip::CreateControl(const GUID* kind, CTVControlSite* site, int index) {
  if (kind == nullptr) return nullptr;
  CTrack* track = GetTrack();
  struct Made {
    CTVControl* control = nullptr;
    DWORD mask = 7;
    const GUID* controlGuid = nullptr;
    const GUID* type = nullptr;  // null: not connected
    double neutral = 0.0;
    double offset = 0.0;
    DWORD number = static_cast<DWORD>(-1);
  } made;
  const DWORD aux = static_cast<DWORD>(index);
  if (*kind == GUID_ParamGain) {
    made = {new CTVVolumeControl(site), 1, &GUID_TVVolumeControl, &CONNTYPE_CONTROL, kNeutralGain, kNeutralGain};
  } else if (*kind == GUID_ParamPan) {
    made = {new CTVTrackPanControl(site), 1, &GUID_TVPanControl, &CONNTYPE_CONTROL, kNeutralPan, kNeutralPan};
  } else if (*kind == GUID_ParamAuxSendPan) {
    made = {new CTVAuxPanControl(site, index), 2, nullptr, &CONNTYPE_CONTROL, 0.5, 0.5, aux};
  } else if (*kind == GUID_TVTrimKind) {
    made = {new CTVVolumeTrimControl(site), 1, &GUID_TVTrimControl};
  } else if (*kind == GUID_TVPhaseKind) {
    CAudTrack* engine = track != nullptr ? track->GetAudTrack() : nullptr;
    const double v = engine != nullptr && engine->GetInPhase() != 0 ? 1.0 : 0.0;
    made = {new CTVPhaseButton(site), 1, nullptr, &CONNTYPE_NORECORD, v, v};
  } else if (*kind == GUID_ParamAuxSendGain) {
    made = {new CTVAuxControl(site, index), 2, nullptr, &CONNTYPE_CONTROL, 0.0, kNeutralGain, aux};
  } else if (*kind == GUID_TVSendEnableKind) {
    const double v = track != nullptr ? track->GetStrip().GetUseAuxBus(index) : 0.0;
    made = {new CTVAuxEnableButton(site, index), 2, nullptr, &CONNTYPE_NORECORD, v, v, aux};
  } else if (*kind == GUID_TVSendPrePostKind) {
    const double v = track != nullptr ? track->GetStrip().GetPostFaderSend(index) : 0.0;
    made = {new CTVAuxPrePostButton(site, index), 2, nullptr, &CONNTYPE_NORECORD, v, v, aux};
  } else if (*kind == GUID_TVInterleaveKind) {
    const int mode = track != nullptr ? track->GetStrip().GetInterleave() : 0;
    const double v = mode == 1 ? 0.5 : mode == 2 ? 1.0 : 0.0;
    made = {new CTVInterleaveButton(site), 2, nullptr, &CONNTYPE_NORECORD, v, v};
  } else {
    return nullptr;
  }
  made.control->SetLevelMask(made.mask);
  if (made.controlGuid != nullptr) made.control->SetControlGuid(*made.controlGuid);
  if (made.type != nullptr) {
    made.control->Connect(ConnectionName(), made.neutral, made.offset, made.type, &CONTAINER_TRACK,
                          static_cast<DWORD>(m_nTrack), kind, KindName(kind), made.number);
  }
  AddControlTip(made.control);
  made.control->SetParameterAttributes(kind, static_cast<DWORD>(index));
  return made.control;
}

void CTVAudioTrackStrip::DeleteControl(CTVControl* control) { delete control; }

const CString& CTVAudioTrackStrip::ConnectionName() {
  if (m_nConnectionNameTrack != m_nTrack || m_connectionName.IsEmpty()) {
    m_connectionName.Format(LoadStringRing(nullptr, kIdsConnectionName), m_nTrack);
    m_nConnectionNameTrack = m_nTrack;
  }
  return m_connectionName;
}

const CString& CTVAudioTrackStrip::KindName(const GUID* kind) {
  for (const auto& [known, name] : m_kindNames)
    if (*known == *kind) return name;
  m_kindNames.emplace_back(kind, GetNamedGuidName(kind));
  return m_kindNames.back().second;
}

// ---- creation ----

void CTVAudioTrackStrip::CreateSends(int width, int height) {
  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) == 0 || factory == nullptr) return;
  CTrack* track = GetTrack();
  CKorvantaDoc* document = GetDocument();
  const int major = WriterMajorVersion(document != nullptr ? document->GetSeq() : nullptr);
  const bool older = track != nullptr && !track->GetStrip().m_bLegacySendsApplied && major > 0 && major < 10;
  const int buses = factory->GetAuxBusCount();
  const int small = width, wide = (4 * width + 5 * kGapX) / 2;
  for (int i = 0; i < buses; ++i) {
    CTVControl* enable = CreateControl(&GUID_TVSendEnableKind, this, i);
    CTVControl* level = CreateControl(&GUID_ParamAuxSendGain, this, i);
    CTVControl* pan = CreateControl(&GUID_ParamAuxSendPan, this, i);
    CTVControl* prePost = CreateControl(&GUID_TVSendPrePostKind, this, i);
    const SIZE smallSize{small, height};
    enable->SetSize(&smallSize, FALSE);
    static_cast<CTVHorizGradient*>(level)->SetControlSize(wide, height, FALSE);
    static_cast<CTVHorizGradient*>(pan)->SetControlSize(wide, height, FALSE);
    prePost->SetSize(&smallSize, FALSE);
    for (CTVControl* control : {enable, level, pan, prePost}) m_sends.push_back(control);
    if (older && i < kLegacySends) {
      CXStrip& strip = track->GetStrip();
      strip.m_bLegacySendsApplied = true;
      if (CWidgetParamConnection* c = level->GetConnection())
        c->NotifyValue(LegacySendLevelToFaderPos(strip.m_aAuxSendLevel[i]), TRUE);
      if (CWidgetParamConnection* c = pan->GetConnection())
        c->NotifyValue(LegacySendPanToValue(strip.m_aAuxSendPan[i]), TRUE);
    }
  }
}

int CTVAudioTrackStrip::OnCreate(LPCREATESTRUCT cs) {
  if (CTVStripBase::OnCreate(cs) == -1) return -1;
  BuildControls(cs != nullptr ? cs->cx : 0);
  return 0;
}

void CTVAudioTrackStrip::BuildControls(int width) {
  for (CTVControl* button : {static_cast<CTVControl*>(&m_mute), static_cast<CTVControl*>(&m_solo),
                             static_cast<CTVControl*>(&m_record)})
    AddControlTip(button);
  const int w = CTVControl::GetEightCharWidth(), h = CTVControl::GetCharHeight();
  const int slider = 3 * w + 2 * kGapX;
  CTVControl* made[3] = {CreateControl(&GUID_TVTrimKind, this, m_nOutputBus),
                         CreateControl(&GUID_ParamGain, this, m_nOutputBus),
                         CreateControl(&GUID_ParamPan, this, m_nOutputBus)};
  for (CTVControl* control : made) {
    static_cast<CTVHorizGradient*>(control)->SetControlSize(slider, h, FALSE);
    AddControl(control);
  }
  m_pTrim = static_cast<CTVVolumeTrimControl*>(made[0]);
  m_pVolume = static_cast<CTVVolumeControl*>(made[1]);
  m_pPan = static_cast<CTVTrackPanControl*>(made[2]);
  CreateSends(w, h);
  for (CTVControl* send : m_sends) AddControl(send);
  for (CTVComboControl* combo : {static_cast<CTVComboControl*>(&m_input), static_cast<CTVComboControl*>(&m_output)}) {
    combo->SetControlSize(4 * w + 3 * kGapX, h, FALSE);
    AddControl(combo);
    AddControlTip(combo);
  }
  m_input.SetControlGuid(GUID_TVInputControl);
  m_output.SetControlGuid(GUID_TVOutputControl);
  m_bin.SetControlSize(slider, h, FALSE);
  IFxChain* chain = nullptr;
  if (HasFxInsert(&chain)) m_bin.SetChain(chain, CTVFXChainControl::kAudio, TRUE);
  AddEffectBin(&m_bin);
  const SIZE button{w, h};
  m_pPhase = static_cast<CTVPhaseButton*>(CreateControl(&GUID_TVPhaseKind, this, 0));
  m_pInterleave = static_cast<CTVInterleaveButton*>(CreateControl(&GUID_TVInterleaveKind, this, 0));
  for (CTVControl* control : {static_cast<CTVControl*>(m_pPhase), static_cast<CTVControl*>(m_pInterleave)}) {
    control->SetSize(&button, FALSE);
    AddControl(control);
  }
  PlaceNameField(&m_name);
  if (GetSafeHwnd() != nullptr) CreateMeterWindow(width);
  RegisterAutomation();
  m_bin.SetLevelMask(1);
  m_pTrim->SetLevelMask(2);
  m_pPhase->SetLevelMask(2);
}

// ---- layout ----

void CTVAudioTrackStrip::LayoutControls() {
  int limit = 0;
  POINT cursor = LayoutHeaderRow(&limit);
  auto row = [&](const std::vector<CTVControl*>& list, int gapX = kGapX, BOOL together = FALSE) {
    FlowBodyRow(&cursor, list, limit, gapX, together);
  };
  row({m_pVolume, m_pPan, m_pTrim});
  row({&m_input, &m_output});
  const int w = CTVControl::GetEightCharWidth();
  int n = std::min(CTVFXChainControl::GetMaxColumns(), CTVLayoutMgr::CellCount(m_rcStrip.right - m_rcStrip.left, 1));
  n = std::max(n, 6);
  SIZE bin{};
  m_bin.GetSize(&bin);
  m_bin.SetControlSize((n - 1) * kGapX + n * w, bin.cy, FALSE);
  row({&m_bin});
  for (std::size_t i = 0; i + 4 <= m_sends.size(); i += 4) {
    row({m_sends[i], m_sends[i + 1], m_sends[i + 2], m_sends[i + 3]}, 0, TRUE);
    if (cursor.x != CTVLayoutMgr::kRowStart) cursor.x += kGapX;
  }
  row({m_pPhase, m_pInterleave});
  CTVStripBase::LayoutControls();
}

// ---- hints ----

void CTVAudioTrackStrip::OnUpdate(int hint) {
  switch (hint) {
    case 7:
      RefreshOutputBus();
      InvalidateControl(&m_output);
      break;
    case 22:
      if (IFxChain* chain = m_bin.GetChain()) m_bin.SetChain(chain, CTVFXChainControl::kAudio, TRUE);
      InvalidateStrip();
      break;
    case 28:
      ReleaseMeterSource();
      ReleaseInputMeter();
      break;
    case 29:
      ConnectMeter();
      ConnectInputMeter();
      UpdateControlsFromModel();
      InvalidateStrip();
      if (GetSafeHwnd() != nullptr) InvalidateRect(&m_rcHeader, FALSE);
      break;
    default:
      break;
  }
  CTVTrackStrip::OnUpdate(hint);
}

void CTVAudioTrackStrip::RefreshOutputBus() {
  CTrack* track = GetTrack();
  m_nOutputBus = track != nullptr ? PortToAudioBus(track->GetPort()) : -1;
}

void CTVAudioTrackStrip::SetTrackIndex(int index) {
  IFxChain* chain = nullptr;
  if (CTrack* track = GetTrack(); track != nullptr && track->GetStrip().GetFxInsert(nullptr, &chain, 1, nullptr) != 0)
    m_bin.SetChain(chain, CTVFXChainControl::kAudio, FALSE);
  CTVTrackStrip::SetTrackIndex(index);
}

// ---- meters ----

LONG CTVAudioTrackStrip::FetchMeter(int location, IVUMeter** out) {
  if (g_meterSource != nullptr) return g_meterSource(AudioDocument(), location, m_nTrack, out);
  CTrack* track = GetTrack();
  if (track == nullptr || track->GetAudTrack() == nullptr) return E_FAIL;
  return CAudChannels::GetVUMeter(AudioDocument(), static_cast<VUMeterLocation>(location), m_nTrack, out);
}

HRESULT CTVAudioTrackStrip::ConnectMeter() {
  if (!m_bArmed && m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) {
    SetMeterOptions(m_dwMeterOptions);
    m_pMeter->SetTopDb(0.0f);
    m_pMeter->SetRangeDb(m_nMeterRange);
  }
  CTrack* track = GetTrack();
  if (m_pMeterSource == nullptr && track != nullptr && track->GetStrip().GetArm() == 0 && m_bMeterShown) {
    IVUMeter* meter = nullptr;
    const LONG hr = FetchMeter(static_cast<int>(m_dwMeterLocation), &meter);
    if (FAILED(hr)) return hr;
    m_pMeterSource = meter;
  }
  if (m_pMeterSource != nullptr) m_pMeterSource->Enable(m_dwMeterEnable);
  return S_OK;
}

int CTVAudioTrackStrip::ConnectInputMeter() {
  CTrack* track = GetTrack();
  if (m_bInputShown && track != nullptr && track->GetStrip().GetArm() != 0 && track->GetStrip().GetInput() != -1 &&
      m_pInputMeter == nullptr) {
    IVUMeter* meter = nullptr;
    if (SUCCEEDED(FetchMeter(m_nInputLocation, &meter)) && meter != nullptr) {
      m_pInputMeter = meter;
      m_pInputMeter->Enable(static_cast<DWORD>(m_nInputMode));
    }
  }
  if (m_bArmed && m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) {
    SetInputMeterOptions(m_nInputStyle);
    m_pMeter->SetTopDb(-0.01f);
    m_pMeter->SetRangeDb(m_nInputRange);
  }
  return 0;
}

int CTVAudioTrackStrip::ReleaseInputMeter() {
  if (m_pInputMeter == nullptr) return 0;
  m_pInputMeter->Enable(0);
  m_pInputMeter->Release();
  m_pInputMeter = nullptr;
  return 0;
}

void CTVAudioTrackStrip::OnArmedChanged() {
  CTrackView* pane = TrackPane();
  int delta = 0;
  {
    std::unique_lock<std::recursive_mutex> hold;
    if (pane != nullptr) hold = std::unique_lock<std::recursive_mutex>(pane->GetStripLock());
    if (m_bArmed) {
      if (!m_bRegistered && pane != nullptr) {
        pane->ChangeArmedCount(1);
        m_bRegistered = TRUE;
        delta = 1;
      }
      if (ReleaseInputMeter() >= 0) ConnectInputMeter();
    } else {
      if (m_bRegistered && pane != nullptr) {
        pane->ChangeArmedCount(-1);
        m_bRegistered = FALSE;
        delta = -1;
      }
      ConnectMeter();
      if (m_pMeter != nullptr) m_pMeter->Reset(FALSE);
    }
    LayoutControls();
  }
  if (pane != nullptr && delta != 0) pane->ApplyArmedMeters(delta > 0 ? TRUE : FALSE);
}

void CTVAudioTrackStrip::UpdateMeter() {
  if (m_bArmed) {
    RefreshInputMeter();
    return;
  }
  CTVTrackStrip::UpdateMeter();
}

void CTVAudioTrackStrip::PollInputMeter() {
  CTrack* track = GetTrack();
  if (!m_bInputShown || !m_bArmed) return;
  RefreshInputMeter();
  if (track != nullptr && track->GetStrip().GetInput() != -1 && m_pInputMeter != nullptr && m_pMeter != nullptr)
    m_pMeter->Update();
}

// The meter control takes the options of the meter it shows: its height, its display flags.
void CTVAudioTrackStrip::ShowMeterOptions(DWORD options) {
  m_nMeterHeight = (options & 1) != 0 ? 12 : 8;
  if (m_pMeter == nullptr || m_pMeter->GetSafeHwnd() == nullptr) return;
  m_pMeter->m_dwDisplayFlags = options;
  m_pMeter->Invalidate(FALSE);
  LayoutControls();
  InvalidateStrip();
}

void CTVAudioTrackStrip::SetMeterOptions(DWORD options) {
  m_dwMeterOptions = options;
  if (!m_bArmed) ShowMeterOptions(options);
}

void CTVAudioTrackStrip::SetMeterRange(int db) {
  m_nMeterRange = db;
  if (!m_bArmed && m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->SetRangeDb(db);
}

void CTVAudioTrackStrip::SetInputMeterShown(BOOL shown, BOOL relayout) {
  shown = shown ? TRUE : FALSE;
  if (shown != m_bInputShown) {
    m_bInputShown = shown;
    if (relayout) {
      LayoutControls();
      InvalidateStrip();
    }
  }
  if (!m_bInputShown)
    ReleaseInputMeter();
  else
    ConnectInputMeter();
}

void CTVAudioTrackStrip::SetInputMeterRange(int db) {
  m_nInputRange = db;
  if (m_bArmed && m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->SetRangeDb(db);
}

void CTVAudioTrackStrip::SetInputMeterLocation(int location) {
  m_nInputLocation = location;
  ReleaseInputMeter();
  ConnectInputMeter();
}

void CTVAudioTrackStrip::SetInputMeterEnable(int value) {
  m_nInputMode = value;
  if (m_pInputMeter != nullptr) m_pInputMeter->Enable(static_cast<DWORD>(value));
}

void CTVAudioTrackStrip::SetInputMeterOptions(int options) {
  m_nInputStyle = options;
  if (m_bArmed) ShowMeterOptions(static_cast<DWORD>(options));
}

void CTVAudioTrackStrip::OnMeterRangeChanged() {
  if (m_pMeter == nullptr) return;
  if (m_bArmed)
    m_nInputRange = m_pMeter->GetRangeDb();
  else
    m_nMeterRange = m_pMeter->GetRangeDb();
}

IVUMeter* CTVAudioTrackStrip::GetVUMeter() {
  if (!m_bArmed) return CTVStripBase::GetVUMeter();
  if (m_pInputMeter != nullptr) m_pInputMeter->AddRef();
  return m_pInputMeter;
}

void CTVAudioTrackStrip::GetMeterRect(RECT* out) {
  if (!m_bArmed) {
    CTVStripBase::GetMeterRect(out);
    return;
  }
  if (out == nullptr) return;
  const int h = m_nMeterHeight;
  *out = RECT{m_rcStrip.left + 2, m_rcStrip.bottom, m_rcStrip.right - 2, m_rcStrip.bottom};
  if (!m_bInputShown) return;
  if (m_rcStrip.bottom >= m_rcUsed.bottom + h + kGapY + 2) {
    out->top = m_rcUsed.bottom + kGapY;
    out->bottom = out->top + h;
  } else if (m_rcStrip.bottom - m_rcStrip.top >= h + 1 + kHeaderHeight) {
    out->bottom = m_rcStrip.bottom - 2;
    out->top = out->bottom - h;
  }
}

void CTVAudioTrackStrip::OnLayoutDone() {
  if (m_pMeter == nullptr || m_pMeter->GetSafeHwnd() == nullptr) return;
  RECT rect{};
  GetMeterRect(&rect);
  const bool tall = rect.bottom > rect.top;
  if (tall)
    m_pMeter->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
  const BOOL shown = m_bArmed ? m_bInputShown : m_bMeterShown;
  m_pMeter->ShowWindow(shown && tall ? SW_SHOW : SW_HIDE);
}

// ---- state ----

BOOL CTVAudioTrackStrip::LoadState(CFile* file) {
  AudioStripRecord record;
  record.shown = m_bInputShown;
  if (ReadAudioStripRecord(file, &record) == RecordRead::kRead) {
    // Only the whole fields the payload held: range, enable, location, options in that order.
    if (record.fields > 2) SetInputMeterRange(record.range);
    if (record.fields > 3) SetInputMeterEnable(record.enable);
    if (record.fields > 1) SetInputMeterLocation(record.location);
    if (record.fields > 0) SetInputMeterOptions(record.options);
    if (record.fields > 4) m_bInputShown = record.shown != 0 ? TRUE : FALSE;
  }
  return CTVTrackStrip::LoadState(file);
}

BOOL CTVAudioTrackStrip::SaveState(CFile* file) {
  AudioStripRecord record;
  record.options = m_nInputStyle;
  record.location = m_nInputLocation;
  record.range = m_nInputRange;
  record.enable = m_nInputMode;
  record.shown = m_bInputShown;
  WriteAudioStripRecord(file, record);
  return CTVTrackStrip::SaveState(file);
}

// ---- menu, effects and header ----

void CTVAudioTrackStrip::PrepareStripMenu(CMenu* menu, int x, int y) {
  if (menu != nullptr)
    menu->CheckMenuItem(kCmdShowRecordMeter, MF_BYCOMMAND | (m_bInputShown ? MF_CHECKED : MF_UNCHECKED));
  CTVTrackStrip::PrepareStripMenu(menu, x, y);
}

BOOL CTVAudioTrackStrip::OnStripMenuCommand(UINT id, int x, int y) {
  if (id != kCmdShowRecordMeter) return CTVTrackStrip::OnStripMenuCommand(id, x, y);
  if (CTrackView* pane = TrackPane()) {
    SetInputMeterShown(!m_bInputShown, TRUE);
    pane->UpdateInputMeterFlag();
  }
  return TRUE;
}

BOOL CTVAudioTrackStrip::ShowEffectProperties() { return ShowBinEffect(&m_bin, 0); }

void CTVAudioTrackStrip::DrawHeaderExtras(CDC* dc) {
  m_nDrawnIcon = -1;
  if (dc == nullptr || !m_bDragHandle) return;
  CTrack* track = GetTrack();
  CAudTrack* engine = track != nullptr ? track->GetAudTrack() : nullptr;
  const bool mono = engine != nullptr && engine->GetPlaybackInterleave() == 1;
  if (DrawHeaderIcon(dc, mono ? g_mono : g_stereo)) m_nDrawnIcon = mono ? 1 : 0;
}
