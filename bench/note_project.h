// A project of many tracks, each one clip of notes, with every clip selected: the edit
// commands' benchmarks run on it.
#pragma once

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"

namespace kvbench {

class BenchDoc final : public CKorvantaDoc {
 public:
  explicit BenchDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return holder; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}
  CDocSelection* holder = nullptr;

 private:
  CSeq* m_seq;
};

// `tracks` clips of `notes` notes at 97 ticks from each other, track t starting t ticks late,
// with their keys and velocities running through a range; the time range ends after the last.
struct NoteProject {
  static constexpr int kSpacing = 97;
  NoteProject(int tracks, int notes) {
    kv::undo::InstallSnapshotMaker();
    seq = CSeq::Create(nullptr);
    seq->SetTimebase(960);
    for (int t = 0; t < tracks; ++t) {
      CTrack* track = CTrack::Create(seq, t, 0);
      CStream* clip = CStream::Create(track, notes, CStream::kClipStream);
      for (int i = 0; i < notes; ++i) {
        CEvent note(CEvent::kNote);
        note.SetXTime(i * kSpacing + t);
        note.SetDuration(50);
        note.SetDataByte(0, static_cast<BYTE>(40 + i % 40));
        note.SetDataByte(1, static_cast<BYTE>(20 + i % 100));
        clip->InsertEventAt(i, &note);
      }
      clip->SetLength(CXTime(seq->GetTimeServer(), TIME{notes * kSpacing + tracks + 100}));
      clips.push_back(clip);
    }
    doc = std::make_unique<BenchDoc>(seq);
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    CTrkEvtSelection* sel = holder->GetSelection();
    for (CStream* clip : clips) sel->SelectClip(clip);
    const CXTime from(seq->GetTimeServer(), TIME{0});
    const CXTime thru(seq->GetTimeServer(), TIME{notes * kSpacing + tracks});
    sel->SetTimeRange(&from, &thru, FALSE);
  }
  ~NoteProject() {
    doc->holder = nullptr;
    holder.reset();
    doc.reset();
    CSeq::Destroy(seq);
  }
  CTrkEvtSelection* Selection() { return holder->GetSelection(); }
  CSeq* seq = nullptr;
  std::vector<CStream*> clips;
  std::unique_ptr<BenchDoc> doc;
  std::unique_ptr<CDocSelection> holder;
};

}  // namespace kvbench
