// The undo actions of the clips pane's trim and fade tools: each records exactly the values it
// changes of one clip (and of the neighbour a crossfade ties to it) and puts them back on undo.
// Every run takes the transport edit guard of the clip's sequence. A run that fails puts back what
// it had changed; an action whose clip is gone does nothing and fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/undo/undoaction.h"
#include "core/stream.h"
#include "core/xtime.h"

class CView;

namespace kv::clips {

// A clip held weakly: it reads null once the stream is destroyed.
class ClipRef : public IStreamAdviseSink {
 public:
  explicit ClipRef(CStream* stream = nullptr) { Reset(stream); }
  ~ClipRef() { Reset(nullptr); }
  ClipRef(const ClipRef&) = delete;
  ClipRef& operator=(const ClipRef&) = delete;
  void Reset(CStream* stream);
  CStream* Get() const { return m_pStream; }
  void OnStreamDestroyed(CStream* stream) override {
    if (stream == m_pStream) m_pStream = nullptr;
  }

 private:
  CStream* m_pStream = nullptr;
};

// The default curves of new fades and crossfades (1 linear, 2 fast, -2 slow), as the program
// keeps them; all linear until the program installs its source.
struct DefaultCurves {
  int fadeIn = 1;
  int fadeOut = 1;
  int crossIn = 1;
  int crossOut = 1;
};
using CurveSource = DefaultCurves (*)();
void InstallCurveSource(CurveSource source);
DefaultCurves GetDefaultCurves();

// Gives CCmdXFadeClip its crossfade work (done once at program start).
void InstallCrossfadeWork();

// The fades and curves of a clip object, as one value.
struct FadeState {
  LONG fadeIn = 0, fadeOut = 0, curveIn = 1, curveOut = 1;
};

}  // namespace kv::clips

// Trims a clip: its start, start offset, length and fades, and the fades of the neighbour its
// automatic crossfade changed.
class CCmdCropStream : public CUndoAction {
 public:
  struct Args {
    CXTime start, offset, length;
    LONG fadeIn = 0, fadeOut = 0;
    CStream* partner = nullptr;
    LONG partnerIn = 0, partnerOut = 0;
  };
  // 1 when done and recorded in the undo history of the clip's document.
  static BOOL Crop(CStream* clip, const CXTime& start, const CXTime& offset, const CXTime& length, LONG fadeIn,
                   LONG fadeOut, CStream* partner, LONG partnerIn, LONG partnerOut, CView* sender);

  CCmdCropStream(CStream* clip, const Args& args);
  std::string GetName() override;
  // The first run inside the edit guard, for callers that record the action themselves.
  BOOL Run(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  struct Extent {
    CXTime start, offset, length;
  };
  BOOL Do(CView* sender);
  // The clip back as the kept extent and fades say; false when a call failed.
  bool PutBack(CStream* clip, const Extent& extent, const kv::clips::FadeState& fades, CStream* partner,
               const kv::clips::FadeState& partnerFades);

  kv::clips::ClipRef m_clip;
  kv::clips::ClipRef m_partner;
  Args m_args;
  Extent m_old, m_new;
  CXTime m_oldContentsStart, m_newContentsStart;
  kv::clips::FadeState m_oldFades, m_partnerOld;
};

// Sets a clip's fade lengths.
class CCmdFadeStream : public CUndoAction {
 public:
  static BOOL SetFades(CStream* clip, LONG fadeIn, LONG fadeOut, CView* sender);
  CCmdFadeStream(CStream* clip, LONG fadeIn, LONG fadeOut) : m_clip(clip), m_newIn(fadeIn), m_newOut(fadeOut) {}
  std::string GetName() override;
  BOOL Run(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  BOOL Apply(LONG in, LONG out, CView* sender, bool undo);
  kv::clips::ClipRef m_clip;
  LONG m_oldIn = 0, m_oldOut = 0, m_newIn, m_newOut;
};

// Sets the curve kinds of a clip's fades, and of its crossfade partner's.
class CCmdSetFadeCurve : public CUndoAction {
 public:
  static BOOL SetCurves(CStream* clip, CStream* partner, LONG in, LONG out, LONG partnerIn, LONG partnerOut,
                        CView* sender);
  CCmdSetFadeCurve(CStream* clip, CStream* partner, LONG in, LONG out, LONG partnerIn, LONG partnerOut);
  std::string GetName() override;
  BOOL Run(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  BOOL Apply(bool undo, CView* sender);
  kv::clips::ClipRef m_clip;
  kv::clips::ClipRef m_partner;
  bool m_bHasPartner;
  LONG m_new[4];
  LONG m_old[4] = {1, 1, 1, 1};
};
