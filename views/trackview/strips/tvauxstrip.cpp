#include "views/trackview/strips/tvauxstrip.h"

#include "app/document/korvantadoc.h"
#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/audiobus.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"

namespace {

constexpr UINT kIdsConnectionName = 18199;
constexpr UINT kIdsTitle = 18223;
constexpr int kHintBusRenamed = 5;

CStripClassIcon g_icon;

struct AuxKind {
  const GUID* kind;
  UINT nameId;
  double neutral;
};
constexpr double kUnity = 101.0 / 127.0;
const AuxKind kKinds[] = {{&GUID_ParamInputGain, 18195, kUnity},
                          {&GUID_ParamInputPan, 18196, 0.5},
                          {&GUID_ParamGain, 18193, kUnity},
                          {&GUID_ParamPan, 18194, 0.5}};

IFxLoop* LoopOf(CKorvantaDoc* document, int aux) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr && seq->m_pAudDoc != nullptr ? seq->m_pAudDoc->GetFxLoop(aux) : nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTVAuxStrip, CTVBusStrip)
ON_WM_CREATE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CTVAuxStrip::CTVAuxStrip(int auxIndex, CTVBaseView* pane, CKorvantaDoc* document)
    : CTVBusStrip(auxIndex, pane, document, kStripAuxBus),
      m_bin(this, document, pane),
      m_output(this, auxIndex),
      m_name(this) {
  SetUpEmbedded(&m_bin, &m_output, &m_name);
  g_icon.Acquire(m_bLowColour ? kIconLow : kIcon);
}

CTVAuxStrip::~CTVAuxStrip() {
  if (m_pLoop != nullptr) m_pLoop->Release();
  m_pLoop = nullptr;
  g_icon.Release();
  DeleteAllControls();
}

HBITMAP CTVAuxStrip::Icon() const { return g_icon.Get(); }

void CTVAuxStrip::DeleteAllControls() {
  CTVBusStrip::DeleteAllControls();
  m_pSend = nullptr, m_pReturn = nullptr, m_pSendBalance = nullptr, m_pReturnBalance = nullptr;
}

void CTVAuxStrip::GetContainerGuid(GUID* out) { *out = CONTAINER_AUX; }

CString* CTVAuxStrip::GetStripName(CString* out) {
  if (out == nullptr) return out;
  out->Format(LoadStringRing(nullptr, kIdsTitle), m_nBus + 1);
  return out;
}

void CTVAuxStrip::SetName(const CString& name) {
  m_name.SetLabel(name);
  InvalidateControl(&m_name);
}

void CTVAuxStrip::RenameBus(const CString* name) {
  if (name == nullptr) return;
  if (m_pLoop != nullptr) m_pLoop->SetName(name->GetString());
  NotifyViews(kHintBusRenamed, -1);
}

// ---- the factory ----

CTVControl* CTVAuxStrip::CreateControl(const GUID* kind, CTVControlSite* site, int) {
  if (kind == nullptr) return nullptr;
  const AuxKind* found = nullptr;
  for (const AuxKind& k : kKinds)
    if (*k.kind == *kind) found = &k;
  if (found == nullptr) return nullptr;
  CTVControl* control = nullptr;
  if (found == &kKinds[0]) control = new CTVAuxMasterSendControl(site, m_nBus);
  if (found == &kKinds[1]) control = new CTVAuxSendBalanceControl(site, m_nBus);
  if (found == &kKinds[2]) control = new CTVAuxRetControl(site, m_nBus);
  if (found == &kKinds[3]) control = new CTVAuxReturnBalanceControl(site, m_nBus);
  control->SetLevelMask(3);
  CString name;
  name.Format(LoadStringRing(nullptr, kIdsConnectionName), m_nBus);
  control->Connect(name, found->neutral, found->neutral, &CONNTYPE_CONTROL, &CONTAINER_AUX, static_cast<DWORD>(m_nBus),
                   kind, LoadStringRing(nullptr, found->nameId), static_cast<DWORD>(-1));
  AddControlTip(control);
  return control;
}

// ---- binding and creation ----

void CTVAuxStrip::BindAuxBus(int index) {
  m_nBus = index;
  if (m_pLoop != nullptr) m_pLoop->Release();
  m_pLoop = nullptr;
  CSeq* seq = Seq();
  IFxLoop* loop = nullptr;
  IFxChain* chain = nullptr;
  if (seq == nullptr || !seq->GetFxLoop(index, &loop, &chain, 0) || loop == nullptr) return;
  m_pLoop = loop;
  SetName(CString(loop->GetName()));
  m_dwLoopCaps = static_cast<DWORD>(loop->GetCaps());
  m_nOutputBus = loop->GetOutput();
  m_bin.SetChain(chain, CTVFXChainControl::kAudio, TRUE);
}

int CTVAuxStrip::OnCreate(LPCREATESTRUCT cs) {
  if (CTVStripBase::OnCreate(cs) == -1) return -1;
  return BuildControls(cs != nullptr ? cs->cx : 0);
}

int CTVAuxStrip::BuildControls(int width) {
  const int w = CTVControl::GetEightCharWidth(), h = CTVControl::GetCharHeight();
  m_bin.SetControlSize(3 * w + 2 * kGapX, h, FALSE);
  BindAuxBus(m_nBus);
  AddEffectBin(&m_bin);
  m_output.SetControlSize(4 * w + 3 * kGapX, h, FALSE);
  AddControl(&m_output);
  AddControlTip(&m_output);
  for (const GUID* kind : {&GUID_ParamInputGain, &GUID_ParamGain, &GUID_ParamInputPan, &GUID_ParamPan}) {
    auto* control = static_cast<CTVHorizGradient*>(CreateControl(kind, this, -1));
    control->SetControlSize(2 * w + kGapX, h, FALSE);
    AddControl(control);
    if (kind == &GUID_ParamInputGain) m_pSend = static_cast<CTVAuxMasterSendControl*>(static_cast<CTVControl*>(control));
    if (kind == &GUID_ParamGain) m_pReturn = static_cast<CTVAuxRetControl*>(static_cast<CTVControl*>(control));
    if (kind == &GUID_ParamInputPan)
      m_pSendBalance = static_cast<CTVAuxSendBalanceControl*>(static_cast<CTVControl*>(control));
    if (kind == &GUID_ParamPan)
      m_pReturnBalance = static_cast<CTVAuxReturnBalanceControl*>(static_cast<CTVControl*>(control));
  }
  PlaceNameField(&m_name);
  if (GetSafeHwnd() != nullptr) CreateMeterWindow(width);
  // A level older files stored that does not take stops the import, never the strip: the bus
  // stays in the row with its parameters as they are.
  ImportLegacyLevels();
  return 0;
}

HRESULT CTVAuxStrip::ImportLegacyLevels() {
  const int major = WriterMajorVersion();
  CSeq* seq = Seq();
  if (seq == nullptr || major >= 10) return S_OK;
  auto stored = [&](int controller, int none) {
    const int v = seq->GetCurrentCtrlValue(-1, m_nBus, controller);
    return v == -1 ? none : v;
  };
  return PushLevels({{m_pSend, LegacySendLevelToFaderPos(stored(95, 127))},
                     {m_pSendBalance, LegacySendPanToValue(stored(96, 64))},
                     {m_pReturn, LegacySendLevelToFaderPos(stored(92, 0))},
                     {m_pReturnBalance, LegacySendPanToValue(stored(93, 64))}});
}

// ---- layout ----

void CTVAuxStrip::LayoutControls() {
  int limit = 0;
  POINT cursor = LayoutHeaderRow(&m_name, &limit);
  auto row = [&](const std::vector<CTVControl*>& list) { FlowBodyRow(&cursor, list, limit); };
  row({m_pSend, m_pSendBalance});
  if (cursor.x != CTVLayoutMgr::kRowStart) cursor.x += kGapX;
  row({m_pReturn, m_pReturnBalance});
  if (cursor.x != CTVLayoutMgr::kRowStart) cursor.x += kGapX;
  row({&m_output});
  SizeEffectBin(&m_bin);
  row({&m_bin});
  CTVStripBase::LayoutControls();
}

// ---- hints, effects, outputs ----

void CTVAuxStrip::OnUpdate(int hint) {
  switch (hint) {
    case kHintBusRenamed:
      if (m_pLoop != nullptr) SetName(CString(m_pLoop->GetName()));
      InvalidateStrip();
      break;
    case 7:
      if (m_pLoop != nullptr) m_nOutputBus = m_pLoop->GetOutput();
      break;
    default:
      break;
  }
  CTVBusStrip::OnUpdate(hint);
}

BOOL CTVAuxStrip::ShowEffectProperties() {
  ShowBinEffect(&m_bin, 1);
  return TRUE;
}

// The loop answers a bus number already.
int CTVAuxStrip::GetOutputBus() { return m_pLoop != nullptr ? m_pLoop->GetOutput() : 0; }

void CTVAuxStrip::SetOutputPort(void*, int port) {
  const int bus = PortToAudioBus(port);
  if (bus == m_nOutputBus || bus < 0) return;
  m_nOutputBus = bus;
  if (m_pLoop != nullptr) m_pLoop->SetOutput(bus);
}

BOOL CTVAuxStrip::ReadOutputPort(CKorvantaDoc* document, int aux, int* port) {
  IFxLoop* loop = LoopOf(document, aux);
  if (loop == nullptr || port == nullptr) return FALSE;
  *port = -(loop->GetOutput() + 1);
  return TRUE;
}

BOOL CTVAuxStrip::StoreOutputPort(CKorvantaDoc* document, int aux, int port) {
  IFxLoop* loop = LoopOf(document, aux);
  const int bus = PortToAudioBus(port);
  if (loop == nullptr || bus < 0) return FALSE;
  if (loop->GetOutput() != bus) loop->SetOutput(bus);
  return TRUE;
}
