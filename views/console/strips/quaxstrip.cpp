#include "views/console/strips/quaxstrip.h"

#include "app/controls/consolebitmaps.h"
#include "app/controls/consoleres.h"
#include "app/framework/baseapp.h"
#include "core/track.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consoleformat.h"

using Id = CBaseConsoleStrip::EStripControlIds;

CQuaxStripBase::~CQuaxStripBase() {
  DestroyMeters();
  if (m_pMeterObject != nullptr) m_pMeterObject->Release();
  m_pMeterObject = nullptr;
}

void CQuaxStripBase::AddTip(EStripControlIds id, const CString& text) { m_tips[id] = text; }

void CQuaxStripBase::MarkModified() { SetDocumentModified(); }

CString kv::quaxstrip::DbText(float position) {
  CString text;
  FormatDb(text, TaperPosToDb(position), TRUE);
  return text;
}

BOOL CQuaxStripBase::ApplySwitch(CConsolePaintedButton& button, EStripControlIds id, BOOL erase, int source, int state,
                                 DWORD flags, IUnknown* target, const std::function<HRESULT(BOOL)>& write) {
  const BOOL on = state != 0 ? TRUE : FALSE;
  if ((flags & 1) != 0) {
    if (target == nullptr || FAILED(write(on))) return FALSE;
    WriteParameter(button, source, on ? 1.0f : 0.0f);
    MarkModified();
  }
  if ((flags & 2) != 0) {
    button.SetValue(on ? 1.0f : 0.0f, 2);
    InvalidateRecord(id, erase);
  }
  return TRUE;
}

void CQuaxStripBase::PaintRegions(std::initializer_list<EStripControlIds> menus, std::initializer_list<EStripControlIds> texts,
                                  const std::function<HBITMAP(EStripControlIds)>& picture,
                                  std::initializer_list<EStripControlIds> buttons) {
  CPaintDC dc(this);
  // The background leaves out the records in the paint area (but their bottom line), which are
  // drawn over it next.
  CRgn records;
  for (const auto& [key, record] : m_controls) {
    if (!dc.RectVisible(&record->rect)) continue;
    RECT r = record->rect;
    --r.bottom;
    dc.ExcludeClipRect(&r);
    if (records.GetSafeHandle() == nullptr) {
      records.CreateRectRgnIndirect(&r);
    } else {
      CRgn one;
      one.CreateRectRgnIndirect(&r);
      records.CombineRgn(&records, &one, RGN_OR);
    }
  }
  PaintBackground(&dc);
  if (records.GetSafeHandle() != nullptr) dc.SelectClipRgn(&records, RGN_OR);
  CFont* font = GetConsoleBitmaps() != nullptr ? &GetConsoleBitmaps()->labelFont : nullptr;
  CFont* oldFont = font != nullptr && font->GetSafeHandle() != nullptr ? dc.SelectObject(font) : nullptr;
  const COLORREF oldBack = dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
  const COLORREF oldText = dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  PaintTitle(&dc);
  for (Id id : menus)
    if (ControlInfo* record = FindRecord(id)) DrawButtonRecord(&dc, *record);
  for (Id id : texts)
    if (ControlInfo* record = FindRecord(id)) DrawTitleRecord(&dc, *record);
  for (Id id : buttons) {
    ControlInfo* record = FindRecord(id);
    HBITMAP bitmap = picture(id);
    if (record == nullptr || bitmap == nullptr) continue;
    DrawBitmapRecord(&dc, *record, bitmap, nullptr);
  }
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBack);
  if (oldFont != nullptr) dc.SelectObject(oldFont);
}

HRESULT CQuaxStripBase::BindAll(std::initializer_list<Binding> bindings, const CString& module, const GUID* container,
                                int number, const GUID* id) {
  HRESULT last = S_OK;
  for (const Binding& b : bindings) {
    const bool exists = b.window != nullptr ? b.window->GetSafeHwnd() != nullptr && b.window->IsWindowEnabled()
                                            : FindRecord(b.id) != nullptr;
    if (!exists) continue;
    CString parameter;
    CTrack::GetNamedGuidName(b.kind, &parameter);
    // The hardware holds the value: the parameter's own value must not replace it.
    const float value = b.control->GetValue();
    last = b.control->Bind(module.GetString(), b.neutral, &CKorvConsoleControl::kContinuousType, container, number, id,
                           b.kind, parameter.GetString(), static_cast<DWORD>(-1));
    if (FAILED(last)) return last;
    if (b.control->GetValue() != value) b.control->SetValue(value, 2);
    b.control->NotifyPosition(value);
  }
  return last;
}

void CQuaxStripBase::OnMeterRangeChanged() {
  if (m_pMeter == nullptr) return;
  m_nMeterRange = m_pMeter->GetRangeDb();
  m_nMeterScaleStep = m_pMeter->GetScaleStep();
}

IVUMeter* CQuaxStripBase::GetVUMeter() {
  if (m_pMeterObject != nullptr) m_pMeterObject->AddRef();
  return m_pMeterObject;
}

BOOL CQuaxStripBase::CreateMeters() {
  if (m_dwShowPlaybackMeters == 0) return FALSE;
  CFont* font = GetConsoleBitmaps() != nullptr ? &GetConsoleBitmaps()->labelFont : nullptr;
  if (m_dwPeakOnly == 0) {
    if (m_pLeftPeak != nullptr || m_pRightPeak != nullptr) DestroyMeters();
    if (m_pMeter == nullptr) {
      auto meter = std::make_unique<CVerticalMeterCtrl>(font, this);
      if (GetSafeHwnd() == nullptr || !meter->Create(nullptr, "", WS_CHILD, m_rcMeter, this, kMeter)) return FALSE;
      MapWindow(meter->m_hWnd, kMeter);
      AddTip(kMeter, "Kanalsignalanzeige");
      meter->SetTopDb(-0.01f);
      meter->SetRangeDb(m_nMeterRange);
      meter->m_dwDisplayFlags = CMeterCtrl::kShowScale | CMeterCtrl::kShowHeldPeak;
      meter->ShowWindow(SW_SHOW);
      m_pMeter = std::move(meter);
    }
    return TRUE;
  }
  if (m_pMeter != nullptr) DestroyMeters();
  if (m_pLeftPeak == nullptr && m_pRightPeak == nullptr) {
    const auto make = [this](std::unique_ptr<CPeakIndicator>& peak, const RECT& rect, Id id) {
      auto made = std::make_unique<CPeakIndicator>(0.0f);
      if (GetSafeHwnd() == nullptr || !made->Create(nullptr, "", WS_CHILD, rect, this, id)) return FALSE;
      MapWindow(made->m_hWnd, id);
      AddTip(id, "Peak-Anzeige");
      made->Setup(FALSE, RGB(255, 0, 0), RGB(0, 255, 0), TRUE, ::GetSysColor(COLOR_BTNFACE));
      made->m_hPalette = GetConsolePalette();
      made->ShowWindow(SW_SHOW);
      peak = std::move(made);
      return TRUE;
    };
    if (!make(m_pLeftPeak, m_rcLeftPeak, kPeakLeft)) return FALSE;
    if (IsStereo() && !make(m_pRightPeak, m_rcRightPeak, kPeakRight)) return FALSE;
  }
  return TRUE;
}

void CQuaxStripBase::DestroyMeters() {
  if (m_pMeter != nullptr) {
    OnMeterRangeChanged();
    if (m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->DestroyWindow();
    m_pMeter.reset();
  }
  for (auto* peak : {&m_pLeftPeak, &m_pRightPeak}) {
    if (*peak != nullptr && (*peak)->GetSafeHwnd() != nullptr) (*peak)->DestroyWindow();
    peak->reset();
  }
}

void CQuaxStripBase::PlaceMeters() {
  if (m_dwShowPlaybackMeters == 0) return;
  const auto place = [](CWnd* window, const RECT& r) {
    if (window != nullptr && window->GetSafeHwnd() != nullptr)
      window->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(m_pMeter.get(), m_rcMeter);
  place(m_pLeftPeak.get(), m_rcLeftPeak);
  place(m_pRightPeak.get(), m_rcRightPeak);
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->Invalidate(TRUE);
}

BOOL CQuaxStripBase::IsRecordAvailable(EStripControlIds id) const {
  const ControlInfo* record = FindRecord(id);
  return record != nullptr && record->data != 0 ? TRUE : FALSE;
}

CString CQuaxStripBase::GetRecordText(EStripControlIds id) const {
  const ControlInfo* record = FindRecord(id);
  return record != nullptr && record->text != nullptr ? *record->text : CString();
}

void CQuaxStripBase::SetRecordText(EStripControlIds id, const CString& text, BOOL erase) {
  ControlInfo* record = FindRecord(id);
  if (record == nullptr) return;
  if (record->text == nullptr) record->text = new CString;
  *record->text = text;
  InvalidateRecord(id, erase);
}

void CQuaxStripBase::SetAvailable(EStripControlIds id, BOOL available) {
  ControlInfo* record = FindRecord(id);
  if (record == nullptr) return;
  record->data = available ? 1 : 0;
  InvalidateRecord(id, TRUE);
}

void CQuaxStripBase::InvalidateRecord(EStripControlIds id, BOOL erase) {
  ControlInfo* record = FindRecord(id);
  if (record != nullptr && GetSafeHwnd() != nullptr) InvalidateRect(&record->rect, erase);
}

BOOL CQuaxStripBase::GetToolText(EStripControlIds id, CString& text) {
  const auto it = m_tips.find(id);
  if (it == m_tips.end()) return FALSE;
  // The tool tip's buffer holds 80 characters with the terminator.
  text = it->second.GetLength() > 79 ? it->second.Left(79) : it->second;
  return TRUE;
}

CBaseConsoleStrip::EStripControlIds CQuaxStripBase::GetSelectedRecord() const {
  for (const auto& [id, record] : m_controls)
    if (record->selected) return record->id;
  return static_cast<EStripControlIds>(0);
}

void CQuaxStripBase::SelectRecord(EStripControlIds id) {
  ClearRecordSelection(this);
  ControlInfo* record = FindRecord(id);
  if (record == nullptr) return;
  record->selected = TRUE;
  InvalidateRecord(id, TRUE);
  if (GetSafeHwnd() != nullptr) SetFocus();
}

CBaseConsoleStrip::ControlInfo* CQuaxStripBase::HitTest(POINT point) const {
  for (const auto& [id, record] : m_controls)
    if (::PtInRect(&record->rect, point)) return record;
  return nullptr;
}

void CQuaxStripBase::WriteParameter(CKorvConsoleControl& control, int source, float value) {
  if (source != 3) control.NotifyPosition(value);
}

void CQuaxStripBase::SetPlaybackMeterRange(int db) {
  m_nMeterRange = db;
  if (m_pMeter != nullptr && m_pMeter->GetSafeHwnd() != nullptr) m_pMeter->SetRangeDb(db);
}

void CQuaxStripBase::SetPeakOnly(DWORD peakOnly) {
  m_dwPeakOnly = peakOnly;
  DestroyMeters();
  CreateMeters();
  if (m_dwShowPlaybackMeters == 0) return;
  for (CWnd* window : {static_cast<CWnd*>(m_pMeter.get()), static_cast<CWnd*>(m_pLeftPeak.get()), static_cast<CWnd*>(m_pRightPeak.get())})
    if (window != nullptr && window->GetSafeHwnd() != nullptr) window->ShowWindow(SW_SHOW);
}
