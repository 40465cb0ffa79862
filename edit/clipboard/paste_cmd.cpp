// Paste: the room made on the destination tracks and the insert of the clipboard's tracks,
// envelopes, tempos, meters and markers, as one undo step.
#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/seqclipboard.h"
#include "edit/tools/waveopen.h"
#include "app/properties/pitchstr.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/cropclips.h"
#include "app/undo/duperswapper.h"
#include "app/undo/snapshot.h"
#include "audio/base/auddocument.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/clipdlgs.h"
#include "edit/script/kal.h"

namespace {

std::vector<CTrack*> TracksOf(CSeq* seq) {
  std::vector<CTrack*> out;
  auto* tracks = seq != nullptr ? seq->GetChildren() : nullptr;
  for (int i = 0; tracks != nullptr && i < tracks->GetCount(); ++i) {
    CTrack* t = tracks->GetItem(i);
    if (t != nullptr && t->GetId() != CTrack::kHiddenIndex) out.push_back(t);
  }
  return out;
}

std::vector<CStream*> StreamsOf(CTrack* track) {
  std::vector<CStream*> out;
  KVArray<CStream*>* list = track != nullptr ? track->GetStreams() : nullptr;
  for (int i = 0; list != nullptr && i < list->GetCount(); ++i) out.push_back(list->GetItem(i));
  return out;
}

bool IsTrackEnvelope(CStream* stream) {
  const EnvelopeTarget target = EnvelopeTargetOf(stream);
  return target == EnvelopeTarget::kTrack || target == EnvelopeTarget::kAux || target == EnvelopeTarget::kMain;
}

CXTime Shifted(const CXTime& time, LONGLONG uticks) {
  CXTime by(time.GetConverter());
  by.SetUTicks(uticks);
  return time + by.InFormOf(time);
}

int KeyAt(CSeq* seq, TIME tick) {
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr || meters->GetCount() == 0) return 0;
  const int index = std::max(0, meters->FindIndexAtTick(tick));
  return meters->GetEntry(std::min(index, meters->GetCount() - 1)).keySignature;
}

// One row of the envelope parameter map: a parameter on one kind of track and what stands for
// it on another.
struct ParamRow {
  PasteTrackKind fromKind;
  EnvelopeParam from;
  PasteTrackKind toKind;
  EnvelopeParam to;
};

constexpr PasteTrackKind kAudio = PasteTrackKind::kAudio;
constexpr PasteTrackKind kMidi = PasteTrackKind::kMidi;
constexpr PasteTrackKind kBus = PasteTrackKind::kBus;
const EnvelopeParam kTrackVol{kv::param::kGainA, -1, CONTAINER_TRACK};
const EnvelopeParam kTrackPan{kv::param::kPanA, -1, CONTAINER_TRACK};
const EnvelopeParam kTrackMute{kv::param::kSwitchA, -1, CONTAINER_TRACK};
const EnvelopeParam kMidiMute{kv::param::kSwitchB, -1, CONTAINER_TRACK};
const EnvelopeParam kCtl7{kv::param::kMidiController, 7, CONTAINER_TRACK};
const EnvelopeParam kCtl10{kv::param::kMidiController, 10, CONTAINER_TRACK};
const EnvelopeParam kMainVol{kv::param::kGainA, -1, CONTAINER_MAIN};
const EnvelopeParam kMainPan{kv::param::kPanA, -1, CONTAINER_MAIN};
const EnvelopeParam kAuxVol{kv::param::kGainA, -1, CONTAINER_AUX};
const EnvelopeParam kAuxPan{kv::param::kPanA, -1, CONTAINER_AUX};

// In this order: a translation takes the first row that fits, so a track's volume or pan lands
// on the bus track in the main-bus form; the bus-to-bus rows only relate existing envelopes.
const ParamRow kParamMap[] = {
    {kAudio, kTrackVol, kMidi, kCtl7},   {kMidi, kCtl7, kAudio, kTrackVol},   {kAudio, kTrackPan, kMidi, kCtl10},
    {kMidi, kCtl10, kAudio, kTrackPan},  {kAudio, kTrackMute, kMidi, kMidiMute}, {kMidi, kMidiMute, kAudio, kTrackMute},
    {kAudio, kTrackVol, kBus, kMainVol}, {kBus, kMainVol, kAudio, kTrackVol}, {kMidi, kCtl7, kBus, kMainVol},
    {kBus, kMainVol, kMidi, kCtl7},      {kAudio, kTrackPan, kBus, kMainPan}, {kBus, kMainPan, kAudio, kTrackPan},
    {kMidi, kCtl10, kBus, kMainPan},     {kBus, kMainPan, kMidi, kCtl10},     {kAudio, kTrackVol, kBus, kAuxVol},
    {kBus, kAuxVol, kAudio, kTrackVol},  {kMidi, kCtl7, kBus, kAuxVol},       {kBus, kAuxVol, kMidi, kCtl7},
    {kAudio, kTrackPan, kBus, kAuxPan},  {kBus, kAuxPan, kAudio, kTrackPan},  {kMidi, kCtl10, kBus, kAuxPan},
    {kBus, kAuxPan, kMidi, kCtl10},      {kBus, kAuxVol, kBus, kMainVol},     {kBus, kMainVol, kBus, kAuxVol},
    {kBus, kAuxPan, kBus, kMainPan},     {kBus, kMainPan, kBus, kAuxPan},
};

PasteTrackKind KindOf(CTrack* track) {
  if (track->GetId() == CTrack::kHiddenIndex) return kBus;
  return track->GetPort() < 0 ? kAudio : kMidi;
}

// The parameter an envelope stream drives and its container's number; false without a connection.
bool ReadEnvelopeParam(CStream* stream, EnvelopeParam* param, int* containerNumber) {
  CParamConnectionEnvelope* connection =
      stream != nullptr && stream->GetContentType() == CStream::kContentEnvelope ? stream->GetEnvelopeConnection() : nullptr;
  if (connection == nullptr) return false;
  GUID kind{};
  INT number = 0;
  GUID id{};
  GUID type{};
  ULONG parameter = 0;
  if (FAILED(connection->GetContainerAttributes(&kind, &number, &id)) ||
      FAILED(connection->GetParameterAttributes(&type, &parameter))) {
    return false;
  }
  *param = EnvelopeParam{type, static_cast<int>(parameter), kind};
  if (containerNumber != nullptr) *containerNumber = number;
  return true;
}

}  // namespace

bool EnvelopeParamMatches(const EnvelopeParam& wanted, const EnvelopeParam& other) {
  return (wanted.type == other.type || wanted.type == GUID_NULL) && (wanted.index == other.index || wanted.index == -1) &&
         (wanted.container == other.container || wanted.container == CONTAINER_CLIP || other.container == CONTAINER_CLIP);
}

bool EnvelopeParamsRelated(const EnvelopeParam& source, const EnvelopeParam& existing) {
  return std::any_of(std::begin(kParamMap), std::end(kParamMap), [&](const ParamRow& row) {
    return EnvelopeParamMatches(row.from, source) && EnvelopeParamMatches(row.to, existing);
  });
}

EnvelopeParam TranslateEnvelopeParam(const EnvelopeParam& source, PasteTrackKind from, PasteTrackKind to) {
  if (from == to) return source;
  for (const ParamRow& row : kParamMap) {
    if (row.fromKind != from || row.toKind != to || !EnvelopeParamMatches(row.from, source)) continue;
    EnvelopeParam out = row.to;
    out.index = std::max(0, out.index);
    return out;
  }
  return source;
}

// ---- the pieces ----------------------------------------------------------------------------------

void TransposeNote(CEvent* note, int amount, bool chromatic, int keySignature) {
  if (note == nullptr || note->GetKind() != CEvent::kNote || amount == 0) return;
  int pitch = note->GetDataByte(0) & 127;
  if (chromatic) {
    pitch += amount;
  } else {
    CPitchStr converter;
    const std::uint16_t diatonic = converter.PitchToDiatonic(pitch, keySignature, 0);
    int step = static_cast<std::int8_t>(diatonic & 0xFF) + amount;
    if (step < -1) step = 5 - ((-2 - step) % 7);
    pitch = converter.DiatonicToPitch(static_cast<std::uint16_t>((diatonic & 0xFF00) | (step & 0xFF)), keySignature,
                                      nullptr);
  }
  if (pitch < 0) pitch = 11 - ((-1 - pitch) % 12);
  if (pitch > 127) pitch = 116 + ((pitch + 4) % 12);
  note->SetDataByte(1, static_cast<BYTE>(note->GetDataByte(1) & 127));
  note->SetDataByte(0, static_cast<BYTE>(pitch & 127));
}

CXTime AlignedInterval(CSeq* seq, const CXTime& time, const CXTime& length) {
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeServer() : nullptr;
  if (meters == nullptr) return CXTime(converter, TIME{0});
  const TIME t = time.GetTIME();
  const int m1 = meters->TicksToMeasure(t);
  int m2 = meters->TicksToMeasure((time + length.InFormOf(time)).GetTIME());
  if (m2 == m1) m2 = m1 + 1;
  TIME a = 0;
  TIME b = 0;
  meters->MBTToTicks(&a, m1, 1, 0);
  meters->MBTToTicks(&b, m2, 1, 0);
  return CXTime(converter, static_cast<TIME>(b - a));
}

// ---- the insert ----------------------------------------------------------------------------------

CCmdPasteImp::CCmdPasteImp(CSeq* seq, const PasteOptions& options) : m_options(options), m_pSeq(seq) {
  // The highest index in use (the hidden mains track aside).
  m_highest = -1;
  for (CTrack* t : TracksOf(seq)) m_highest = std::max(m_highest, t->GetId());
}

void CCmdPasteImp::ReadBoardTracks() {
  const std::vector<CTrack*> boardTracks = TracksOf(CSeqClipboard::Get().GetSeq());
  m_firstBoardTrack = boardTracks.empty() ? 0 : boardTracks.front()->GetId();
}

int CCmdPasteImp::MapTrack(CTrack* boardTrack) {
  if (m_bBus) return CTrack::kHiddenIndex;
  if (m_options.oneTrack) return m_options.track;
  const int id = boardTrack->GetId();
  if (m_options.trackMap != nullptr) {
    auto found = m_options.trackMap->find(id);
    return found != m_options.trackMap->end() ? found->second : 0;
  }
  return std::min(m_options.track + (id - m_firstBoardTrack), m_highest + 1);
}

BOOL CCmdPasteImp::IsClipLevelChange() {
  CSeqClipboard& board = CSeqClipboard::Get();
  const bool clips = m_options.events && (board.m_bMidi || board.m_bAudio);
  return !clips && !m_options.tempos && !m_options.meters && !m_options.markers &&
                 (m_bBus || m_options.trackAutomation || m_options.clipAutomation)
             ? TRUE
             : FALSE;
}

BOOL CCmdPasteImp::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  m_pSelection = selection;
  CSeqClipboard& board = CSeqClipboard::Get();
  CSeq* seq = selection != nullptr ? selection->GetSeq() : m_pSeq;
  if (seq == nullptr || snapshot == nullptr) return FALSE;
  if (m_bSelectPasted) {
    if (auto* sel = dynamic_cast<CTrkEvtSelection*>(selection)) {
      CXTime zero(seq->GetTimeServer(), TIME{0});
      sel->SetTimeRange(&zero, &zero, FALSE);
    }
  }
  auto* full = dynamic_cast<CSnapshot*>(snapshot);
  if (m_options.trackAutomation && board.m_bTrackAutomation && full != nullptr && !full->DupeTrackEnvelopes()) {
    return FALSE;
  }
  const std::vector<CTrack*> boardTracks = TracksOf(board.GetSeq());
  ReadBoardTracks();
  if (m_options.events) {
    for (CTrack* boardTrack : boardTracks) {
      CTrack* track = seq->GetTrack(MapTrack(boardTrack));
      if (track == nullptr) continue;
      bool any = false;
      if (m_options.method == CCmdPaste::kExistingClips || m_options.autoCrossfade || m_options.eventLevel) {
        for (CStream* stream : StreamsOf(track)) {
          const bool take = m_options.method == CCmdPaste::kExistingClips || m_options.eventLevel
                                ? !IsTrackEnvelope(stream)
                                : stream->GetContentType() == CStream::kContentAudio;
          if (!take) continue;
          if (snapshot->DupeStream(stream) == nullptr) return FALSE;
          any = true;
        }
      }
      if (!any && snapshot->DupeTrack(track) == nullptr) return FALSE;
    }
  }
  const bool slide = m_options.existing == CCmdPaste::kSlide;
  if (full != nullptr && ((m_options.tempos && (slide || board.m_bTempo)) || (m_options.meters && (slide || board.m_bMeter)))) {
    if (!full->DupeTimeServer()) return FALSE;
  }
  const bool boardMarkers = board.GetSeq() != nullptr && board.GetSeq()->GetMarkerMap()->GetCount() > 0;
  if (full != nullptr && m_options.markers && (slide || boardMarkers) && !full->DupeMarkers()) return FALSE;
  return TRUE;
}

void CCmdPasteImp::Transpose(CSeq* seq, CStream* stream) {
  if (m_options.transpose == 0 || stream == nullptr) return;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    CEvent event = stream->GetEventCopy(i);
    if (event.GetKind() != CEvent::kNote) continue;
    TIME at = 0;
    (void)stream->GetEventAtTicks(i, &at);
    TransposeNote(&event, m_options.transpose, m_options.chromatic, KeyAt(seq, at));
    stream->ReplaceEvent(i, &event);
  }
}

BOOL CCmdPasteImp::PasteNewClips(CTrack* dest, CStream* stream, LONGLONG offset, LONGLONG interval) {
  CSeq* seq = dest->GetSeq();
  CStream* first = nullptr;
  std::map<CStream*, CStream*> firstCopies;
  for (int r = 0; r < std::max(1, m_options.repetitions); ++r) {
    // The first copy shares the source's store only when asked; later ones share the first's.
    const bool linked = r == 0 ? m_options.linkToSource : m_options.linkRepetitions;
    std::vector<std::pair<CStream*, CStream*>> pairs;
    if (m_options.clipAutomation) {
      CDict<CStream*, CStream*> map;
      // Later linked repetitions share the first copy's stores.
      CStream* from = (r > 0 && linked && first != nullptr) ? first : stream;
      CStream* copy = from->DuplicateViaClip(dest, linked ? 1 : 2, &map);
      if (copy == nullptr) return FALSE;
      for (int i = 0; i < map.GetCount(); ++i) {
        CStream* key = map.GetKeyAt(i);
        if (from == first) {
          for (auto& [src, c] : firstCopies) {
            if (c == key) key = src;
          }
        }
        pairs.emplace_back(key, map.GetItem(i));
      }
    } else {
      CStream* from = (r > 0 && linked && first != nullptr) ? first : stream;
      CStream* copy = from->Duplicate(dest, linked ? 1 : 2, 1, nullptr);
      if (copy == nullptr) return FALSE;
      pairs.emplace_back(stream, copy);
    }
    for (auto& [source, copy] : pairs) {
      AddNewStream(copy);
      m_pasted.insert(copy);
      (void)copy->SetStart(Shifted(source->GetStart(), offset + r * interval));
      if (r == 0) firstCopies[source] = copy;
      if (!linked || r == 0) Transpose(seq, copy);
      if (m_options.autoCrossfade) {
        CStream* later = nullptr;
        CStream* earlier = nullptr;
        copy->CrossfadeOverlaps(m_options.fadeInCurve, m_options.fadeOutCurve, &later, &earlier, dest, 0, nullptr, nullptr,
                                nullptr);
        if (later != nullptr) m_pasted.insert(later);
        if (earlier != nullptr) m_pasted.insert(earlier);
      }
      if (m_bSelectPasted) {
        if (auto* sel = dynamic_cast<CTrkEvtSelection*>(m_pSelection)) (void)sel->SelectClip(copy);
      }
    }
    if (r == 0) first = firstCopies.count(stream) != 0 ? firstCopies[stream] : nullptr;
  }
  return TRUE;
}

BOOL CCmdPasteImp::PasteIntoExisting(CTrack* dest, CStream* stream, LONGLONG offset, LONGLONG interval) {
  CSeq* seq = dest->GetSeq();
  for (int r = 0; r < std::max(1, m_options.repetitions); ++r) {
    const LONGLONG t = offset + r * interval;
    if (stream->GetEventCount() == 0) continue;
    LONGLONG firstAt = 0;
    (void)stream->GetEventAtUTicks(0, &firstAt);
    firstAt += t;
    CStream* target = nullptr;
    if (stream->GetContentType() != CStream::kContentAudio) {
      target = dest->FindStreamAt(&firstAt, stream->GetContentType());
    }
    if (target == nullptr) {
      target = stream->Duplicate(dest, 0, 1, nullptr);
      if (target == nullptr) return FALSE;
      (void)target->SetStart(Shifted(stream->GetStart(), t));
      (void)target->SetLength(stream->GetLength());
      AddNewStream(target);
      m_pasted.insert(target);
    }
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      LONGLONG at = 0;
      CEvent* stored = stream->GetEventAtUTicks(i, &at);
      if (stored == nullptr) continue;
      CEvent event = *stored;
      event.SetTimeUTicks(at + t);
      if (event.GetKind() == CEvent::kNote) {
        TransposeNote(&event, m_options.transpose, m_options.chromatic, KeyAt(seq, UTicksToTicks(at + t)));
      }
      target->PlaceEvent(&event);
      const int index = target->GetEventCount();
      if (target->InsertEventAt(index, &event) == 0) return FALSE;
      if (m_bSelectPasted) {
        if (auto* sel = dynamic_cast<CTrkEvtSelection*>(m_pSelection)) (void)sel->SelectEvent(target, index);
      }
    }
    (void)target->Sort();
  }
  return TRUE;
}

BOOL CCmdPasteImp::PasteTrack(CSeq* seq, CTrack* boardTrack, CStream* oneClip, LONGLONG offset, LONGLONG interval) {
  CSeqClipboard& board = CSeqClipboard::Get();
  const int index = MapTrack(boardTrack);
  CTrack* dest = seq->GetTrack(index);
  if (dest == nullptr) {
    const bool audio = boardTrack->GetPort() < 0;
    dest = CTrack::Create(seq, index, 0);
    if (dest == nullptr) return FALSE;
    const bool allowed = !audio || CanAddAudioTrack();
    if (allowed) boardTrack->CopyPropertiesTo(dest);
    if (!allowed) dest->SetPort(0);
    AddNewTrack(dest);
    m_highest = std::max(m_highest, index);
  }
  std::set<std::string> handled;
  for (CStream* stream : StreamsOf(boardTrack)) {
    if (stream->GetEventCount() == 0) continue;
    if (IsTrackEnvelope(stream)) {
      if (!m_options.trackAutomation || !board.m_bTrackAutomation) continue;
      for (int r = 0; r < std::max(1, m_options.repetitions); ++r) {
        if (!PasteEnvelope(boardTrack, dest, stream, offset + r * interval)) return FALSE;
      }
      continue;
    }
    // Without clip automation a clip's envelope stays behind, and the rest of its clip comes.
    if (!m_options.clipAutomation && stream->GetContentType() == CStream::kContentEnvelope) continue;
    GUID id{};
    (void)stream->GetClipId(&id);
    const std::string key(reinterpret_cast<const char*>(&id), sizeof id);
    if (id != GUID{} && !handled.insert(key).second) continue;
    if (!m_options.events || m_bBus) continue;
    if (oneClip != nullptr) {
      if (stream->GetContentType() == CStream::kContentEnvelope) continue;
      for (int r = 0; r < std::max(1, m_options.repetitions); ++r) {
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          LONGLONG at = 0;
          CEvent* stored = stream->GetEventAtUTicks(i, &at);
          if (stored == nullptr) continue;
          CEvent event = *stored;
          event.SetTimeUTicks(at + offset + r * interval);
          if (oneClip->AddEvent(&event) == 0) return FALSE;
        }
      }
      continue;
    }
    const bool drag = m_bSelectPasted && (DragStreams().contains(stream) || DragClips().contains(stream->GetClipPtr()));
    const bool existing =
        !drag && (m_options.eventLevel || (m_options.method == CCmdPaste::kExistingClips && m_options.existing == CCmdPaste::kBlend));
    if (!(existing ? PasteIntoExisting(dest, stream, offset, interval) : PasteNewClips(dest, stream, offset, interval))) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CCmdPasteImp::PasteEnvelope(CTrack* boardTrack, CTrack* dest, CStream* source, LONGLONG shift) {
  EnvelopeParam param;
  int sourceNumber = 0;
  if (!ReadEnvelopeParam(source, &param, &sourceNumber)) return FALSE;
  // A bus destination names its container: the main buses first, then the aux buses.
  std::optional<std::pair<GUID, int>> bus;
  if (m_bBus) {
    CAudDocument* audio = m_pSeq != nullptr ? m_pSeq->m_pAudDoc : nullptr;
    const int mains = audio != nullptr ? audio->GetVirtualBusCount() : 0;
    bus = m_bus < mains ? std::make_pair(CONTAINER_MAIN, m_bus) : std::make_pair(CONTAINER_AUX, m_bus - mains);
  }
  CStream* target = nullptr;
  CStream* related = nullptr;
  for (CStream* stream : StreamsOf(dest)) {
    EnvelopeParam existing;
    int number = 0;
    if (!IsTrackEnvelope(stream)) continue;
    if (!ReadEnvelopeParam(stream, &existing, &number)) continue;
    if (bus && (existing.container != bus->first || number != bus->second)) continue;
    if (EnvelopeParamMatches(param, existing)) {
      target = stream;
      break;
    }
    if (EnvelopeParamsRelated(param, existing)) related = stream;
  }
  if (target == nullptr) target = related;
  const CXTime start = Shifted(source->GetStart(), shift);
  if (target == nullptr) {
    const PasteTrackKind to = KindOf(dest);
    const EnvelopeParam made = TranslateEnvelopeParam(param, KindOf(boardTrack), to);
    GUID container = CONTAINER_TRACK;
    int number = 0;
    if (bus) {
      std::tie(container, number) = *bus;
    } else if (to == kBus) {
      container = made.container;
      number = made == param ? sourceNumber : 0;
    }
    GUID category{};
    GUID clsid{};
    if (FAILED(source->GetEnvelopeConnection()->GetCategoryAttributes(&category, &clsid))) return FALSE;
    target = CStream::Create(dest, source->GetEventCount(), CStream::kClipStream);
    if (target == nullptr) return FALSE;
    const GUID none = GUID_NULL;
    if (FAILED(target->SetEnvelopeTarget(&container, number, &none, &made.type, static_cast<DWORD>(std::max(0, made.index)),
                                         &category, &clsid, FALSE))) {
      CStream::Destroy(target);
      return FALSE;
    }
    AddNewStream(target);
  }
  m_pasted.insert(target);
  // An envelope hidden before is shown with the nodes pasted into it.
  target->SetShown(1);
  // The source's nodes count from its start; the merge takes them in at their pasted times.
  CXTime by(target->GetTimeConverter());
  by.SetUTicks(start.GetUTicks());
  if (target->MergeEvents(source, source->GetEventCount(), 1, &by) == 0) return FALSE;
  // The window reaches at least to the pasted end.
  CXTime from;
  CXTime thru;
  source->GetTimeRange(&from, &thru, 1);
  const LONGLONG end = thru.GetUTicks() + shift;
  target->GetTimeRange(&from, &thru, 1);
  if (end > thru.GetUTicks()) {
    CXTime length(target->GetTimeConverter());
    length.SetUTicks(end - target->GetStart().GetUTicks());
    (void)target->SetLength(length);
  }
  return TRUE;
}

BOOL CCmdPasteImp::PasteMaps(CSeq* seq, LONGLONG point, LONGLONG interval) {
  CSeqClipboard& board = CSeqClipboard::Get();
  CSeq* boardSeq = board.GetSeq();
  const bool slide = m_options.existing == CCmdPaste::kSlide;
  const int reps = std::max(1, m_options.repetitions);
  const TIME pointTick = UTicksToTicks(point);
  const TIME intervalTicks = UTicksToTicks(interval);
  if (m_options.tempos && (slide || board.m_bTempo)) {
    if (board.m_bTempo) {
      if (seq->GetTempoMap()->PasteRange(seq, boardSeq->GetTempoMap(), pointTick, reps, intervalTicks, slide ? 1 : 0) == 0) {
        return FALSE;
      }
    } else {
      // Only the later tempos move: a one-change map of the tempo in effect.
      CTempoMap* one = CTempoMap::Create(nullptr);
      if (one == nullptr) return FALSE;
      TempoEntry entry = seq->GetTempoMap()->EntryAtTick(pointTick);
      entry.tick = 0;
      (void)one->ResetToTempo(nullptr, entry);
      const int ok = seq->GetTempoMap()->PasteRange(seq, one, pointTick, reps, intervalTicks, 1);
      CTempoMap::Destroy(one);
      if (ok == 0) return FALSE;
    }
    CropClipsBeforeZero(seq, GetSnapshot());
  }
  if (m_options.meters && (slide || board.m_bMeter)) {
    int m = 1;
    (void)GetMeasureAtTicks(seq, pointTick, &m);
    CMeterMap* boardMeters = boardSeq->GetMeterMap();
    int n = boardMeters->TicksToMeasure(intervalTicks);
    TIME bar = 0;
    boardMeters->MBTToTicks(&bar, n, 1, 0);
    if (bar == intervalTicks) --n;
    n = std::max(1, n);
    if (seq->GetMeterMap()->PasteRange(boardMeters, m, reps, n, slide ? 1 : 0) == 0) return FALSE;
  }
  CMarkerMap* boardMarkers = boardSeq->GetMarkerMap();
  if (m_options.markers && (slide || boardMarkers->GetCount() > 0)) {
    if (m_options.existing == CCmdPaste::kBlend) {
      for (int r = 0; r < reps; ++r) {
        for (int i = 0; i < boardMarkers->GetCount(); ++i) {
          Marker marker = boardMarkers->GetAt(i);
          seq->GetMarkerMap()->SetMarkerTime(marker, boardMarkers->GetMarkerTime(marker) + point + r * interval);
          if (seq->GetMarkerMap()->Add(marker) == 0) return FALSE;
        }
      }
    } else if (seq->GetMarkerMap()->PasteRange(boardMarkers, point, reps, interval, slide ? 1 : 0) == 0) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CCmdPasteImp::DoIt(CSelection* working) {
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  CSeqClipboard& board = CSeqClipboard::Get();
  CSeq* boardSeq = board.GetSeq();
  if (seq == nullptr || boardSeq == nullptr) return FALSE;
  m_pSelection = working;
  m_pasted.clear();
  const CXTime paste = m_options.time.value_or(CXTime(seq->GetTimeServer(), TIME{0}));
  const LONGLONG point = paste.GetUTicks();
  const LONGLONG boardStart = board.GetStart() != nullptr ? board.GetStart()->GetUTicks() : 0;
  const LONGLONG offset = point - boardStart;
  const LONGLONG interval = m_options.interval.has_value() ? m_options.interval->GetUTicks() : 0;
  const std::vector<CTrack*> boardTracks = TracksOf(boardSeq);
  m_firstBoardTrack = boardTracks.empty() ? 0 : boardTracks.front()->GetId();
  const bool tracks = (m_options.events && !boardTracks.empty()) || (m_options.clipAutomation && board.m_bClipAutomation) ||
                      (m_options.trackAutomation && board.m_bTrackAutomation);
  if (tracks) {
    CStream* oneClip = nullptr;
    if (m_options.oneTrack && m_options.method == CCmdPaste::kNewClips && !board.m_bAudio && boardTracks.size() > 1) {
      CTrack* dest = seq->GetTrack(m_options.track);
      if (dest == nullptr) {
        dest = CTrack::Create(seq, m_options.track, 0);
        if (dest == nullptr) return FALSE;
        boardTracks.front()->CopyPropertiesTo(dest);
        AddNewTrack(dest);
        m_highest = std::max(m_highest, m_options.track);
      }
      oneClip = CStream::Create(dest, 0, CStream::kClipStream);
      if (oneClip == nullptr) return FALSE;
      AddNewStream(oneClip);
      m_pasted.insert(oneClip);
    }
    for (CTrack* boardTrack : boardTracks) {
      if (!PasteTrack(seq, boardTrack, oneClip, offset, interval)) return FALSE;
    }
    if (oneClip != nullptr) {
      (void)oneClip->Sort();
      // The window shows every pasted event.
      TIME last = 0;
      for (int i = 0; i < oneClip->GetEventCount(); ++i) {
        TIME at = 0;
        CEvent* event = oneClip->GetEventAtTicks(i, &at);
        if (event != nullptr) last = std::max(last, static_cast<TIME>(at + std::max(0, event->GetDuration())));
      }
      const TIME start = oneClip->GetStart().GetTIME();
      (void)oneClip->SetStartOffset(CXTime(seq->GetTimeServer(), TIME{0}));
      (void)oneClip->SetLength(CXTime(seq->GetTimeServer(), static_cast<TIME>(last - start + 1)));
      Transpose(seq, oneClip);
      if (m_bSelectPasted) {
        if (auto* sel = dynamic_cast<CTrkEvtSelection*>(working)) (void)sel->SelectClip(oneClip);
      }
    }
  }
  if (!PasteMaps(seq, point, interval)) return FALSE;
  if (seq->GetClock() != 3 && seq->HasAudio()) seq->SetClock(3);
  return TRUE;
}

// ---- the undo action -----------------------------------------------------------------------------

PasteOptions CCmdPaste::FromArray(const std::array<int, kOptionCount>& o) {
  PasteOptions p;
  p.track = o[1];
  p.existing = std::clamp(o[4], 0, 2);
  p.oneTrack = o[5] != 0;
  p.repetitions = o[6];
  p.align = o[7] != 0;
  p.method = std::clamp(o[9], 0, 1);
  p.events = o[10] != 0;
  p.clipAutomation = o[11] != 0;
  p.trackAutomation = o[12] != 0;
  p.tempos = o[13] != 0;
  p.meters = o[14] != 0;
  p.markers = o[15] != 0;
  p.chromatic = o[16] != 0;
  p.transpose = o[17];
  p.linkRepetitions = o[19] != 0;
  p.ask = o[20] != 0;
  p.autoCrossfade = o[22] != 0;
  p.fadeOutCurve = o[23];
  p.fadeInCurve = o[24];
  p.linkToSource = o[25] != 0;
  p.eventLevel = o[26] != 0;
  return p;
}

CCmdPaste::CCmdPaste(CSeq* seq, const std::array<int, kOptionCount>& options) : CCmdPaste(seq, FromArray(options)) {}

CCmdPaste::CCmdPaste(CSeq* seq, const PasteOptions& options)
    : m_pSeq(seq),
      m_options(options),
      m_pComposite(std::make_unique<CUndoComposite>(57637)),
      m_pImp(std::make_unique<CCmdPasteImp>(seq, options)) {}

CCmdPaste::~CCmdPaste() = default;

std::string CCmdPaste::GetName() { return m_pComposite != nullptr ? m_pComposite->GetName() : std::string(); }
BOOL CCmdPaste::Undo() { return m_pComposite->Undo(); }
BOOL CCmdPaste::Redo() { return m_pComposite->Redo(); }
BOOL CCmdPaste::CanUndo() { return m_pComposite->GetCount() > 0 ? m_pComposite->CanUndo() : FALSE; }
BOOL CCmdPaste::CanRedo() { return m_pComposite->GetCount() > 0 ? m_pComposite->CanRedo() : FALSE; }

BOOL CCmdPaste::MakeRoom(CSelection* selection) {
  if (m_options.existing == kBlend) return TRUE;
  CSeq* seq = selection != nullptr ? selection->GetSeq() : m_pSeq;
  CSeqClipboard& board = CSeqClipboard::Get();
  if (seq == nullptr || board.GetSeq() == nullptr) return FALSE;
  CXTime start = m_options.time.value_or(CXTime(seq->GetTimeServer(), TIME{0}));
  CXTime interval = m_options.interval.value_or(CXTime(seq->GetTimeServer(), TIME{0}));
  CXTime span(seq->GetTimeServer());
  span.SetUTicks(interval.GetUTicks() * std::max(1, m_options.repetitions));
  if (span.GetUTicks() == 0) return TRUE;
  if (m_options.align) {
    int measure = 1;
    (void)GetMeasureAtTime(seq, start, &measure);
    TIME tick = 0;
    seq->GetMeterMap()->MBTToTicks(&tick, measure, 1, 0);
    start = CXTime(seq->GetTimeServer(), tick);
  }
  const CXTime songEnd(seq->GetTimeServer(), static_cast<TIME>(seq->GetEndTick(0) + 1));
  if (start > songEnd) return TRUE;
  std::unique_ptr<CCmdSlideOrWipe> room;
  if (m_options.existing == kReplace) {
    room = std::make_unique<CCmdSlideOrWipe>(seq, start, start + span.InFormOf(start), nullptr, m_options.eventLevel ? FALSE : TRUE);
  } else {
    room = std::make_unique<CCmdSlideOrWipe>(seq, start, songEnd, &span, m_options.eventLevel ? FALSE : TRUE);
  }
  m_pImp->ReadBoardTracks();
  for (CTrack* boardTrack : TracksOf(board.GetSeq())) {
    const int index = m_pImp->MapTrack(boardTrack);
    if (seq->GetTrack(index) != nullptr) room->m_tracks.insert(index);
  }
  if (room->m_tracks.empty()) return TRUE;
  if (!room->Execute(selection)) return FALSE;
  return m_pComposite->Add(room.release());
}

BOOL CCmdPaste::Insert(CSelection* selection) {
  bool any = m_options.events || m_options.clipAutomation || m_options.trackAutomation || m_options.tempos ||
             m_options.meters || m_options.markers;
  if (!any) return FALSE;
  if (!MakeRoom(selection)) return FALSE;
  m_pImp->m_options = m_options;
  if (!m_pImp->Execute(selection)) return FALSE;
  return m_pComposite->Add(m_pImp.release());
}

namespace {

bool AudioFormatMatches(CSeq* seq) {
  CSeqClipboard& board = CSeqClipboard::Get();
  if (!board.m_bAudio) return true;
  CAudDocument* own = seq != nullptr ? seq->m_pAudDoc : nullptr;
  CAudDocument* theirs = board.GetSeq() != nullptr ? board.GetSeq()->m_pAudDoc : nullptr;
  if (own == nullptr || theirs == nullptr) return true;
  return own->GetSampleRate() == theirs->GetSampleRate() && own->GetBitDepth() == theirs->GetBitDepth();
}

}  // namespace

void CCmdPaste::TakeDialog(bool fromScript) {
  CEditPasteDlg& dlg = *CEditPasteDlg::Get(m_pSeq);
  CSeqClipboard& board = CSeqClipboard::Get();
  m_options.time = dlg.m_time.GetTime();
  m_options.track = dlg.m_track.m_value - 1;
  m_pImp->m_bBus = dlg.m_toBus.m_value != 0;
  m_pImp->m_bus = dlg.m_bus.m_value - 1;
  m_options.oneTrack = dlg.m_oneTrack.m_value != 0;
  m_options.repetitions = dlg.m_repetitions.m_value;
  m_options.interval = dlg.m_interval.GetTime();
  m_options.method = static_cast<int>(dlg.m_method.Get());
  if (fromScript) {
    m_options.events = dlg.m_events.m_value != 0;
    m_options.tempos = dlg.m_tempos.m_value != 0;
    m_options.meters = dlg.m_meters.m_value != 0;
    m_options.markers = dlg.m_markers.m_value != 0;
  } else {
    m_options.events = m_options.events && dlg.m_events.m_value != 0;
    m_options.clipAutomation = m_options.clipAutomation && dlg.m_clipAutomation.m_value != 0;
    m_options.trackAutomation = m_options.trackAutomation && dlg.m_trackAutomation.m_value != 0;
    m_options.tempos = m_options.tempos && dlg.m_tempos.m_value != 0;
    m_options.meters = m_options.meters && dlg.m_meters.m_value != 0;
    m_options.markers = m_options.markers && dlg.m_markers.m_value != 0;
  }
  m_options.existing = static_cast<int>(dlg.m_existing.Get());
  m_options.align = dlg.m_align.m_value != 0;
  m_options.linkRepetitions = dlg.m_linkRepetitions.m_value != 0;
  m_options.linkToSource = dlg.m_linkToSource.m_value != 0;
  m_options.autoCrossfade = g_bAutoCrossfade != FALSE;
  // The copies lie on bar lines with align on, in every run.
  if (m_options.align && m_options.time.has_value() && board.GetStart() != nullptr && board.GetEnd() != nullptr) {
    m_options.interval = AlignedInterval(m_pSeq, *m_options.time, *board.GetEnd() - *board.GetStart());
  }
}

BOOL CCmdPaste::Run(CSelection* selection) {
  CSeqClipboard& board = CSeqClipboard::Get();
  if (m_pImp == nullptr || m_pComposite == nullptr || selection == nullptr) return FALSE;
  (void)board.ImportFromSystem();
  if (board.GetSeq() == nullptr || !board.HasData()) return FALSE;
  if (!AudioFormatMatches(m_pSeq)) {
    kv::doc::ShowWarning(kv::doc::Text(17157, "Das Audio-Format in der Zwischenablage entspricht nicht demjenigen des Projekts "
                                              "(Abtastrate oder Bit-Tiefe).")
                             .GetString());
    return FALSE;
  }
  if (m_options.ask) {
    CEditPasteDlg* dlg = CEditPasteDlg::Get(m_pSeq);
    if (dlg == nullptr) {
      kv::clipboard::WarnNoMemory();
      return FALSE;
    }
    CSeq* seq = selection->GetSeq() != nullptr ? selection->GetSeq() : m_pSeq;
    dlg->m_time.m_value = seq->GetNowTime();
    const std::vector<CTrack*> boardTracks = TracksOf(board.GetSeq());
    int current = boardTracks.empty() ? 0 : boardTracks.front()->GetId();
    if (kv::edit::CurrentTrackQuery()) current = kv::edit::CurrentTrackQuery()(seq, current);
    dlg->m_track.m_value = current + 1;
    CXTime length(seq->GetTimeServer());
    if (board.GetStart() != nullptr && board.GetEnd() != nullptr) length = *board.GetEnd() - *board.GetStart();
    dlg->m_interval.m_value = length;
    dlg->SetClipboardLength(length);
    m_options.events = !boardTracks.empty();
    m_options.clipAutomation = board.m_bClipAutomation != 0;
    m_options.trackAutomation = board.m_bTrackAutomation != 0;
    m_options.tempos = board.m_bTempo != 0;
    m_options.meters = board.m_bMeter != 0;
    m_options.markers = board.GetSeq()->GetMarkerMap()->GetCount() > 0;
    if (dlg->m_align.m_value != 0) dlg->m_interval.m_value = AlignedInterval(seq, seq->GetNowTime(), length);
    if (dlg->DoModal() != IDOK) return FALSE;
    TakeDialog(false);
  }
  if (m_options.trackMap != nullptr) {
    const std::vector<CTrack*> boardTracks = TracksOf(board.GetSeq());
    for (std::size_t i = 0; i < boardTracks.size(); ++i) {
      (*m_options.trackMap)[boardTracks[i]->GetId()] = m_options.track + static_cast<int>(i);
    }
  }
  return Insert(selection);
}

kv::undo::ScriptValue CCmdPaste::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  CSeqClipboard& board = CSeqClipboard::Get();
  (void)board.ImportFromSystem();
  CEditPasteDlg* dlg = CEditPasteDlg::Get(m_pSeq);
  if (board.GetSeq() == nullptr || !board.HasData() || dlg == nullptr) return {};
  CPropInt track(dlg->m_track.m_value - 1, 0, 2047);
  CPropInt ignored(0);
  bool ok = false;
  if (argc == 11) {
    ok = KalArgsToProps(argc, argv, context,
                        {&dlg->m_time, &track, &dlg->m_oneTrack, &dlg->m_repetitions, &dlg->m_interval, &dlg->m_method,
                         &dlg->m_events, &dlg->m_tempos, &dlg->m_meters, &dlg->m_markers}) != 0;
    dlg->m_existing.Set(kBlend);
  } else if (argc == 14) {
    ok = KalArgsToProps(argc, argv, context,
                        {&dlg->m_time, &track, &dlg->m_oneTrack, &dlg->m_repetitions, &dlg->m_interval, &dlg->m_method,
                         &dlg->m_events, &dlg->m_tempos, &dlg->m_meters, &dlg->m_markers, &dlg->m_existing, &ignored,
                         &dlg->m_align}) != 0;
    dlg->m_linkRepetitions.m_value = 0;
  } else {
    ok = KalArgsToProps(argc, argv, context,
                        {&dlg->m_time, &track, &dlg->m_oneTrack, &dlg->m_repetitions, &dlg->m_interval, &dlg->m_method,
                         &dlg->m_events, &dlg->m_tempos, &dlg->m_meters, &dlg->m_markers, &dlg->m_existing, &ignored,
                         &dlg->m_align, &dlg->m_linkRepetitions}) != 0;
  }
  if (!ok) return {};
  dlg->m_track.m_value = track.m_value + 1;
  TakeDialog(true);
  if (!AudioFormatMatches(m_pSeq)) return {};
  (void)Insert(selection);
  return {};
}

BOOL CCmdPaste::RunWithoutDialog(CSelection* selection, BOOL select) {
  CSeqClipboard& board = CSeqClipboard::Get();
  if (m_pImp == nullptr || board.GetSeq() == nullptr || !board.HasData()) return FALSE;
  if (!MakeRoom(selection)) return FALSE;
  m_pImp->m_options = m_options;
  m_pImp->m_bSelectPasted = select != FALSE;
  if (!m_pImp->Execute(selection)) return FALSE;
  return m_pComposite->Add(m_pImp.release());
}

namespace kv::edit {
namespace {
BOOL DefaultCanPaste(CSelection* selection) {
  return selection != nullptr && CSeqClipboard::Get().HasData() ? TRUE : FALSE;
}
BOOL (*g_canPaste)(CSelection*) = &DefaultCanPaste;
}  // namespace

BOOL IsPasteEnabled(CSelection* selection) { return g_canPaste(selection); }
void InstallCanPaste(BOOL (*test)(CSelection*)) { g_canPaste = test != nullptr ? test : &DefaultCanPaste; }

std::function<int(CSeq*, int)>& CurrentTrackQuery() {
  static std::function<int(CSeq*, int)> query;
  return query;
}
namespace {
std::function<int()>& AuxCount() {
  static std::function<int()> count;
  return count;
}
}  // namespace
int AuxBusCount() { return AuxCount() ? AuxCount()() : 0; }
void InstallAuxBusCount(std::function<int()> count) { AuxCount() = std::move(count); }
}  // namespace kv::edit
