#include "app/bars/nowcontrols.h"

#include "app/bars/barcommon.h"
#include "app/properties/timeprops.h"
#include "app/shell/transportflags.h"
#include "core/seq.h"
#include "midi/transportedit.h"

namespace kv::bars {

void CNowControls::FormatMBT(TIME now, CSeq* seq) {
  CPropMBT value(&now, &kMinTick, &kMaxTick);
  value.Format(m_text, seq);
}

void CNowControls::FormatHMSF(TIME now, CSeq* seq) {
  CPropHMSF value(now, kMinTick, kMaxTick);
  value.Format(m_text, seq);
}

void CNowControls::ShowNow(TIME now, CSeq* seq, bool always) {
  if (!always && now == m_lastNow) return;
  FormatMBT(now, seq);
  if (m_mbt.m_hWnd != nullptr) m_mbt.SetWindowText(m_text);
  FormatHMSF(now, seq);
  if (m_hmsf.m_hWnd != nullptr) m_hmsf.SetWindowText(m_text);
  MoveSlider(seq, now);
  m_lastNow = now;
}

void CNowControls::MoveSlider(CSeq* seq, TIME now) {
  if (m_slider.m_hWnd == nullptr) return;
  const int pos = NowSliderPos(seq, now, m_nLimit);
  if (m_slider.GetPos() != pos) m_slider.SendMessage(TBM_SETPOS, TRUE, pos);
}

void CNowControls::SetSliderRange(CSeq* seq, bool onlyWhenDiffers) {
  m_nLimit = NowSliderLimit(seq);
  if (m_slider.m_hWnd == nullptr) return;
  if (onlyWhenDiffers && m_slider.GetRangeMin() == 1 && m_slider.GetRangeMax() == m_nLimit + 1) return;
  m_slider.SetRange(1, m_nLimit + 1, FALSE);
  m_slider.SetLineSize(1);
  m_slider.SetPageSize(1);
}

void CNowControls::ResetSlider() {
  if (m_slider.m_hWnd == nullptr) return;
  if (m_slider.GetRangeMin() != 0 || m_slider.GetRangeMax() != 0 || m_slider.GetPos() != 0) {
    m_slider.SendMessage(TBM_SETPOS, TRUE, 0);
    m_slider.SetRange(0, 0, TRUE);
  }
}

void CNowControls::EditNowMBT(CWnd* bar, UINT fieldId) {
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr) return;
  const TIME now = seq->GetNow();
  CPropMBT value(&now, &kMinTick, &kMaxTick);
  if (!EditFieldInPlace(bar, fieldId, value, seq)) return;
  CTransportEditGuard guard(seq);
  seq->SetNow(static_cast<TIME>(kv::props::RoundToTicks(value.m_value)));
}

void CNowControls::EditNowHMSF(CWnd* bar, UINT fieldId) {
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr) return;
  CPropHMSF value(seq->GetNow(), kMinTick, kMaxTick);
  if (!EditFieldInPlace(bar, fieldId, value, seq)) return;
  CTransportEditGuard guard(seq);
  seq->SetNow(value.m_value);
}

BOOL CNowControls::Scroll(UINT code, UINT pos, TIME* newNow) {
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr || g_bPlaying) return FALSE;
  TIME now = 0;
  switch (NowForSliderCode(seq, code, pos, &now)) {
    case SliderMove::kNothing:
      return FALSE;
    case SliderMove::kRewind:
      seq->Rewind();
      break;
    case SliderMove::kSetNow:
      seq->SetNow(now);
      break;
  }
  FocusMainWindow();
  *newNow = seq->GetNow();
  return TRUE;
}

}  // namespace kv::bars
