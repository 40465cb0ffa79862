#include "views/auxviews/lyrics/lyricstext.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/duperswapper.h"
#include "app/undo/dupeswapaction.h"
#include "base/collections.h"
#include "base/strres.h"
#include "core/multistream.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"

namespace kv::lyrics {
namespace {

constexpr UINT kIdsLyricsStep = 18175;  // "Gesangstext"
constexpr int kHintLyricsChanged = 14;

int g_failInsertAt = 0;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the UTF-8 sequence a lead byte begins (1 for a stray byte).
int SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Every event of the track in time order, across its clips.
template <class Visit>
void WalkTrack(CTrack* track, Visit&& visit) {
  CDict<int, CTrack*> one;
  one.SetAt(track->GetId(), track);
  CMultiStreamIter it(&one);
  it.Restart(0);
  CStream* stream = nullptr;
  int index = 0;
  while (it.GetCurrent(&stream, &index)) {
    TIME tick = 0;
    const CEvent* event = stream->GetEventAtTicks(index, &tick);
    if (event != nullptr) visit(stream, *event, tick);
    if (!it.Next()) break;
  }
}

std::vector<CStream*> StreamsOf(CTrack* track) {
  std::vector<CStream*> out;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) out.push_back(streams->GetItem(i));
  return out;
}

}  // namespace

int CountTextChars(std::string_view text) {
  int count = 0;
  for (char c : text) count += IsUtf8Continuation(c) ? 0 : 1;
  return count;
}

BOOL SplitLyricsText(std::string_view text, std::string* out, bool japanese) {
  out->clear();
  out->reserve(text.size() + text.size() / 2 + 2);
  bool started = false;  // a token has begun
  bool open = false;     // the current token takes more characters
  auto end = [&] {
    if (open) out->push_back('\0');
    open = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      if (!started) continue;
      if (!open) out->pop_back();  // reopen the last token
      out->push_back('\n');
      open = true;
      end();
      continue;
    }
    if (c == ' ') {
      end();
      continue;
    }
    if (c == '\t' && japanese) {
      started = open = true;
      out->push_back('-');
      end();
      continue;
    }
    started = open = true;
    out->push_back(c);
    if (c == '-') {
      end();
      continue;
    }
    // A multibyte character stays whole.
    const int length = SequenceLength(static_cast<unsigned char>(c));
    for (int k = 1; k < length && i + 1 < text.size() && IsUtf8Continuation(text[i + 1]); ++k) out->push_back(text[++i]);
  }
  end();
  out->push_back('\0');
  return TRUE;
}

std::vector<std::string_view> LyricTokens(const std::string& split) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < split.size() && split[at] != '\0') {
    const std::size_t zero = split.find('\0', at);
    const std::size_t stop = zero == std::string::npos ? split.size() : zero;
    tokens.emplace_back(split.data() + at, stop - at);
    at = stop + 1;
  }
  return tokens;
}

CLyricTokenReader::CLyricTokenReader(CTrack* track) {
  if (track == nullptr) return;
  WalkTrack(track, [this](CStream*, const CEvent& event, TIME tick) {
    if (event.GetKind() == CEvent::kNote) {
      m_items.push_back({tick, nullptr});
    } else if (event.GetKind() == CEvent::kLyric) {
      m_items.push_back({tick, event.GetText()});
    }
  });
}

bool CLyricTokenReader::GetNextLyricToken(LyricToken* token) {
  const Item* note = nullptr;
  auto placeholder = [&](std::size_t next) {
    token->text = "-";
    token->time = note->tick;
    token->placeholder = true;
    m_prev = note->tick;
    m_first = false;
    m_pos = next;  // the event that ended the search is looked at again
    return true;
  };
  for (std::size_t i = m_pos; i < m_items.size(); ++i) {
    const Item& item = m_items[i];
    if (item.text != nullptr) {
      if (note != nullptr && item.tick - note->tick >= kMinNoteDistance) return placeholder(i);
      token->text = item.text;
      token->time = item.tick;
      token->placeholder = false;
      m_prev = item.tick;
      m_first = false;
      m_pos = i + 1;
      return true;
    }
    if (note == nullptr) {
      if (m_first || item.tick >= m_prev + kMinNoteDistance) note = &item;
    } else if (item.tick >= note->tick + kMinNoteDistance) {
      return placeholder(i);
    }
  }
  if (note != nullptr) return placeholder(m_items.size());
  m_pos = m_items.size();
  return false;
}

BOOL BuildLyricsText(CTrack* track, std::string* out, std::vector<LyricSpan>* table, bool japanese) {
  out->clear();
  table->clear();
  if (track == nullptr) return FALSE;
  CLyricTokenReader reader(track);
  LyricToken token;
  bool any = false;
  bool glue = false;
  int chars = 0;
  auto put = [&](char c) {
    out->push_back(c);
    if (!IsUtf8Continuation(c)) ++chars;
  };
  while (reader.GetNextLyricToken(&token)) {
    std::string_view text = token.text;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (any && !glue && !(!out->empty() && out->back() == '\n')) {
      const char before = out->empty() ? '\0' : out->back();
      put(' ');
      if (!japanese && (before == '!' || before == '.' || before == ':' || before == '?')) put(' ');
    }
    any = true;
    if (!token.placeholder) glue = !text.empty() && text.back() == '-';
    const auto start = static_cast<std::int32_t>(out->size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r') continue;
      if (c == '\n') {
        put('\r');
        put('\n');
        continue;
      }
      if (c == ' ' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\r' || text[i + 1] == '\n')) continue;
      put(c);
    }
    auto end = static_cast<std::int32_t>(out->size());
    if (end - start >= 2 && (*out)[end - 2] == '\r' && (*out)[end - 1] == '\n') end -= 2;
    if (end > start) table->push_back({token.time, start, end});
    if (chars > kMaxTextChars) {
      out->clear();
      table->clear();
      return FALSE;
    }
  }
  return TRUE;
}

void FailInsertForTesting(int nth) { g_failInsertAt = nth; }

namespace {

// Inserts a lyric at an absolute tick into the stream, growing the clip to show it.
BOOL InsertLyric(CStream* stream, std::string_view text, TIME tick, int* inserted) {
  ++*inserted;
  if (g_failInsertAt != 0 && *inserted == g_failInsertAt) return FALSE;
  CEvent lyric(CEvent::kLyric);
  const std::string copy(text);
  lyric.SetText(copy.c_str());
  if (copy != lyric.GetText()) return FALSE;
  ITimeConvert* converter = stream->GetTimeConverter();
  const CXTime at(converter, tick);
  const LONGLONG start = CXTime(stream->GetStart()).GetUTicks();
  if (stream->GetEventCount() == 0) {
    if (stream->SetStart(at) != S_OK && start != at.GetUTicks()) return FALSE;
  } else if (at.GetUTicks() < start) {
    const XTimeValue newStart = at.GetValue();
    stream->MoveStartKeepEvents(&newStart);
  }
  const LONGLONG relative = at.GetUTicks() - CXTime(stream->GetStart()).GetUTicks();
  lyric.SetTimeUTicks(relative);
  const int index = stream->FindEventAtTIME(tick, 0);
  if (!stream->InsertEventAt(index, &lyric)) return FALSE;
  CXTime end(stream->GetEnd());
  if (!(end > at)) {
    const CXTime length(converter, XTimeUTicks{relative + kUTicksPerTick});
    stream->SetLength(length);
  }
  return TRUE;
}

}  // namespace

BOOL PlaceLyrics(CTrack* track, std::string_view text, bool japanese, std::vector<CStream*>* removed,
                 std::vector<CStream*>* created) {
  KVArray<CStream*>* streams = track->GetStreams();
  CStream* linkedTarget = nullptr;
  for (int i = 0; i < streams->GetCount(); ++i) {
    if (streams->GetItem(i)->IsLinked()) {
      linkedTarget = CStream::Create(track, 1, CStream::kClipStream);
      if (linkedTarget == nullptr) return FALSE;
      created->push_back(linkedTarget);
      break;
    }
  }
  std::string split;
  SplitLyricsText(text, &split, japanese);
  const std::vector<std::string_view> tokens = LyricTokens(split);

  // The old lyrics go; a clip they leave empty goes too while another stays.
  const std::vector<CStream*> current = StreamsOf(track);
  for (CStream* stream : current) {
    if (stream == linkedTarget) continue;
    const int before = stream->GetEventCount();
    for (int i = before - 1; i >= 0; --i) {
      if (stream->GetEventCopy(i).GetKind() == CEvent::kLyric) stream->RemoveEvents(i, 1, 0);
    }
    if (before > 0 && stream->GetEventCount() == 0 && streams->GetCount() > 1) {
      removed->push_back(stream);
      CStream::Destroy(stream);
    }
  }

  struct Note {
    TIME tick;
    CStream* stream;
  };
  std::vector<Note> notes;
  WalkTrack(track, [&](CStream* stream, const CEvent& event, TIME tick) {
    if (event.GetKind() == CEvent::kNote) notes.push_back({tick, stream});
  });

  std::size_t next = 0;
  TIME time = 0;
  int inserted = 0;
  for (std::size_t t = 0; t < tokens.size(); ++t) {
    const TIME threshold = t == 0 ? time : time + kMinNoteDistance;
    while (next < notes.size() && notes[next].tick < threshold) ++next;
    CStream* target = nullptr;
    if (next < notes.size()) {
      time = notes[next].tick;
      target = notes[next].stream;
      ++next;
    } else {
      if (t != 0) time += kSurplusStep;
      if (linkedTarget == nullptr) {
        const LONGLONG at = static_cast<LONGLONG>(time) * kUTicksPerTick;
        target = track->FindStreamAt(&at, 0);
        if (target == nullptr) {
          target = CStream::Create(track, 1, CStream::kClipStream);
          if (target == nullptr) return FALSE;
          created->push_back(target);
        }
      }
    }
    if (linkedTarget != nullptr) target = linkedTarget;
    if (tokens[t] == "-") continue;
    if (!InsertLyric(target, tokens[t], time, &inserted)) return FALSE;
  }
  track->SetEventCountUnknown();
  return TRUE;
}

ApplyResult ApplyLyricsText(CKorvantaDoc* document, CTrack* track, std::string_view text, CView* sender, bool japanese) {
  if (document == nullptr || track == nullptr || track->GetSeq() == nullptr) return ApplyResult::kNoTrack;
  if (CountTextChars(text) > kMaxTextChars) return ApplyResult::kTooLong;
  static std::once_flag named;
  std::call_once(named, [] {
    if (!kv::FindStringResource(nullptr, kIdsLyricsStep)) {
      static const StringTableEntry kName[] = {{kIdsLyricsStep, "Gesangstext"}};
      kv::RegisterStringTable(nullptr, kName);
    }
  });
  CSeq* seq = track->GetSeq();
  CTransportEditGuard guard(seq);
  CTrkEvtSelection selection(seq, document);
  selection.SelectTrack(track->GetId(), TRUE);
  auto* action = new (std::nothrow) CUndoDupeAndSwap(kIdsLyricsStep, document);
  if (action == nullptr) return ApplyResult::kNoMemory;
  CDuperSwapper* snapshot = action->MakeSnapshot(&selection) ? action->GetSnapshot() : nullptr;
  CTrack* working = snapshot != nullptr ? snapshot->DupeTrack(track) : nullptr;
  bool ok = working != nullptr;
  for (CStream* stream : StreamsOf(track)) {
    if (!ok) break;
    ok = snapshot->DupeStream(stream) != nullptr;
  }
  std::vector<CStream*> removed;
  std::vector<CStream*> created;
  ok = ok && PlaceLyrics(working, text, japanese, &removed, &created);
  if (ok) {
    for (CStream* stream : removed) snapshot->RemoveStream(stream);
    for (CStream* stream : created) snapshot->AddNewStream(stream);
    ok = action->Commit() != FALSE;
  }
  if (!ok) {
    delete action;
    return ApplyResult::kNoMemory;
  }
  document->NotifyViews(sender, kHintLyricsChanged, static_cast<LONG>(track->GetId()));
  return ApplyResult::kDone;
}

int FindSyllableAt(const std::vector<LyricSpan>& table, TIME tick) {
  if (table.empty()) return -1;
  auto after = std::upper_bound(table.begin(), table.end(), tick, [](TIME t, const LyricSpan& s) { return t < s.time; });
  if (after == table.begin()) return 0;
  return static_cast<int>(after - table.begin()) - 1;
}

}  // namespace kv::lyrics
