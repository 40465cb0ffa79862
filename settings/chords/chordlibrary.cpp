#include "settings/chords/chordlibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "base/backup.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/win/config.h"

namespace {

int ChordCharValue(char c) {
  if (c == '#') return 127;
  if (c == 'b') return -1;
  return static_cast<signed char>(c);
}

const char* NameOf(CStream* clip, int index) {
  const CEvent* event = clip->GetChildAt(index);
  return event != nullptr ? event->GetText() : "";
}

}  // namespace

int CompareChordNames(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (;; ++a, ++b) {
    const int d = ChordCharValue(*a) - ChordCharValue(*b);
    if (d != 0) return d;
    if (*a == '\0') return 0;
  }
}

int FindChordInsertPos(CStream* clip, const char* name) {
  if (clip == nullptr) return 0;
  const int count = clip->GetEventCount();
  int low = 0, high = count;
  while (high - low > 1) {
    const int mid = (low + high) / 2;
    const int d = CompareChordNames(NameOf(clip, mid), name);
    if (d == 0) {
      low = mid;
      break;
    }
    if (d < 0) low = mid;
    else high = mid;
  }
  // The bisection may stop on any chord of an equal name: step back to the first of them, then
  // forward over the ones below.
  while (low > 0 && CompareChordNames(NameOf(clip, low - 1), name) >= 0) --low;
  while (low < count && CompareChordNames(NameOf(clip, low), name) < 0) ++low;
  return low;
}

BOOL ChordGridsEqual(const CEvent& a, const CEvent& b) {
  const int n = a.GetChordStringCount();
  if (n != b.GetChordStringCount()) return FALSE;
  for (int i = 0; i < n; ++i) {
    if (a.GetChordFret(i) != b.GetChordFret(i)) return FALSE;
    const int fa = a.GetChordFinger(i), fb = b.GetChordFinger(i);
    if (!(fa > 0 && fb > 0) && fa != fb) return FALSE;
  }
  return TRUE;
}

CSeq* LoadChordLibrary(const char* path, bool* damaged) {
  if (damaged != nullptr) *damaged = false;
  CSeq* active = GetActiveSeq();
  if (active == nullptr) return nullptr;
  CSeq* library = CKorvantaDoc::MakeSeq(active);
  if (library == nullptr || path == nullptr) return library;
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return library;
  int status = 0;
  try {
    status = library->LoadFile(&file, path);
  } catch (const CException&) {
    status = 0;
  }
  file.Close();
  if (status == 21) return library;
  // What a failed load left behind is not the file's content: the library is empty instead.
  if (damaged != nullptr) *damaged = true;
  CSeq::Destroy(library);
  return CKorvantaDoc::MakeSeq(active);
}

BOOL SaveChordLibrary(CSeq* library, const char* path) {
  if (library == nullptr || path == nullptr) return FALSE;
  return library->SaveFile(path) == 21 ? TRUE : FALSE;
}

CStream* GetChordGroupClip(CTrack* track) {
  if (track == nullptr) return nullptr;
  KVArray<CStream*>* streams = track->GetStreams();
  CStream* clip = nullptr;
  int clips = 0;
  for (int i = 0; i < streams->GetCount(); ++i)
    if (CStream* s = streams->GetItem(i); s != nullptr && s->GetType() == CStream::kClipStream) clip = s, ++clips;
  return clips == 1 ? clip : nullptr;
}

CTrack* FindChordGroup(CSeq* library, const char* name) {
  if (library == nullptr) return nullptr;
  for (int index = 0;; ++index) {
    CTrack* track = library->GetTrack(index);
    if (track == nullptr) return nullptr;
    if (std::strcmp(track->GetName(), name != nullptr ? name : "") == 0) return track;
  }
}

CTrack* MakeChordGroup(CSeq* library, const char* name) {
  if (library == nullptr) return nullptr;
  int index = 0;
  while (library->GetTrack(index) != nullptr) ++index;
  CTrack* track = CTrack::Create(library, index, 0);
  if (track == nullptr) return nullptr;
  track->SetName(name);
  if (CStream::Create(track, 1, CStream::kClipStream) == nullptr) {
    CTrack::Destroy(track);
    return nullptr;
  }
  return track;
}

int StoreChordInGroup(CStream* clip, const CEvent& chord) {
  if (clip == nullptr) return 0;
  CEvent copy(chord);
  copy.SetXTime(0);
  int index = FindChordInsertPos(clip, copy.GetText());
  while (index < clip->GetEventCount()) {
    const CEvent* stored = clip->GetChildAt(index);
    if (stored == nullptr || CompareChordNames(stored->GetText(), copy.GetText()) != 0) break;
    if (ChordGridsEqual(*stored, copy)) {
      clip->RemoveEvents(index, 1, 0);
      break;
    }
    ++index;
  }
  return clip->InsertEventAt(index, &copy) != 0 ? 1 : 0;
}

int MergeChordLibrary(CSeq* library, CSeq* imported, const std::function<bool(int, int)>& progress) {
  if (library == nullptr || imported == nullptr) return 0;
  std::vector<CTrack*> sources;
  int total = 0;
  for (int p = 0; p < imported->GetChildCount(); ++p) {
    CTrack* track = imported->GetChildAt(p);
    if (CStream* clip = GetChordGroupClip(track)) {
      sources.push_back(track);
      total += clip->GetEventCount();
    }
  }
  const int step = std::max(1, total / 100);
  int done = 0;
  for (CTrack* source : sources) {
    CTrack* group = FindChordGroup(library, source->GetName());
    if (group == nullptr) group = MakeChordGroup(library, source->GetName());
    CStream* target = GetChordGroupClip(group);
    if (target == nullptr) return 0;
    CStream* clip = GetChordGroupClip(source);
    for (int i = 0; i < clip->GetEventCount(); ++i, ++done) {
      if (done % step == 0 && progress && !progress(done, total)) return 0;
      const CEvent* event = clip->GetChildAt(i);
      if (event == nullptr || event->GetKind() != CEvent::kChord || event->GetChordStringCount() < 1) continue;
      if (StoreChordInGroup(target, *event) == 0) return 0;
    }
  }
  return 1;
}

void ChordLibraryState::Reset(bool forgetReadOnly) {
  if (library != nullptr) CSeq::Destroy(library);
  library = nullptr;
  group = nullptr;
  if (forgetReadOnly) readOnly = false, toldReadOnly = false;
}

bool ChordLibraryState::Ensure() {
  if (library != nullptr) return true;
  const std::string file = (std::filesystem::path(kv::ConfigRoot()) / "CHORDS.LIW").string();
  std::snprintf(path, sizeof path, "%s", file.c_str());
  bool damaged = false;
  library = LoadChordLibrary(path, &damaged);
  if (library == nullptr) {
    kv::doc::ShowWarning(kv::doc::Text(17146, "Kein Arbeitsspeicher verfügbar.").GetString());
    return false;
  }
  if (damaged) {
    readOnly = true;
    if (!toldReadOnly) {
      toldReadOnly = true;
      MakeNumberedBackup(path);
      CString text;
      text.Format("Die Akkordbibliothek \"%s\" kann nicht gelesen werden. Sie bleibt unverändert und wird bis zum "
                  "Programmende nicht geändert.",
                  path);
      kv::doc::ShowWarning(text.GetString());
    }
  }
  return true;
}

bool ChordLibraryState::Save() {
  if (readOnly || library == nullptr) return false;
  return SaveChordLibrary(library, path) != FALSE;
}

ChordLibraryState& GetChordLibraryState() {
  static ChordLibraryState state;
  return state;
}
