// CAudADEdavid: applies an effect plug-in, or a whole effect chain, destructively to clips. A
// private graph source -> plug-in -> render pushes the audio of every clip placement in a range
// of the chosen tracks through the plug-in, and each clip's processed part is replaced by a
// region over the "FX" file the render filter wrote; in the stereo-mix mode the tracks are mixed,
// the mix processed and the result added as one new clip to a destination track. A plug-in that
// needs several passes over the same audio answers IOfflinePasses.
//
// One object serves one operation: Apply, ApplyFilters or CheckPlugins tears everything down when
// it returns, and every later call returns FALSE. Runs on the caller's thread; the progress
// sink may cancel.
#pragma once

#include <memory>

#include "base/collections.h"
#include "platform/win/types.h"

class CAudADEdavidImp;
class CAudDocument;
class CAudTrack;
class IBaseFilter;
class IFxChain;

enum EADEdavidMixMode : int {
  kADEdavidMono = 0,       // each clip processed as mono
  kADEdavidStereo = 1,     // each clip processed as stereo
  kADEdavidStereoMix = 2,  // the tracks mixed to stereo, the mix processed into a new clip
};

class CAudADEdavid {
 public:
  CAudADEdavid(CAudDocument* document, IBaseFilter* plugIn);
  CAudADEdavid(CAudDocument* document, IFxChain* chain);
  ~CAudADEdavid();
  CAudADEdavid(const CAudADEdavid&) = delete;
  CAudADEdavid& operator=(const CAudADEdavid&) = delete;

  // The clips of the source tracks over [from, to) (modes 0 and 1), or their mix as a new clip at
  // from on the destination dictionary's first track (mode 2). FALSE with the reason in
  // _theAudHR: E_ABORT after a cancel (the clips done stay done).
  BOOL Apply(CDict<int, CAudTrack*>* sourceTracks, CDict<int, CAudTrack*>* destinationTracks, long from, long to,
             EADEdavidMixMode mode);
  // The effect chain over every clip of the track.
  BOOL ApplyFilters(CAudTrack* track, BOOL flag);
  // TRUE when the chain is empty or its plug-ins connect at that channel count.
  BOOL CheckPlugins(int channels);

 private:
  std::unique_ptr<CAudADEdavidImp> m_imp;
};
