// CAudEngineTrack: the engine's audio track behind the model's CAudTrack. Mix and routing
// settings (input, output bus, aux sends, trim, solo, arm, archive, phase, polyphony), its
// descriptive data and its placements (CAudTrackImp), with mixdown into a clip, export of a set
// of tracks into a wave file and the flat voice layout of a range.
//
// Used on the document's thread; the engine reads the placements through the implementation.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "audio/base/audtrack.h"
#include "audio/base/audtrackimp.h"
#include "platform/mfc/cstring.h"

class CAudEngineDocument;
class CAudDocument;
class CAudClip;

class CAudEngineTrack final : public CAudTrack {
 public:
  using TrackDict = std::map<int, CAudEngineTrack*>;

  CAudEngineTrack();
  ~CAudEngineTrack() override;
  static CAudEngineTrack* From(CAudTrack* track) { return dynamic_cast<CAudEngineTrack*>(track); }

  // ---- settings ----
  int IsArchive() const { return m_archive; }
  void SetArchive(int flag) override;
  int IsPolyphonic() const { return m_poly; }
  void SetPolyphonic(int flag) { m_poly = flag; }
  int GetArm() const { return m_arm; }
  void SetArm(int flag) override;
  int GetSolo() const { return m_solo; }
  void SetSolo(int flag) override;
  int GetInPhase() override { return m_inPhase; }
  void SetInPhase(int flag) override { m_inPhase = flag; }
  int GetLink() const { return m_link; }
  void SetLink(int flag) { m_link = flag; }
  int GetEQAutoPatch() override { return m_eqAutoPatch; }
  void SetEQAutoPatch(int flag) override { m_eqAutoPatch = flag; }
  int GetInputChannel() const { return m_input; }
  int SetInputChannel(int channel) override;
  int GetOutputChannel() override { return m_output; }
  int SetOutputChannel(int bus) override;
  int GetUseAuxBus(int loop) override { return (m_auxSends >> (loop & 31)) & 1u ? TRUE : FALSE; }
  void SetUseAuxBus(int loop, int on) override { SetBit(m_auxSends, loop, on); }
  int GetPostFaderSend(int loop) override { return (m_postFader >> (loop & 31)) & 1u ? TRUE : FALSE; }
  void SetPostFaderSend(int loop, int on) override { SetBit(m_postFader, loop, on); }
  float GetTrim() const { return m_trim; }
  void SetTrimDB(float dB) override;
  float GetTrimDB() const;
  LONG GetOffset() const { return m_offset; }
  void SetOffset(LONG offset) { m_offset = offset; }
  const CString& GetDirectory() const { return m_directory; }
  void SetDirectory(CString text) { m_directory = text; }
  const CString& GetName() const { return m_name; }
  void SetName(const char* name) override { m_name = name != nullptr ? name : ""; }
  const CString& GetComments() const { return m_comments; }
  void SetComments(const CString& text) { m_comments = text; }
  std::time_t GetCreateDate() const { return m_created; }
  void SetCreateTime(std::time_t t) { m_created = t; }
  std::time_t GetModifiedDate() const { return m_modified; }
  void SetModTime(const std::time_t* t) { m_modified = t != nullptr ? *t : std::time(nullptr); }
  CAudTrackImp* GetImp() { return m_imp.get(); }
  CAudEngineDocument* GetDocument() const { return m_doc; }
  void SetDocument(CAudEngineDocument* doc) { m_doc = doc; }
  int GetTrackNumber() const { return m_number; }
  void SetTrackNumber(int number) { m_number = number; }
  void SetIsSelected(int flag) { m_selected = flag; }
  int GetIsSelected(int trackOnly) const;
  void SetOverMute(int flag) override { m_overMute = flag; }
  int IsOverMute() const { return m_overMute; }
  int GetInputMonitorEnabled() const { return m_inputMonitor; }
  void SetInputMonitorEnabled(int flag) { m_inputMonitor = flag; }
  int IsMuteBecauseSolo() const;
  void CopyPropsTo(CAudTrack* destination, int flag) override;

  // ---- effect insert mode (through the document's insert of this track) ----
  void SetPlaybackInterleaveMode(int mode);
  int GetPlaybackInterleaveMode();
  void SetPlaybackInterleave(int channels);
  int GetPlaybackInterleave() override;
  int SetUserInterleaveMode(int mode, int flag) override;

  // ---- placements ----
  int GetLength() override { return m_imp->GetLength(); }
  CAudEvent* GetAt(int index) { return m_imp->GetAt(index).GetEvent(); }
  void GetAt(int index, LONG* start, CAudEvent** clip) override;
  LONG GetStartSample(int index) { return m_imp->GetAt(index).GetPosition(); }
  void SetAt(int index, LONG position, CAudEvent* clip);
  int SetEventClip(int index, IClip* clip);
  int Add(LONG position, CAudEvent* clip, IClip* seqClip, int* outIndex, int streamLink) override;
  int Remove(LONG position, CAudEvent* clip, IClip* seqClip) override;
  void RemoveClip(IClip* seqClip);
  int RemoveAt(int index, int count);
  void RemoveAll() override;
  void DestroyAndRemoveAll() override;
  void Sort();
  int IndexForSampleGE(LONG sample) const { return m_imp->IndexForSampleGE(sample); }
  int IndexForSampleGT(LONG sample) const { return m_imp->IndexForSampleGT(sample); }
  LONG GetDuration() const override { return m_imp->GetDuration(); }
  LONG RecalcDuration() override { return m_imp->RecalcDuration(); }
  unsigned GetMinInterleave(LONG from, LONG to);
  unsigned GetMaxInterleave(LONG from, LONG to);
  int GetWaveFormat(tWAVEFORMATEX* format, int size, LONG from, LONG to);
  // Every failing step leaves the clip as it was.
  int SetEventInterleave(int index, unsigned short channels);
  // Replaces the import of the converted file (null: the clip's own); for tests of failures.
  using ImportStep = int (*)(CAudClip* fresh, CAudDocument* document, const char* path);
  static void SetImportStepForTesting(ImportStep step);
  CAudEvent* SplitEvent(int index, LONG sample);
  LONG GetSamplesToNextInStream(int index);
  int HasAutomation();
  int HasLoopRemix();
  CAudEngineTrack* Clone();
  static void DestroyClone(CAudEngineTrack* track);

  int Mixdown(CAudEvent* target, LONG from, LONG to, int mixFlag);
  static int ExportRiffWave(const char* path, const TrackDict& tracks, LONG from, LONG to);
  // The voice nodes of [from, to) (one voice when mono); *nodes from CoTaskMemAlloc, or null.
  int Flatten(LONG from, LONG to, AudFlatNode** nodes, int* count, int mono);

 private:
  void SetBit(DWORD& mask, int index, int on);
  void Invalidate();

  int m_archive = 0;
  int m_poly = 1;
  int m_arm = 0;
  int m_solo = 0;
  int m_inPhase = 1;
  int m_link = 0;
  int m_eqAutoPatch = 0;
  int m_input = -1;
  int m_output = -1;
  DWORD m_auxSends = 0;
  DWORD m_postFader = 0;
  float m_trim = 1.0f;
  LONG m_offset = 0;
  CString m_directory;
  CString m_name;
  CString m_comments;
  std::time_t m_created;
  std::time_t m_modified;
  std::unique_ptr<CAudTrackImp> m_imp;
  CAudEngineDocument* m_doc = nullptr;
  int m_number = -1;
  int m_selected = 0;
  int m_overMute = 0;
  int m_inputMonitor = 1;
};
