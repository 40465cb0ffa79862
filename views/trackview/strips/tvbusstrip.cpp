#include "views/trackview/strips/tvbusstrip.h"

#include <algorithm>
#include <cstdlib>

#include "app/controls/autodc.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "audio/base/audchannels.h"
#include "audio/base/audenginedoc.h"
#include "audio/engine/wavedevapi.h"
#include "audio/mix/ivumeter.h"
#include "core/seq.h"
#include "midi/widgetconnection.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "views/trackview/controls/tvfxchain.h"
#include "views/trackview/controls/tvnamecontrol.h"
#include "views/trackview/strips/memdc.h"
#include "views/trackview/tvbaseview.h"

namespace {
CTVBusStrip::MeterSource g_meterSource = nullptr;
}  // namespace

void CTVBusStrip::SetMeterSourceForTesting(MeterSource source) { g_meterSource = source; }

CTVBusStrip::CTVBusStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document, int kind)
    : CTVStripBase(pane, nullptr, document), m_nBus(busIndex) {
  m_nKind = kind;
  // The base answers the number area, which a bus strip turns into its drag area.
  m_bNumberArea = TRUE;
}

void CStripClassIcon::Acquire(UINT id) {
  if (m_nUsers++ == 0)
    m_hBitmap = static_cast<HBITMAP>(
        ::LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

void CStripClassIcon::Release() {
  if (--m_nUsers == 0 && m_hBitmap != nullptr) {
    ::DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
  }
}

void CTVBusStrip::SetUpEmbedded(CTVFXChainControl* bin, CTVControl* output, CTVNameControl* name) {
  m_pBin = bin, m_pOutput = output, m_pName = name;
  if (m_pDropTarget != nullptr) m_pDropTarget->SetTarget(bin);
  bin->SetLevelMask(2);
  output->SetLevelMask(4);
  name->SetControlGuid(GUID_TVBusNameControl);
  name->SetControlSize(SIZE{GetNameWidth() > 0 ? GetNameWidth() : 60, 14}, FALSE);
  AddControl(name);
}

void CTVBusStrip::DeleteAllControls() {
  for (CTVControl* member : {static_cast<CTVControl*>(m_pBin), m_pOutput, static_cast<CTVControl*>(m_pName)})
    if (member != nullptr) RemoveControl(member);
  CTVStripBase::DeleteAllControls();
}


int CTVBusStrip::GetKey() const { return (m_nKind == kStripAuxBus ? 0x4100 : 0x4000) + m_nBus; }

CSeq* CTVBusStrip::Seq() const { return m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr; }

CAudDocument* CTVBusStrip::AudioDocument() const {
  CSeq* seq = Seq();
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

int CTVBusStrip::WriterMajorVersion() const {
  CSeq* seq = Seq();
  return seq != nullptr ? std::atoi(seq->GetFileVersion().GetString()) : 0;
}

void CTVBusStrip::GetContainerGuid(GUID* out) { *out = GUID_AudMainBusContainer; }

CString* CTVBusStrip::GetStripName(CString* out) {
  if (out != nullptr) out->Empty();
  return out;
}

void CTVBusStrip::OnUpdate(int hint) {
  switch (hint) {
    case 22:  // an effect chain changed
      if (IFxChain* chain = m_pBin != nullptr ? m_pBin->GetChain() : nullptr)
        m_pBin->SetChain(chain, CTVFXChainControl::kAudio, TRUE);
      break;
    case 28:  // the engine rebuilds its graph
      ReleaseMeterSource();
      break;
    case 29:
      ConnectMeter();
      break;
    default:
      break;
  }
  if (hint == 7) InvalidateStrip();
  CTVStripBase::OnUpdate(hint);
}

StripHitCode CTVBusStrip::HitTest(int x, int y) {
  const StripHitCode code = CTVStripBase::HitTest(x, y);
  return code == kHitNumberArea ? kHitDragArea : code;
}

// ---- the bus menu ----

BOOL CTVBusStrip::IsAnyGroupRecordEnabled() {
  CSeq* seq = Seq();
  if (seq == nullptr) return FALSE;
  GUID any = GUID_NULL, container{}, category = GUID_TVControlCategory;
  GetContainerGuid(&container);
  return seq->IsAnyGroupRecordEnabled(&any, &container, m_nBus, &any, &category, &any, &any,
                                      static_cast<ULONG>(-1));
}

HRESULT CTVBusStrip::ToggleAutomationRecord() {
  CSeq* seq = Seq();
  if (seq == nullptr) return E_FAIL;
  const BOOL recording = IsAnyGroupRecordEnabled();
  GUID any = GUID_NULL, container{}, category = GUID_TVControlCategory;
  GetContainerGuid(&container);
  return seq->EnableGroupsRecord(recording ? FALSE : TRUE, &any, &container, m_nBus, &any, &category, &any, &any,
                                 static_cast<ULONG>(-1));
}

void CTVBusStrip::PrepareStripMenu(CMenu* menu, int x, int y) {
  if (menu != nullptr) {
    menu->CheckMenuItem(kCmdShowMeter, MF_BYCOMMAND | (m_bMeterShown ? MF_CHECKED : MF_UNCHECKED));
    menu->CheckMenuItem(kCmdAutomationRecord,
                        MF_BYCOMMAND | (IsAnyGroupRecordEnabled() ? MF_CHECKED : MF_UNCHECKED));
  }
  CTVStripBase::PrepareStripMenu(menu, x, y);
}

BOOL CTVBusStrip::OnStripMenuCommand(UINT id, int x, int y) {
  switch (id) {
    case kCmdShowMeter:
      SetMeterShown(!m_bMeterShown, TRUE);
      if (m_pPane != nullptr) m_pPane->UpdateMeterDefault();
      return TRUE;
    case kCmdHideBus:
      OnHideStrip();
      return TRUE;
    case kCmdAutomationRecord:
      ToggleAutomationRecord();
      SetDocumentModified();
      return TRUE;
    case 33445:
    case 33446:
      return TRUE;
    default:
      return CTVStripBase::OnStripMenuCommand(id, x, y);
  }
}

// ---- layout ----

POINT CTVBusStrip::LayoutHeaderRow(CTVNameControl* name, int* limit) {
  m_layout.Clear();
  const RECT area = m_rcHeader;
  const POINT start{area.left, area.top + 2};
  SIZE a{}, b{};
  m_minimize.GetSize(&a);
  m_maximize.GetSize(&b);
  const int fixed = a.cx + b.cx;
  const int available = (area.right - area.left) - fixed - kNameLeft;
  if (name->GetFirstWidth() != -1) m_nNameWidth = std::min(name->GetFirstWidth(), available);
  const BOOL shown = m_nNameWidth >= GetMinNameWidth() ? TRUE : FALSE;
  if (!shown) m_nNameWidth = GetMinNameWidth();
  name->SetControlSize(SIZE{m_nNameWidth, (area.bottom - area.top) - 4}, FALSE);
  name->SetVisible(shown, FALSE);
  if (shown) {
    POINT at{kNameLeft, start.y};
    m_layout.FlowControls(&at, {name}, 0, 0, 0, FALSE, TRUE);
  }
  POINT buttons{area.right - fixed, start.y};
  m_layout.FlowControls(&buttons, {&m_minimize, &m_maximize}, 0, 0, kGapY, TRUE, TRUE);
  EnableDragHandle(m_minimize.GetRect().left > kIconSize ? TRUE : FALSE);
  if (limit != nullptr) *limit = area.right - fixed;
  return POINT{name->GetRect().right + kGapX, start.y};
}

void CTVBusStrip::SizeEffectBin(CTVFXChainControl* bin) {
  int n = std::min(CTVFXChainControl::GetMaxColumns(), CTVLayoutMgr::CellCount(m_rcStrip.right - m_rcStrip.left, 1));
  n = std::max(n, 5);
  const int w = CTVControl::GetEightCharWidth();
  SIZE size{};
  bin->GetSize(&size);
  bin->SetControlSize((n - 1) * kGapX + n * w, size.cy, FALSE);
}

void CTVBusStrip::OnLayoutDone() {
  if (m_pMeter == nullptr || m_pMeter->GetSafeHwnd() == nullptr) return;
  RECT rect{};
  GetMeterRect(&rect);
  const bool tall = rect.bottom > rect.top;
  if (tall)
    m_pMeter->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, m_nMeterHeight,
                           SWP_NOZORDER | SWP_NOACTIVATE);
  m_pMeter->ShowWindow(m_bMeterShown && tall ? SW_SHOW : SW_HIDE);
}

// ---- painting ----

void CTVBusStrip::PaintStrip(BOOL excludeMeter) {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemDC dc(&paint);
  CAutoDCRestorer restore(&dc, 0xFF);
  CPalette* oldPalette = dc.SelectPalette(&g_palette, FALSE);
  dc.RealizePalette();
  CGdiObject* oldFont = dc.SelectStockObject(DEFAULT_GUI_FONT);
  DrawHeader(&dc);
  DrawBackground(&dc);
  for (CTVControl* control : m_controls)
    if (dc.RectVisible(&control->GetRect())) control->Draw(&dc);
  if (m_bDropHighlight) DrawDropHighlight(&dc, &client);
  if (excludeMeter) {
    RECT meter{0, 0, 0, 0};
    GetMeterRect(&meter);
    if (!::IsRectEmpty(&meter)) dc.ExcludeClipRect(&meter);
  }
  if (oldFont != nullptr) dc.SelectObject(oldFont);
  if (oldPalette != nullptr) dc.SelectPalette(oldPalette, FALSE);
}

void CTVBusStrip::DrawBusHeader(CDC* dc) {
  if (dc == nullptr) return;
  CAutoDCRestorer restore(dc, 0xFF);
  DrawHeaderTiles(dc);
  dc->Draw3dRect(&m_rcHeader, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  DrawHeaderExtras(dc);
}

void CTVBusStrip::DrawBusIcon(CDC* dc, HBITMAP icon) {
  m_hDrawnIcon = DrawIconAt(dc, icon, m_rcHeader.left + 2) ? icon : nullptr;
}

// ---- meter and older levels ----

HRESULT CTVBusStrip::ConnectBusMeter(int location) {
  HRESULT hr = S_OK;
  if (m_pMeterSource == nullptr && m_bMeterShown) {
    IVUMeter* meter = nullptr;
    hr = g_meterSource != nullptr
             ? g_meterSource(AudioDocument(), location, m_nBus, &meter)
             : CAudChannels::GetVUMeter(AudioDocument(), static_cast<VUMeterLocation>(location), m_nBus, &meter);
    if (SUCCEEDED(hr) && meter != nullptr) m_pMeterSource = meter;
  }
  if (m_pMeterSource != nullptr && SUCCEEDED(hr)) return m_pMeterSource->Enable(m_dwMeterEnable);
  return hr;
}

HRESULT CTVBusStrip::PushLevels(const std::vector<std::pair<CTVControl*, double>>& values) {
  HRESULT hr = S_OK;
  for (const auto& [control, value] : values) {
    CWidgetParamConnection* connection = control != nullptr ? control->GetConnection() : nullptr;
    if (connection == nullptr) continue;
    hr = connection->NotifyValue(value, TRUE);
    if (FAILED(hr)) return hr;
  }
  return hr;
}
