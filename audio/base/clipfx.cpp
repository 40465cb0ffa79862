// The walkers of the offline clip effects: a track's placements, a clip's regions inside the
// range, and a region's chunks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audtrackimp.h"
#include "audio/base/clipimp.h"
#include "audio/base/clipplacement.h"
#include "audio/base/fileref.h"
#include "audio/mix/audfx.h"

int CAudTrackImp::ApplyFx(CAudFxImp* fx, DOvCtx* ctx) {
  const LONG from = ctx->from;
  const LONG to = ctx->to;
  int ok = TRUE;
  for (int i = 0; i < GetLength() && ok; ++i) {
    const CAudEventInTrack& placement = GetAt(i);
    if (placement.GetEvent() == nullptr) continue;
    const LONG p = placement.GetStartSample();
    if (p > to) break;
    const LONG start = std::max(from, p);
    const LONG end = std::min<LONG>(to, p + placement.GetEvent()->GetDuration());
    if (start >= end) continue;
    ctx->from = ctx->position = start;
    ctx->to = end;
    ok = CAudEventImp::ApplyFx(p, &placement, fx, ctx);
  }
  ctx->from = from;
  ctx->to = to;
  if (!ok && (ctx->progress == nullptr || !ctx->progress->IsAborted())) _theAudHR = E_FAIL;
  return ok;
}

BOOL CAudEventImp::ApplyFx(LONG position, const CAudEventInTrack* placement, CAudFxImp* fx, DOvCtx* ctx) {
  CAudClip* clip = placement != nullptr ? CAudClip::From(placement->GetEvent()) : nullptr;
  CAudEventImp* imp = clip != nullptr ? clip->GetImp() : nullptr;
  if (imp == nullptr || fx == nullptr || ctx == nullptr) return FALSE;
  const LONG duration = imp->GetDuration();
  const bool loop = imp->GetStretchable() != 0;
  if (loop != (ctx->loopClips != 0)) return TRUE;
  LONG start = std::max<LONG>(ctx->position - position, 0);
  LONG end = std::min<LONG>(ctx->to - position, duration);
  // Loops keep their length whole; analysis looks at the whole clip.
  if (loop || fx->IsAnalysisOnly()) {
    start = 0;
    end = duration;
    ctx->from = ctx->position = position;
    ctx->to = position + duration;
  }
  if (start >= end) return TRUE;

  if (ctx->countOnly) {
    if (imp->InsertAtSample(start, 0) < 0 || imp->InsertAtSample(end, 0) < 0) return FALSE;
    ctx->total += end - start;
    return fx->BeginEvent(position, placement, start, end);
  }

  if (!fx->BeginEvent(position, placement, start, end)) return FALSE;
  ctx->clipChannels = static_cast<int>(clip->GetInterleave());
  const int first = imp->IndexForSampleGE(start);
  const int last = imp->IndexForSampleGE(end);
  const bool analysis = fx->IsAnalysisOnly() != 0;
  std::vector<CRegion> processed;
  for (int i = first; i < last; ++i) {
    CRegion* region = imp->GetRegion(i);
    LONG handled = 0;
    while (handled < region->GetLength()) {
      if (ctx->progress != nullptr && !ctx->progress->Update(ctx->done, ctx->total)) return FALSE;
      CRegion out;
      if (!region->ApplyFx(fx, ctx, &handled, analysis ? nullptr : &out)) return FALSE;
      if (!analysis) processed.push_back(out);
    }
  }
  if (analysis) return TRUE;

  if (fx->ReadsBackward()) std::reverse(processed.begin(), processed.end());
  CAudEventImp fresh;
  fresh.copyData(*imp, 0);
  if (!fresh.Copy(0, *imp, 0, first)) return FALSE;
  int n = first;
  for (const CRegion& r : processed) {
    if (!fresh.SetLength(n + 1)) return FALSE;
    *fresh.GetRegion(n++) = r;
  }
  if (!fresh.Copy(n, *imp, last, imp->GetCount())) return FALSE;
  fresh.UpdateSampleOffsets(0);
  // An effect never changes a loop's length.
  if (loop) {
    LONG excess = fresh.GetDuration() - duration;
    for (int i = fresh.GetCount() - 1; i >= 0 && excess > 0; --i) {
      CRegion* r = fresh.GetRegion(i);
      const LONG cut = std::min(excess, r->GetLength());
      r->SetLength(r->GetLength() - cut);
      excess -= cut;
      if (r->GetLength() == 0) fresh.SetLength(i);
    }
  }
  return imp->copyData(fresh, 1) ? TRUE : FALSE;
}

BOOL CRegion::ApplyFx(CAudFxImp* fx, DOvCtx* ctx, LONG* done, CRegion* out) {
  const LONG from = m_lOffset + *done;
  const LONG to = m_lOffset + m_lLength;
  const LONG n = to - from;
  if (n <= 0) return TRUE;
  const bool analysis = fx->IsAnalysisOnly() != 0 || out == nullptr;
  const bool silent = IsSilent() != 0;
  if (silent && fx->PassesSilence()) {
    if (!analysis && !ctx->countOnly) {
      out->Release();
      out->SetOffset(0);
      out->SetLength(fx->GetOutputLength(n));
    }
    ctx->position += n;
    ctx->done += n;
    *done += n;
    return TRUE;
  }
  if (ctx->countOnly) {
    ctx->total += n;
    *done += n;
    return TRUE;
  }

  CFileBuf* source = ctx->sourceBuffer;
  if (source == nullptr || source->capacity <= 0) {
    *done += n;
    return FALSE;
  }
  const LONG chunk = std::min(source->capacity, n);
  int channels = 0;
  source->silentFormat = nullptr;
  if (!silent) {
    source->fileRef = m_pFileRef;
    IFile* file = m_pFileRef->GetFile();
    if (!file->IsOpen()) {
      const HRESULT hr = file->Open(m_pFileRef->GetFileName(), 9, 2, 0);
      if (FAILED(hr)) _theAudHR = hr;
    }
    const tWAVEFORMATEX* format = file->GetWaveFormat();
    channels = format != nullptr ? format->nChannels : 0;
  } else {
    source->fileRef = nullptr;
  }
  CFileBuf* output = analysis ? nullptr : ctx->OutputFor(channels);
  if (!analysis) {
    if (output == nullptr || output->fileRef == nullptr || output->fileRef->GetFile() == nullptr) {
      source->fileRef = nullptr;
      *done += n;
      return FALSE;
    }
    if (silent) source->silentFormat = output->fileRef->GetFile()->GetWaveFormat();
    out->SetFileRef(output->fileRef);
    out->SetOffset(output->fileRef->Seek(0, 1));
  }
  const bool backward = fx->ReadsBackward() != 0;
  LONG remaining = n;
  BOOL ok = TRUE;
  while (remaining > 0) {
    if (ctx->progress != nullptr && ctx->progress->IsAborted()) {
      ok = FALSE;
      break;
    }
    const LONG k = std::min(chunk, remaining);
    source->SetCount(k);
    if (silent) {
      std::memset(source->GetData(), 0, static_cast<std::size_t>(source->capacity) * 8);
    } else {
      const LONG at = backward ? from + remaining - k : to - remaining;
      if (m_pFileRef->Read(at, 0, source->GetData(), k) != k) {
        ok = FALSE;
        break;
      }
    }
    if (!fx->Process(ctx) || (!analysis && !DOvCtx::WriteOutput(output))) {
      ok = FALSE;
      break;
    }
    ctx->position += k;
    ctx->done += k;
    if (ctx->progress != nullptr) ctx->progress->Update(ctx->done, ctx->total);
    remaining -= k;
  }
  if (!analysis) out->SetLength(output->fileRef->Seek(0, 1) - out->GetOffset());
  source->fileRef = nullptr;
  source->silentFormat = nullptr;
  *done += n;
  return ok;
}
