// The disk read-ahead planner (see readplan.h).
#include "audio/engine/readplan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <queue>
#include <unordered_map>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audtrackimp.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/engine/deviceset.h"

namespace {

constexpr LONG kGenerationMax = 0x7FFFFFFF;

struct PlanEntry {
  CRangeSet ranges;
  LONG stamp = -1;
};

// Process-wide plan state; see the header for why it is unlocked.
CRiffWaveFile* g_head = nullptr;
LONG g_generation = 0;
LONG g_window = 0;
std::unordered_map<const CRiffWaveFile*, PlanEntry> g_entries;

bool Playable(CAudEngineTrack* track) { return track != nullptr && !track->IsArchive() && track->GetLength() != 0; }

// The loop range when playback loops: no scrubbing, a loop start >= 0 and a loop of some length.
bool LoopRange(LONG* from, LONG* thru) {
  if (CDXDeviceSet::IsScrubbing()) return false;
  if (FAILED(CDXDeviceSet::Get().GetLoop(from, thru))) return false;
  // A loop without length would wrap for ever.
  return *from >= 0 && *thru > *from;
}

// Runs the pieces the track's read nodes list through the planning callback.
void PlanNodes(CAudTrackImp* imp) {
  const CAudTrackImp::CFlatNodes& nodes = imp->GetReadNodes();
  for (int n = 0; n < nodes.GetCount(); ++n) {
    const AudFlatNode& node = nodes[n];
    const CAudEventInTrack& placement = imp->GetAt(node.index);
    CAudClip* clip = CAudClip::From(placement.GetEvent());
    if (clip == nullptr || clip->GetImp() == nullptr) continue;
    const LONG origin = placement.GetStartSample();
    clip->GetImp()->StreamWaveData(node.from - origin, node.to - origin, nullptr, nullptr, CAudEventImp::kPlan,
                                   AddPlanRange, nullptr, 4, 0, -1);
  }
}

struct RegionEvent {
  std::int64_t start;
  std::int64_t length;
  IFile* file;
  std::int64_t origin;
};

}  // namespace

LONG GetPlanCacheBufSize() {
  CDosFileSys::InitAlignment();
  const LONG cache = CDosFileSys::GetCacheBufSize();
  if (cache > 0) return cache;
  const LONG unit = CDosFileSys::GetDiskReadAlignment();
  const LONG bytes = static_cast<LONG>(std::max(theAudCfg.m_nDiskBufSize, 1)) * 1024;
  return (bytes + unit - 1) / unit * unit;
}

LONG GetPlanGeneration() { return g_generation; }
void SetPlanGenerationForTesting(LONG generation) { g_generation = generation; }
LONG GetPlanWindow() { return g_window; }

const CRangeSet* GetPlanRanges(const CRiffWaveFile* file) {
  const auto it = g_entries.find(file);
  if (it == g_entries.end() || it->second.stamp != g_generation) return nullptr;
  return &it->second.ranges;
}

void NewReadPlan() {
  g_head = nullptr;
  g_generation = g_generation == kGenerationMax ? 0 : g_generation + 1;
}

int AddPlanRange(GATHERINFO* info) {
  if (info == nullptr || info->pSource == nullptr) return S_OK;
  IFile* base = nullptr;
  if (FAILED(info->pSource->QueryInterface(IID_IFile, reinterpret_cast<void**>(&base))) || base == nullptr) return S_OK;
  CRiffWaveFile* file = dynamic_cast<CRiffWaveFile*>(base);
  const tWAVEFORMATEX* format = file != nullptr ? file->GetWaveFormat() : nullptr;
  if (file == nullptr || format == nullptr) {
    base->Release();
    return S_OK;
  }
  PlanEntry& entry = g_entries[file];
  if (entry.stamp != g_generation) {
    entry.ranges.SetLength(0);
    entry.stamp = g_generation;
    file->SetNext(g_head);
    g_head = file;
  }
  const std::int64_t block = std::max<int>(format->nBlockAlign, 1);
  const std::int64_t unit = CDosFileSys::GetDiskReadAlignment();
  const std::int64_t seek = CDosFileSys::GetDiskSeekAlignment();
  const std::int64_t f = info->cFramesDone;
  const std::int64_t n = info->cFramesWanted;
  const std::int64_t first = f * block / seek * seek / unit;
  const std::int64_t end = ((f + n) * block + unit - 1) / unit;
  entry.ranges.AddRange(static_cast<int>(first), static_cast<int>(end));
  base->Release();
  return S_OK;
}

CRiffWaveFile* GetReadPlan(CAudDocument* document, LONG position, LONG length, LONG step, LONG* next,
                           BOOL* wrapped) {
  NewReadPlan();
  if (wrapped != nullptr) *wrapped = FALSE;
  CAudEngineDocument* doc = CAudEngineDocument::From(document);
  LONG loopFrom = -1;
  LONG loopThru = -1;
  const bool looping = LoopRange(&loopFrom, &loopThru);
  LONG p = position;
  LONG remaining = doc != nullptr ? length : 0;
  while (remaining > 0) {
    BOOL reposition = CDXDeviceSet::IsScrubbing();
    LONG chunkStep = step;
    LONG chunk = remaining;
    if (looping) {
      if (p >= loopThru) {
        p = loopFrom;
        reposition = TRUE;
        if (wrapped != nullptr) *wrapped = TRUE;
      }
      if (p + chunk > loopThru) {
        chunk = loopThru - p;
        chunkStep = 0;
      }
    }
    for (const auto& [number, track] : doc->GetTracks()) {
      if (!Playable(track)) continue;
      CAudTrackImp* imp = track->GetImp();
      if (reposition) imp->SetReadPosition(p);
      if (!imp->PrepareRead(p, p + chunk, std::clamp<LONG>(chunkStep, 0, chunk))) continue;
      PlanNodes(imp);
    }
    remaining -= chunk;
    p += chunk;
  }
  if (next != nullptr) *next = p;
  return g_head;
}

void ForEachPlanRead(CRiffWaveFile* plan, const std::function<bool(int fd, std::int64_t offset, LONG bytes)>& read) {
  const std::int64_t unit = CDosFileSys::GetDiskReadAlignment();
  const std::int64_t limit = (CDosFileSys::GetDiskSeekAlignment() + GetPlanCacheBufSize()) / unit * unit;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (CRiffWaveFile* file = plan; file != nullptr; file = file->GetNext()) {
    const CRangeSet* set = GetPlanRanges(file);
    const int handle = file->GetStreamingHandle();
    if (set == nullptr || set->GetCount() == 0 || handle < 0) continue;
    // Read units count from the data start when it lies on a page (the engine's own files), so
    // that no frame straddles two cache entries; otherwise from the file's start, as the cache
    // takes entries on pages only. Ranges close to the next one are joined, from the last back.
    const std::int64_t data = file->GetDataOffset();
    const std::int64_t base = data % CDosFileSys::GetPageSize() == 0 ? data : 0;
    spans.clear();
    for (int r = set->GetCount() - 1; r >= 0; --r) {
      const CRangeSet::Range range = set->GetRange(r);
      const std::int64_t a = base + (data - base + range.start * unit) / unit * unit;
      const std::int64_t b = base + (data - base + range.end * unit + unit - 1) / unit * unit;
      if (!spans.empty() && spans.back().first - a <= limit) {
        spans.back().first = a;
      } else {
        spans.emplace_back(a, b);
      }
    }
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
      for (std::int64_t at = it->first; at < it->second; at += limit) {
        if (!read(handle, at, static_cast<LONG>(std::min(limit, it->second - at)))) return;
      }
    }
  }
}

namespace {
std::atomic<PlanReadObserver> g_readObserver{nullptr};
}  // namespace

void SetPlanReadObserver(PlanReadObserver observer) { g_readObserver = observer; }

HRESULT ReadPlanIntoCache(CRiffWaveFile* plan, int* reads, const std::function<void()>& after) {
  int slot = 1;
  int count = 0;
  HRESULT hr = S_OK;
  ForEachPlanRead(plan, [&](int fd, std::int64_t offset, LONG bytes) {
    if (slot >= CDosFileSys::GetCacheSize()) {
      hr = E_OUTOFMEMORY;
      return false;
    }
    LONG done = 0;
    if (!CRiffWaveFile::readFile(fd, offset, CDosFileSys::GetCacheFillBufPtr(slot), bytes, &done)) {
      hr = static_cast<HRESULT>(0x8CA00105);
      return false;
    }
    ++count;
    if (PlanReadObserver observer = g_readObserver.load()) observer(fd, offset, bytes);
    CDosFileSys::SetCacheEntry(slot++, fd, static_cast<LONG>(offset), bytes);
    if (after) after();
    return true;
  });
  for (; slot < CDosFileSys::GetCacheSize(); ++slot) CDosFileSys::SetCacheEntry(slot, -1, 0, 0);
  if (reads != nullptr) *reads = count;
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

void CountReads(CAudDocument* document, LONG start, LONG length, LONG step, CDict<int, int>& counts) {
  CAudEngineDocument* doc = CAudEngineDocument::From(document);
  if (doc == nullptr) return;
  const std::int64_t unit = CDosFileSys::GetDiskReadAlignment();
  const std::int64_t seek = CDosFileSys::GetDiskSeekAlignment();
  const std::int64_t cache = GetPlanCacheBufSize();
  const std::int64_t l1 = (seek + cache) / unit;
  const std::int64_t l2 = std::max<std::int64_t>((seek + cache) / seek * seek / unit, 1);
  for (const auto& [number, track] : doc->GetTracks()) {
    if (!Playable(track)) continue;
    for (CRiffWaveFile* file = g_head; file != nullptr; file = file->GetNext()) g_entries[file].ranges.SetLength(0);
    CAudTrackImp* imp = track->GetImp();
    imp->SetReadPosition(start);
    if (imp->PrepareRead(start, start + length, std::clamp<LONG>(step, 0, length))) PlanNodes(imp);
    int reads = 0;
    for (CRiffWaveFile* file = g_head; file != nullptr; file = file->GetNext()) {
      const CRangeSet& set = g_entries[file].ranges;
      for (int r = 0; r < set.GetCount(); ++r) {
        const CRangeSet::Range range = set.GetRange(r);
        const std::int64_t units = range.end - range.start;
        reads += static_cast<int>(units <= l1 ? 1 : (units + l2 - 1) / l2);
      }
    }
    counts.SetAt(number, reads);
  }
}

int CalcCacheSize(CAudDocument* document) {
  CAudEngineDocument* doc = CAudEngineDocument::From(document);
  const int extra = theAudCfg.m_nExtraDiskBuffers;
  if (doc == nullptr) return extra;
  const int bytes = (doc->GetBitDepth() + 7) / 8;
  g_window = GetPlanCacheBufSize() / std::max(bytes, 1);
  const std::int64_t half = g_window / 2;
  // Entries of older plans are dropped here, on the user-interface thread, so that files since
  // closed do not stay in the table.
  std::erase_if(g_entries, [](const auto& item) { return item.second.stamp != g_generation; });

  // Regions, each with its file's origin: regions of one file at one origin share a stream.
  auto byStart = [half](const RegionEvent& a, const RegionEvent& b) { return a.start - half > b.start - half; };
  auto byEnd = [half](const RegionEvent& a, const RegionEvent& b) {
    return a.start + a.length + half > b.start + b.length + half;
  };
  std::priority_queue<RegionEvent, std::vector<RegionEvent>, decltype(byStart)> starts(byStart);
  std::priority_queue<RegionEvent, std::vector<RegionEvent>, decltype(byEnd)> ends(byEnd);
  std::map<IFile*, std::map<std::int64_t, int>> origins;
  for (const auto& [number, track] : doc->GetTracks()) {
    if (!Playable(track)) continue;
    CAudTrackImp* imp = track->GetImp();
    for (int i = 0; i < imp->GetLength(); ++i) {
      const CAudEventInTrack& placement = imp->GetAt(i);
      CAudClip* clip = CAudClip::From(placement.GetEvent());
      if (clip == nullptr || clip->GetImp() == nullptr || clip->GetImp()->GetStretchable()) continue;
      const LONG p = placement.GetStartSample();
      CAudEventImp* regions = clip->GetImp();
      for (int r = 0; r < regions->GetCount(); ++r) {
        const CRegion* region = regions->GetRegion(r);
        IFile* file = region->GetFileRef() != nullptr ? region->GetFileRef()->GetFile() : nullptr;
        if (file == nullptr || !file->IsOpen() || file->GetWaveFormat() == nullptr) continue;
        const std::int64_t start = static_cast<std::int64_t>(p) + region->GetPosition();
        const RegionEvent event{start, region->GetLength(), file, start - region->GetOffset()};
        starts.push(event);
        ends.push(event);
        origins[file].clear();
      }
    }
  }
  int active = 0;
  int peak = 0;
  constexpr std::int64_t kNone = 0x7FFFFFFF;
  while (!starts.empty() || !ends.empty()) {
    const std::int64_t nextStart = starts.empty() ? kNone : starts.top().start - half;
    const std::int64_t nextEnd = ends.empty() ? kNone : ends.top().start + ends.top().length + half;
    if (nextStart < nextEnd) {
      const RegionEvent event = starts.top();
      starts.pop();
      auto& map = origins[event.file];
      const auto [it, fresh] = map.try_emplace(event.origin, 1);
      if (fresh) {
        active += event.file->GetWaveFormat()->nChannels;
      } else {
        ++it->second;
      }
      peak = std::max(peak, active);
    } else {
      const RegionEvent event = ends.top();
      ends.pop();
      auto& map = origins[event.file];
      const auto it = map.find(event.origin);
      if (it != map.end() && --it->second == 0) {
        map.erase(it);
        active -= event.file->GetWaveFormat()->nChannels;
      }
    }
  }

  // A loop wrap reads the window at the loop end and the one at the loop start together.
  LONG loopFrom = -1;
  LONG loopThru = -1;
  if (LoopRange(&loopFrom, &loopThru)) {
    NewReadPlan();
    CDict<int, int> atStart(16);
    CDict<int, int> atEnd(16);
    CountReads(doc, std::max<LONG>(loopFrom - 1, 0), g_window, 0, atStart);
    CountReads(doc, std::max<LONG>(loopThru - g_window + 1, loopFrom), g_window, 0, atEnd);
    int total = 0;
    for (const auto& [number, track] : doc->GetTracks()) {
      int a = 0;
      int b = 0;
      atStart.Lookup(number, &a);
      atEnd.Lookup(number, &b);
      total += a + b;
    }
    peak = std::max(peak, std::max(total, 0));
  }
  return extra + peak;
}
