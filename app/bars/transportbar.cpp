#include "app/bars/transportbar.h"

#include "app/bars/barcommon.h"
#include "app/bars/barres.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "core/seq.h"
#include "platform/ui/app.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"
#include "app/controls/staffdraw.h"

using namespace kv::bars;

namespace {
// Check buttons toggle their own state; push buttons do not.
constexpr DWORD kCheckButton = 3;
constexpr DWORD kPushButton = 0;
}  // namespace

BEGIN_MESSAGE_MAP(CTransportBar, CDialogBar)
  ON_WM_HSCROLL()
  ON_WM_DRAWITEM()
  ON_WM_CTLCOLOR()
  ON_CONTROL(0, kIdNowMBT, OnNowMBTClicked)
  ON_CONTROL(0, kIdNowHMSF, OnNowHMSFClicked)
  ON_CONTROL(BN_CLICKED, kIdMeterKey, OnMeterKeyClicked)
  ON_COMMAND(kCmdGoToTime, OnGoToTime)
END_MESSAGE_MAP()

CTransportBar::CTransportBar() : m_now(kIdNowMBT, kIdNowHMSF) {}

CTransportBar::~CTransportBar() = default;

MeterKeyEntry& CTransportBar::CachedMeterKey() {
  static MeterKeyEntry entry = [] {
    MeterKeyEntry e;
    e.measure = 1;
    e.beatsPerMeasure = 4;
    e.beatValueExponent = 2;
    e.keySignature = 0;
    e.tick = e.ticksPerBeat = e.ticksPerMeasure = 0;
    return e;
  }();
  return entry;
}

BOOL CTransportBar::Create(CWnd* parent, UINT style, UINT id) {
  RegisterBarResources();
  if (!CDialogBar::Create(parent, kTransportTemplate, style, id)) return FALSE;
  if (!m_tips.Create(this, TTS_ALWAYSTIP)) return FALSE;
  SetWindowText(kv::ui::LoadResString(kIdsTransport));
  struct Button {
    UINT id;
    UINT bitmap;
    CChkBit* button;
    DWORD style;
    BOOL blink;
  };
  const Button buttons[] = {{kCmdStop, 487, &m_stop, kPushButton, FALSE},
                            {kCmdPlay, 443, &m_play, kCheckButton, FALSE},
                            {kCmdRecord, 486, &m_record, kCheckButton, TRUE},
                            {kCmdRecordAutomation, 845, &m_recordAutomation, kCheckButton, TRUE},
                            {kCmdReset, 496, &m_reset, kPushButton, FALSE},
                            {kCmdAudioEngine, 848, &m_engine, kPushButton, FALSE},
                            {kCmdRewind, 490, &m_rewind, kPushButton, FALSE},
                            {kCmdGoToEnd, 491, &m_end, kPushButton, FALSE}};
  for (const Button& b : buttons) {
    b.button->SetBlink(b.blink);
    ReplaceButton(b.id, b.bitmap, *b.button, b.style);
    if (b.button->m_hWnd != nullptr) m_tips.AddToolText(b.button, b.id);
  }
  if (m_now.m_slider.SubclassDlgItem(kIdNowSlider, this)) m_tips.AddToolText(&m_now.m_slider, kIdsNowTip);
  ReplaceEdit(kIdNowMBT, m_now.m_mbt, ES_RIGHT);
  if (m_now.m_mbt.m_hWnd != nullptr) {
    m_now.m_mbt.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(g_fontBold.GetSafeHandle()), TRUE);
    m_tips.AddToolText(&m_now.m_mbt, kIdsNowMBTTip);
  }
  ReplaceEdit(kIdNowHMSF, m_now.m_hmsf, ES_RIGHT);
  if (m_now.m_hmsf.m_hWnd != nullptr) m_tips.AddToolText(&m_now.m_hmsf, kIdsNowHMSFTip);
  if (CWnd* display = GetDlgItem(kIdMeterKey)) m_tips.AddToolText(display, kIdsMeterKeyTip);
  if (m_recordAutomation.m_hWnd != nullptr) m_recordAutomation.ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL CTransportBar::TakePlaceholder(UINT id, CRect* rect) {
  CWnd* placeholder = GetDlgItem(id);
  if (placeholder == nullptr) return FALSE;
  placeholder->GetWindowRect(rect);
  ScreenToClient(rect);
  placeholder->DestroyWindow();
  return TRUE;
}

void CTransportBar::ReplaceButton(UINT id, UINT bitmapId, CChkBit& button, DWORD styleBits) {
  CRect r;
  if (!TakePlaceholder(id, &r)) return;
  button.Create("", WS_CHILD | WS_VISIBLE | WS_BORDER | styleBits, r, this, id, bitmapId);
}

void CTransportBar::ReplaceEdit(UINT id, CFakeEdit& field, DWORD styleBits) {
  CRect r;
  if (!TakePlaceholder(id, &r)) return;
  field.Create(WS_EX_CLIENTEDGE, "", WS_CHILD | WS_VISIBLE | styleBits, r, this, id);
}

CChkBit& CTransportBar::GetButton(UINT id) {
  switch (id) {
    case kCmdStop: return m_stop;
    case kCmdPlay: return m_play;
    case kCmdRecord: return m_record;
    case kCmdRecordAutomation: return m_recordAutomation;
    case kCmdReset: return m_reset;
    case kCmdAudioEngine: return m_engine;
    case kCmdRewind: return m_rewind;
    default: return m_end;
  }
}

void CTransportBar::EnableItem(UINT id, BOOL enable) {
  CWnd* item = GetDlgItem(id);
  if (item == nullptr) return;
  if ((item->IsWindowEnabled() != FALSE) != (enable != FALSE)) item->EnableWindow(enable);
}

void CTransportBar::OnUpdateCmdUI(CFrameWnd* target, BOOL) {
  CSeq* seq = GetTransportSeq();
  const DWORD t = GetTickCount();
  const bool slowPart = t - m_dwLastUpdate > 100;
  EnableItem(kIdNowMBT, seq != nullptr);
  EnableItem(kIdNowHMSF, seq != nullptr);
  EnableItem(kIdNowSlider, seq != nullptr && !g_bPlaying);
  EnableItem(kIdMeterKey, seq != nullptr && !g_bPlaying);
  if (seq != nullptr) {
    if (slowPart) UpdateSliderRange(seq);
    UpdateNow(seq->GetNow(), seq);
    if (slowPart) UpdateMeterKey(seq);
  } else {
    m_now.ResetSlider();
  }
  m_dwLastUpdate = t;
  CDialogBar::OnUpdateCmdUI(target, FALSE);
}

void CTransportBar::UpdateMeterKey(CSeq* seq) {
  CMeterMap* meters = seq->GetMeterMap();
  if (meters == nullptr) return;
  const int index = meters->FindIndexAtTick(seq->GetNow());
  if (index < 0) return;
  const MeterKeyEntry& entry = meters->GetEntry(index);
  MeterKeyEntry& cached = CachedMeterKey();
  if (entry.beatsPerMeasure == cached.beatsPerMeasure && entry.beatValueExponent == cached.beatValueExponent &&
      entry.keySignature == cached.keySignature)
    return;
  cached = entry;
  if (CWnd* display = GetDlgItem(kIdMeterKey)) display->Invalidate(TRUE);
}

void CTransportBar::UpdateSliderRange(CSeq* seq) { m_now.SetSliderRange(seq, false); }

void CTransportBar::UpdateNow(TIME now, CSeq* seq) { m_now.ShowNow(now, seq, false); }

void CTransportBar::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  TIME now = 0;
  if (CSeq* seq = GetTransportSeq(); seq != nullptr && !g_bPlaying) {
    if (!CNowControls::Scroll(code, pos, &now)) return;  // releasing the thumb changes nothing
    UpdateNow(now, seq);
  }
  CWnd::OnHScroll(code, pos, bar);
}

void CTransportBar::OnNowMBTClicked() { CNowControls::EditNowMBT(this, kIdNowMBT); }

void CTransportBar::OnNowHMSFClicked() { CNowControls::EditNowHMSF(this, kIdNowHMSF); }

void CTransportBar::OnGoToTime() {
  if (!kv::app::Settings().displayTimeMBT) {
    OnNowHMSFClicked();
  } else {
    OnNowMBTClicked();
  }
}

void CTransportBar::OnMeterKeyClicked() {
  if (g_bPlaying) return;
  if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, kCmdInsertMeterKey, 0);
}

void CTransportBar::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  if (static_cast<UINT>(id) != kIdMeterKey) {
    CWnd::OnDrawItem(id, dis);
    return;
  }
  if ((dis->itemAction & ODA_DRAWENTIRE) == 0) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  ::FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_BTNFACE));
  CSeq* seq = GetTransportSeq();
  if (seq == nullptr || seq->GetMeterMap() == nullptr) return;
  const int index = seq->GetMeterMap()->FindIndexAtTick(seq->GetNow());
  if (index < 0) return;
  RECT r = dis->rcItem;
  DrawMeterKeyPreview(dc, r, seq->GetMeterMap()->GetEntry(index));
}

HBRUSH CTransportBar::TimeFieldColor(CDC* dc, UINT ctlColor, HBRUSH base) {
  return DisplayFieldColor(dc, ctlColor, base, RGB(0, 255, 0));
}

HBRUSH CTransportBar::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  return TimeFieldColor(dc, ctlColor, CWnd::OnCtlColor(dc, wnd, ctlColor));
}

BOOL CTransportBar::PreTranslateMessage(MSG* msg) {
  MSG copy = *msg;
  if (copy.message == WM_MOUSEMOVE && COurToolTipCtrl::GetToolTipsEnabled() && m_tips.m_hWnd != nullptr) {
    POINT screen = copy.pt;
    if (HWND under = ::WindowFromPoint(screen)) {
      POINT client = screen;
      ::ScreenToClient(under, &client);
      copy.hwnd = under;
      copy.lParam = MAKELPARAM(client.x, client.y);
    }
    m_tips.Activate(TRUE);
    m_tips.RelayEvent(&copy);
  }
  return CControlBar::PreTranslateMessage(&copy);
}
