#include "views/trackview/strips/tvmiditrackstrip.h"

#include <algorithm>

#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/tvbaseview.h"

namespace {

constexpr UINT kIdsConnectionName = 18197;

int g_instances = 0;
HBITMAP g_icon = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CTVMidiTrackStrip, CTVTrackStrip)
ON_WM_CREATE()
END_MESSAGE_MAP()

CTVMidiTrackStrip::CTVMidiTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document)
    : CTVTrackStrip(pane, track, trackIndex, document, kStripMidiTrack),
      m_bin(this, document, pane),
      m_input(this),
      m_port(this) {
  m_input.SetLevelMask(4);
  m_port.SetLevelMask(4);
  m_bin.SetLevelMask(2);
  if (m_pDropTarget != nullptr) m_pDropTarget->SetTarget(&m_bin);
  if (g_instances++ == 0)
    g_icon = static_cast<HBITMAP>(::LoadImageA(nullptr, MAKEINTRESOURCEA(m_bLowColour ? kIconLow : kIcon),
                                               IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

CTVMidiTrackStrip::~CTVMidiTrackStrip() {
  if (--g_instances == 0 && g_icon != nullptr) {
    ::DeleteObject(g_icon);
    g_icon = nullptr;
  }
  DeleteAllControls();
}

void CTVMidiTrackStrip::DeleteAllControls() {
  RemoveControl(&m_bin);
  RemoveControl(&m_port);
  RemoveControl(&m_input);
  CTVTrackStrip::DeleteAllControls();
  m_pVolume = nullptr, m_pVelocity = nullptr, m_pPan = nullptr, m_pChorus = nullptr, m_pReverb = nullptr;
  m_pKey = nullptr, m_pTime = nullptr, m_pChannel = nullptr, m_pBank = nullptr, m_pPatch = nullptr;
}

// ---- the factory ----

CTVControl* CTVMidiTrackStrip::CreateControl(const GUID* kind, CTVControlSite* site, int index) {
  if (kind == nullptr) return nullptr;
  CTVControl* control = nullptr;
  DWORD mask = 7;
  const GUID* controlGuid = nullptr;
  double neutral = 0.0, offset = 0.0;
  UINT nameId = 0;
  if (*kind == GUID_ConnTypeMidiController) {
    switch (index) {
      case 7:
        control = new CTVMidiVolumeControl(site);
        mask = 1, controlGuid = &GUID_TVVolumeControl, neutral = offset = kNeutralGain, nameId = 18186;
        break;
      case 10: {
        auto* pan = new CTVTrackPanControl(site);
        pan->SetParenthesizeWhenDisabled(TRUE);
        control = pan;
        mask = 1, controlGuid = &GUID_TVPanControl, neutral = offset = 0.5, nameId = 18187;
        break;
      }
      case 93:
        control = new CTVGenericMidiControl(site, 17269, 43);
        mask = 2, neutral = 0.0, offset = 0.5, nameId = 18189;
        break;
      case 91:
        control = new CTVGenericMidiControl(site, 17270, 44);
        mask = 2, neutral = 0.0, offset = 0.5, nameId = 18190;
        break;
      default:
        return nullptr;
    }
  } else if (*kind == GUID_TVVelocityKind) {
    control = new CTVVelocityTrimControl(site), mask = 1, controlGuid = &GUID_TVTrimControl;
  } else if (*kind == GUID_ParamKeyOffset) {
    control = new CTVKeyEditBox(site), mask = 1;
  } else if (*kind == GUID_TVTimeOffsetKind) {
    control = new CTVTimeEditBox(site), mask = 1;
  } else if (*kind == GUID_TVBankKind) {
    control = new CTVBankControl(site), mask = 4;
  } else if (*kind == GUID_TVPatchKind) {
    control = new CTVPatchControl(site), mask = 4;
  } else if (*kind == GUID_TVChannelKind) {
    control = new CTVChannelControl(site), mask = 4;
  } else {
    return nullptr;
  }
  control->SetLevelMask(mask);
  if (controlGuid != nullptr) control->SetControlGuid(*controlGuid);
  if (nameId != 0) {
    CString name;
    name.Format(LoadStringRing(nullptr, kIdsConnectionName), m_nTrack);
    control->Connect(name, neutral, offset, &CONNTYPE_CONTROL, &CONTAINER_TRACK, static_cast<DWORD>(m_nTrack), kind,
                     LoadStringRing(nullptr, nameId), static_cast<DWORD>(index));
  }
  AddControlTip(control);
  control->SetParameterAttributes(kind, static_cast<DWORD>(index));
  return control;
}

// ---- creation ----

int CTVMidiTrackStrip::OnCreate(LPCREATESTRUCT cs) {
  if (CTVStripBase::OnCreate(cs) == -1) return -1;
  BuildControls(cs != nullptr ? cs->cx : 0);
  return 0;
}

void CTVMidiTrackStrip::BuildControls(int) {
  for (CTVControl* button : {static_cast<CTVControl*>(&m_mute), static_cast<CTVControl*>(&m_solo),
                             static_cast<CTVControl*>(&m_record)})
    AddControlTip(button);
  const int w = CTVControl::GetEightCharWidth(), h = CTVControl::GetCharHeight();
  struct Boxed {
    const GUID* kind;
    int width;
  };
  CTVControl* boxes[5] = {};
  const Boxed boxed[] = {{&GUID_ParamKeyOffset, 2 * w + kGapX},
                         {&GUID_TVTimeOffsetKind, 2 * w + kGapX},
                         {&GUID_TVBankKind, 4 * w + 3 * kGapX},
                         {&GUID_TVChannelKind, 2 * w + kGapX},
                         {&GUID_TVPatchKind, 4 * w + 3 * kGapX}};
  for (int i = 0; i < 5; ++i) {
    boxes[i] = CreateControl(boxed[i].kind, this, 0);
    const SIZE size{boxed[i].width, h};
    boxes[i]->SetSize(&size, FALSE);
    AddControl(boxes[i]);
  }
  m_pKey = static_cast<CTVKeyEditBox*>(boxes[0]);
  m_pTime = static_cast<CTVTimeEditBox*>(boxes[1]);
  m_pBank = static_cast<CTVBankControl*>(boxes[2]);
  m_pChannel = static_cast<CTVChannelControl*>(boxes[3]);
  m_pPatch = static_cast<CTVPatchControl*>(boxes[4]);
  CTVControl* sliders[5] = {CreateControl(&GUID_TVVelocityKind, this, 0),
                            CreateControl(&GUID_ConnTypeMidiController, this, 7),
                            CreateControl(&GUID_ConnTypeMidiController, this, 10),
                            CreateControl(&GUID_ConnTypeMidiController, this, 93),
                            CreateControl(&GUID_ConnTypeMidiController, this, 91)};
  for (CTVControl* slider : sliders) {
    static_cast<CTVHorizGradient*>(slider)->SetControlSize(3 * w + 2 * kGapX, h, FALSE);
    AddControl(slider);
  }
  m_pVelocity = static_cast<CTVVelocityTrimControl*>(sliders[0]);
  m_pVolume = static_cast<CTVMidiVolumeControl*>(sliders[1]);
  m_pPan = static_cast<CTVTrackPanControl*>(sliders[2]);
  m_pChorus = static_cast<CTVGenericMidiControl*>(sliders[3]);
  m_pReverb = static_cast<CTVGenericMidiControl*>(sliders[4]);
  m_pChorus->SetLabel(LoadStringRing(nullptr, 18242));
  m_pReverb->SetLabel(LoadStringRing(nullptr, 18243));
  m_input.SetControlSize(2 * w + kGapX, h, FALSE);
  AddControl(&m_input);
  m_input.SetControlGuid(GUID_TVInputControl);
  AddControlTip(&m_input);
  m_port.SetControlSize(4 * w + 3 * kGapX, h, FALSE);
  AddControl(&m_port);
  m_port.SetControlGuid(GUID_TVOutputControl);
  AddControlTip(&m_port);
  m_bin.SetControlSize(3 * w + 2 * kGapX, h, FALSE);
  IFxChain* chain = nullptr;
  if (HasFxInsert(&chain)) m_bin.SetChain(chain, CTVFXChainControl::kMidi, TRUE);
  AddEffectBin(&m_bin);
  PlaceNameField(&m_name);
  UpdateControlsFromModel();
  RegisterAutomation();
  m_port.SetLevelMask(1);
  m_pVelocity->SetLevelMask(2);
  m_pKey->SetLevelMask(2);
  m_pTime->SetLevelMask(2);
}

// ---- layout ----

void CTVMidiTrackStrip::LayoutControls() {
  int limit = 0;
  POINT cursor = LayoutHeaderRow(&limit);
  const BOOL detailed = GetDetailLevel() != 0 ? TRUE : FALSE;
  if (detailed) FlowBodyRow(&cursor, {&m_input, &m_port}, limit);
  if (detailed)
    FlowBodyRow(&cursor, {m_pChannel, m_pBank, m_pPatch}, limit);
  else
    FlowBodyRow(&cursor, {m_pChannel, m_pPatch, m_pBank}, limit);
  FlowBodyRow(&cursor, {m_pVolume, m_pPan, m_pVelocity, m_pKey, m_pTime}, limit);
  int n = CTVLayoutMgr::CellCount(m_rcStrip.right - m_rcStrip.left, 1);
  if (CTVFXChainControl::GetMaxColumns() < n) n = 6;
  if (n <= 5) n = 5;
  SIZE bin{};
  m_bin.GetSize(&bin);
  m_bin.SetControlSize((n - 1) * kGapX + n * CTVControl::GetEightCharWidth(), bin.cy, FALSE);
  FlowBodyRow(&cursor, {&m_bin}, limit);
  FlowBodyRow(&cursor, {m_pChorus, m_pReverb}, limit);
  if (!detailed) FlowBodyRow(&cursor, {&m_input, &m_port}, limit);
  CTVStripBase::LayoutControls();
}

// ---- hints, menu, effects and header ----

void CTVMidiTrackStrip::OnUpdate(int hint) {
  switch (hint) {
    case 7:
    case 23:
      UpdateControlsFromModel();
      InvalidateStrip();
      break;
    case 8:
      if (m_pBank != nullptr) {
        m_pBank->UpdateFromModel();
        InvalidateControl(m_pBank);
      }
      break;
    case 9:
      if (m_pPatch != nullptr) {
        m_pPatch->UpdateFromModel();
        InvalidateControl(m_pPatch);
      }
      break;
    case 22:
      if (IFxChain* chain = m_bin.GetChain()) m_bin.SetChain(chain, CTVFXChainControl::kMidi, TRUE);
      break;
    default:
      break;
  }
  CTVTrackStrip::OnUpdate(hint);
}

BOOL CTVMidiTrackStrip::ShowEffectProperties() {
  ShowBinEffect(&m_bin, 0);
  return TRUE;
}

void CTVMidiTrackStrip::DrawHeaderExtras(CDC* dc) { m_bDrewIcon = DrawHeaderIcon(dc, g_icon); }

void CTVMidiTrackStrip::PrepareStripMenu(CMenu* menu, int x, int y) {
  if (menu != nullptr)
    for (UINT id : {CTVAudioTrackStrip::kCmdShowRecordMeter, CTVAudioTrackStrip::kCmdShowPlaybackMeter})
      menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
  CTVTrackStrip::PrepareStripMenu(menu, x, y);
}
