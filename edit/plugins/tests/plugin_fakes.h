// Doubles for the plug-in dialog and sheet tests: a transport that plays for a few idle rounds, a
// snapshot that swaps nothing, a command that counts its edits and a document over a sequence.
#pragma once

#include <functional>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/duperswapper.h"
#include "midi/transportedit.h"

namespace kvtest {

class FakeTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return playing; }
  void Play() override { playing = startsPlaying; }
  void Stop() override {
    playing = FALSE;
    ++stops;
  }
  void RunIdle() override {
    ++idleRounds;
    if (onIdle) onIdle();
    if (stopAfter > 0 && idleRounds >= stopAfter) playing = FALSE;
  }
  std::function<void()> onIdle;
  BOOL playing = FALSE;
  BOOL startsPlaying = FALSE;
  int stopAfter = 3;  // 0: plays until stopped
  int idleRounds = 0;
  int stops = 0;
};

class NullSnapshot final : public CDuperSwapper {
 public:
  explicit NullSnapshot(CSeq* working) : m_working(working) {}
  CSeq* GetWorkingSeq() override { return m_working; }
  CTrack* DupeTrack(CTrack*) override { return nullptr; }
  CStream* DupeStream(CStream*) override { return nullptr; }
  BOOL Swap(BOOL, BOOL) override { return TRUE; }
  void OnSelectionDestroyed(CSelection*) override {}

  static inline CSeq* nextWorking = nullptr;
  static CDuperSwapper* Make(CSeq*, CSelection*) { return new NullSnapshot(nextWorking); }

 private:
  CSeq* m_working;
};

class CountingCommand final : public CCommand {
 public:
  UINT GetCommandId() override { return 32857; }
  BOOL DoIt(CSelection*) override {
    ++doIts;
    return TRUE;
  }
  BOOL CanAudition() override { return canAudition; }
  int doIts = 0;
  BOOL canAudition = TRUE;
};

class SelectionDoc final : public CKorvantaDoc {
 public:
  explicit SelectionDoc(CSeq* seq) : m_seq(seq), holder(this) {}
  CSeq* GetSeq() override { return m_seq; }
  CDocSelection* GetDocSelection() override { return &holder; }
  void NotifyViews(CView*, int, kv::hint::Payload) override {}

 private:
  CSeq* m_seq;

 public:
  CDocSelection holder;
};

}  // namespace kvtest
