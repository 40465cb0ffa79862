#include "views/trackview/controls/tvbuttoncontrol.h"

#include "app/document/korvantadoc.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "audio/base/auddocument.h"
#include "audio/base/audtrack.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "views/trackview/trackviewres.h"

namespace {

CString Res(UINT id) { return LoadStringRing(nullptr, id); }

BOOL IsOnValue(double value) { return value >= 0.5 ? TRUE : FALSE; }

CString WithAux(UINT id, int aux) {
  CString text;
  text.Format(Res(id), aux + 1);
  return text;
}

}  // namespace

// ---- CTVButtonControl ----

CTVButtonControl::CTVButtonControl(CTVControlSite* site) : CTVControl(site) {
  RegisterTrackViewResources();
  m_bTwoState = TRUE;
  m_dValue = 0.0;
  SetRange(0.0, 1.0);
}

CTrack* CTVButtonControl::GetTrack() const {
  return m_pSite != nullptr && m_pSite->IsTrackStrip() ? static_cast<CTrack*>(m_pSite->GetContext()) : nullptr;
}

CSeq* CTVButtonControl::GetSeq() const {
  CKorvantaDoc* doc = m_pSite != nullptr ? m_pSite->GetDocument() : nullptr;
  return doc != nullptr ? doc->GetSeq() : nullptr;
}

void CTVButtonControl::UpdateRects() {
  m_rcInner = m_rect;
  ::InflateRect(&m_rcInner, -1, -1);
  m_rcIndicator = m_rcInner;
  m_rcIndicator.left = m_rcInner.right - 6;
}

void CTVButtonControl::SetSize(const SIZE* size, BOOL redraw) {
  CTVControl::SetSize(size, redraw);
  UpdateRects();
}

void CTVButtonControl::SetPosition(const POINT* point, BOOL redraw) {
  CTVControl::SetPosition(point, redraw);
  UpdateRects();
}

void CTVButtonControl::SetIndicator(BOOL lit, COLORREF colour) {
  m_bIndicator = lit;
  m_crIndicator = colour;
  m_bDirty = TRUE;
}

void CTVButtonControl::ShowModelFlag(int flag) {
  const double value = flag != 0 ? 1.0 : 0.0;
  SetValue(value, 2);
  NotifyConnection(value);
}

void CTVButtonControl::DrawFrame(CDC* dc) {
  const COLORREF frame = GetScreenColor(45);
  dc->Draw3dRect(&m_rect, frame, frame);
  if (m_bIndicator) {
    dc->FillSolidRect(&m_rcIndicator, m_crIndicator);
    dc->Draw3dRect(&m_rcIndicator, frame, frame);
  }
  DrawFocusFrame(dc);
  DrawRecordFrame(dc);
  m_bDirty = FALSE;
}

void CTVButtonControl::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  DrawFrame(dc);
}

HRESULT CTVButtonControl::OnLButtonUp(UINT flags, const POINT* point) {
  if (point != nullptr && ::PtInRect(&m_rect, *point) && ::PtInRect(&m_rect, m_ptPress)) Toggle();
  return CTVControl::OnLButtonUp(flags, point);
}

void CTVButtonControl::OnLButtonDblClk(UINT, const POINT* point) {
  if (point != nullptr) m_ptPress = m_ptLast = *point;
  Toggle();
}

int CTVButtonControl::OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) {
  if (virtualKey == VK_RETURN || virtualKey == VK_F2) {
    Toggle();
    return 1;
  }
  return CTVControl::OnKeyDown(virtualKey, repeat, flags);
}

// ---- CTVAuxEnableButton ----

CTVAuxEnableButton::CTVAuxEnableButton(CTVControlSite* site, int aux) : CTVButtonControl(site), m_nAux(aux) {
  m_strCaption = WithAux(18217, aux);
}

void CTVAuxEnableButton::Toggle() {
  if (g_bRecording) return;
  if (CTrack* track = GetTrack()) SetValue(track->GetStrip().GetUseAuxBus(m_nAux) ? 0.0 : 1.0, 0);
}

double CTVAuxEnableButton::SetValue(double value, int source) {
  if (IsOnValue(value) != IsOnValue(CTVControl::GetValue()) || CTVControl::GetValue() < 0.0) {
    if (CTrack* track = GetTrack()) {
      CTransportEditGuard guard(GetSeq());
      track->GetStrip().SetUseAuxBus(m_nAux, IsOnValue(value));
      if (source == 0 && m_pSite != nullptr) m_pSite->SetDocumentModified();
    }
  }
  return CTVControl::SetValue(value, source);
}

void CTVAuxEnableButton::UpdateFromModel() {
  if (CTrack* track = GetTrack()) ShowModelFlag(track->GetStrip().GetUseAuxBus(m_nAux));
}

void CTVAuxEnableButton::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  const int height = m_rect.bottom - m_rect.top;
  RECT box{m_rect.left, m_rect.top, m_rect.left + height, m_rect.bottom};
  ::InflateRect(&box, -2, -2);
  if (IsOnValue(CTVControl::GetValue())) dc->FillSolidRect(&box, RGB(0, 255, 0));
  const COLORREF frame = GetScreenColor(45);
  dc->Draw3dRect(&box, frame, frame);
  const int saved = dc->SaveDC();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  if (GetControlFont() != nullptr) dc->SelectObject(GetControlFont());
  RECT text{m_rect.left + height, m_rect.top, m_rect.right, m_rect.bottom};
  dc->DrawText(m_strCaption, m_strCaption.GetLength(), &text, DT_VCENTER | DT_SINGLELINE);
  dc->RestoreDC(saved);
  DrawFrame(dc);
}

void CTVAuxEnableButton::GetHintText(CString& text) {
  text = WithAux(IsOnValue(CTVControl::GetValue()) ? 18222 : 18239, m_nAux);
}

// ---- CTVAuxPrePostButton ----

CTVAuxPrePostButton::CTVAuxPrePostButton(CTVControlSite* site, int aux) : CTVButtonControl(site), m_nAux(aux) {
  m_strCaption = Res(17287);
}

void CTVAuxPrePostButton::Toggle() {
  if (g_bRecording) return;
  if (CTrack* track = GetTrack()) SetValue(track->GetStrip().GetPostFaderSend(m_nAux) ? 0.0 : 1.0, 0);
}

double CTVAuxPrePostButton::SetValue(double value, int source) {
  if (IsOnValue(value) != IsOnValue(CTVControl::GetValue()) || CTVControl::GetValue() < 0.0) {
    if (source == 0 && m_pSite != nullptr) m_pSite->SetDocumentModified();
    if (CTrack* track = GetTrack()) {
      CTransportEditGuard guard(GetSeq());
      track->GetStrip().SetPostFaderSend(m_nAux, IsOnValue(value));
    }
  }
  const double stored = CTVControl::SetValue(value, source);
  m_strCaption = Res(IsOnValue(stored) ? 17420 : 17287);
  return stored;
}

void CTVAuxPrePostButton::UpdateFromModel() {
  if (CTrack* track = GetTrack()) ShowModelFlag(track->GetStrip().GetPostFaderSend(m_nAux));
}

void CTVAuxPrePostButton::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  const int saved = dc->SaveDC();
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(255, 255, 255));
  if (GetControlFont() != nullptr) dc->SelectObject(GetControlFont());
  RECT text = m_rect;
  dc->DrawText(m_strCaption, m_strCaption.GetLength(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  dc->RestoreDC(saved);
  DrawFrame(dc);
}

void CTVAuxPrePostButton::GetHintText(CString& text) {
  text = WithAux(IsOnValue(CTVControl::GetValue()) ? 18241 : 18240, m_nAux);
}

// ---- CTVPhaseButton ----

CTVButtonBitmaps& CTVPhaseButton::Bitmaps() {
  static CTVButtonBitmaps bitmaps({{786, 733}, {787, 734}});
  return bitmaps;
}

CTVPhaseButton::CTVPhaseButton(CTVControlSite* site) : CTVButtonControl(site) { Bitmaps().AddRef(); }
CTVPhaseButton::~CTVPhaseButton() { Bitmaps().Release(); }

void CTVPhaseButton::Toggle() {
  CTrack* track = GetTrack();
  CAudTrack* audio = track != nullptr ? track->GetAudTrack() : nullptr;
  if (audio != nullptr) SetValue(audio->GetInPhase() ? 0.0 : 1.0, 0);
}

double CTVPhaseButton::SetValue(double value, int source) {
  if (IsOnValue(value) != IsOnValue(CTVControl::GetValue())) {
    CTrack* track = GetTrack();
    if (CAudTrack* audio = track != nullptr ? track->GetAudTrack() : nullptr) audio->SetInPhase(IsOnValue(value));
    if (source == 0 && m_pSite != nullptr) m_pSite->SetDocumentModified();
  }
  return CTVControl::SetValue(value, source);
}

void CTVPhaseButton::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  Bitmaps().Copy(dc, IsOnValue(CTVControl::GetValue()) ? kSlotOn : kSlotOff, m_rcInner);
  DrawFrame(dc);
}

void CTVPhaseButton::GetHintText(CString& text) { text = Res(IsOnValue(CTVControl::GetValue()) ? 18220 : 18221); }

// ---- CTVInterleaveButton ----

CTVButtonBitmaps& CTVInterleaveButton::Bitmaps() {
  static CTVButtonBitmaps bitmaps({{730, 730}, {735, 735}, {745, 745}, {744, 744}});
  return bitmaps;
}

CTVInterleaveButton::CTVInterleaveButton(CTVControlSite* site) : CTVButtonControl(site) { Bitmaps().AddRef(); }
CTVInterleaveButton::~CTVInterleaveButton() { Bitmaps().Release(); }

int CTVInterleaveButton::StateOf(double value) { return value <= 0.33 ? 0 : value <= 0.66 ? 1 : 2; }

int CTVInterleaveButton::PlaybackChannels() const {
  CTrack* track = GetTrack();
  CAudTrack* audio = track != nullptr ? track->GetAudTrack() : nullptr;
  return audio != nullptr ? audio->GetPlaybackInterleave() : 1;
}

void CTVInterleaveButton::Toggle() {
  if (g_bRecording) return;
  const double value = CTVControl::GetValue();
  SetValue(value <= 0.33 ? 0.5 : value > 0.66 ? 0.0 : 1.0, 0);
}

double CTVInterleaveButton::SetValue(double value, int source) {
  static constexpr double kStateValue[] = {0.0, 0.5, 1.0};
  const int wanted = StateOf(value);
  if (wanted == StateOf(CTVControl::GetValue())) return CTVControl::SetValue(value, source);
  if (source == 0 && m_pSite != nullptr) m_pSite->SetDocumentModified();
  CTrack* track = GetTrack();
  if (track == nullptr) return CTVControl::SetValue(value, source);
  int state = wanted;
  {
    CTransportEditGuard guard(GetSeq());
    if (track->GetStrip().SetInterleave(state) == 0) {
      state = (state + 1) % 3;
      if (track->GetStrip().SetInterleave(state) == 0) state = (state + 1) % 3;
    }
  }
  if (state == wanted) return CTVControl::SetValue(value, source);
  return CTVControl::SetValue(kStateValue[state], source == 2 ? 0 : source);
}

void CTVInterleaveButton::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  const int state = StateOf(CTVControl::GetValue());
  const int slot = state == 1 ? kSlotMono : state == 2 ? kSlotStereo : PlaybackChannels() == 1 ? kSlotAutoMono : kSlotAutoStereo;
  Bitmaps().Copy(dc, slot, m_rcInner);
  DrawFrame(dc);
}

void CTVInterleaveButton::GetHintText(CString& text) {
  const int state = StateOf(CTVControl::GetValue());
  text = Res(state == 1 ? 18254 : state == 2 ? 18253 : PlaybackChannels() == 1 ? 18219 : 18218);
}

// ---- CTVMainBusInterleaveCtrl ----

namespace {
CAudDocument* AudioOf(CSeq* seq) { return seq != nullptr ? seq->m_pAudDoc : nullptr; }
}  // namespace

CTVMainBusInterleaveCtrl::CTVMainBusInterleaveCtrl(CTVControlSite* site, int bus)
    : CTVInterleaveButton(site), m_nBus(bus) {}

// The bus's channel count turned over; a bus the document cannot answer for stays as it is.
void CTVMainBusInterleaveCtrl::Toggle() {
  CAudDocument* audio = AudioOf(GetSeq());
  const int channels = audio != nullptr ? audio->GetVirtualBusInterleave(m_nBus) : 0;
  if (channels < 1) return;
  SetValue(channels == 1 ? 1.0 : 0.0, 0);
}

double CTVMainBusInterleaveCtrl::SetValue(double value, int source) {
  const int channels = IsOnValue(value) ? 2 : 1;
  if (channels != (IsOnValue(CTVControl::GetValue()) ? 2 : 1) || CTVControl::GetValue() < 0.0) {
    if (CAudDocument* audio = AudioOf(GetSeq())) {
      CTransportEditGuard guard(GetSeq());
      audio->SetVirtualBusInterleave(m_nBus, channels);
    }
  }
  return CTVControl::SetValue(value, source);
}

void CTVMainBusInterleaveCtrl::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible || !dc->RectVisible(&m_rect)) return;
  Bitmaps().Copy(dc, IsOnValue(CTVControl::GetValue()) ? kSlotStereo : kSlotMono, m_rcInner);
  DrawFrame(dc);
}

void CTVMainBusInterleaveCtrl::GetHintText(CString& text) {
  text = Res(IsOnValue(CTVControl::GetValue()) ? 18253 : 18254);
}
