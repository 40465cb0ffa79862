#include "views/trackview/trackscale.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/framework/basedoc.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"
#include "views/trackview/clipspane.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvsplitter.h"
#include "views/trackview/tvstate.h"

namespace {
int g_scales = 0;
CPen* g_blackPen = nullptr;
CPen* g_lightPen = nullptr;
CFont* g_labelFont = nullptr;
int g_charHeight = 12;

constexpr UINT kPercentCmd = 33247;
constexpr UINT kDecibelCmd = 33248;
constexpr UINT kZoomCmd = 33249;

void RegisterScaleStrings() {
  static const StringTableEntry kStrings[] = {
      {18066, "&Prozent"}, {18065, "&dB"}, {18192, "&Zoom-Faktor"}, {26729, "Arial"}};
  static const bool once = (kv::RegisterStringTable(nullptr, kStrings), true);
  (void)once;
}

CString Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CTVStateManager* ManagerOf(CTrackFrameSplitterWnd* splitter) {
  auto* frame = splitter != nullptr ? dynamic_cast<CTrackViewFrame*>(splitter->GetParent()) : nullptr;
  return frame != nullptr ? frame->GetStateManager() : nullptr;
}

CString Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, std::fabs(value) < 10.0f ? "%.1f" : "%.f", static_cast<double>(value));
  return CString(text);
}
}  // namespace

CTrackScale::CTrackScale(CTrackFrameSplitterWnd* splitter) : m_pSplitter(splitter) {
  RegisterScaleStrings();
  if (g_scales++ == 0) {
    g_blackPen = new CPen(PS_SOLID, 1, RGB(0, 0, 0));
    g_lightPen = new CPen(PS_SOLID, 1, ::GetSysColor(COLOR_3DLIGHT));
    g_labelFont = new CFont;
    if (!g_labelFont->CreatePointFont(70, Text(26729))) {
      delete g_labelFont;
      g_labelFont = nullptr;
    }
  }
}

CTrackScale::~CTrackScale() {
  if (--g_scales == 0) {
    delete g_blackPen;
    delete g_lightPen;
    delete g_labelFont;
    g_blackPen = g_lightPen = nullptr;
    g_labelFont = nullptr;
  }
}

int CTrackScale::BitDepth() const {
  auto* document = m_pClips != nullptr ? dynamic_cast<CBaseDocument*>(m_pClips->GetDocument()) : nullptr;
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetBitDepth() : 16;
}

void CTrackScale::UpdateRange(int b) {
  switch (m_nUnit) {
    case kPercent:
      m_fMinimum = 0.0f;
      m_fMaximum = 100.0f;
      break;
    case kDecibel:
      m_fMaximum = 0.0f;
      m_fMinimum = static_cast<float>(6 - 6 * b);
      break;
    case kZoomFactor:
      m_fMinimum = m_fMaximum = 0.0f;
      break;
    default:
      m_fMinimum = 0.0f;
      m_fMaximum = static_cast<float>(std::ldexp(1.0, b - 1));
  }
}

int CTrackScale::RowKind(int y) const {
  auto* clips = dynamic_cast<IClipsPane*>(m_pClips);
  if (clips == nullptr) return kNoTrack;
  const int row = clips->RowAtY(y - m_rect.top);
  const int track = row >= 0 ? clips->TrackOfRow(row) : -1;
  auto* document = dynamic_cast<CBaseDocument*>(m_pClips->GetDocument());
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  CTrack* t = seq != nullptr && track >= 0 ? seq->GetTrack(track) : nullptr;
  if (t == nullptr) return kNoTrack;
  return t->IsAudio() ? kAudioRow : kOtherRow;
}

void CTrackScale::DrawChannel(CDC* dc, int y0, float h, float zh, float zoom) {
  const int w = m_rect.Width();
  const int half = g_charHeight / 2;
  auto box = [&](int top) { return CRect(m_rect.left + 1, top, m_rect.left + 1 + w - 3, top + g_charHeight); };
  auto inside = [&](const CRect& r) { return r.top > m_rect.top && r.bottom < m_rect.bottom; };
  if (m_nUnit == kZoomFactor) {
    if (h > 22.0f) {
      CRect above = box(y0 - g_charHeight);
      CRect below = box(y0);
      if (!inside(above) || !inside(below)) return;
      dc->DrawText(std::string(static_cast<LPCSTR>(Number(zoom))), &above, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      dc->DrawText(std::string("x"), &below, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
  } else {
    int n = m_nUnit == kPercent ? static_cast<int>(zh * 0.06666667f)
                                : static_cast<int>(std::log10(zoom * zh) / std::log10(1.9));
    if (n % 2 == 0) n += 1;
    if (h > 45.0f) {
      CRect unit = box(y0 - half);
      if (unit.top < m_rect.bottom)
        dc->DrawText(std::string(m_nUnit == kDecibel ? "dB" : "%"), &unit, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      const int halves = n / 2;
      for (int k = 1; k <= halves - 1; ++k) {
        int y;
        if (m_nUnit == kPercent)
          y = y0 - static_cast<int>(static_cast<float>(k) / static_cast<float>(halves) * zh * 0.5f);
        else
          y = static_cast<int>(static_cast<float>(y0) - std::pow(0.5f, static_cast<float>(k)) * zh * 0.5f);
        if (static_cast<float>(y) < y0 - h / 2 + half || static_cast<float>(y) > y0 + h / 2 - half) continue;
        CString label;
        if (m_nUnit == kPercent) {
          label = Number(m_fMinimum + (m_fMaximum - m_fMinimum) * static_cast<float>(k) / static_cast<float>(halves));
        } else {
          char text[16];
          std::snprintf(text, sizeof text, "%.f", -6.0 * k);
          label = text;
        }
        for (int at : {y, 2 * y0 - y}) {
          CRect r = box(at - half);
          if (r.bottom < m_rect.bottom)
            dc->DrawText(std::string(static_cast<LPCSTR>(label)), &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        }
      }
    }
  }
  if (y0 < m_rect.bottom) {
    CPen* old = dc->SelectObject(g_blackPen);
    dc->MoveTo(m_rect.left + 4 * w / 5, y0);
    dc->LineTo(m_rect.left + w - 1, y0);
    dc->SelectObject(old);
  }
}

void CTrackScale::Draw(CDC* dc) {
  const int w = m_rect.Width();
  dc->Draw3dRect(m_rect.left, m_rect.top, 2, m_rect.Height(), ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  auto* clips = dynamic_cast<IClipsPane*>(m_pClips);
  if (clips == nullptr) return;
  std::vector<ClipsRowRecord> rows;
  clips->GetRowRecords(&rows);
  if (rows.empty()) return;
  CFont* oldFont = g_labelFont != nullptr ? dc->SelectObject(g_labelFont) : nullptr;
  TEXTMETRICA metrics{};
  if (dc->GetTextMetrics(&metrics) && metrics.tmHeight > 0) g_charHeight = metrics.tmHeight;
  dc->SetBkMode(TRANSPARENT);
  const int bitDepth = BitDepth();
  for (const ClipsRowRecord& row : rows) {
    CRect band(m_rect.left, m_rect.top + row.top, m_rect.left + w, m_rect.top + row.top + row.height);
    if (!dc->RectVisible(&band)) continue;
    UpdateRange(bitDepth);
    for (int c = 0; c < row.channels && c < 2; ++c) {
      float h = static_cast<float>(row.height);
      float zh = row.zoom * h;
      int y0;
      if (row.channels == 2) {
        h /= 2;
        zh /= 2;
        y0 = m_rect.top + row.top + static_cast<int>(row.height * (c == 0 ? 0.25 : 0.75));
      } else {
        y0 = m_rect.top + row.top + static_cast<int>(row.height * 0.5);
      }
      DrawChannel(dc, y0, h, zh, row.zoom);
    }
    const int under = band.bottom;
    if (under < m_rect.bottom)
      dc->Draw3dRect(m_rect.left, under, w - 1, 2, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  }
  if (oldFont != nullptr) dc->SelectObject(oldFont);
}

void CTrackScale::OnLButtonDown(UINT, int x, int y) {
  m_ptDragStart = m_ptDragLast = CPoint(x, y);
  m_bDragging = TRUE;
  if (RowKind(y) == kAudioRow)
    if (CTVStateManager* manager = ManagerOf(m_pSplitter)) manager->BeginChange();
}

void CTrackScale::OnMouseMove(UINT, int x, int y) {
  if (!m_bDragging) return;
  if (auto* clips = dynamic_cast<IClipsPane*>(m_pClips)) {
    auto local = [&](CPoint p) { return CPoint(p.x, p.y - m_rect.top); };
    clips->AdjustWaveZoom(local(m_ptDragStart), local(m_ptDragLast), local(CPoint(x, y)));
    if (m_pSplitter != nullptr) m_pSplitter->RedrawScaleRow(clips->RowAtY(m_ptDragStart.y - m_rect.top));
  }
  m_ptDragLast = CPoint(x, y);
}

void CTrackScale::OnLButtonUp(UINT, int, int y) {
  if (!m_bDragging) return;
  if (CTVStateManager* manager = ManagerOf(m_pSplitter)) {
    if (y == m_ptDragStart.y)
      manager->CancelChange();
    else
      manager->CommitChange();
  }
  m_bDragging = FALSE;
}

void CTrackScale::OnLButtonDblClk(UINT, int x, int y) {
  m_ptDragStart = CPoint(x, y);
  if (RowKind(y) == kAudioRow)
    if (CTVStateManager* manager = ManagerOf(m_pSplitter)) manager->PushUndo();
  if (auto* clips = dynamic_cast<IClipsPane*>(m_pClips)) {
    const CPoint start(x, y - m_rect.top);
    clips->AdjustWaveZoom(start, CPoint(0, -2000), start);
    if (m_pSplitter != nullptr) m_pSplitter->RedrawScaleRow(clips->RowAtY(start.y));
  }
}

void CTrackScale::OnContextMenu(UINT, int x, int y) {
  CMenu menu;
  if (menu.CreatePopupMenu()) {
    menu.AppendMenu(MF_STRING, kPercentCmd, Text(18066));
    menu.AppendMenu(MF_STRING, kDecibelCmd, Text(18065));
    menu.AppendMenu(MF_STRING, kZoomCmd, Text(18192));
    if (m_nUnit >= 0 && m_nUnit <= 2) menu.CheckMenuItem(static_cast<UINT>(m_nUnit), MF_BYPOSITION | MF_CHECKED);
    CPoint screen(x, y);
    if (m_pSplitter != nullptr && m_pSplitter->m_hWnd != nullptr) m_pSplitter->ClientToScreen(&screen);
    const int chosen = menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, m_pSplitter);
    if (chosen >= static_cast<int>(kPercentCmd) && chosen <= static_cast<int>(kZoomCmd)) m_nUnit = chosen - static_cast<int>(kPercentCmd);
  }
  if (m_pSplitter != nullptr && m_pSplitter->m_hWnd != nullptr) m_pSplitter->InvalidateRect(&m_rect, TRUE);
}
