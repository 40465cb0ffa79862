#include "views/trackview/tvsavedstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/ruler/xtimeruler.h"
#include "app/controls/zoomfader.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "platform/ui/gdiapi.h"
#include "views/trackview/mainsview.h"
#include "views/trackview/trackviewfactory.h"
#include "views/trackview/tvstate.h"

namespace kv::trackview {

FadeCurveDefaults& DefaultFadeCurves() {
  static FadeCurveDefaults curves;
  return curves;
}

namespace {
void Put(std::vector<BYTE>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

std::int32_t Get(const BYTE* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void PutPlacement(std::vector<BYTE>& out, const WINDOWPLACEMENT& wp) {
  for (std::uint32_t v : {static_cast<std::uint32_t>(44), static_cast<std::uint32_t>(wp.flags),
                          static_cast<std::uint32_t>(wp.showCmd), static_cast<std::uint32_t>(wp.ptMinPosition.x),
                          static_cast<std::uint32_t>(wp.ptMinPosition.y), static_cast<std::uint32_t>(wp.ptMaxPosition.x),
                          static_cast<std::uint32_t>(wp.ptMaxPosition.y), static_cast<std::uint32_t>(wp.rcNormalPosition.left),
                          static_cast<std::uint32_t>(wp.rcNormalPosition.top),
                          static_cast<std::uint32_t>(wp.rcNormalPosition.right),
                          static_cast<std::uint32_t>(wp.rcNormalPosition.bottom)})
    Put(out, v);
}

WINDOWPLACEMENT GetPlacement(const BYTE* p) {
  WINDOWPLACEMENT wp{};
  wp.length = static_cast<UINT>(Get(p));
  wp.flags = static_cast<UINT>(Get(p + 4));
  wp.showCmd = static_cast<UINT>(Get(p + 8));
  wp.ptMinPosition = {Get(p + 12), Get(p + 16)};
  wp.ptMaxPosition = {Get(p + 20), Get(p + 24)};
  wp.rcNormalPosition = {Get(p + 28), Get(p + 32), Get(p + 36), Get(p + 40)};
  return wp;
}

// The bytes after the version word that each version holds.
UINT VersionBytes(int version) {
  static constexpr UINT kBytes[] = {0, 84, 92, 100, 108, 116, 124, 140, 140};
  return version >= 1 && version <= 8 ? kBytes[version] : 0;
}
}  // namespace

std::vector<BYTE> TrackViewRecord::Encode() const {
  std::vector<BYTE> out;
  out.reserve(kSize);
  Put(out, kVersion);
  PutPlacement(out, placement);
  for (int v : {columnWidth, zoom, trackSizePos, snapOn, moveMode, resolution}) Put(out, static_cast<std::uint32_t>(v));
  const LONGLONG stored = snapOn ? interval : 1;
  Put(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(stored)));
  Put(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(stored) >> 32));
  for (int v : {snapMode, layoutTab, zeroCrossing, 0, documentOption, 0, row1Height, row2Height, displayFormat, 0,
                waveScaleShown, waveScaleUnit, curves.fadeIn, curves.fadeOut, curves.crossIn, curves.crossOut})
    Put(out, static_cast<std::uint32_t>(v));
  return out;
}

UINT TrackViewRecord::DecodeCurrent(const BYTE* bytes, UINT size) {
  complete = FALSE;
  if (size < 4) return 0;
  version = Get(bytes);
  const UINT need = VersionBytes(version);
  // An unknown version, or fewer bytes than it holds: only the defaults apply.
  if (need == 0) return 4;
  if (size - 4 < need) return size;
  const BYTE* p = bytes;
  auto at = [&](UINT offset) { return Get(p + offset); };
  placement = GetPlacement(p + 4);
  columnWidth = at(48);
  zoom = at(52);
  trackSizePos = at(56);
  snapOn = at(60);
  moveMode = at(64);
  resolution = at(68);
  interval = static_cast<LONGLONG>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(at(72))) |
                                   (static_cast<std::uint64_t>(static_cast<std::uint32_t>(at(76))) << 32));
  snapMode = at(80);
  layoutTab = at(84);
  const UINT end = 4 + need;
  auto opt = [&](UINT offset, int* field) {
    if (offset + 4 <= end) *field = at(offset);
  };
  opt(88, &zeroCrossing);
  opt(96, &documentOption);
  opt(104, &row1Height);
  opt(108, &row2Height);
  opt(112, &displayFormat);
  opt(120, &waveScaleShown);
  opt(124, &waveScaleUnit);
  opt(128, &curves.fadeIn);
  opt(132, &curves.fadeOut);
  opt(136, &curves.crossIn);
  opt(140, &curves.crossOut);
  complete = TRUE;
  return end;
}

BOOL TrackViewRecord::DecodeOlder(int layoutBytes, const BYTE* bytes, UINT size, int timebase) {
  complete = FALSE;
  if (size < static_cast<UINT>(layoutBytes) || (layoutBytes != 72 && layoutBytes != 68 && layoutBytes != 60)) return FALSE;
  version = 0;
  placement = GetPlacement(bytes);
  columnWidth = Get(bytes + 44);
  zoom = Get(bytes + 48);
  trackSizePos = Get(bytes + 52);
  snapOn = Get(bytes + 56);
  interval = 0;
  snapMode = 0;
  layoutTab = 0;
  moveMode = 0;
  resolution = kOlderResolution;
  if (layoutBytes >= 68) {
    moveMode = Get(bytes + 60);
    resolution = Get(bytes + 64);
  }
  if (layoutBytes == 72) layoutTab = Get(bytes + 68);
  if (layoutBytes == 68 && timebase > 0)
    resolution = static_cast<int>(std::floor(static_cast<double>(resolution) / timebase * 960.0 + 0.5));
  complete = TRUE;
  return TRUE;
}

}  // namespace kv::trackview

using kv::trackview::TrackViewRecord;

namespace {
constexpr int kTrackFader = 0, kBusFader = 1, kHorzFader = 2;

// The rest of the file from its position, at most `limit` bytes.
std::vector<BYTE> ReadUpTo(CFile* file, UINT limit) {
  const ULONGLONG left = file->GetLength() > file->GetPosition() ? file->GetLength() - file->GetPosition() : 0;
  std::vector<BYTE> bytes(static_cast<std::size_t>(std::min<ULONGLONG>(left, limit)));
  const UINT got = bytes.empty() ? 0 : file->Read(bytes.data(), static_cast<UINT>(bytes.size()));
  bytes.resize(got);
  return bytes;
}
}  // namespace

BOOL CTrackViewFrame::SaveViewData(CFile* file, BOOL toRegistry) {
  if (m_bClosing && toRegistry) return TRUE;
  if (file == nullptr) return FALSE;
  TrackViewRecord record;
  record.placement.length = sizeof(WINDOWPLACEMENT);
  if (GetSafeHwnd() != nullptr) GetWindowPlacement(&record.placement);
  int cur = 0, min = 0;
  if (m_wndSplitter.GetSafeHwnd() != nullptr) {
    m_wndSplitter.GetColumnInfo(0, cur, min);
    record.columnWidth = cur;
    m_wndSplitter.GetRowInfo(1, cur, min);
    record.row1Height = cur;
    m_wndSplitter.GetRowInfo(2, cur, min);
    record.row2Height = cur;
    record.waveScaleShown = m_wndSplitter.IsScaleShown();
    record.waveScaleUnit = m_wndSplitter.GetWaveScaleUnit();
  }
  if (CXTimeRulerView* ruler = GetTimeRuler()) {
    CSnapGrid& grid = ruler->GetSnapGrid();
    record.zoom = static_cast<int>(ruler->m_fZoom);
    record.snapOn = grid.m_bOn;
    record.moveMode = ruler->m_nMoveMode;
    record.resolution = grid.m_nResolution;
    record.interval = grid.m_rtInterval;
    record.snapMode = grid.GetMode();
    record.zeroCrossing = grid.GetZeroCrossing();
    record.displayFormat = ruler->m_nDisplayFormat;
  }
  record.trackSizePos = m_nTrackSizePos;
  record.layoutTab = m_nLayoutTab;
  if (auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument)) record.documentOption = document->GetSelectEnvelopesWithClips();
  record.curves = kv::trackview::DefaultFadeCurves();
  const std::vector<BYTE> bytes = record.Encode();
  file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  if (CTrackView* tracks = GetTrackView()) tracks->SaveViewState(file, toRegistry);
  if (CMainsView* buses = GetMainsView()) buses->SaveViewState(file, toRegistry);
  return TRUE;
}

BOOL CTrackViewFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD, BOOL fromRegistryOrLayout) {
  if (classId == nullptr || file == nullptr) return FALSE;
  TrackViewRecord record;
  CXTimeRulerView* ruler = GetTimeRuler();
  if (ruler != nullptr) record.displayFormat = ruler->m_nDisplayFormat;
  BOOL panesRead = FALSE;
  if (*classId == CLSID_TrackView) {
    const ULONGLONG at = file->GetPosition();
    const std::vector<BYTE> bytes = ReadUpTo(file, TrackViewRecord::kSize);
    const UINT used = record.DecodeCurrent(bytes.data(), static_cast<UINT>(bytes.size()));
    file->Seek(static_cast<LONGLONG>(at + used), CFile::begin);
    panesRead = TRUE;
  } else if (*classId == CLSID_TrackViewOlder1 || *classId == CLSID_TrackViewOlder2 || *classId == CLSID_TrackViewOlder3) {
    const int layout = *classId == CLSID_TrackViewOlder1 ? 72 : *classId == CLSID_TrackViewOlder2 ? 68 : 60;
    const std::vector<BYTE> bytes = ReadUpTo(file, static_cast<UINT>(layout));
    CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
    const int timebase = seq != nullptr && seq->GetTimeServer() != nullptr ? seq->GetTimeServer()->GetTimebase() : 0;
    record.DecodeOlder(layout, bytes.data(), static_cast<UINT>(bytes.size()), timebase);
    panesRead = layout == 72;
    if (!panesRead && record.complete)
      if (CTrackView* tracks = GetTrackView()) tracks->m_dStripScale = record.trackSizePos;
  } else {
    return FALSE;
  }
  const int mode = fromRegistryOrLayout ? 1 : 0;
  if (panesRead) {
    if (CTrackView* tracks = GetTrackView()) tracks->LoadViewState(file, mode);
    if (CMainsView* buses = GetMainsView()) buses->LoadViewState(file, mode);
  }
  if (ruler != nullptr) ruler->m_nDisplayFormat = record.displayFormat;
  ApplyViewRecord(record);
  return TRUE;
}

void CTrackViewFrame::ApplyViewRecord(const TrackViewRecord& record) {
  CXTimeRulerView* ruler = GetTimeRuler();
  const float zoom = std::clamp(static_cast<float>(record.zoom), 1.0f, 3200000.0f);
  if (record.complete) {
    SetLayoutTab(record.layoutTab);
    if (ruler != nullptr) {
      CSnapGrid& grid = ruler->GetSnapGrid();
      grid.SetMode(record.snapMode);
      grid.m_rtInterval = record.interval;
      ruler->SetZoom(zoom);
      grid.m_bOn = record.snapOn != 0 ? TRUE : FALSE;
    }
    m_nTrackSizePos = record.trackSizePos;
    if (m_faders[kHorzFader] != nullptr) m_faders[kHorzFader]->SetPos(zoom, TRUE);
    const float vertical = std::clamp(static_cast<float>(record.trackSizePos), 3.0f, 96.0f);
    if (m_pStateManager != nullptr) m_pStateManager->SetHorizontalZoom(zoom, m_pStateManager->GetLeftTime());
    for (int fader : {kTrackFader, kBusFader})
      if (m_faders[fader] != nullptr) m_faders[fader]->SetPos(vertical, FALSE);
    if (ruler != nullptr) {
      ruler->m_nMoveMode = record.moveMode;
      ruler->GetSnapGrid().m_nResolution = record.resolution;
    }
  }
  if (ruler != nullptr) ruler->GetSnapGrid().SetZeroCrossing(record.zeroCrossing != 0 ? TRUE : FALSE);
  if (auto* document = dynamic_cast<CKorvantaDoc*>(m_pDocument)) document->SetSelectEnvelopesWithClips(record.documentOption);
  const BOOL split = m_wndSplitter.GetSafeHwnd() != nullptr ? TRUE : FALSE;
  if (record.complete) {
    // Older versions kept the width in characters.
    const int width = record.version < 8 ? record.columnWidth * g_nAvgCharWidth : record.columnWidth;
    if (split) {
      int cur = 0, min = 0;
      m_wndSplitter.GetColumnInfo(0, cur, min);
      m_wndSplitter.SetColumnInfo(0, width, min);
    }
    m_nSavedTrackPaneWidth = width;
  }
  if (split) {
    m_wndSplitter.HideWaveScale(record.waveScaleShown);
    m_wndSplitter.SetWaveScaleUnit(record.waveScaleUnit);
  }
  kv::trackview::DefaultFadeCurves() = record.curves;
  if (record.complete && GetSafeHwnd() != nullptr) {
    WINDOWPLACEMENT placement = record.placement;
    placement.length = sizeof(WINDOWPLACEMENT);
    if (::GetSystemMetrics(SM_CYCAPTION) + placement.rcNormalPosition.top < -1) placement.showCmd = SW_SHOWMAXIMIZED;
    const RECT& normal = placement.rcNormalPosition;
    if (normal.right - normal.left > ::GetSystemMetrics(SM_CXVIRTUALSCREEN)) {
      CRect client(0, 0, 0, 0);
      if (CWnd* main = AfxGetMainWnd()) main->GetClientRect(&client);
      placement.rcNormalPosition.left = 0;
      placement.rcNormalPosition.right = client.Width() - 1;
    }
    SetWindowPlacement(&placement);
  }
  if (split) {
    int cur = 0, min = 0;
    m_wndSplitter.GetRowInfo(1, cur, min);
    m_wndSplitter.SetRowInfo(1, record.row1Height, min);
    m_wndSplitter.GetRowInfo(2, cur, min);
    m_wndSplitter.SetRowInfo(2, record.row2Height, min);
    m_wndSplitter.RecalcLayoutKeepingBusRow(FALSE);
  }
}
