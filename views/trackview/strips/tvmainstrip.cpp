#include "views/trackview/strips/tvmainstrip.h"

#include "app/document/korvantadoc.h"
#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/dxconfig.h"
#include "audio/engine/wavedevapi.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"

namespace {

constexpr UINT kIdsModuleName = 18198;
constexpr double kUnity = 101.0 / 127.0;
constexpr int kMissingLevel = 103;

CStripClassIcon g_icon;

}  // namespace

BEGIN_MESSAGE_MAP(CTVMainStrip, CTVBusStrip)
ON_WM_CREATE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CTVMainStrip::CTVMainStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document)
    : CTVBusStrip(busIndex, pane, document, kStripMainBus),
      m_bin(this, document, pane),
      m_output(this, busIndex),
      m_name(this, busIndex) {
  SetUpEmbedded(&m_bin, &m_output, &m_name);
  m_dwMeterLocation = kVUBusPostFader;
  if (CAudDocument* audio = AudioDocument()) m_name.SetLabel(audio->GetVirtualBusDescription(busIndex));
  g_icon.Acquire(m_bLowColour ? kIconLow : kIcon);
}

CTVMainStrip::~CTVMainStrip() {
  if (m_pMaster != nullptr) m_pMaster->Release();
  m_pMaster = nullptr;
  g_icon.Release();
  DeleteAllControls();
}

HBITMAP CTVMainStrip::Icon() const { return g_icon.Get(); }

void CTVMainStrip::DeleteAllControls() {
  CTVBusStrip::DeleteAllControls();
  m_pVolume = nullptr, m_pBalance = nullptr, m_pInterleave = nullptr;
}

// The description as the document has it now: another view may have renamed the bus.
CString* CTVMainStrip::GetStripName(CString* out) {
  if (out != nullptr) m_name.GetText(*out);
  return out;
}

// ---- the factory ----

CTVControl* CTVMainStrip::CreateControl(const GUID* kind, CTVControlSite* site, int index) {
  if (kind == nullptr) return nullptr;
  CTVControl* control = nullptr;
  double neutral = 0.0;
  const GUID* type = &CONNTYPE_CONTROL;
  DWORD number = static_cast<DWORD>(-1);
  if (*kind == GUID_ParamGain) {
    control = new CTVVolumeControl(site);
    control->SetControlGuid(GUID_TVVolumeControl);
    neutral = kUnity;
  } else if (*kind == GUID_ParamPan) {
    control = new CTVMainBalanceControl(site);
    control->SetControlGuid(GUID_TVPanControl);
    neutral = 0.5;
  } else if (*kind == GUID_TVMainInterleaveKind) {
    control = new CTVMainBusInterleaveCtrl(site, m_nBus);
    CAudDocument* audio = AudioDocument();
    neutral = audio != nullptr && audio->GetVirtualBusInterleave(m_nBus) == 1 ? 0.0 : 1.0;
    type = &CONNTYPE_NORECORD;
    number = static_cast<DWORD>(index);
  } else {
    return nullptr;
  }
  control->SetLevelMask(1);
  CString name;
  name.Format(LoadStringRing(nullptr, kIdsModuleName), 1);
  control->Connect(name, neutral, neutral, type, &CONTAINER_MAIN, static_cast<DWORD>(m_nBus), kind,
                   GetNamedGuidName(kind), number);
  AddControlTip(control);
  return control;
}

// ---- creation ----

BOOL CTVMainStrip::ConnectFxMaster(IFxChain** chain) {
  if (m_pMaster != nullptr) m_pMaster->Release();
  m_pMaster = nullptr;
  CSeq* seq = Seq();
  return seq != nullptr && seq->GetFxMaster(m_nBus, &m_pMaster, chain, 0) ? TRUE : FALSE;
}

int CTVMainStrip::OnCreate(LPCREATESTRUCT cs) {
  if (CTVStripBase::OnCreate(cs) == -1) return -1;
  return BuildControls(cs != nullptr ? cs->cx : 0);
}

int CTVMainStrip::BuildControls(int width) {
  const int w = CTVControl::GetEightCharWidth(), h = CTVControl::GetCharHeight();
  m_pVolume = static_cast<CTVVolumeControl*>(CreateControl(&GUID_ParamGain, this, -1));
  m_pBalance = static_cast<CTVMainBalanceControl*>(CreateControl(&GUID_ParamPan, this, -1));
  m_pInterleave = static_cast<CTVMainBusInterleaveCtrl*>(CreateControl(&GUID_TVMainInterleaveKind, this, -1));
  m_pVolume->SetControlSize(2 * w + kGapX, h, FALSE);
  m_pBalance->SetControlSize(2 * w + kGapX, h, FALSE);
  const SIZE button{w, h};
  m_pInterleave->SetSize(&button, FALSE);
  for (CTVControl* control : {static_cast<CTVControl*>(m_pVolume), static_cast<CTVControl*>(m_pBalance),
                              static_cast<CTVControl*>(m_pInterleave)})
    AddControl(control);
  m_output.SetControlSize(4 * w + 3 * kGapX, h, FALSE);
  AddControl(&m_output);
  AddControlTip(&m_output);
  CSeq* seq = Seq();
  if (seq != nullptr && seq->GetFxMasterCount() > 0) {
    m_bin.SetControlSize(3 * w + 2 * kGapX, h, FALSE);
    IFxChain* chain = nullptr;
    if (ConnectFxMaster(&chain)) m_bin.SetChain(chain, CTVFXChainControl::kAudio, TRUE);
  }
  AddEffectBin(&m_bin);
  PlaceNameField(&m_name);
  if (GetSafeHwnd() != nullptr) CreateMeterWindow(width);
  // A stored level that does not take stops the import, never the strip: the bus stays in the
  // row with its parameters as they are.
  ImportLegacyLevels();
  m_bin.SetLevelMask(1);
  m_pInterleave->SetLevelMask(2);
  return 0;
}

int CTVMainStrip::CurrentVolMethod() {
  IAudConfig* config = AudGetAudioConfig();
  if (config == nullptr) return 1;
  int method = 1;
  if (FAILED(config->GetVolMethod(&method))) method = 1;
  config->Release();
  return method;
}

HRESULT CTVMainStrip::ImportLegacyLevels() {
  CSeq* seq = Seq();
  if (seq == nullptr || WriterMajorVersion() >= 10) return S_OK;
  const int channel = (m_nBus % 8) * 2, controller = 40 + m_nBus / 8;
  auto stored = [&](int c) {
    const int v = seq->GetCurrentCtrlValue(-1, c, controller);
    return v == -1 ? kMissingLevel : v;
  };
  const int left = stored(channel);
  const int right = stored(channel + 1);
  const VolumeBalance levels = LevelPairToVolumeBalance(left, right, CurrentVolMethod());
  return PushLevels({{m_pVolume, levels.volume}, {m_pBalance, levels.balance}});
}

// ---- layout ----

void CTVMainStrip::LayoutControls() {
  int limit = 0;
  POINT cursor = LayoutHeaderRow(&m_name, &limit);
  auto row = [&](const std::vector<CTVControl*>& list) { FlowBodyRow(&cursor, list, limit); };
  row({m_pVolume, m_pBalance, m_pInterleave, &m_output});
  SizeEffectBin(&m_bin);
  row({&m_bin});
  CTVStripBase::LayoutControls();
}

// ---- hints and effects ----

void CTVMainStrip::OnUpdate(int hint) {
  if (hint == 7) InvalidateControl(&m_name);
  CTVBusStrip::OnUpdate(hint);
}

BOOL CTVMainStrip::ShowEffectProperties() {
  ShowBinEffect(&m_bin, 2);
  return TRUE;
}
