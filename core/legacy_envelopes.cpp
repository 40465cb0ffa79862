// Volume and pan envelopes that legacy work files keep inside their audio events become envelope
// streams of shape events with their own automation connections.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/base/auddocument.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/fadertaper.h"
#include "core/legacyfile.h"
#include "base/kvcomptr.h"
#include "base/persist.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/file.h"

namespace {

KV_GUID(kParamVolume, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamPan, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

constexpr int kVolumeType = 7;
constexpr int kConverterTimebase = 960;
constexpr INT kOwnClipNumber = static_cast<INT>(0x80000000u);
constexpr ULONG kAnyParameterNumber = static_cast<ULONG>(-1);

struct LegacyPoint {
  std::int32_t sample;
  float value;
  std::int32_t curve;
};

bool ReadInt(CFile* file, std::int32_t* out) {
  unsigned char bytes[4];
  if (file->Read(bytes, 4) != 4) return false;
  *out = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[3]) << 24));
  return true;
}

bool ReadFloat(CFile* file, float* out) {
  std::int32_t bits = 0;
  if (!ReadInt(file, &bits)) return false;
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

int CurveOfCode(std::int32_t code) {
  switch (code) {
    case -2:
      return kCurveSlowStart;
    case 0:
      return kCurveJump;
    case 2:
      return kCurveFastStart;
    default:  // -1, 1 and anything unknown
      return kCurveLinear;
  }
}

// One segment inserted at index; durations in UTicks, a jump has none and a flat value.
bool InsertSegment(CStream* stream, CShapeEvent* work, int index, LONGLONG start, LONGLONG duration, double v0,
                   double v1, int curve) {
  ITimeConvert* converter = stream->GetTimeConverter();
  if (curve == kCurveJump) {
    duration = 0;
    v1 = v0;
  }
  work->SetStart(CXTime(converter, XTimeUTicks{start - stream->GetStart().GetUTicks()}));
  work->SetDuration(CXTime(converter, XTimeUTicks{duration}));
  work->SetStartValue(v0);
  work->SetEndValue(v1);
  work->SetCurve(curve);
  CEvent event(*work);
  return stream->InsertEventAt(index, &event) != 0;
}

}  // namespace

int CTrack::ImportLegacyEnvelopes(CStream* audioStream, int eventIndex, CFile* file, CTrack* holdingTrack,
                                  int* status) {
  int localStatus = kLoadStatusOk;
  if (status == nullptr) status = &localStatus;
  auto fail = [status]() {
    *status = kLoadStatusCannotRead;
    return 0;
  };
  if (audioStream == nullptr || file == nullptr || holdingTrack == nullptr) return fail();
  // The pending clip envelopes belong to the loading sequence, whose conversion takes them; the
  // holder track may lie in a temporary sequence of its own.
  CSeq* seq = GetSeq() != nullptr ? GetSeq() : holdingTrack->GetSeq();
  if (seq == nullptr) return fail();

  std::int32_t envelopeCount = 0;
  if (!ReadInt(file, &envelopeCount)) return fail();
  if (envelopeCount <= 0) return 1;

  // Envelopes belong to this store alone; a shared one is copied first.
  if (audioStream->IsLinked()) audioStream->Unlink();
  CEvent* record = audioStream->GetEventAt(eventIndex, nullptr);
  const void* payload = record != nullptr ? record->GetAudEvent() : nullptr;

  CTrack* receiver = holdingTrack;
  if (seq->m_audEventStreams.GetCount() > 0) {
    CStream* first = seq->m_audEventStreams.GetItem(0);
    if (first != nullptr && first->GetTrack() != nullptr) receiver = first->GetTrack();
  }
  CTrack* audioTrack = audioStream->GetTrack();
  ITimeConvert* converter = GetTimeConverter();

  std::vector<LegacyPoint> points;
  for (std::int32_t e = 0; e < envelopeCount; ++e) {
    std::int32_t type = 0;
    std::int32_t unused = 0;
    std::int32_t n = 0;
    if (!ReadInt(file, &type)) return fail();
    for (int k = 0; k < 6; ++k) {
      if (!ReadInt(file, &unused)) return fail();
    }
    if (!ReadInt(file, &n)) return fail();
    if (n <= 0) continue;
    if (static_cast<ULONGLONG>(n) * sizeof(LegacyPoint) > kv::BytesLeftInFile(file)) return fail();
    const bool volume = (type & 0xFF) == kVolumeType;

    points.clear();
    points.resize(static_cast<std::size_t>(n));
    for (LegacyPoint& point : points) {
      if (!ReadInt(file, &point.sample) || !ReadFloat(file, &point.value) || !ReadInt(file, &point.curve)) {
        return fail();
      }
      if (!std::isfinite(point.value)) return fail();
    }

    CStream* stream = CStream::Create(receiver, 1, CStream::kClipStream);
    if (stream == nullptr) return 1;
    CShapeEvent* work = CShapeEvent::Create(stream->GetTimeConverter());
    if (work == nullptr) {
      CStream::Destroy(stream);
      return 1;
    }

    std::vector<LONGLONG> times(points.size());
    std::vector<double> values(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      CXTime t(converter != nullptr ? converter : stream->GetTimeConverter());
      t.SetSamples(points[i].sample, 0);
      // The converter counts 960 ticks to the quarter note, while the sequence's times and its
      // tempo map are in ticks of its own timebase (during a load the file's, which the
      // conversion after it scales). A map of such ticks reached at s * timebase / 960 seconds
      // gives the time of s in them.
      if (seq->m_nTimebase > 0 && seq->m_nTimebase != kConverterTimebase) {
        t.SetSeconds(t.GetSeconds() * seq->m_nTimebase / kConverterTimebase);
      }
      (void)t.ConvertToUTicks();
      times[i] = t.GetUTicks();
      values[i] = volume ? static_cast<double>(GainToFaderPos(points[i].value)) : static_cast<double>(points[i].value);
    }

    if (n == 1) {
      (void)InsertSegment(stream, work, 0, times[0], 0, values[0], values[0], kCurveJump);
    } else {
      // One node for each pair of neighbouring points.
      for (int i = 0; i + 1 < n; ++i) {
        (void)InsertSegment(stream, work, i, times[i], times[i + 1] - times[i], values[i], values[i + 1],
                            CurveOfCode(points[i].curve));
      }
      // A jump keeps its start value, so a last node at the last point carries that point's value.
      if (CurveOfCode(points[n - 2].curve) == kCurveJump) {
        (void)InsertSegment(stream, work, n - 1, times[n - 1], 0, values[n - 1], values[n - 1],
                            CurveOfCode(points[n - 1].curve));
      }
    }
    CShapeEvent::Destroy(work);

    IParamConnection* connection = nullptr;
    stream->GetParamConnection(&connection);
    if (connection != nullptr) {
      GUID type_ = CONNTYPE_ENVELOPE;
      GUID category = CATEGORY_MIXER;
      GUID none = GUID_NULL;
      connection->Lock(1);
      connection->SetConnectionType(&type_);
      connection->SetCategoryAttributes(&category, &none);
      if (volume) {
        GUID kind = CONTAINER_CLIP;
        GUID clipId = GUID_NULL;
        stream->GetClipId(&clipId);
        GUID parameter = kParamVolume;
        connection->SetContainerAttributes(&kind, kOwnClipNumber, &clipId);
        connection->SetParameterAttributes(&parameter, kAnyParameterNumber);
        connection->Lock(0);
        connection->BindToConnectionGroup();
      } else {
        GUID disabled = CONNTYPE_DISABLED;
        GUID kind = CONTAINER_TRACK;
        GUID parameter = kParamPan;
        connection->SetConnectionType(&disabled);
        connection->SetContainerAttributes(&kind, audioTrack != nullptr ? audioTrack->GetTrackIndex() : 0, &none);
        connection->SetParameterAttributes(&parameter, kAnyParameterNumber);
        connection->Lock(0);
      }
      connection->Release();
    }
    if (volume) {
      if (IClip* clip = stream->GetClipPtr(); clip != nullptr) clip->CreateParamCollection(seq->m_pAudDoc);
      if (payload != nullptr) seq->m_audEventStreams.SetAt(payload, stream);
    } else if (audioTrack != nullptr) {
      stream->MoveToTrack(audioTrack, 1);
    }
  }
  return 1;
}
