#include "app/transport/recordtakes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/transport/transportcmds.h"
#include "app/transport/transportport.h"
#include "app/undo/composite.h"
#include "app/undo/duperswapper.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "automation/guids.h"
#include "base/kvcomptr.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"

using kv::transport::Host;

namespace {

std::string Text(UINT id, const char* fallback) { return kv::undo::ResourceName(id, fallback); }

constexpr DWORD kOmni = 0x80000000u;

LONGLONG EventStart(CStream* stream, int index) {
  LONGLONG at = 0;
  stream->GetEventAtUTicks(index, &at);
  return at;
}

void SetExtent(CStream* stream, LONGLONG start, LONGLONG end) {
  ITimeConvert* converter = stream->GetTimeConverter();
  const LONGLONG streamStart = stream->GetStart().GetUTicks();
  stream->SetStartOffset(CXTime(converter, XTimeUTicks{start - streamStart}));
  stream->SetLength(CXTime(converter, XTimeUTicks{end - start}));
}

int WipeMidi(CStream* stream, LONGLONG start, LONGLONG end) {
  int first = stream->GetEventCount();
  int last = first;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    const LONGLONG at = EventStart(stream, i);
    if (at >= start && first == stream->GetEventCount()) first = i;
    if (at >= end) {
      last = i;
      break;
    }
  }
  int result = 1;
  if (first < last) {
    stream->RemoveEvents(first, last - first, 0);
    result = 0;
  }
  CXTime clipStartTime, clipEndTime;
  stream->GetTimeRange(&clipStartTime, &clipEndTime, 1);
  LONGLONG clipStart = clipStartTime.GetUTicks();
  LONGLONG clipEnd = clipEndTime.GetUTicks();
  if (start <= clipStart && clipStart < end) clipStart = end;
  if (start < clipEnd && clipEnd <= end) clipEnd = start;
  if (stream->GetEventCount() == 0) return 2;
  if (result == 0 && clipEnd > clipStart) SetExtent(stream, clipStart, clipEnd);
  return result;
}

int WipeAudio(CDuperSwapper* snapshot, CStream* stream, LONGLONG start, LONGLONG end) {
  CXTime clipStartTime, clipEndTime;
  stream->GetTimeRange(&clipStartTime, &clipEndTime, 1);
  const LONGLONG clipStart = clipStartTime.GetUTicks();
  const LONGLONG clipEnd = clipEndTime.GetUTicks();
  switch (PlanAudioWipe(clipStart, clipEnd, start, end)) {
    case AudioCut::kNone: return 1;
    case AudioCut::kWhole: return 2;
    case AudioCut::kTail: SetExtent(stream, end, clipEnd); break;
    case AudioCut::kHead: SetExtent(stream, clipStart, start); break;
    case AudioCut::kSplit: {
      CStream* head = stream->Duplicate(stream->GetTrack(), 2, 1, nullptr);
      if (head != nullptr) {
        if (snapshot != nullptr) snapshot->AddNewStream(head);
        SetExtent(head, clipStart, start);
      }
      SetExtent(stream, end, clipEnd);
      break;
    }
  }
  if (CTrack* track = stream->GetTrack()) track->SortStreams();
  return 0;
}

KVComPtr<IAutomationDoc> AutomationOf(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
  return seq->m_pAudDoc->GetAutomationDocument();
}

std::string PatchName(CTrack* track) {
  const CXStrip& strip = track->GetStrip();
  if (strip.GetPatch() == -1) return {};
  if (track->GetPort() < 0) {
    char buffer[128] = {};
    CAudClip::GetMaterialTypeName(strip.GetPatch(), buffer, sizeof buffer);
    return buffer;
  }
  IInstrument* instrument = track->GetStrip().GetInstrument();
  if (instrument == nullptr) return {};
  KVComPtr<CNameList> names;
  instrument->GetPatchNames(names, static_cast<WORD>(strip.GetBank() < 0 ? 0 : strip.GetBank()));
  if (names.Get() == nullptr) return {};
  const char* raw = names->GetRawName(strip.GetPatch());
  return raw != nullptr ? raw : "";
}

}  // namespace

int TrackIndexOf(CSeq* seq, CTrack* track) {
  int found = -1;
  ForEachTrack(seq, [&](int index, CTrack* t) {
    if (t == track) found = index;
  });
  return found;
}

AudioCut PlanAudioWipe(LONGLONG clipStart, LONGLONG clipEnd, LONGLONG start, LONGLONG end) {
  if (clipEnd <= start || clipStart >= end) return AudioCut::kNone;
  if (clipStart >= start && clipEnd <= end) return AudioCut::kWhole;
  if (clipStart >= start) return AudioCut::kTail;
  if (clipEnd <= end) return AudioCut::kHead;
  return AudioCut::kSplit;
}

int WipeStreamRange(CDuperSwapper* snapshot, CStream* stream, LONGLONG start, LONGLONG end) {
  if (stream->IsNonClipEnvelope()) return 1;
  CStream* data = stream->GetClipDataStream();
  int result;
  if (data != nullptr && data->GetContentType() != CStream::kContentAudio) {
    if (data->GetContentType() != CStream::kContentMidi || stream->GetContentType() != CStream::kContentMidi) return 1;
    result = WipeMidi(stream, start, end);
  } else {
    result = WipeAudio(snapshot, stream, start, end);
  }
  if (result == 2) {
    if (snapshot != nullptr) snapshot->RemoveStream(stream);
    CStream::Destroy(stream);
  }
  return result;
}

// ---- CUndoWipe ----

CUndoWipe::~CUndoWipe() {
  if (m_pSnapshot != nullptr) m_pSnapshot->Release();
}

std::string CUndoWipe::GetName() { return Text(17202, "Aufnahme überschreibt"); }

BOOL CUndoWipe::Undo() {
  if (m_state != kDone || m_pSnapshot == nullptr) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = kUndone;
  return TRUE;
}

BOOL CUndoWipe::Redo() {
  if (m_state != kUndone || m_pSnapshot == nullptr) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = kDone;
  return TRUE;
}

BOOL CUndoWipe::Wipe(CKorvantaDoc* doc, const std::set<CStream*>& recorded) {
  CSeq* seq = doc->GetSeq();
  CDocSelection* holder = doc->GetDocSelection();
  m_pSnapshot = holder != nullptr ? CDuperSwapper::Create(seq, holder->GetSelection()) : nullptr;
  auto& ranges = ReplacedRanges(doc);
  if (m_pSnapshot == nullptr) {
    ranges.clear();
    return FALSE;
  }
  const BOOL onlyTargets = seq->GetArmedCount() > 0 ? TRUE : FALSE;
  BOOL changed = FALSE;
  std::vector<std::pair<int, CTrack*>> tracks;
  ForEachTrack(seq, [&](int index, CTrack* track) { tracks.emplace_back(index, track); });
  for (const auto& [index, track] : tracks) {
    const BOOL target = IsRecordTarget(track);
    if (onlyTargets && !target) continue;
    std::vector<CStream*> streams;
    KVArray<CStream*>* list = track->GetStreams();
    for (int i = 0; i < list->GetCount(); ++i) {
      if (recorded.count(list->GetItem(i)) == 0) streams.push_back(list->GetItem(i));
    }
    for (CStream* stream : streams) {
      CStream* copy = nullptr;
      for (const ReplacedRange& range : ranges) {
        if (!target && !(!onlyTargets && index == range.track)) continue;
        if (copy == nullptr) copy = m_pSnapshot->DupeStream(stream);
        if (copy == nullptr) break;
        const int result = WipeStreamRange(m_pSnapshot, copy, range.start, range.end);
        if (result != 1) changed = TRUE;
        if (result == 2) break;
      }
    }
  }
  ranges.clear();
  if (!changed) return FALSE;
  m_pSnapshot->Swap(FALSE, TRUE);
  m_state = kDone;
  return TRUE;
}

// ---- CCmdInsertRecTracks ----

std::string CCmdInsertRecTracks::GetName() { return Text(16549, "Spur einfügen"); }

BOOL CCmdInsertRecTracks::Undo() {
  if (!Apply(-m_count)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdInsertRecTracks::Redo() { return Apply(m_count); }

BOOL CCmdInsertRecTracks::Apply(int delta) {
  CSeq* seq = m_pDocument->GetSeq();
  KVComPtr<IAutomationDoc> automation = AutomationOf(m_pDocument);
  if (automation.Get() == nullptr) return FALSE;
  GUID kind = CONTAINER_TRACK;
  auto renumber = [&](int by) {
    std::vector<std::pair<int, CTrack*>> above;
    ForEachTrack(seq, [&](int index, CTrack* track) {
      if (index > m_index && index != CTrack::kHiddenIndex) above.emplace_back(index, track);
    });
    if (by > 0) std::reverse(above.begin(), above.end());
    for (const auto& entry : above) entry.second->SetId(entry.first + by);
    m_pDocument->RebuildTrackMap();
  };
  CTrack* source = seq->GetTrack(m_index);
  if (delta > 0) {
    if (FAILED(automation->InsertContainers(&kind, m_index + 1, delta))) return FALSE;
    renumber(delta);
    m_pDocument->NotifyViews(nullptr, 18, static_cast<LONG>(MAKELONG(m_index + 1, delta)));
    if (source != nullptr) {
      SetReplaceMute(source, TRUE);
      source->GetStrip().SetArm(0);
    }
    m_pDocument->NotifyViews(nullptr, 6, static_cast<LONG>(m_index));
    for (int i = m_index + 1; i <= m_index + delta; ++i) {
      CTrack* track = CTrack::Create(seq, i, 0);
      if (track == nullptr) continue;
      if (m_pDocument->CanAddAudioTrack() && source != nullptr) {
        source->CopyPropertiesTo(track);
      } else {
        track->GetStrip().SetPort(0);
      }
      if (i == m_index + delta) {
        SetReplaceMute(track, FALSE);
        track->GetStrip().SetArm(1);
      } else {
        track->GetStrip().SetArm(0);
      }
      m_pDocument->RebuildTrackMap();
      m_pDocument->NotifyViews(nullptr, 14, static_cast<LONG>(i));
    }
    m_state = kDone;
    return TRUE;
  }
  if (FAILED(automation->DeleteContainers(&kind, m_index + 1, -delta))) return FALSE;
  for (int i = m_index + 1; i <= m_index - delta; ++i) {
    m_pDocument->NotifyViews(nullptr, 17, static_cast<LONG>(i));
    if (CTrack* track = seq->GetTrack(i)) CTrack::Destroy(track);
  }
  m_pDocument->RebuildTrackMap();
  renumber(delta);
  m_pDocument->NotifyViews(nullptr, 18, static_cast<LONG>(MAKELONG(m_index - delta + 1, delta)));
  if (source != nullptr) {
    SetReplaceMute(source, FALSE);
    source->GetStrip().SetArm(1);
  }
  m_pDocument->NotifyViews(nullptr, 6, static_cast<LONG>(m_index));
  m_state = kUndone;
  return TRUE;
}

// ---- takes ----

void NameTakes(CKorvantaDoc* doc, const std::vector<CStream*>& streams, int passes) {
  if (streams.empty()) return;
  const int counter = ++TakeCounter(doc);
  for (CStream* stream : streams) {
    CTrack* track = stream->GetTrack();
    std::string name = track != nullptr ? PatchName(track) : std::string();
    if (name.empty()) name = Text(16588, "Aufnahme");
    name += " " + std::to_string(counter);
    if (passes > 1) {
      char take[64];
      std::snprintf(take, sizeof take, Text(17200, "Take %d").c_str(), stream->GetRecordPass() + 1);
      name += ", ";
      name += take;
    }
    stream->SetName(name.c_str());
  }
}

BOOL DistributeRecordedMidi(CKorvantaDoc* doc, std::vector<CStream*>& recorded, std::vector<CStream*>& created) {
  CSeq* seq = doc->GetSeq();
  std::vector<CTrack*> targets;
  ForEachTrack(seq, [&](int, CTrack* track) {
    if (IsRecordTarget(track)) targets.push_back(track);
  });
  if (targets.empty()) return TRUE;
  // Events without a channel go where channel 0 goes with an omni target, else to the lowest
  // channel any target listens on.
  bool omni = false;
  DWORD all = 0;
  for (CTrack* target : targets) {
    const DWORD mask = target->GetStrip().GetInputFlags();
    if ((mask & kOmni) != 0) omni = true;
    all |= mask & 0xFFFF;
  }
  int plainChannel = -1;
  if (omni) {
    plainChannel = 0;
  } else {
    for (int c = 0; c < 16; ++c) {
      if ((all & (1u << c)) != 0) {
        plainChannel = c;
        break;
      }
    }
  }
  Host().SetStatusText(Text(17199, "Spuren aufteilen....").c_str());
  BOOL ok = TRUE;
  for (int j = static_cast<int>(recorded.size()) - 1; j >= 0 && ok; --j) {
    CStream* source = recorded[j];
    if (source->GetEventCount() == 0) {
      recorded.erase(recorded.begin() + j);
      CStream::Destroy(source);
      continue;
    }
    std::vector<CStream*> into(targets.size(), nullptr);
    bool holdsAudio = false;
    const int count = source->GetEventCount();
    for (int i = 0; i < count && ok; ++i) {
      LONGLONG at = 0;
      CEvent* event = source->GetEventAtUTicks(i, &at);
      if (event == nullptr) continue;
      int channel = -1;
      if (CEvent::IsChannelKind(event->GetKindByte())) {
        channel = event->GetChannel();
      } else if (event->GetKind() == CEvent::kAudio) {
        holdsAudio = true;
      } else {
        channel = plainChannel;
      }
      if (channel < 0) continue;
      for (std::size_t t = 0; t < targets.size(); ++t) {
        const DWORD mask = targets[t]->GetStrip().GetInputFlags();
        if ((mask & kOmni) == 0 && (mask & (1u << channel)) == 0) continue;
        if (into[t] == nullptr) {
          into[t] = CStream::Create(targets[t], 0, CStream::kClipStream);
          if (into[t] == nullptr) {
            Host().ShowWarningId(17146);
            ok = FALSE;
            break;
          }
          into[t]->SetRecordPass(source->GetRecordPass());
          into[t]->SetName(source->GetName());
          created.push_back(into[t]);
        }
        CEvent copy(*event);
        copy.SetTimeUTicks(at);
        into[t]->AddEvent(&copy);
      }
    }
    // A take's window runs from its first event to the end of its pass: an empty window would
    // hide its events from the views and leave them out of a saved file.
    CXTime passStart, passEnd;
    source->GetTimeRange(&passStart, &passEnd, 1);
    for (CStream* take : into) {
      if (take != nullptr) SetExtent(take, take->GetStart().GetUTicks(), passEnd.GetUTicks());
    }
    if (!holdsAudio) {
      recorded.erase(recorded.begin() + j);
      CStream::Destroy(source);
    }
  }
  Host().SetStatusText("");
  return ok;
}

void InsertTakeTracks(int count, CKorvantaDoc* doc, const std::vector<CStream*>& recorded, CUndoComposite* composite) {
  CSeq* seq = doc->GetSeq();
  std::set<int> indexes;
  for (CStream* stream : recorded) indexes.insert(TrackIndexOf(seq, stream->GetTrack()));
  indexes.erase(-1);
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    auto* insert = new (std::nothrow) CCmdInsertRecTracks(doc, *it, count);
    if (insert == nullptr) continue;
    if (insert->Apply(count) && insert->CanUndo()) {
      composite->Add(insert);
    } else {
      delete insert;
    }
  }
  for (CStream* stream : recorded) {
    const int pass = stream->GetRecordPass();
    if (pass == 0) continue;
    const int index = TrackIndexOf(seq, stream->GetTrack());
    if (CTrack* target = seq->GetTrack(index + pass)) stream->MoveToTrack(target, 1);
  }
}
