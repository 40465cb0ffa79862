// The offline mixdown commands: the project (or the selection) rendered faster than real time on
// a private copy of the sequence, with the parts of the mix the user excluded switched off, into
// files, new tracks or clips.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "app/undo/command.h"
#include "base/collections.h"
#include "audio/base/audevent.h"
#include "core/seqsettings.h"
#include "core/xtime.h"
#include "edit/audio/mixdownparams.h"
#include "platform/mfc/carray.h"

class CSeq;
class CSoftSynthPump;
class CStream;
struct IParamConnectionGroup;

// The range and format of the mixdown that runs now (only one runs at a time); the exporters read
// the format.
struct MixdownRangeRecord {
  std::int32_t startSample = 0;
  std::int32_t lengthSamples = 0;
  TIME startTick = 0;
  TIME endTick = 0;
  tWAVEFORMATEX format{};
};
MixdownRangeRecord& MixdownRange();

namespace kv::edit {
// The engine calls the mixdown makes; the engine's own (CAudChannels) unless another is installed.
class IMixdownEngine {
 public:
  virtual BOOL EnableOfflineMixdown(int index, int on, int virtualMains) = 0;
  virtual BOOL SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flags) = 0;
  virtual LONG DoOfflineMixdown(LONG length, CSoftSynthPump* pump, LONGLONG time, int flags) = 0;
  virtual BOOL SetOfflineMixdownFiles(int index, const char* left, const char* right) = 0;
  // The names are the task allocator's.
  virtual BOOL GetOfflineMixdownFiles(int index, char** left, char** right) = 0;
  virtual BOOL GetOfflineMixdownEvents(int index, CAudEvent** left, CAudEvent** right) = 0;
  virtual int GetOutputCount() = 0;

 protected:
  ~IMixdownEngine() = default;
};
IMixdownEngine& MixdownEngine();
// Null puts the engine's own back.
void SetMixdownEngine(IMixdownEngine* engine);
}  // namespace kv::edit

// Sets the group's value and offset value to the pair and gives the previous two back in it.
HRESULT SwapParamGroupValue(IParamConnectionGroup* group, std::pair<double, double>& pair);

class CCmdAudMixdown : public CCommand {
 public:
  static constexpr UINT kIdsMixdownFailed = 17106;
  static constexpr UINT kIdsMixdownAborted = 17377;
  static constexpr UINT kIdsDiskFull = 16884;
  static constexpr UINT kIdsNoMemory = 17146;
  static constexpr UINT kIdsMixdownName = 17328;
  static constexpr double kUnityVolume = 101.0 / 127.0;
  static constexpr LONG kCannotWriteFile = static_cast<LONG>(0x8CA00106);

  explicit CCmdAudMixdown(int targetKind);
  ~CCmdAudMixdown() override;

  UINT GetCommandId() override { return 32938; }
  int GetTargetKind() const { return m_params.targetKind; }
  CMixdownParams& GetParams() { return m_params; }

  // The whole mixdown: range, preparation, render, restore, and on success the framework's run
  // of DoIt on the working copy. On failure everything the render made is taken down again.
  virtual BOOL RunMixdown(CSelection* selection);
  // The render copy cut down to the selection, the exclusions applied, the engine enabled.
  virtual BOOL DoMixdown(CSelection* selection);
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
  // New tracks from the rendered clips (tracks and clips).
  BOOL DoIt(CSelection* working) override;
  // Puts back every shared setting DoMixdown changed.
  void RestoreMix();

  // The number of outputs or buses the engine renders.
  int GetRenderCount();
  // Offline rendering off, the document sequence active again, the render copy gone.
  void EndRender();
  CSeq* GetRenderCopy() const { return m_pRenderSeq; }
  CSeq* GetDocumentSeq() const { return m_pDocSeq; }
  // Rendered clip streams by destination track index (after DoIt).
  const std::map<int, CStream*>& GetCreatedStreams() const { return m_created; }

 protected:
  // Sets the bit depth default and clears the trim with the clip automation, under the transport
  // guard, then the mixdown.
  BOOL RunGuarded(CSelection* selection, bool clearTrim);
  void RebindClipEnvelopes();

  CMixdownParams m_params;

 private:
  BOOL EnableEngine();
  void CutToSelection(CSelection* selection);

  CUIntArray m_auxBypass;
  CUIntArray m_auxSendMasks;
  CUIntArray m_masterBypass;
  std::map<int, CStream*> m_created;
  BOOL m_bLoopWasOn = FALSE;
  BOOL m_bMidiInWasOn = FALSE;
  BOOL m_bPunchWasOn = FALSE;
  LONG m_loopFrom = 0;
  LONG m_loopThru = 0;
  CSeqShuttleProps m_savedShuttle{};
  TIME m_savedNow = 0;
  using Pair = std::pair<double, double>;
  std::map<int, Pair> m_trackVolume, m_trackPan, m_busVolume, m_busPan;
  std::map<int, int> m_trackMute, m_trackSolo, m_trackArchive, m_trackPhase;
  std::map<int, double> m_trackTrim;
  CSeq* m_pRenderSeq = nullptr;
  CSeq* m_pDocSeq = nullptr;
};

class CCmdAudBounceToFile : public CCmdAudMixdown {
 public:
  CCmdAudBounceToFile();
  // Never on the history: exported files stay when later edits are undone.
  BOOL CanUndo() override { return FALSE; }
  BOOL RunInteractive(CSelection* selection) override;
  virtual BOOL ExecuteWithoutDialog(CSelection* selection);
  // The rendered files become the files asked for.
  BOOL DoIt(CSelection* working) override;
};

class CCmdAudBounceToTrack : public CCmdAudMixdown {
 public:
  CCmdAudBounceToTrack();
  std::string GetName() override;
  BOOL RunInteractive(CSelection* selection) override;
  virtual BOOL ExecuteWithoutDialog(CSelection* selection);
};

class CCmdAudBounceToClip : public CCmdAudMixdown {
 public:
  CCmdAudBounceToClip();
  std::string GetName() override;
  virtual BOOL ExecuteWithoutDialog(CSelection* selection);
  BOOL CheckParameters(CSelection* selection, CDuperSwapper* snapshot) override;
};
