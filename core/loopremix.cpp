#include "core/loopremix.h"

#include <cmath>

#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "core/clip.h"
#include "core/envelope.h"
#include "core/seq.h"
#include "core/stream.h"

namespace {

// UTicks per second at one beat per minute: 960 x 65536 / 60.
constexpr double kUTicksPerSecondAtOneBpm = 1048576.0;

CAudEvent* AudioOf(CEvent* event) {
  return event != nullptr && event->GetKind() == CEvent::kAudio ? event->GetAudEvent() : nullptr;
}

}  // namespace

CStreamLoopRemix::CStreamLoopRemix(CStream* stream)
    : CQVSPersistObject(MakePersistId(kClassId, 0)), m_pStream(stream), m_markers(stream, this) {}

void CStreamLoopRemix::SetStream(CStream* stream) {
  m_pStream = stream;
  m_markers.SetStream(stream);
}

void CStreamLoopRemix::SetGrooveClip(int flag) {
  if (flag != m_bGrooveClip && m_pStream != nullptr) {
    if (IClip* clip = m_pStream->GetClipPtr()) clip->SetGrooveClip(flag);
  }
  m_bGrooveClip = flag;
}

void CStreamLoopRemix::CopyFrom(const CStreamLoopRemix& source, CStream* newStream) {
  m_pStream = newStream;
  SetLoopEnabled(source.m_bLoopEnabled);
  SetGrooveClip(source.m_bGrooveClip);
  m_bTransposable = source.m_bTransposable;
  m_nFlag1 = source.m_nFlag1;
  m_nFlag2 = source.m_nFlag2;
  m_nBeats = source.m_nBeats;
  m_dOrigBPM = source.m_dOrigBPM;
  m_nRefPitch = source.m_nRefPitch;
  m_dFinePitch = source.m_dFinePitch;
  m_nSliceDivision = source.m_nSliceDivision;
  m_nTransientSensitivity = source.m_nTransientSensitivity;
  m_aTransients.RemoveAll();
  for (INT_PTR i = 0; i < source.m_aTransients.GetSize(); ++i) m_aTransients.Add(source.m_aTransients[i]);
  m_markers.CopyFrom(source.m_markers, newStream, this);
}

LONG CStreamLoopRemix::SampleRate() const {
  return kv::SeqSampleRate(m_pStream != nullptr ? m_pStream->GetSeq() : nullptr);
}

double CStreamLoopRemix::GetUTicksPerSample() const {
  if (m_pStream == nullptr || m_pStream->GetEventCount() < 1) return 0.0;
  const CAudEvent* first = AudioOf(m_pStream->GetChildAt(0));
  return first != nullptr ? first->GetUTicksPerSample() : 0.0;
}

LONGLONG CStreamLoopRemix::GetLengthSamples(int flag) const {
  if (m_pStream == nullptr) return 0;
  const bool firstLoopOnly = flag != 0 && m_pStream->IsLoopEnabled() && m_nBeats > 0;
  const LONGLONG loop = firstLoopOnly ? GetLengthUTicks() : 0;
  LONGLONG sum = 0;
  bool haveFirst = false;
  LONGLONG firstTime = 0;
  const int n = m_pStream->GetEventCount();
  for (int i = 0; i < n; ++i) {
    LONGLONG time = 0;
    const CAudEvent* clip = AudioOf(m_pStream->GetEventAtUTicks(i, &time));
    if (clip == nullptr) continue;
    if (!haveFirst) {
      haveFirst = true;
      firstTime = time;
    } else if (firstLoopOnly && time - firstTime >= loop) {
      break;
    }
    sum += clip->GetDuration();
  }
  return sum;
}

int CStreamLoopRemix::GetLoopEventCount(int flag) const {
  if (m_pStream == nullptr) return 0;
  const bool firstLoopOnly = flag != 0 && m_pStream->IsLoopEnabled() && m_nBeats > 0;
  const LONGLONG loop = firstLoopOnly ? GetLengthUTicks() : 0;
  int counted = 0;
  bool haveFirst = false;
  LONGLONG firstTime = 0;
  const int n = m_pStream->GetEventCount();
  for (int i = 0; i < n; ++i) {
    LONGLONG time = 0;
    if (AudioOf(m_pStream->GetEventAtUTicks(i, &time)) == nullptr) continue;
    if (!haveFirst) {
      haveFirst = true;
      firstTime = time;
    } else if (firstLoopOnly && time - firstTime >= loop) {
      return i;
    }
    ++counted;
  }
  return counted;
}

LONGLONG CStreamLoopRemix::GetLengthUTicks() const {
  if (m_pStream != nullptr && m_pStream->IsLoopEnabled()) return static_cast<LONGLONG>(m_nBeats) * kUTicksPerBeat;
  if (m_bGrooveClip) {
    return kv::TruncToInt64(static_cast<double>(GetLengthSamples(0)) * GetUTicksPerSample());
  }
  return 0;
}

int CStreamLoopRemix::GetEventsPerLoop() const {
  if (m_pStream == nullptr || m_nBeats == 0) return 0;
  const LONGLONG period = static_cast<LONGLONG>(m_nBeats) * 960;
  const TIME startTick = UTicksToTicks(m_pStream->GetStart().GetUTicks());
  const int n = m_pStream->GetEventCount();
  for (int i = 0; i < n; ++i) {
    LONGLONG at = 0;
    m_pStream->GetEventAtUTicks(i, &at);
    if (UTicksToTicks(at) - startTick >= period) return i;
  }
  return n;
}

int CStreamLoopRemix::GetTransposeSemitones() const {
  if (!(m_dFinePitch > 0.0) || !std::isfinite(m_dFinePitch)) return 0;
  const double x = 12.0 * std::log(m_dFinePitch) / std::log(2.0);
  const double semitones = std::floor(x + 0.5);
  if (semitones < -24.0) return -24;
  if (semitones > 24.0) return 24;
  return static_cast<int>(semitones);
}

double CStreamLoopRemix::GetFineTuneCents() const {
  if (!(m_dFinePitch > 0.0) || !std::isfinite(m_dFinePitch)) return 0.0;
  const double x = 12.0 * std::log(m_dFinePitch) / std::log(2.0);
  const double semitones = std::floor(x + 0.5);
  if (semitones < -24.0) return -50.0;
  if (semitones > 24.0) return 50.0;
  return std::floor((x - semitones) * 10000.0 + 0.5) * 0.01;
}

// ---- conversions ------------------------------------------------------------------------------

void CStreamLoopRemix::InvalidateGraph() {
  CSeq* seq = m_pStream != nullptr ? m_pStream->GetSeq() : nullptr;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return;
  KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph();
  if (graph.Get() != nullptr) graph->Invalidate();
}

void CStreamLoopRemix::PrepareGroove() {
  m_pStream->Unlink();
  if (IClip* clip = m_pStream->GetClipPtr()) clip->SetContentOffset(0);
  // Musical times, so the clip follows tempo changes.
  ITimeConvert* converter = m_pStream->GetTimeConverter();
  const CXTime start(m_pStream->GetStart());
  for (int i = 0; i < m_pStream->GetEventCount(); ++i) {
    CEvent* event = m_pStream->GetChildAt(i);
    CXTime t(converter);
    event->GetXTime(&t, converter);
    t.ConvertToUTicks(&start);
    event->SetXTimeRaw(t);
  }
  m_pStream->InvalidateEventTimes();
  if (m_pStream->HasMultipleRegions()) m_pStream->ConsolidateAudio();
}

int CStreamLoopRemix::MakeLoop(std::uint32_t beats) {
  if (m_pStream == nullptr || m_bGrooveClip) return 1;
  PrepareGroove();
  SetLoopEnabled(1);
  SetGrooveClip(1);
  m_nBeats = beats;
  m_bTransposable = 0;
  m_dFinePitch = 1.0;
  m_nRefPitch = 0;
  const double rate = static_cast<double>(SampleRate());
  const double seconds = static_cast<double>(GetLengthSamples(1)) / rate;
  // Audio without samples has no tempo of its own.
  m_dOrigBPM = seconds > 0.0 ? beats / (seconds * (1.0 / 60.0)) : 0.0;
  ITimeConvert* converter = m_pStream->GetTimeConverter();
  const CXTime start(m_pStream->GetStart());
  CXTime offset(m_pStream->GetStartOffset());
  offset.ConvertToUTicks(&start);
  m_pStream->SetStartOffset(offset);
  m_pStream->SetLength(CXTime(converter, XTimeUTicks{GetLengthUTicks()}));
  m_pStream->SyncFadesFromClip(1);
  ApplyToAudioEvents();
  BuildTransientList();
  m_markers.SetMinGap(kv::TruncToInt64(GetUTicksPerSample() * rate * (1.0 / 15.0)));
  InvalidateGraph();
  return 1;
}

int CStreamLoopRemix::MakeGrooveClip(double origBpm) {
  if (m_pStream == nullptr || m_bGrooveClip) return 1;
  PrepareGroove();
  SetLoopEnabled(0);
  SetGrooveClip(1);
  m_dOrigBPM = origBpm;
  m_nBeats = 0;
  m_dFinePitch = 1.0;
  m_bTransposable = 0;
  m_nRefPitch = 0;
  const CXTime start(m_pStream->GetStart());
  CXTime offset(m_pStream->GetStartOffset());
  offset.ConvertToUTicks(&start);
  const CXTime offsetStart(m_pStream->GetOffsetStart());
  CXTime length(m_pStream->GetLength());
  length.ConvertToUTicks(&offsetStart);
  m_pStream->SetStartOffset(offset);
  m_pStream->SetLength(length);
  m_pStream->SyncFadesFromClip(1);
  ApplyToAudioEvents();
  BuildTransientList();
  const double rate = static_cast<double>(SampleRate());
  m_markers.SetMinGap(kv::TruncToInt64(GetUTicksPerSample() * rate * (1.0 / 15.0)));
  InvalidateGraph();
  return 1;
}

namespace {

// Offset and length again in absolute time: the window from the content start to the events end.
void WindowToAbsolute(CStream* stream) {
  ITimeConvert* converter = stream->GetTimeConverter();
  CXTime clipStart(converter);
  stream->GetClipStart(&clipStart);
  const LONGLONG clipStartSamples = clipStart.GetSamples(nullptr, 0);
  CXTime offset(converter);
  offset.SetSamples(clipStartSamples - stream->GetStart().GetSamples(nullptr, 0), 0);
  CXTime length(converter);
  length.SetSamples(stream->GetEventsEndTime(1, 0).GetSamples(nullptr, 0) - clipStartSamples, 0);
  stream->SetStartOffset(offset);
  stream->SetLength(length);
}

}  // namespace

void CStreamLoopRemix::FinishUngroove() {
  MergeAllAudioEvents();
  SetLoopEnabled(0);
  SetGrooveClip(0);
  m_bTransposable = 0;
  m_nRefPitch = 0;
  m_dFinePitch = 1.0;
  WindowToAbsolute(m_pStream);
  m_pStream->SyncFadesFromClip(1);
  ApplyToAudioEvents();
  InvalidateGraph();
}

int CStreamLoopRemix::UnmakeLoop() {
  if (m_pStream == nullptr || !m_bLoopEnabled) return 1;
  ITimeConvert* converter = m_pStream->GetTimeConverter();
  m_pStream->Unlink();
  const LONGLONG startU = m_pStream->GetStart().GetUTicks() + m_pStream->GetStartOffset().GetUTicks(&m_pStream->GetStart());
  m_pStream->SetStart(CXTime(converter, XTimeUTicks{startU}));
  m_pStream->SetStartOffset(CXTime(converter, XTimeUTicks{0}));
  m_pStream->SetLength(CXTime(converter, XTimeUTicks{GetLengthUTicks()}));
  FinishUngroove();
  return 1;
}

int CStreamLoopRemix::UnmakeGrooveClip() {
  if (m_pStream == nullptr || !m_bGrooveClip) return 1;
  ITimeConvert* converter = m_pStream->GetTimeConverter();
  const LONGLONG startU = m_pStream->GetStart().GetUTicks() + m_pStream->GetStartOffset().GetUTicks(&m_pStream->GetStart());
  m_pStream->SetStart(CXTime(converter, XTimeUTicks{startU}));
  FinishUngroove();
  return 1;
}

int CStreamLoopRemix::SetBeatsAndTempo(std::uint32_t beats, double origBpm) {
  if (m_pStream == nullptr) return 1;
  const CXTime length(m_pStream->GetLength());
  m_pStream->SetLength(CXTime(m_pStream->GetTimeConverter(), XTimeUTicks{GetLengthUTicks()}));
  MergeAllAudioEvents();
  m_dOrigBPM = origBpm;
  m_nBeats = beats;
  ApplyToAudioEvents();
  m_markers.SliceAtMarkers();
  m_pStream->SetLength(length);
  return 1;
}

int CStreamLoopRemix::SetOrigTempo(double origBpm) {
  if (m_pStream == nullptr) return 1;
  const double old = m_dOrigBPM;
  MergeAllAudioEvents();
  m_dOrigBPM = origBpm;
  ApplyToAudioEvents();
  m_markers.SliceAtMarkers();
  if (old != 0.0) {
    ITimeConvert* converter = m_pStream->GetTimeConverter();
    const double r = origBpm / old;
    const CXTime start(m_pStream->GetStart());
    const LONGLONG oldOffset = m_pStream->GetStartOffset().GetUTicks(&start);
    const LONGLONG newOffset = kv::TruncToInt64(static_cast<double>(oldOffset) * r);
    const LONGLONG delta = newOffset - oldOffset;
    const CXTime offsetStart(m_pStream->GetOffsetStart());
    const LONGLONG length = m_pStream->GetLength().GetUTicks(&offsetStart);
    m_pStream->SetStartOffset(CXTime(converter, XTimeUTicks{newOffset}));
    m_pStream->SetLength(CXTime(converter, XTimeUTicks{kv::TruncToInt64(static_cast<double>(length) * r)}));
    m_pStream->SetStart(CXTime(converter, XTimeUTicks{start.GetUTicks() - delta}));
  }
  return 1;
}

int CStreamLoopRemix::ApplyToAudioEvents() {
  if (m_pStream == nullptr) return 1;
  const double perSample = m_dOrigBPM * kUTicksPerSecondAtOneBpm / static_cast<double>(SampleRate());
  bool first = true;
  for (int i = 0; i < m_pStream->GetEventCount(); ++i) {
    CAudEvent* clip = AudioOf(m_pStream->GetChildAt(i));
    if (clip == nullptr) continue;
    clip->SetStretchable(m_bGrooveClip);
    clip->SetTransposable(m_bTransposable);
    clip->SetBeats(m_nBeats);
    clip->SetRefPitch(m_nRefPitch);
    clip->SetOrigBPM(m_dOrigBPM);
    clip->SetFinePitch(m_dFinePitch);
    clip->SetUTicksPerSample(perSample);
    if (first) {
      first = false;
      if ((clip->IsLoadedToMem() != 0) != (m_bGrooveClip != 0)) {
        if (m_bGrooveClip) {
          clip->LoadToMem(0);
        } else {
          clip->UnloadFromMem();
        }
      }
    }
  }
  return 1;
}

void CStreamLoopRemix::BuildTransientList() {
  m_aTransients.RemoveAll();
  if (m_pStream == nullptr || m_pStream->GetEventCount() < 1) return;
  CAudEvent* clip = AudioOf(m_pStream->GetChildAt(0));
  if (clip == nullptr) return;
  CArray<LONG, LONG> positions;
  CArray<float, float> strengths;
  clip->BuildTransientList(positions, strengths);
  const INT_PTR n = positions.GetSize() < strengths.GetSize() ? positions.GetSize() : strengths.GetSize();
  for (INT_PTR i = 0; i < n; ++i) m_aTransients.Add(TransStruct{positions[i], strengths[i]});
}

// ---- audio events ------------------------------------------------------------------------------

int CStreamLoopRemix::MergeAllAudioEvents() {
  if (m_pStream == nullptr) return 1;
  for (int i = m_pStream->GetAudioEventCount() - 1; i >= 1; --i) MergeWithPrevious(i);
  return 1;
}

int CStreamLoopRemix::MergeWithPrevious(int index) {
  if (m_pStream == nullptr || index < 1 || index >= m_pStream->GetEventCount()) return 1;
  CEvent copy(*m_pStream->GetChildAt(index - 1));
  CAudEvent* merged = AudioOf(&copy);
  CAudEvent* next = AudioOf(m_pStream->GetChildAt(index));
  if (merged != nullptr && next != nullptr) merged->MergeAdjacentRegions(next);
  m_pStream->RemoveEvents(index - 1, 2, 1);
  m_pStream->InsertEventAt(index - 1, &copy);
  return 1;
}

int CStreamLoopRemix::SplitAudioEventAt(int index, LONG split, LONG /*ignored1*/, LONG /*ignored2*/,
                                        LONGLONG newStartUTicks) {
  if (m_pStream == nullptr || index < 0 || index >= m_pStream->GetEventCount()) return 0;
  ITimeConvert* converter = m_pStream->GetTimeConverter();
  CEvent* event = m_pStream->GetChildAt(index);
  if (AudioOf(event) == nullptr) return 0;
  CXTime at(converter);
  event->GetXTime(&at, converter);
  const LONGLONG s = at.GetSamples(nullptr, 0);
  CXTime duration(converter);
  event->GetDurationXTime(&duration, converter, 0);
  const LONGLONG e = s + duration.GetSamples(&at, 0);
  if (!(s < split && split < e)) return 0;
  CEvent head(*event);
  CEvent tail(*event);
  CAudEvent* headClip = AudioOf(&head);
  CAudEvent* tailClip = AudioOf(&tail);
  if (headClip == nullptr || tailClip == nullptr) return 0;
  tailClip->SetRelStartUTicks(newStartUTicks);
  const LONG cut = static_cast<LONG>(split - s);
  if (!headClip->Delete(cut, static_cast<LONG>(e - s)) || !tailClip->Delete(0, cut)) return 0;
  m_pStream->SetEventAt(index, &head);
  tail.SetXTimeRaw(CXTime(converter, XTimeUTicks{newStartUTicks}));
  m_pStream->InsertEventAt(m_pStream->GetEventCount(), &tail);
  return 1;
}

int CStreamLoopRemix::FindEventAtSampleOffset(int first, LONGLONG offset, LONG* startSample,
                                              LONG* offsetWithin) const {
  if (m_pStream == nullptr) return -1;
  ITimeConvert* converter = m_pStream->GetTimeConverter();
  LONGLONG sum = 0;
  for (int i = first > 0 ? first : 0; i < m_pStream->GetEventCount(); ++i) {
    CEvent* event = m_pStream->GetChildAt(i);
    const CAudEvent* clip = AudioOf(event);
    if (clip == nullptr) continue;
    const LONGLONG before = sum;
    sum += clip->GetDuration();
    if (sum > offset) {
      CXTime at(converter);
      event->GetXTime(&at, converter);
      if (startSample != nullptr) *startSample = kv::ClampToInt32(at.GetSamples(nullptr, 0));
      if (offsetWithin != nullptr) *offsetWithin = kv::ClampToInt32(offset - before);
      return i;
    }
  }
  return -1;
}

// ---- persistence ----------------------------------------------------------------------------

HRESULT CStreamLoopRemix::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  if (archive->IsStoring()) {
    HRESULT hr = archive->TransferBool(&m_bLoopEnabled);
    if (SUCCEEDED(hr)) hr = archive->TransferBool(&m_bGrooveClip);
    if (SUCCEEDED(hr)) hr = archive->TransferBool(&m_bTransposable);
    if (SUCCEEDED(hr)) hr = archive->TransferBool(&m_nFlag1);
    if (SUCCEEDED(hr)) hr = archive->TransferBool(&m_nFlag2);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m_nBeats);
    if (SUCCEEDED(hr)) hr = archive->Transfer(8, &m_dOrigBPM);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m_nRefPitch);
    if (SUCCEEDED(hr)) hr = archive->Transfer(8, &m_dFinePitch);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m_nSliceDivision);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &m_nTransientSensitivity);
    std::uint32_t count = static_cast<std::uint32_t>(m_aTransients.GetSize());
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &count);
    for (INT_PTR i = 0; SUCCEEDED(hr) && i < m_aTransients.GetSize(); ++i) {
      TransStruct t = m_aTransients[i];
      hr = archive->Transfer(4, &t.position);
      if (SUCCEEDED(hr)) hr = archive->Transfer(4, &t.strength);
    }
    if (SUCCEEDED(hr)) hr = archive->TransferObject(&m_markers);
    return hr;
  }

  // Loading reads everything first and takes it over only when it is whole and sound.
  std::int32_t loop = 0, groove = 0, transposable = 0, flag1 = 0, flag2 = 0;
  std::uint32_t beats = 0, refPitch = 0, count = 0;
  double bpm = 0.0, finePitch = 1.0;
  std::int32_t division = 0, sensitivity = 0;
  HRESULT hr = archive->TransferBool(&loop);
  if (SUCCEEDED(hr)) hr = archive->TransferBool(&groove);
  if (SUCCEEDED(hr)) hr = archive->TransferBool(&transposable);
  if (SUCCEEDED(hr)) hr = archive->TransferBool(&flag1);
  if (SUCCEEDED(hr)) hr = archive->TransferBool(&flag2);
  if (SUCCEEDED(hr)) hr = archive->Transfer(4, &beats);
  if (SUCCEEDED(hr)) hr = archive->Transfer(8, &bpm);
  if (SUCCEEDED(hr)) hr = archive->Transfer(4, &refPitch);
  if (SUCCEEDED(hr)) hr = archive->Transfer(8, &finePitch);
  if (SUCCEEDED(hr)) hr = archive->Transfer(4, &division);
  if (SUCCEEDED(hr)) hr = archive->Transfer(4, &sensitivity);
  if (SUCCEEDED(hr)) hr = archive->Transfer(4, &count);
  if (SUCCEEDED(hr)) hr = archive->CheckCount(count, 8);
  if (FAILED(hr)) return hr;
  // A pitch ratio of 0 or below has no logarithm; a tempo must be a number of 0 or more.
  if (!(finePitch > 0.0) || !std::isfinite(finePitch) || !(bpm >= 0.0) || !std::isfinite(bpm)) {
    return PERSIST_E_BADCONTENT;
  }
  CArray<TransStruct> transients;
  for (std::uint32_t i = 0; i < count; ++i) {
    TransStruct t{0, 0.0f};
    hr = archive->Transfer(4, &t.position);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &t.strength);
    if (FAILED(hr)) return hr;
    transients.Add(t);
  }
  hr = archive->TransferObject(&m_markers);
  if (FAILED(hr)) return hr;
  // The flags are set directly: the clip is not told.
  m_bLoopEnabled = loop;
  m_bGrooveClip = groove;
  m_bTransposable = transposable;
  m_nFlag1 = flag1;
  m_nFlag2 = flag2;
  m_nBeats = beats;
  m_dOrigBPM = bpm;
  m_nRefPitch = refPitch;
  m_dFinePitch = finePitch;
  m_nSliceDivision = division;
  m_nTransientSensitivity = sensitivity;
  m_aTransients.RemoveAll();
  for (INT_PTR i = 0; i < transients.GetSize(); ++i) m_aTransients.Add(transients[i]);
  return S_OK;
}
