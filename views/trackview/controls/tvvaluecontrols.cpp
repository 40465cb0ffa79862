#include "views/trackview/controls/tvvaluecontrols.h"

#include <cmath>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "app/shell/screencolor.h"
#include "base/strres.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/track.h"
#include "views/trackview/controls/tvsettingundo.h"
#include "views/trackview/trackviewres.h"

namespace {

constexpr double kUnity = 101.0 / 127.0;
constexpr double kDbMin = -144.0;
constexpr double kDbMax = 6.0;

CString Res(UINT id) { return LoadStringRing(nullptr, id); }

// The dB property of a fader position of the control's range.
void PutPosition(CPropDBFine& property, CTVControl* control, double value) {
  double low = 0.0, high = 1.0;
  float lo = 0.0f, hi = 1.0f;
  control->GetRange(&lo, &hi);
  low = lo;
  high = hi;
  property.SetFaderPosition(high > low ? (value - low) / (high - low) : 0.0);
}

CString DbText(CTVControl* control) {
  CPropDBFine property(0.0, kDbMin, kDbMax);
  PutPosition(property, control, control->GetValue());
  CString text;
  property.Format(text, nullptr);
  return text;
}

// The dB entry of the volume and aux levels: an entry outside -144..+6 dB is refused by the
// property and keeps the editor open.
template <class Edit>
BOOL EditDb(CTVHorizGradient* control, Edit edit) {
  if (control->IsTracking()) return FALSE;
  CPropDBFine property(0.0, kDbMin, kDbMax);
  PutPosition(property, control, control->GetValue());
  if (!edit(&property)) return FALSE;
  float low = 0.0f, high = 1.0f;
  control->GetRange(&low, &high);
  control->SetValue(low + property.GetFaderPosition() * (high - low), 0);
  if (control->GetSite() != nullptr) control->GetSite()->InvalidateControl(control);
  return TRUE;
}

CString Parenthesized(const CString& text) { return "(" + text + ")"; }

}  // namespace

// ---- CTVVolumeControl ----

CTVVolumeControl::CTVVolumeControl(CTVControlSite* site) : CTVHorizGradient(site, 0) {
  RegisterTrackViewResources();
  m_dDefault = m_dDefaultOther = kUnity;
  m_strLabel = Res(16695);
  CTVVolumeControl::UpdateColors();
}

void CTVVolumeControl::UpdateColors() {
  SetGradientColors(GetScreenColor(33), 0.4);
  CTVHorizGradient::UpdateColors();
}

CString CTVVolumeControl::FormatValue(double) { return DbText(this); }

void CTVVolumeControl::GetHintText(CString& text) { text = m_strLabel + "=" + FormatValue(GetValue()); }

BOOL CTVVolumeControl::EditValue() {
  return EditDb(this, [this](CProperty* property) { return EditInPlace(property); });
}

// ---- CTVMidiVolumeControl ----

CTVMidiVolumeControl::CTVMidiVolumeControl(CTVControlSite* site) : CTVVolumeControl(site) {
  m_dDefault = 1.0;
  m_dDefaultOther = kUnity;
  m_dDisplayLow = m_dDisplayLowOther = 0.0;
  m_dDisplayHigh = m_dDisplayHighOther = 127.0;
  m_bParenthesize = TRUE;
}

CString CTVMidiVolumeControl::FormatValue(double) {
  CString text;
  text.Format("%d", RoundHalfAway(NormalToDisplay(GetValue())));
  return IsDisabled() ? Parenthesized(text) : text;
}

void CTVMidiVolumeControl::GetHintText(CString& text) { text = m_strLabel + " = " + FormatValue(GetValue()); }

BOOL CTVMidiVolumeControl::EditValue() {
  const BOOL entered = CTVHorizGradient::EditValue();
  if (entered && m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return entered;
}

// ---- CTVTrackSettingControl ----

CTVTrackSettingControl::CTVTrackSettingControl(CTVControlSite* site, Setting setting)
    : CTVHorizGradient(site, 0), m_setting(setting) {
  RegisterTrackViewResources();
  m_dDefault = m_dDefaultOther = 0.5;
}

CTVTrackSettingControl::~CTVTrackSettingControl() = default;

CTrack* CTVTrackSettingControl::GetTrack() const {
  return m_pSite != nullptr ? static_cast<CTrack*>(m_pSite->GetContext()) : nullptr;
}

double CTVTrackSettingControl::ReadSetting(CTrack* track, Setting setting) {
  if (track == nullptr) return 0.5;
  if (setting == kTrim) return track->GetStrip().GetTrim();
  return (track->GetStrip().GetVelocityOffset() + 127.0) / 254.0;
}

BOOL CTVTrackSettingControl::ApplySetting(CKorvantaDoc* document, int trackIndex, Setting setting, double value) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  CTrack* track = seq != nullptr ? seq->GetTrack(trackIndex) : nullptr;
  if (track == nullptr) return FALSE;
  if (setting == kTrim) {
    track->GetStrip().SetTrim(value);
  } else {
    track->GetStrip().SetVelocityOffset(RoundHalfAway(value * 254.0 - 127.0));
    document->UpdateMidiEchoTrack(trackIndex);
  }
  document->SetModifiedFlag(TRUE);
  document->NotifyViews(nullptr, 6, static_cast<LONG>(trackIndex));
  return TRUE;
}

void CTVTrackSettingControl::StoreSetting(double value) {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  if (m_setting == kTrim) {
    track->GetStrip().SetTrim(value);
  } else {
    track->GetStrip().SetVelocityOffset(RoundHalfAway(value * 254.0 - 127.0));
    if (CKorvantaDoc* document = m_pSite->GetDocument()) document->UpdateMidiEchoTrack(track->GetTrackIndex());
  }
}

double CTVTrackSettingControl::SetValue(double value, int source) {
  const double stored = CTVControl::SetValue(value, source);
  if (source == 0) {
    StoreSetting((stored - m_dMin) / (m_dMax - m_dMin));
    ShowStatusText();
    if (m_pSite != nullptr) m_pSite->SetDocumentModified();
  }
  return stored;
}

void CTVTrackSettingControl::BeginGesture() {
  if (m_bInGesture) return;
  m_bInGesture = TRUE;
  m_dBefore = GetValue();
}

void CTVTrackSettingControl::EndGesture() {
  if (!m_bInGesture) return;
  m_bInGesture = FALSE;
  const double after = GetValue();
  CTrack* track = GetTrack();
  CKorvantaDoc* document = m_pSite != nullptr ? m_pSite->GetDocument() : nullptr;
  if (after == m_dBefore || track == nullptr || document == nullptr) return;
  const double range = m_dMax - m_dMin;
  const int index = track->GetTrackIndex();
  const Setting setting = m_setting;
  RecordSettingChange<double>(document, std::string(m_strLabel.GetString()), (m_dBefore - m_dMin) / range,
                              (after - m_dMin) / range, [document, index, setting](double value) {
                                return ApplySetting(document, index, setting, value);
                              });
}

HRESULT CTVTrackSettingControl::OnLButtonDown(UINT flags, const POINT* point) {
  BeginGesture();
  return CTVHorizGradient::OnLButtonDown(flags, point);
}

HRESULT CTVTrackSettingControl::OnLButtonUp(UINT flags, const POINT* point) {
  const HRESULT hr = CTVHorizGradient::OnLButtonUp(flags, point);
  EndGesture();
  return hr;
}

void CTVTrackSettingControl::OnLButtonDblClk(UINT flags, const POINT* point) {
  BeginGesture();
  CTVHorizGradient::OnLButtonDblClk(flags, point);
}

void CTVTrackSettingControl::EndTracking() {
  CTVHorizGradient::EndTracking();
  EndGesture();
}

int CTVTrackSettingControl::OnKeyDown(UINT virtualKey, UINT repeat, UINT flags) {
  if (m_bTracking) return CTVHorizGradient::OnKeyDown(virtualKey, repeat, flags);
  BeginGesture();
  const int handled = CTVHorizGradient::OnKeyDown(virtualKey, repeat, flags);
  EndGesture();
  return handled;
}

BOOL CTVTrackSettingControl::EditValue() {
  if (m_bTracking) return FALSE;
  BeginGesture();
  const BOOL entered = CTVHorizGradient::EditValue();
  EndGesture();
  return entered;
}

// Also after an undo step, which writes the track and tells the views.
void CTVTrackSettingControl::UpdateFromModel() {
  const double range = m_dMax - m_dMin;
  SetValue(m_dMin + ReadSetting(GetTrack(), m_setting) * range, 2);
}

// ---- CTVVolumeTrimControl ----

CTVVolumeTrimControl::CTVVolumeTrimControl(CTVControlSite* site) : CTVTrackSettingControl(site, kTrim) {
  m_dDisplayLow = m_dDisplayLowOther = -18.0;
  m_dDisplayHigh = m_dDisplayHighOther = 18.0;
  m_strLabel = Res(17079);
  CTVVolumeTrimControl::UpdateColors();
  CTVControl::SetValue(m_dMin + ReadSetting(GetTrack(), kTrim) * (m_dMax - m_dMin), 2);
}

void CTVVolumeTrimControl::UpdateColors() {
  SetGradientColors(GetScreenColor(35), 0.3);
  CTVHorizGradient::UpdateColors();
}

CString CTVVolumeTrimControl::FormatValue(double) {
  CString text;
  text.Format("%.1f dB", NormalToDisplay(GetValue()));
  return text;
}

void CTVVolumeTrimControl::GetHintText(CString& text) { text.Format(Res(17086), NormalToDisplay(GetValue())); }

BOOL CTVVolumeTrimControl::EditValue() {
  if (m_bTracking) return FALSE;
  BeginGesture();
  CPropDouble property(NormalToDisplay(GetValue()), -18.0, 18.0);
  const BOOL entered = EditInPlace(&property);
  if (entered) {
    SetValue(DisplayToNormal(property.m_value), 0);
    if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  }
  EndGesture();
  return entered;
}

// ---- CTVVelocityTrimControl ----

CTVVelocityTrimControl::CTVVelocityTrimControl(CTVControlSite* site)
    : CTVTrackSettingControl(site, kVelocityOffset) {
  m_dDisplayLow = m_dDisplayLowOther = -127.0;
  m_dDisplayHigh = m_dDisplayHighOther = 127.0;
  m_strLabel = Res(17080);
  CTVVelocityTrimControl::UpdateColors();
  CTrack* track = GetTrack();
  CTVControl::SetValue(DisplayToNormal(track != nullptr ? track->GetStrip().GetVelocityOffset() : 0), 2);
}

void CTVVelocityTrimControl::UpdateColors() {
  SetGradientColors(GetScreenColor(35), 0.3);
  CTVHorizGradient::UpdateColors();
}

CString CTVVelocityTrimControl::FormatValue(double) {
  CString text;
  text.Format("%d", RoundHalfAway(NormalToDisplay(GetValue())));
  return text;
}

void CTVVelocityTrimControl::GetHintText(CString& text) {
  text.Format(Res(17085), RoundHalfAway(NormalToDisplay(GetValue())));
}

double CTVVelocityTrimControl::GetDragDelta(const POINT* point) {
  if (point == nullptr) return 0.0;
  return (m_dMax - m_dMin) * (point->x - m_ptPress.x) * 0.002;
}

// ---- pan and balance ----

CTVBasePanControl::CTVBasePanControl(CTVControlSite* site, int style) : CTVHorizGradient(site, style) {
  RegisterTrackViewResources();
  m_dDefault = m_dDefaultOther = 0.5;
  CTVHorizGradient::UpdateColors();
}

CString CTVBasePanControl::FormatValue(double value) {
  CPropPan property(value, m_dMin, m_dMax);
  CString text;
  property.Format(text, nullptr);
  return GetParenthesizeWhenDisabled() && IsDisabled() ? Parenthesized(text) : text;
}

BOOL CTVBasePanControl::EditValue() {
  if (m_bTracking) return FALSE;
  CPropPan property(GetValue(), m_dMin, m_dMax);
  if (!EditInPlace(&property)) return FALSE;
  SetValue(property.m_value, 0);
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
  return TRUE;
}

CTVTrackPanControl::CTVTrackPanControl(CTVControlSite* site) : CTVBasePanControl(site, 2) {
  m_strLabel = Res(16696);
  CTVTrackPanControl::UpdateColors();
}

void CTVTrackPanControl::UpdateColors() {
  SetGradientColors(GetScreenColor(34), 0.3);
  CTVHorizGradient::UpdateColors();
}

void CTVTrackPanControl::GetHintText(CString& text) { text = m_strLabel + " = " + FormatValue(GetValue()); }

CTVMainBalanceControl::CTVMainBalanceControl(CTVControlSite* site) : CTVTrackPanControl(site) {
  m_strLabel = Res(17387);
}

void CTVMainBalanceControl::GetHintText(CString& text) {
  text.Format(Res(17433), FormatValue(GetValue()).GetString());
}

CTVAuxPanControl::CTVAuxPanControl(CTVControlSite* site, int aux) : CTVBasePanControl(site, 2), m_nAux(aux) {
  m_strLabel = Res(16696);
  CTVAuxPanControl::UpdateColors();
}

void CTVAuxPanControl::UpdateColors() {
  SetGradientColors(GetScreenColor(38 + m_nAux % 8), 0.3);
  CTVHorizGradient::UpdateColors();
}

void CTVAuxPanControl::AuxHint(UINT id, CString& text) {
  text.Format(Res(id), m_nAux + 1);
  text += " = " + FormatValue(GetValue());
}

void CTVAuxPanControl::GetHintText(CString& text) { AuxHint(17082, text); }

CTVAuxSendBalanceControl::CTVAuxSendBalanceControl(CTVControlSite* site, int aux) : CTVAuxPanControl(site, aux) {
  m_strLabel = Res(17387);
}

void CTVAuxSendBalanceControl::GetHintText(CString& text) { AuxHint(17436, text); }

CTVAuxReturnBalanceControl::CTVAuxReturnBalanceControl(CTVControlSite* site, int aux)
    : CTVAuxPanControl(site, aux) {
  m_strLabel = Res(17387);
}

void CTVAuxReturnBalanceControl::GetHintText(CString& text) { AuxHint(17384, text); }

// ---- aux levels ----

CTVAuxControl::CTVAuxControl(CTVControlSite* site, int aux) : CTVAuxControl(site, aux, 17097, 17087) {}

CTVAuxControl::CTVAuxControl(CTVControlSite* site, int aux, UINT labelId, UINT hintId)
    : CTVHorizGradient(site, 0), m_nAux(aux), m_nHintId(hintId) {
  RegisterTrackViewResources();
  m_dDefault = m_dDefaultOther = GainToFaderPos(1.0f);
  m_strLabel = Res(labelId);
  CTVAuxControl::UpdateColors();
}

void CTVAuxControl::UpdateColors() {
  SetGradientColors(GetScreenColor(36 + m_nAux % 8), 0.3);
  CTVHorizGradient::UpdateColors();
}

CString CTVAuxControl::FormatValue(double) { return DbText(this); }

void CTVAuxControl::GetHintText(CString& text) {
  text.Format(Res(m_nHintId), m_nAux + 1);
  text += " = " + FormatValue(GetValue());
}

BOOL CTVAuxControl::EditValue() {
  return EditDb(this, [this](CProperty* property) { return EditInPlace(property); });
}

CTVAuxMasterSendControl::CTVAuxMasterSendControl(CTVControlSite* site, int aux)
    : CTVAuxControl(site, aux, 18353, 17389) {}

CTVAuxRetControl::CTVAuxRetControl(CTVControlSite* site, int aux) : CTVAuxControl(site, aux, 18354, 17390) {}

// ---- CTVGenericMidiControl ----

CTVGenericMidiControl::CTVGenericMidiControl(CTVControlSite* site, int hintId, int colorIndex)
    : CTVHorizGradient(site, 0), m_nHintId(hintId), m_nColorIndex(colorIndex) {
  RegisterTrackViewResources();
  m_dDefault = 100.0 / 127.0;
  m_dDefaultOther = 0.5;
  m_bParenthesize = TRUE;
  m_strLabel = Res(17097);
  CTVGenericMidiControl::UpdateColors();
}

void CTVGenericMidiControl::UpdateColors() {
  SetGradientColors(GetScreenColor(m_nColorIndex), 0.3);
  CTVHorizGradient::UpdateColors();
}

CString CTVGenericMidiControl::FormatValue(double) {
  CString text;
  text.Format("%d", static_cast<int>(NormalToDisplay(GetValue())));
  return IsDisabled() ? Parenthesized(text) : text;
}

void CTVGenericMidiControl::GetHintText(CString& text) {
  text = Res(static_cast<UINT>(m_nHintId)) + " = " + FormatValue(GetValue());
}
