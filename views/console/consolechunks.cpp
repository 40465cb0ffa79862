// The console view's chunks in the project and its view data.
#include <cstring>
#include <vector>

#include "app/framework/appview.h"
#include "app/framework/basedoc.h"
#include "app/framework/recordio.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "platform/mfc/file.h"
#include "views/console/consoleremote.h"
#include "views/console/consoleview.h"
#include "views/console/controls/consolecontrol.h"

namespace {

void PutInt(std::vector<BYTE>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
}

std::int32_t GetInt(const BYTE* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void PutFloat(std::vector<BYTE>& out, float v) {
  std::int32_t bits = 0;
  std::memcpy(&bits, &v, 4);
  PutInt(out, bits);
}

float GetFloat(const BYTE* p) {
  const std::int32_t bits = GetInt(p);
  float v = 0;
  std::memcpy(&v, &bits, 4);
  return v;
}

// The named chunk, made when `create` and missing; null otherwise.
CSeqBag* Chunk(CSeqBagSet* bags, const char* name, bool create) {
  if (bags == nullptr) return nullptr;
  CSeqBag* bag = nullptr;
  if (bags->Find(name, &bag) && bag != nullptr) return bag;
  if (!create) return nullptr;
  bag = CSeqBag::Create();
  if (bag == nullptr) return nullptr;
  bag->SetName(name);
  if (!bags->Add(bag)) {
    CSeqBag::Destroy(bag);
    return nullptr;
  }
  return bag;
}

const char* Named(const char* name, const char* fallback) { return name != nullptr ? name : fallback; }

// A stored RMS characteristic reads back as peak.
DWORD NormalisedFlags(DWORD flags) {
  if (flags & 2) flags |= 1;
  return flags & ~2u;
}

}  // namespace

CSeqBagSet* CKorvConsoleView::GetChunkBags() {
  auto* doc = dynamic_cast<CBaseDocument*>(GetDocument());
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  return seq != nullptr ? &seq->m_bags : nullptr;
}

int CKorvConsoleView::StoredStripIndex(CBaseConsoleStrip* strip) {
  switch (strip->GetKind()) {
    case CBaseConsoleStrip::kMidiTrack:
    case CBaseConsoleStrip::kAudioTrack: return strip->GetIndex();
    case CBaseConsoleStrip::kMainBus:
    case CBaseConsoleStrip::kAuxBus: return static_cast<CBusStrip*>(strip)->GetBusIndex();
    case CBaseConsoleStrip::kQuaxChannel:
    case CBaseConsoleStrip::kQuaxBus: return strip->GetModelIndex();
    default: return -1;
  }
}

BOOL CKorvConsoleView::SaveVersion(const char* name) {
  CSeqBag* bag = Chunk(GetChunkBags(), Named(name, kChunkConsoleVersion), true);
  if (bag == nullptr) return FALSE;
  BYTE bytes[16];
  kv::rec::EncodeGuid(bytes, GUID_ConsoleLayoutCurrent);
  return bag->SetData(bytes, 16) ? TRUE : FALSE;
}

BOOL CKorvConsoleView::LoadVersion(const char* name) {
  CSeqBag* bag = Chunk(GetChunkBags(), Named(name, kChunkConsoleVersion), false);
  // A chunk too short for a version (no data included) counts as none.
  if (bag == nullptr || bag->GetData() == nullptr || bag->GetSize() < 16) {
    m_layoutVersion = GUID_ConsoleLayoutOldest;
    return TRUE;
  }
  m_layoutVersion = kv::rec::DecodeGuid(bag->GetData());
  return TRUE;
}

BOOL CKorvConsoleView::SaveStrips(const char* name) {
  if (m_allStrips.empty()) return TRUE;
  std::vector<BYTE> data;
  data.reserve(m_allStrips.size() * kStripRecordSize);
  for (SStripInfo* info : m_allStrips) {
    CBaseConsoleStrip* strip = info->strip;
    PutInt(data, StoredStripIndex(strip));
    PutInt(data, strip->GetKind());
    PutInt(data, info->hiddenByKind ? 1 : 0);
    PutInt(data, info->shown ? 1 : 0);
    PutInt(data, strip->GetMeterRange());
    PutInt(data, strip->GetMeterScaleStep());
  }
  CSeqBag* bag = Chunk(GetChunkBags(), Named(name, kChunkConsoleStrips), true);
  return bag != nullptr && bag->SetData(data.data(), static_cast<std::uint32_t>(data.size())) ? TRUE : FALSE;
}

BOOL CKorvConsoleView::LoadStrips(const char* name, std::uint32_t recordSize) {
  CSeqBag* bag = Chunk(GetChunkBags(), Named(name, kChunkConsoleStrips), false);
  if (bag == nullptr) return FALSE;
  m_pending.clear();
  const BYTE* data = bag->GetData();
  const std::uint32_t count = data != nullptr ? bag->GetSize() / recordSize : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const BYTE* p = data + i * recordSize;
    SStripInfoPersist record{GetInt(p), GetInt(p + 4), GetInt(p + 8), GetInt(p + 12), 0, 0, recordSize};
    if (recordSize == kStripRecordSize) {
      record.meterRange = GetInt(p + 16);
      record.meterScaleStep = GetInt(p + 20);
    }
    m_pending.push_back(record);
  }
  return TRUE;
}

void CKorvConsoleView::LoadRemoteControl(const char* name) {
  CSeqBagSet* bags = GetChunkBags();
  const char* chunk = Named(name, kChunkConsoleRemote);
  CSeqBag* bag = Chunk(bags, chunk, false);
  if (bag == nullptr) return;
  kv::console::CConsoleEventObserver::Instance().LoadRemoteControlRecords(this, bag->GetData(), bag->GetSize());
  // Nothing writes this chunk any more.
  bags->Remove(chunk, 1);
}

void CKorvConsoleView::SaveControlConfigs(const char* name) {
  std::vector<BYTE> data;
  PutInt(data, 0);
  std::int32_t count = 0;
  for (SStripInfo* info : m_allStrips) {
    std::vector<CBaseConsoleControl*> controls;
    info->strip->CollectContinuousControls(controls);
    for (CBaseConsoleControl* control : controls) {
      CBaseConsoleStrip* strip = control->m_pOwner;
      PutInt(data, control->m_nId);
      PutInt(data, strip != nullptr ? strip->GetKind() : 8);
      const int kind = strip != nullptr ? strip->GetKind() : -1;
      const bool indexed = kind == CBaseConsoleStrip::kMidiTrack || kind == CBaseConsoleStrip::kAudioTrack ||
                           kind == CBaseConsoleStrip::kAuxBus || kind == CBaseConsoleStrip::kMainBus;
      PutInt(data, indexed ? StoredStripIndex(strip) : -1);
      PutFloat(data, control->GetDefaultValue());
      ++count;
    }
  }
  for (int i = 0; i < 4; ++i) data[static_cast<size_t>(i)] = static_cast<BYTE>((static_cast<std::uint32_t>(count) >> (8 * i)) & 0xFF);
  if (CSeqBag* bag = Chunk(GetChunkBags(), Named(name, kChunkConsoleConfigs), true)) {
    bag->SetData(data.data(), static_cast<std::uint32_t>(data.size()));
  }
}

void CKorvConsoleView::LoadControlConfigs(const char* name) {
  CSeqBag* bag = Chunk(GetChunkBags(), Named(name, kChunkConsoleConfigs), false);
  if (bag == nullptr || bag->GetData() == nullptr || bag->GetSize() < 4) return;
  const BYTE* data = bag->GetData();
  const std::int32_t stored = GetInt(data);
  // Only the whole records the data hold.
  const std::int64_t room = (bag->GetSize() - 4) / kControlRecordSize;
  const std::int64_t count = stored < 0 ? 0 : std::min<std::int64_t>(stored, room);
  for (std::int64_t i = 0; i < count; ++i) {
    const BYTE* p = data + 4 + i * kControlRecordSize;
    auto* control = dynamic_cast<CKorvConsoleControl*>(FindControl(GetInt(p + 4), GetInt(p), GetInt(p + 8)));
    if (control != nullptr) control->SetDefaultValue(GetFloat(p + 12));
  }
}

void CKorvConsoleView::SaveToDocument() {
  SaveVersion();
  SaveStrips();
  SaveRemoteControl();
  SaveControlConfigs();
}

BOOL CKorvConsoleView::SaveViewData(CFile* file, BOOL) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (CWnd* frame = GetParent(); frame != nullptr && frame->GetSafeHwnd() != nullptr) ::GetWindowPlacement(frame->m_hWnd, &placement);
  std::vector<BYTE> data;
  PutInt(data, 1);
  const std::int32_t words[11] = {static_cast<std::int32_t>(placement.length), static_cast<std::int32_t>(placement.flags),
                                  static_cast<std::int32_t>(placement.showCmd), placement.ptMinPosition.x,
                                  placement.ptMinPosition.y, placement.ptMaxPosition.x, placement.ptMaxPosition.y,
                                  placement.rcNormalPosition.left, placement.rcNormalPosition.top,
                                  placement.rcNormalPosition.right, placement.rcNormalPosition.bottom};
  for (std::int32_t w : words) PutInt(data, w);
  for (DWORD v : {static_cast<DWORD>(m_allStrips.size()), static_cast<DWORD>(m_bShowMidi), static_cast<DWORD>(m_bShowAudio),
                  static_cast<DWORD>(m_bShowAux), static_cast<DWORD>(m_bShowMain), m_dwStripOption,
                  m_dwShowPlaybackLevels.load(), m_dwPlaybackMeterFlags, m_dwPlaybackMeterOptions, m_dwPlaybackMeterRange,
                  m_dwPlaybackMeterTap, m_dwShowRecordLevels.load(), m_dwRecordMeterFlags, m_dwRecordMeterOptions,
                  m_dwRecordMeterRange, m_dwRecordMeterTap, m_dwShowMainLevels.load(), m_dwMainMeterFlags,
                  m_dwMainMeterOptions, m_dwMainMeterRange, m_dwMainMeterTap, m_dwPeakOnly.load()}) {
    PutInt(data, static_cast<std::int32_t>(v));
  }
  try {
    file->Write(data.data(), static_cast<UINT>(data.size()));
  } catch (const CFileException&) {
    return FALSE;
  }
  return TRUE;
}

BOOL CKorvConsoleView::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL) {
  const bool older = classId != nullptr && (*classId == GUID_ConsoleLayoutOlder || *classId == GUID_ConsoleLayoutOldest);
  const std::uint32_t want = older ? kOlderViewDataSize : kViewDataSize;
  // Short data change nothing.
  if (size < want) return FALSE;
  BYTE data[kViewDataSize] = {};
  try {
    if (file->Read(data, want) != want) return FALSE;
  } catch (const CFileException&) {
    return FALSE;
  }
  WINDOWPLACEMENT placement{};
  const BYTE* w = data + (older ? 0 : 4);
  placement.length = static_cast<UINT>(GetInt(w));
  placement.flags = static_cast<UINT>(GetInt(w + 4));
  placement.showCmd = static_cast<UINT>(GetInt(w + 8));
  placement.ptMinPosition = POINT{GetInt(w + 12), GetInt(w + 16)};
  placement.ptMaxPosition = POINT{GetInt(w + 20), GetInt(w + 24)};
  placement.rcNormalPosition = RECT{GetInt(w + 28), GetInt(w + 32), GetInt(w + 36), GetInt(w + 40)};
  const auto at = [&](int offset) { return static_cast<DWORD>(GetInt(data + offset)); };
  if (older) {
    m_bShowMidi = at(44) ? TRUE : FALSE;
    m_bShowAudio = at(48) ? TRUE : FALSE;
    m_bShowAux = at(52) ? TRUE : FALSE;
    m_bShowMain = at(56) ? TRUE : FALSE;
    m_dwShowPlaybackLevels = at(60);
    m_dwShowRecordLevels = at(64);
    m_dwPeakOnly = at(68);
    m_dwMeterPeriod = at(72);
  } else {
    m_bShowMidi = at(52) ? TRUE : FALSE;
    m_bShowAudio = at(56) ? TRUE : FALSE;
    m_bShowAux = at(60) ? TRUE : FALSE;
    m_bShowMain = at(64) ? TRUE : FALSE;
    m_dwStripOption = at(68);
    // Each group: shown, then flags (RMS read back as peak), options, range, tap.
    using Setter = void (CBaseConsoleView::*)(DWORD);
    const auto group = [&](int offset, std::atomic<DWORD>& shown, Setter flags, Setter options, Setter range, Setter tap) {
      shown = at(offset);
      (this->*flags)(NormalisedFlags(at(offset + 4)));
      (this->*options)(at(offset + 8));
      (this->*range)(at(offset + 12));
      (this->*tap)(at(offset + 16));
    };
    group(72, m_dwShowPlaybackLevels, &CBaseConsoleView::SetPlaybackMeterFlags, &CBaseConsoleView::SetPlaybackMeterOptions,
          &CBaseConsoleView::SetPlaybackMeterRange, &CBaseConsoleView::SetPlaybackMeterTap);
    group(92, m_dwShowRecordLevels, &CBaseConsoleView::SetRecordMeterFlags, &CBaseConsoleView::SetRecordMeterOptions,
          &CBaseConsoleView::SetRecordMeterRange, &CBaseConsoleView::SetRecordMeterTap);
    group(112, m_dwShowMainLevels, &CBaseConsoleView::SetMainMeterFlags, &CBaseConsoleView::SetMainMeterOptions,
          &CBaseConsoleView::SetMainMeterRange, &CBaseConsoleView::SetMainMeterTap);
    m_dwPeakOnly = at(132);
  }
  if (CWnd* frame = GetParent(); frame != nullptr && frame->GetSafeHwnd() != nullptr && placement.length == sizeof(placement)) {
    SetFramePlacement(frame, &placement);
  }
  if (m_bInitialized) ApplyStripRecords();
  return TRUE;
}

void CKorvConsoleView::ApplyStripRecords() {
  const bool ranges = m_layoutVersion == GUID_ConsoleLayoutCurrent || m_layoutVersion == GUID_ConsoleLayoutOlder || m_bQuadex;
  for (const SStripInfoPersist& record : m_pending) {
    for (SStripInfo* info : m_allStrips) {
      CBaseConsoleStrip* strip = info->strip;
      if (strip->GetKind() != record.kind || StoredStripIndex(strip) != record.index) continue;
      info->hiddenByKind = record.hiddenByKind ? TRUE : FALSE;
      info->shown = record.shown ? TRUE : FALSE;
      if (!info->shown || info->hiddenByKind) strip->HideStrip();
      if (auto* track = dynamic_cast<CTrackStrip*>(strip)) track->SetViewOption(m_dwStripOption);
      if (ranges && record.size == kStripRecordSize) strip->SetPlaybackMeterRange(record.meterRange);
      break;
    }
  }
  RebuildLayoutList();
  m_bLayoutInProgress = TRUE;
  RecalcLayout(FALSE);
  m_bLayoutInProgress = FALSE;
  ApplyMeterVisibility();
  m_pending.clear();
}
