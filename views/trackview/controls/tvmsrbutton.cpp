#include "views/trackview/controls/tvmsrbutton.h"

#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "base/strres.h"
#include "base/ui/drawhelpers.h"
#include "core/track.h"
#include "views/trackview/strips/tvtrackstrip.h"
#include "views/trackview/trackviewres.h"

namespace {

CString Res(UINT id) { return LoadStringRing(nullptr, id); }
CString OnOff(BOOL on) { return Res(on ? 18268 : 18269); }

BYTE MuteFlags(CTrack* track) {
  BYTE flags = 0;
  if (track != nullptr) track->GetStrip().UpdateMuteState(&flags);
  return flags;
}

}  // namespace

CTVButtonBitmaps& CTVMSRButton::Bitmaps() {
  static CTVButtonBitmaps bitmaps({{784, 731}, {785, 740}, {788, 739}, {789, 736}, {778, 717}, {779, 718}, {790, 743}});
  return bitmaps;
}

CTVMSRButton::CTVMSRButton(CTVControlSite* site, int type) : CTVControl(site), m_nType(type) {
  RegisterTrackViewResources();
  m_bTwoState = TRUE;
  m_dValue = 0.0;
  Bitmaps().AddRef();
  // The type's off picture gives the size; without it the size of the drawn ones.
  SIZE size = Bitmaps().GetSize(type == kSolo ? kSlotSoloOff : type == kRecord ? kSlotRecordOff : kSlotMuteOff);
  if (size.cx <= 0 || size.cy <= 0) size = SIZE{kWidth, kHeight};
  SetSize(&size, FALSE);
}

CTVMSRButton::~CTVMSRButton() { Bitmaps().Release(); }

CTrack* CTVMSRButton::GetTrack() const {
  return m_pSite != nullptr ? static_cast<CTrack*>(m_pSite->GetContext()) : nullptr;
}

BOOL CTVMSRButton::IsOn() {
  CTrack* track = GetTrack();
  if (m_nType == kSolo) return track != nullptr ? (track->GetStrip().GetSolo() ? TRUE : FALSE) : GetValue() >= 0.5;
  if (m_nType == kRecord) return track != nullptr ? (track->GetStrip().GetArm() ? TRUE : FALSE) : GetValue() >= 0.5;
  return GetValue() >= 0.5 ? TRUE : FALSE;
}

void CTVMSRButton::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  CTrack* track = GetTrack();
  const BOOL on = IsOn();
  int slot = kSlotMuteOff;
  if (m_nType == kMute) slot = track != nullptr && track->GetStrip().GetArchive() ? kSlotArchived : on ? kSlotMuteOn : kSlotMuteOff;
  if (m_nType == kSolo) slot = on ? kSlotSoloOn : kSlotSoloOff;
  if (m_nType == kRecord) slot = on ? kSlotRecordOn : kSlotRecordOff;
  if (!Bitmaps().Copy(dc, slot, m_rect)) dc->Draw3dRect(&m_rect, GetHighlightColor(), GetShadowColor());
  if (!on && m_pSite != nullptr && m_pSite->IsCurrentTrack()) {
    CPatternBitmap tint(dc, 8, 8, 0, 0, 2, 85, GetScreenColor(41));
    tint.Fill(dc, m_rect);
  }
  DrawFocusFrame(dc);
  DrawRecordFrame(dc);
  if (m_bHot) dc->Draw3dRect(&m_rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  m_bDirty = FALSE;
}

void CTVMSRButton::Toggle() {
  CTrack* track = GetTrack();
  if (track != nullptr) {
    switch (m_nType) {
      case kMute:
        if (track->GetStrip().GetArchive()) break;
        SetValue((MuteFlags(track) & 1) != 0 ? 0.0 : 1.0, 0);
        if (m_pSite != nullptr) m_pSite->NotifyViews(6, track->GetTrackIndex());
        break;
      case kSolo:
        SetValue(track->GetStrip().GetSolo() ? 0.0 : 1.0, 0);
        if (m_pSite != nullptr) m_pSite->NotifyViews(6, track->GetTrackIndex());
        break;
      default:
        if (g_bPlaying || g_bRecording) break;
        SetValue(track->GetStrip().GetArm() ? 0.0 : 1.0, 0);
        break;
    }
  }
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

HRESULT CTVMSRButton::OnLButtonDown(UINT, const POINT* point) {
  if (point != nullptr) m_ptPress = m_ptLast = *point;
  Toggle();
  return S_OK;
}

void CTVMSRButton::OnLButtonDblClk(UINT, const POINT*) { Toggle(); }

int CTVMSRButton::OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) {
  if (virtualKey == VK_RETURN || virtualKey == VK_F2) {
    Toggle();
    return 1;
  }
  return CTVControl::OnKeyDown(virtualKey, repeat, flags);
}

void CTVMSRButton::OnMouseEnter() {
  m_bHot = TRUE;
  m_bDirty = TRUE;
  Repaint();
}

void CTVMSRButton::OnMouseLeave() {
  m_bHot = FALSE;
  m_bDirty = TRUE;
  Repaint();
}

// A value from the connection (source 2) is only stored: the placeholder's group hands its
// neutral value over as it binds, which must not disarm or unsolo the track.
double CTVMSRButton::SetValue(double value, int source) {
  if (value == CTVControl::GetValue()) return value;
  const BOOL on = value >= 0.5 ? TRUE : FALSE;
  CTrack* track = source != 2 ? GetTrack() : nullptr;
  if (track != nullptr && m_nType == kSolo) track->GetStrip().SetSolo(on);
  if (track != nullptr && m_nType == kRecord) {
    track->GetStrip().SetArm(on);
    if (auto* strip = dynamic_cast<CTVTrackStrip*>(m_pSite)) strip->SetRecordArmed(on, FALSE);
  }
  return CTVControl::SetValue(on ? 1.0 : 0.0, source);
}

void CTVMSRButton::GetHintText(CString& text) {
  text.Empty();
  if (m_nType == kSolo) text.Format(Res(17346), OnOff(IsOn()).GetString());
  if (m_nType == kRecord) text.Format(Res(17347), OnOff(IsOn()).GetString());
}

// ---- CTVMuteButton ----

CTVMuteButton::CTVMuteButton(CTVControlSite* site) : CTVMSRButton(site, kMute), m_ghost(site, this) {
  m_ghost.SetRange(0.0, 1.0);
}

CTVMuteButton::~CTVMuteButton() = default;

double CTVMuteButton::GetValue() {
  CTrack* track = GetTrack();
  if (track == nullptr) return CTVControl::GetValue();
  return (MuteFlags(track) & 1) != 0 ? 1.0 : 0.0;
}

double CTVMuteButton::SetValue(double value, int source) {
  const double stored = CTVControl::SetValue(value >= 0.5 ? 1.0 : 0.0, source);
  if (CTrack* track = source != 2 ? GetTrack() : nullptr) track->SetMute(stored >= 0.5 ? 1 : 0);
  return stored;
}

void CTVMuteButton::Draw(CDC* dc) {
  CTVMSRButton::Draw(dc);
  if (dc == nullptr || !m_bVisible || m_ghost.GetValue() < 0.5) return;
  RECT marker{m_rect.right - 4, m_rect.bottom - 5, m_rect.right, m_rect.bottom};
  dc->FillSolidRect(&marker, RGB(0, 0, 0));
  InflateRect(&marker, -1, -1);
  dc->FillSolidRect(&marker, RGB(255, 255, 0));
}

void CTVMuteButton::GetHintText(CString& text) {
  CTrack* track = GetTrack();
  if (track != nullptr && track->GetStrip().GetArchive()) {
    text = Res(16708);
    return;
  }
  text.Format(Res(16709), OnOff(IsOn()).GetString(), OnOff(m_ghost.GetValue() >= 0.5).GetString());
}
