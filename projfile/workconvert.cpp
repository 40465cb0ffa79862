// The conversion of an older work file after its load: levels stored as 0..127 values become
// trims, fader positions and envelopes bound to the mixer's parameters, each audio event a clip of
// its own, and tracks beyond the model's 256 are dropped.
#include "projfile/workconvert.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "audio/base/audconfig.h"
#include "audio/base/audprogress.h"
#include "audio/base/audevent.h"
#include "audio/base/dxconfig.h"
#include "audio/mix/fxbus.h"
#include "automation/guids.h"
#include "base/strres.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/audiobus.h"
#include "core/shape_thinning.h"
#include "projfile/formats.h"
#include "projfile/messages.h"
#include "projfile/workfile.h"

namespace kv::projfile {
namespace {

constexpr int kHighestTrackIndex = 255;
constexpr int kUnityVelocity = 103;
constexpr double kTrimRangeDb = 18.0;
constexpr int kStatusCancelled = 2;

}  // namespace

int WorkVolumeMethod() {
  IAudConfig* config = kv::audio::InstalledAudConfig();
  if (config == nullptr) return 0;
  int method = 0;
  if (FAILED(config->GetVolMethod(&method))) method = 0;
  config->Release();
  return method;
}

double VelocityToGain(int velocity, int method) {
  if (velocity < 0 || velocity > 127) return 1.0;
  if (method != 0) {
    const double x = velocity / static_cast<double>(kUnityVelocity);
    return velocity <= kUnityVelocity ? x * x : std::pow(x, 6.0);
  }
  if (velocity == 0) return 0.0;
  if (velocity == 127) return 8.0;
  if (velocity <= 6) return (velocity + 1) / 32768.0;
  // Each 8 steps halve the gain; 103 is exactly 1.0.
  const int e = (126 - velocity) >> 3;
  const int m = 15 - ((-2 - velocity) & 7);
  return m / std::ldexp(1.0, e + 1);
}

double VelocityToGain(int velocity) { return VelocityToGain(velocity, WorkVolumeMethod()); }

float VelocityToFaderPos(int velocity) {
  if (velocity < 0 || velocity > 127) return GainToFaderPos(1.0f);
  return GainToFaderPos(static_cast<float>(velocity * velocity / 16129.0));
}

void VelocityPairToFaderPan(int a, int b, float* level, float* pan) {
  const double ga = VelocityToGain(a);
  const double gb = VelocityToGain(b);
  if (a == b) {
    *level = GainToFaderPos(static_cast<float>(ga));
    *pan = 0.5f;
  } else if (ga > gb) {
    *level = GainToFaderPos(static_cast<float>(ga));
    *pan = static_cast<float>(0.5 * gb / ga);
  } else {
    *level = GainToFaderPos(static_cast<float>(gb));
    *pan = static_cast<float>(1.0 - 0.5 * ga / gb);
  }
}

double ConvertWorkTrim(double stored, int method) {
  const int t = std::clamp(static_cast<int>(stored * 254.0 - 24.0), 0, 127);
  const double gain = VelocityToGain(t, method);
  const double db = gain > 0.0 ? std::clamp(20.0 * std::log10(gain), -kTrimRangeDb, kTrimRangeDb) : -kTrimRangeDb;
  return db / (2 * kTrimRangeDb) + 0.5;
}

float ConvertWorkVolume(double stored) { return VelocityToFaderPos(static_cast<int>(std::lround(stored * 127.0))); }

namespace {

KV_GUID(kParamGain, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamPan, 0xB7BDD950, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamAuxSendGain, 0x934C883C, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamAuxSendPan, 0xE7C35994, 0x2A89, 0x11D4, 0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamInputGain, 0xF2E61C62, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamInputPan, 0xF70B12D4, 0x284F, 0x11D4, 0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

constexpr ULONG kAnyParameter = static_cast<ULONG>(-1);
constexpr INT kOwnClip = static_cast<INT>(0x80000000u);
constexpr int kStatusFailed = 0;
constexpr int kFirstPairController = 40;
constexpr int kLastPairController = 55;

// Counts the conversion's steps on the progress; false once the user cancelled.
class ConvertProgress {
 public:
  ConvertProgress() : m_progress(LoadStringRing(nullptr, kMsgConvertOlderData).GetString(), kAudProgressCancel) {}
  void AddToTotal(LONG steps) { m_total += steps; }
  bool Step() { return m_progress.Update(m_done++, m_total) != FALSE; }

 private:
  CAudProgress m_progress;
  LONG m_done = 0;
  LONG m_total = 0;
};

// Aims the stream's envelope connection at a mixer parameter, and binds it when asked.
void AimEnvelope(CStream* stream, const GUID& container, INT number, const GUID& containerGuid, const GUID& parameter,
                 ULONG parameterNumber, bool bind) {
  IParamConnection* connection = nullptr;
  stream->GetParamConnection(&connection);
  if (connection == nullptr) return;
  GUID type = CONNTYPE_ENVELOPE;
  GUID category = CATEGORY_MIXER;
  GUID none = GUID_NULL;
  GUID kind = container;
  GUID guid = containerGuid;
  GUID param = parameter;
  connection->Lock(1);
  connection->SetConnectionType(&type);
  connection->SetCategoryAttributes(&category, &none);
  connection->SetContainerAttributes(&kind, number, &guid);
  connection->SetParameterAttributes(&param, parameterNumber);
  connection->Lock(0);
  if (bind) connection->BindToConnectionGroup();
  connection->Release();
}

bool HasPanConnection(CStream* stream) {
  if (stream->GetEnvelopeConnection() == nullptr) return false;
  IParamConnection* connection = nullptr;
  stream->GetParamConnection(&connection);
  if (connection == nullptr) return false;
  GUID type = GUID_NULL;
  ULONG number = 0;
  connection->GetParameterAttributes(&type, &number);
  connection->Release();
  return type == kParamPan;
}

// A jump node at a time relative to the stream's start.
CEvent JumpNode(ITimeConvert* converter, LONGLONG uticks, double value) {
  CShapeEvent* shape = CShapeEvent::Create(converter);
  if (shape == nullptr) return CEvent();
  shape->SetStart(CXTime(converter, XTimeUTicks{uticks}));
  shape->SetDuration(CXTime(converter, XTimeUTicks{0}));
  shape->SetStartValue(value);
  shape->SetEndValue(value);
  shape->SetCurve(kCurveJump);
  CEvent event(*shape);
  CShapeEvent::Destroy(shape);
  return event;
}

// Tidies an envelope stream and lets the controllers-to-shapes pass rewrite all its nodes.
void ShapeEnvelope(CStream* stream) {
  (void)stream->RepairEnvelopeOverlaps();
  (void)MidiControllersToShapes(stream, 0, stream->GetEventCount());
}

bool IsPairController(int n) { return n >= kFirstPairController && n <= kLastPairController; }
bool IsBusController(int n) { return IsPairController(n) || n == 92 || n == 93 || n == 95 || n == 96; }

// The bus levels and pans of older files are controllers on the hidden mains track: pairs of
// channels of controllers 40..55 for the main buses, single controllers for the aux buses. The
// envelopes are made beside the controllers, which stay. False once the user cancelled.
bool ConvertBusControllers(CSeq* seq, CTrack* hidden, ConvertProgress& progress) {
  int left[128];
  int right[128];
  for (int k = 0; k < 128; ++k) {
    const int controller = kFirstPairController + k / 8;
    const int channel = 2 * (k % 8);
    left[k] = seq->GetCurrentCtrlValue(-1, channel, controller);
    right[k] = seq->GetCurrentCtrlValue(-1, channel + 1, controller);
    if (left[k] < 0) left[k] = kUnityVelocity;
    if (right[k] < 0) right[k] = kUnityVelocity;
  }

  struct Controller {
    LONGLONG time;
    int n;
    int c;
    int x;
  };
  std::vector<Controller> controllers;
  KVArray<CStream*>* streams = hidden->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      LONGLONG at = 0;
      const CEvent* event = stream->GetEventAtUTicks(i, &at);
      if (event == nullptr || event->GetKind() != CEvent::kController) continue;
      const int n = event->GetCtrlNum();
      if (!IsBusController(n)) continue;
      controllers.push_back({at, n, event->GetChannel(), event->GetCtrlVal()});
    }
  }
  // One step for each of the track's streams.
  for (int s = 0; s < streams->GetCount(); ++s) {
    if (!progress.Step()) return false;
  }
  if (controllers.empty()) return true;
  std::stable_sort(controllers.begin(), controllers.end(),
                   [](const Controller& a, const Controller& b) { return a.time < b.time; });

  ITimeConvert* converter = hidden->GetTimeConverter();
  std::map<int, std::vector<CEvent>> nodes;  // by n + 256 x c
  for (const Controller& e : controllers) {
    if (IsPairController(e.n)) {
      const int i = e.c / 2 + 8 * (e.n - kFirstPairController);
      ((e.c & 1) == 0 ? left : right)[i] = e.x;
      float level = 0;
      float pan = 0;
      VelocityPairToFaderPan(left[i], right[i], &level, &pan);
      nodes[e.n + 256 * (e.c & ~1)].push_back(JumpNode(converter, e.time, level));
      nodes[e.n + 256 * (e.c | 1)].push_back(JumpNode(converter, e.time, pan));
    } else {
      nodes[e.n + 256 * e.c].push_back(JumpNode(converter, e.time, VelocityToFaderPos(e.x)));
    }
  }

  for (auto& [key, events] : nodes) {
    const int n = key & 0x7F;
    const int c = key >> 8;
    CStream* stream = CStream::Create(hidden, static_cast<int>(events.size()), CStream::kClipStream);
    if (stream == nullptr) continue;
    if (stream->AppendEvents(events.data(), static_cast<int>(events.size())) == 0) {
      CStream::Destroy(stream);
      continue;
    }
    (void)stream->RepairEnvelopeOverlaps();
    if (IsPairController(n)) {
      const GUID& parameter = (c & 1) == 0 ? kParamGain : kParamPan;
      AimEnvelope(stream, CONTAINER_MAIN, c / 2 + 8 * (n - kFirstPairController), GUID_NULL, parameter, kAnyParameter,
                  false);
    } else if (n == 92 || n == 93) {
      ULONG output = 0;
      IFxLoop* loop = nullptr;
      if (seq->GetFxLoop(c, &loop, nullptr, 0) && loop != nullptr) {
        output = static_cast<ULONG>(loop->GetOutput());
        loop->Release();
      }
      AimEnvelope(stream, CONTAINER_AUX, c, GUID_NULL, n == 92 ? kParamGain : kParamPan, output, false);
    } else {
      AimEnvelope(stream, CONTAINER_AUX, c, GUID_NULL, n == 95 ? kParamInputGain : kParamInputPan, kAnyParameter,
                  false);
    }
    ShapeEnvelope(stream);
    if (IParamConnection* connection = stream->GetParamConnection(nullptr)) {
      connection->BindToConnectionGroup();
      connection->Release();
    }
  }
  return true;
}

// Scales a clip gain envelope by a gain, node by node; a jump ends where it starts.
void ScaleEnvelope(CStream* envelope, double gain) {
  for (int i = envelope->GetEventCount() - 1; i >= 0; --i) {
    CEvent* event = envelope->GetEventAt(i, nullptr);
    CShapeEvent* shape = event != nullptr ? event->GetShape() : nullptr;
    if (shape == nullptr) continue;
    const double start = GainToFaderPos(static_cast<float>(FaderPosToGain(static_cast<float>(shape->GetStartValue())) * gain));
    const double from = shape->GetCurve() == kCurveJump ? start : shape->GetEndValueField();
    const double end = shape->GetCurve() == kCurveJump
                           ? start
                           : GainToFaderPos(static_cast<float>(FaderPosToGain(static_cast<float>(from)) * gain));
    shape->SetStartValue(start);
    shape->SetEndValue(end);
  }
}

// A clip's envelope spans the clip's stream: an envelope of no length silences the clip. Its
// nodes keep their times.
void SpanClip(CStream* envelope, CStream* clip) {
  const LONGLONG start = clip->GetStart().GetUTicks();
  if (envelope->GetStart().GetUTicks() != start) {
    for (int i = 0; i < envelope->GetEventCount(); ++i) {
      LONGLONG at = 0;
      const CEvent* event = envelope->GetEventAtUTicks(i, &at);
      if (event == nullptr) continue;
      CEvent moved(*event);
      moved.SetTimeUTicks(at - start);
      envelope->SetEventAt(i, &moved);
    }
  }
  envelope->SetStart(clip->GetStart());
  envelope->SetLength(clip->GetLength());
}

// Each audio event of an older stream becomes a clip of its own, its velocity a clip gain.
void ConvertAudioStream(CSeq* seq, CTrack* track, CStream* stream) {
  ITimeConvert* converter = stream->GetTimeConverter();
  const int rate = static_cast<int>(seq->GetSampleRate());
  const bool single = stream->GetAudioEventCount() == 1;
  const bool several = stream->GetAudioEventCount() > 1;
  for (int i = stream->GetEventCount() - 1; i >= 0; --i) {
    LONGLONG at = 0;
    const CEvent* record = stream->GetEventAtUTicks(i, &at);
    if (record == nullptr || record->GetKind() != CEvent::kAudio || record->GetAudEvent() == nullptr) continue;
    const CAudEvent* clip = record->GetAudEvent();
    CStream* envelope = nullptr;
    const bool pending = seq->m_audEventStreams.Lookup(clip, &envelope) != 0 && envelope != nullptr;

    CEvent copy(*record);
    CAudEvent* copied = copy.GetAudEvent();
    if (copied == nullptr) continue;
    // The start offset and the anchor move the clip's start back; without either its time stays
    // as it is, not rounded through samples.
    const LONG anchor = copied->GetAnchorPoint();
    const LONG shift = copied->GetHotSpot() + anchor;
    const CXTime reference(converter, XTimeUTicks{0});
    CXTime time(converter, XTimeUTicks{at});
    const LONGLONG samples = time.GetSamples(&reference, rate) - shift;
    copied->SetHotSpot(0);
    copied->SetAnchorPoint(0);
    LONGLONG start = at;
    if (shift != 0) {
      time.SetSamples(samples, rate);
      (void)time.ConvertToUTicks(&reference);
      start = time.GetUTicks(&reference);
    }

    CStream* target = stream;
    if (single) {
      stream->RemoveEvents(i, 1, 0);
    } else {
      target = CStream::Create(track, 1, CStream::kClipStream);
      if (target == nullptr) continue;
      target->SetName(stream->GetName());
      target->SetColor(stream->GetColor());
    }
    if (target->GetEventCount() == 0) {
      // The clip starts at its audio and is as long as it.
      target->SetStart(CXTime(converter, XTimeUTicks{start}));
      copy.SetTimeUTicks(0);
      target->InsertEventAt(0, &copy);
      CXTime end(converter, XTimeUTicks{0});
      end.SetSamples(samples + copied->GetDuration(), rate);
      (void)end.ConvertToUTicks(&reference);
      target->SetLength(CXTime(converter, XTimeUTicks{std::max<LONGLONG>(0, end.GetUTicks(&reference) - start)}));
    } else {
      // Other events of the stream keep their places.
      copy.SetTimeUTicks(start - target->GetStart().GetUTicks());
      target->InsertEventAt(0, &copy);
      target->Sort();
    }

    if (pending) {
      envelope->MoveToTrack(track, 1);
      if (IClip* shared = envelope->GetClipPtr()) target->SetClip(shared);
      SpanClip(envelope, target);
      seq->m_audEventStreams.RemoveKey(clip);
    }
    // The event starts at its first sample now; the clip keeps where its audio was anchored.
    if (IClip* own = target->GetClipPtr()) own->SetAnchorSamples(anchor);

    const int velocity = copy.GetNoteVel();
    if (velocity == kUnityVelocity) continue;
    const double gain = VelocityToGain(velocity);
    if (pending) {
      ScaleEnvelope(envelope, gain);
    } else if (CStream* created = CStream::Create(track, 1, CStream::kClipStream)) {
      if (IClip* shared = target->GetClipPtr()) created->SetClip(shared);
      SpanClip(created, target);
      GUID clipId = GUID_NULL;
      created->GetClipId(&clipId);
      AimEnvelope(created, CONTAINER_CLIP, kOwnClip, clipId, kParamGain, kAnyParameter, false);
      if (IClip* shared = created->GetClipPtr()) shared->CreateParamCollection(seq->m_pAudDoc);
      CEvent node =
          JumpNode(converter, start - created->GetStart().GetUTicks(), GainToFaderPos(static_cast<float>(gain)));
      created->InsertEventAt(0, &node);
    }
  }
  if (several) {
    stream->Unlink();
    stream->RemoveAll();
  }
}

// Volume, pan and aux send controllers in an audio track's own streams become envelopes.
void ConvertTrackControllers(CTrack* track, CStream* stream) {
  ITimeConvert* converter = stream->GetTimeConverter();
  const LONGLONG base = stream->GetStart().GetUTicks();
  bool replaced = false;
  for (int i = stream->GetEventCount() - 1; i >= 0; --i) {
    LONGLONG at = 0;
    const CEvent* event = stream->GetEventAtUTicks(i, &at);
    if (event == nullptr || event->GetKind() != CEvent::kController) continue;
    const int n = event->GetCtrlNum();
    const int c = event->GetChannel();
    const int x = event->GetCtrlVal();
    if (n != 7 && n != 10 && n != 91 && n != 94) continue;
    const double value = n == 7 || n == 91 ? VelocityToFaderPos(x) : x / 127.0;
    CEvent node = JumpNode(converter, at - base, value);
    stream->SetEventAt(i, &node);
    replaced = true;
    if (i != 0) continue;
    const int bus = PortToAudioBus(track->GetPort());
    switch (n) {
      case 7:
        AimEnvelope(stream, CONTAINER_TRACK, track->GetTrackIndex(), GUID_NULL, kParamGain, static_cast<ULONG>(bus),
                    true);
        break;
      case 10:
        AimEnvelope(stream, CONTAINER_TRACK, track->GetTrackIndex(), GUID_NULL, kParamPan, static_cast<ULONG>(bus),
                    true);
        break;
      case 91:
        AimEnvelope(stream, CONTAINER_TRACK, track->GetTrackIndex(), GUID_NULL, kParamAuxSendGain,
                    static_cast<ULONG>(c), true);
        break;
      default:
        AimEnvelope(stream, CONTAINER_TRACK, track->GetTrackIndex(), GUID_NULL, kParamAuxSendPan,
                    static_cast<ULONG>(c), true);
        break;
    }
  }
  // Envelopes made here are shaped; envelopes the file already held keep their nodes.
  if (replaced && stream->GetContentType() == CStream::kContentEnvelope) ShapeEnvelope(stream);
}

// Of a track's pan envelopes the two met last are joined, and the joined one aims at the track's pan.
void JoinPanEnvelopes(CTrack* track) {
  if (track->IsHidden()) return;
  KVArray<CStream*>* streams = track->GetStreams();
  CStream* first = nullptr;
  CStream* second = nullptr;
  for (int i = streams->GetCount() - 1; i >= 0 && second == nullptr; --i) {
    CStream* stream = streams->GetItem(i);
    if (!HasPanConnection(stream)) continue;
    (first == nullptr ? first : second) = stream;
  }
  if (first == nullptr) return;
  if (second != nullptr) {
    for (int i = 0; i < second->GetEventCount(); ++i) {
      LONGLONG at = 0;
      const CEvent* event = second->GetEventAtUTicks(i, &at);
      if (event == nullptr) continue;
      CEvent copy(*event);
      copy.SetTimeUTicks(at - first->GetStart().GetUTicks());
      first->InsertEventAt(first->GetEventCount(), &copy);
    }
    first->Sort();
  }
  AimEnvelope(first, CONTAINER_TRACK, track->GetTrackIndex(), GUID_NULL, kParamPan,
              static_cast<ULONG>(PortToAudioBus(track->GetPort())), true);
  (void)first->RepairEnvelopeOverlaps();
}

// Returns false once the user cancelled.
bool ConvertTrackStreams(CSeq* seq, CTrack* track, ConvertProgress& progress) {
  std::vector<CStream*> streams;
  for (int i = 0; i < track->GetStreams()->GetCount(); ++i) streams.push_back(track->GetStreams()->GetItem(i));
  const bool audioBus = track->GetPort() < 0 && !track->IsHidden();
  for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
    if (!progress.Step()) return false;
    CStream* stream = *it;
    if (stream->GetAudioEventCount() > 0) {
      ConvertAudioStream(seq, track, stream);
    } else if (audioBus && stream->GetEventCount() > 0) {
      ConvertTrackControllers(track, stream);
    }
  }
  JoinPanEnvelopes(track);
  track->SortStreams();
  return true;
}

LONG CountStreams(CSeq* seq) {
  LONG count = 0;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    if (CTrack* track = seq->m_tracks.GetItem(i)) count += track->GetStreams()->GetCount();
  }
  return count;
}

// Steps 3 to 6 of the conversion; false when it stopped (status set).
bool ConvertTracks(CSeq* seq, ConvertProgress& progress, int* status) {
  const int method = WorkVolumeMethod();
  bool busesDone = false;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    if (!progress.Step()) {
      *status = kStatusCancelled;
      return false;
    }
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track == nullptr) continue;
    if (track->IsHidden()) {
      if (!busesDone && !ConvertBusControllers(seq, track, progress)) {
        *status = kStatusCancelled;
        return false;
      }
      busesDone = true;
      continue;
    }
    if (track->GetPort() >= 0) continue;
    CXStrip& strip = track->GetStrip();
    strip.SetTrim(ConvertWorkTrim(strip.GetTrim(), method));
    strip.SetVolume(ConvertWorkVolume(strip.GetVolume()));
  }
  progress.AddToTotal(CountStreams(seq));

  if (FAILED(seq->PrepareAudioStreams())) {
    *status = kStatusFailed;
    return false;
  }
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    if (track != nullptr && !ConvertTrackStreams(seq, track, progress)) {
      *status = kStatusCancelled;
      return false;
    }
  }
  return true;
}

}  // namespace

void ConvertWorkFileData(CSeq* seq, int* status) {
  if (seq == nullptr || status == nullptr) return;
  ConvertProgress progress;
  std::vector<CTrack*> beyond;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    CTrack* track = seq->m_tracks.GetItem(i);
    // The hidden mains track keeps its own index above the others and stays.
    if (track != nullptr && !track->IsHidden() && seq->m_tracks.GetKeyAt(i) > kHighestTrackIndex) {
      beyond.push_back(track);
    }
  }
  for (CTrack* track : beyond) CTrack::Destroy(track);
  progress.AddToTotal(seq->m_tracks.GetCount() + CountStreams(seq));

  (void)ConvertTracks(seq, progress, status);
  if (seq->m_pAudBridge != nullptr) seq->m_pAudBridge->ResyncAudTracks(0);
  // What no clip took goes with the holder.
  DropWorkEnvelopeHolder(seq);
  seq->m_audEventStreams.RemoveAll();
}

}  // namespace kv::projfile
