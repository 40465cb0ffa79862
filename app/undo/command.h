// Commands: undoable edits that run on a working copy of what they touch and swap it into the
// project. Undo and redo swap the same two versions back and forth.
#pragma once

#include <functional>

#include "app/undo/menutext.h"

#include <string>
#include <string_view>

#include "app/undo/undoaction.h"
#include "platform/win/types.h"

class CDuperSwapper;
class CKorvantaDoc;
class CSelection;
class CStream;
class CTrack;
class CWnd;

// The window that holds an audition button: told once the audition plays (the button lets the
// user stop it) and when playback has ended.
class IAuditionOwner {
 public:
  virtual void EnableAuditionButton() = 0;
  virtual void SetAuditioning(BOOL on) = 0;

 protected:
  ~IAuditionOwner() = default;
};

class CCommand : public CUndoAction {
 public:
  CCommand() = default;
  ~CCommand() override;

  std::string GetName() override;
  kv::undo::ScriptValue ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) override;
  BOOL Undo() override;
  BOOL Redo() override;
  virtual std::string GetScriptName() { return {}; }
  virtual UINT GetCommandId() = 0;
  virtual BOOL CanSwapWhilePlaying(CSelection* /*selection*/) { return FALSE; }
  virtual BOOL RunInteractive(CSelection* selection) { return Execute(selection); }
  virtual BOOL CanAudition() { return TRUE; }
  virtual BOOL AuditionWholeSelection() { return FALSE; }
  // Plays the edit for a short time and takes it back; whether it was heard. One of the two
  // windows holds the audition button; a window that is an IAuditionOwner is told when playback
  // runs and when it has ended.
  // While the transport does not play (no engine), nothing is heard: the edit is taken back and
  // the answer is false. The selected tracks alone sound, the loop, now time and clock come back.
  virtual BOOL Audition(CWnd* pluginDialog, CWnd* presetSheet, CKorvantaDoc* document);
  static constexpr int kAuditionButtonId = 1452;
  // Whether the status bar shows an audio dropout not yet acknowledged; none until installed.
  static void InstallDropoutQuery(std::function<BOOL()> query);
  // "AuditionDuration": seconds an audition plays at most.
  static void SetAuditionDuration(int seconds);
  static int GetAuditionDuration();
  virtual GUID GetPresetCategory() { return GUID{}; }
  virtual int WriteDefaultPresets(LONG_PTR /*a*/, LONG_PTR /*b*/, void* /*stream*/) { return 0; }
  virtual BOOL Execute(CSelection* selection);
  virtual BOOL DoIt(CSelection* /*working*/) { return FALSE; }
  virtual BOOL CheckParameters(CSelection* /*selection*/, CDuperSwapper* /*snapshot*/) { return TRUE; }

  // For DoIt implementations that delete or create tracks and streams in the working copy.
  void ForgetTrack(CTrack* track);
  void AddNewTrack(CTrack* track);
  void ForgetStream(CStream* stream);
  void AddNewStream(CStream* stream);
  // Whether the working sequence may take one more audio track.
  BOOL CanAddAudioTrack();

  CDuperSwapper* GetSnapshot() const { return m_pSnapshot; }
  // Gives the snapshot up; the command can then be executed again.
  void ReleaseSnapshot();

 protected:
  // Refreshes the envelopes of the exchanged streams after a swap.
  BOOL NotifyChanges();

  BOOL m_bSwapFlag = TRUE;
  CDuperSwapper* m_pSnapshot = nullptr;
  BOOL m_bLiveEdit = FALSE;

 private:
  BOOL SwapAndNotify(BOOL swapFlag);
};

