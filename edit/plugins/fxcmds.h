// The effect plug-ins of the selected tracks applied to their events for good: identities, the
// confirmation of their interactive run and the option it sets; the MIDI effects' processing (the
// audio effects' comes with the audio effect commands).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "edit/audio/audcmdclasses.h"
#include "edit/plugins/mixingprops.h"

class CKorvantaDoc;
class CTrkEvtSelection;
class CTrack;
class CUndoComposite;
class IFxChain;
class IBaseFilter;

class CCmdApplyMidiFx : public CCmdAudBase {
 public:
  UINT GetCommandId() override { return 33154; }
  // The confirmation; Cancel runs nothing.
  BOOL RunInteractive(CSelection* selection) override;
  // Runs each selected MIDI track's insert chain over its events (or, when the chain makes events
  // from nothing, into a new clip) and, with the option, empties the chain; that is not undone.
  BOOL DoIt(CSelection* working) override;
  // Notes the project's sequence: its inserts hold the effects, the working copy its events.
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  // Whether the effects leave the track inserts afterwards.
  BOOL m_bRemoveFromInserts = TRUE;

 private:
  CSeq* m_pSeq = nullptr;
};

// The effects in the insert chains of the selected audio tracks rendered into their selected
// clips: each clip is replaced by its rendering, and the chains can be emptied afterwards (that
// is not undone).
class CCmdApplyAudioFx : public CCommand {
 public:
  CCmdApplyAudioFx();
  ~CCmdApplyAudioFx() override;
  UINT GetCommandId() override { return 33286; }
  std::string GetName() override;
  BOOL CanUndo() override;
  BOOL CanRedo() override;
  BOOL Undo() override;
  BOOL Redo() override;
  // The confirmation; Cancel runs nothing.
  BOOL RunInteractive(CSelection* selection) override;
  BOOL Execute(CSelection* selection) override;
  BOOL DoIt(CSelection* selection) override;
  // Whether the effects leave the track inserts afterwards.
  BOOL m_bRemoveFromInserts = TRUE;

 private:
  // One clip through its track's effects into a new clip; FALSE stops the run.
  BOOL RenderClip(CTrkEvtSelection* selection, CTrack* track, CStream* clip);

  std::unique_ptr<CUndoComposite> m_composite;
  // The source clips, and the clips the renders made.
  std::unique_ptr<CTrkEvtSelection> m_sources;
  std::unique_ptr<CTrkEvtSelection> m_made;
};

// Empties the insert chains of the selected audio tracks, closing their effects' windows first;
// all its work is done in the constructor.
class CTrkEffectsDestructor {
 public:
  explicit CTrkEffectsDestructor(CSelection* selection);
};

namespace kv::plugins {
// Whether the track's insert chain holds an effect (MIDI tracks: the MIDI insert).
BOOL TrackInsertHasEffects(CTrack* track);
// Closes the properties window of every effect of the chain, then empties it.
void EmptyEffectChain(IFxChain* chain);
}  // namespace kv::plugins

// One audio effect plug-in applied offline to the selected audio clips: in place with a mono or a
// stereo result, or as a submix returned on a chosen track. Undone through its snapshot.
class CCmdAudADEdavid final : public CCmdAudBase {
 public:
  CCmdAudADEdavid(UINT commandId, const CLSID& clsid, const std::string& name);
  ~CCmdAudADEdavid() override;
  UINT GetCommandId() override { return m_nCommandId; }
  // The plug-in's menu text.
  std::string GetName() override;
  // The plug-in dialog with its mixing tab, then the run; Cancel changes nothing.
  BOOL RunInteractive(CSelection* selection) override;
  BOOL Execute(CSelection* selection) override;
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  BOOL DoIt(CSelection* working) override;

  // The dialog over the plug-in; its answer (IDCANCEL cancels). Null: the plug-in dialog.
  using Dialog = std::function<INT_PTR(CCmdAudADEdavid& command, IBaseFilter* plugIn, MixingTabProps& mixing)>;
  static void InstallDialogForTesting(Dialog dialog);
  // The largest playback channel count of the selected audio tracks (0: none).
  static int MaxPlaybackChannels(CTrkEvtSelection* selection);

  // The document whose plug-in dialog opens (set by the manager).
  CKorvantaDoc* m_pDocument = nullptr;
  MixingTabProps m_mixing;
  // The indices of the tracks the run made.
  const std::vector<int>& GetMadeTracks() const { return m_madeTracks; }

 private:
  BOOL CutProcessedRange(CTrkEvtSelection* working, const std::vector<CStream*>& sources);
  void Notify(int hint, LONG value);

  UINT m_nCommandId;
  CLSID m_clsid;
  std::string m_strName;
  IBaseFilter* m_pFilter = nullptr;
  std::vector<int> m_madeTracks;
};
