// CAudDocument: what the sequencer core uses of a project's audio document in the engine.
//
// The sequence creates and owns its audio document (null for a sequence made without audio).
// The engine's document implements these entries; called on the user-interface thread.
#pragma once

#include "automation/automation.h"
#include "audio/base/audevent.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/mix/fxbus.h"
#include "base/kvcomptr.h"
#include "platform/mfc/carray.h"
#include "platform/mfc/cstring.h"

class CAudTrack;
class ITimeConvert;

class CAudDocument {
 public:
  virtual ~CAudDocument() = default;

  // The document's filter graph with a reference added.
  virtual KVComPtr<IAudFilterGraph> GetFilterGraph() = 0;
  // The two dropout counters: dropouts the engine reported and those already acknowledged. They
  // differ while a dropout waits; forgiving makes the second take the value of the first.
  virtual void GetDropoutCounts(LONG* reported, LONG* acknowledged) {
    if (reported != nullptr) *reported = m_dropoutsReported;
    if (acknowledged != nullptr) *acknowledged = m_dropoutsAcknowledged;
  }
  virtual void ReportDropout() { ++m_dropoutsReported; }
  virtual void ForgiveDropouts() { m_dropoutsAcknowledged = m_dropoutsReported; }
  // The document's automation document with a reference added, null when it has none.
  virtual KVComPtr<IAutomationDoc> GetAutomationDocument() const = 0;

  // Engine tracks and track effect inserts, keyed by the model's track index. The defaults are a
  // document that holds none. (The track of an index is IAudDocumentServices::GetTrack.)
  // The indexes of the stored engine tracks, in the document's key order.
  virtual void GetTrackIndexes(CArray<int, int>& out) { out.RemoveAll(); }
  // Destroys the track stored under the index (if any), stores the given one and binds it.
  virtual void SetTrack(int /*index*/, CAudTrack* /*track*/) {}
  // 1 when nothing is stored or the track was destroyed; 0 when the graph cannot be invalidated.
  virtual int DestroyTrack(int /*index*/) { return 1; }
  virtual int DestroyFxInsert(int /*index*/) { return 1; }
  // Moves what is stored under the old index to the new one (kept free by the caller).
  virtual void RenumberTrack(int /*oldIndex*/, int /*newIndex*/) {}
  virtual void RenumberFxInsert(int /*oldIndex*/, int /*newIndex*/) {}
  // Exchanges the engine track and effect insert of the index with the other document.
  virtual void SwapTrackDocument(int /*index*/, CAudDocument* /*other*/) {}
  // The document's solo flag: 1 when any of its tracks is soloed.
  virtual int ScanForSoloTracks() { return 0; }
  // The insert of the index (no reference added); with create, made with its engine track.
  virtual IFxInsert* GetFxInsert(int /*trackIndex*/, int /*create*/) { return nullptr; }

  // Effect buses (no reference added); a loop index outside 0 .. loop count - 1 gives null, a
  // master index is not compared with the count. The setters take over the caller's reference
  // and release the object stored before.
  virtual IFxLoop* GetFxLoop(int /*index*/) { return nullptr; }
  virtual void SetFxLoop(int /*index*/, IFxLoop* loop) {
    if (loop != nullptr) loop->Release();
  }
  virtual IFxMaster* GetFxMaster(int /*index*/) { return nullptr; }
  virtual void SetFxMaster(int /*index*/, IFxMaster* master) {
    if (master != nullptr) master->Release();
  }
  // The configured numbers of loops and masters, read afresh from the engine's configuration.
  static int GetFxLoopCount() {
    auto* services = kv::audio::FxBusServices();
    return services != nullptr ? services->GetFxLoopCount() : 0;
  }
  static int GetFxMasterCount() {
    auto* services = kv::audio::FxBusServices();
    return services != nullptr ? services->GetFxMasterCount() : 0;
  }

  // Effects: the number in all inserts, loops and masters (E_NOTIMPL: not counted); soft synths
  // registered while their plug-in sits in a chain; the channel count a track plays with (0 for
  // no such track).
  virtual HRESULT GetFxCount(long* /*count*/) { return E_NOTIMPL; }
  virtual HRESULT CreateSoftSynth(const char* /*name*/, IUnknown* /*plugIn*/, const GUID& /*instance*/) {
    return S_OK;
  }
  virtual HRESULT DestroySoftSynth(IUnknown* /*plugIn*/) { return S_OK; }
  virtual int GetTrackMaxInterleave(int /*track*/) { return 0; }

  // Positions in samples: the loop range (-1, -1 for none), the now position, the punch points.
  virtual void SetLoop(LONG /*from*/, LONG /*thru*/) {}
  virtual void SetNowPosition(LONG /*sample*/) {}
  virtual void SetPunchEnabled(int /*enabled*/) {}
  virtual void SetPunchIn(LONG /*sample*/) {}
  virtual void SetPunchOut(LONG /*sample*/) {}
  virtual void SetCurrentCtrlValue(int /*channel*/, int /*controller*/, int /*value*/) {}
  virtual int GetCurrentCtrlValue(int /*a*/, int /*b*/) const { return -1; }

  // The document's sample format. A file of another format is refused (FALSE) once the document
  // holds audio; the defaults: 16 bits at 44100 Hz, any format accepted.
  virtual int GetBitDepth() const { return 16; }
  virtual int GetSampleRate() const { return 44100; }
  virtual BOOL SetBitDepth(int /*bits*/, int /*flag*/) { return TRUE; }
  virtual BOOL SetSampleRate(int /*rate*/, int /*flag*/) { return TRUE; }
  // The sequence's time converter (no reference added); null while the document has none.
  virtual ITimeConvert* GetTimeConverter() const { return nullptr; }
  // The document's default of the EQ auto-patch option; the default document keeps none.
  virtual int GetEQAutoPatch() const { return 0; }
  virtual void SetEQAutoPatch(int /*on*/) {}
  // A name for a new file that nobody else gets: in the folder (null: the data folder), with the
  // prefix and extension (null: "WAV"). The default asks the engine's clip services.
  virtual HRESULT MakeTempName(CString& out, const char* extension, const char* folder, const char* prefix) {
    return AudMakeTempName(this, out, extension, folder, prefix);
  }

  // The buses the document's tracks and sends need. The defaults: a document that needs none.
  virtual HRESULT GetRequiredVirtualBusCount(int* count) { return ZeroCount(count); }
  virtual HRESULT GetRequiredFxLoopCount(int* count) { return ZeroCount(count); }
  // The virtual main buses: hardware output (-1 none), interleave (1 mono, 2 stereo), description.
  virtual int GetVirtualBusCount() { return 0; }
  virtual int GetVirtualBusHardwareDest(int /*bus*/) { return -1; }
  virtual void SetVirtualBusHardwareDest(int /*bus*/, int /*output*/) {}
  virtual int GetVirtualBusInterleave(int /*bus*/) { return 2; }
  virtual void SetVirtualBusInterleave(int /*bus*/, int /*interleave*/) {}
  virtual CString GetVirtualBusDescription(int /*bus*/) { return CString(); }
  virtual void SetVirtualBusDescription(int /*bus*/, const char* /*text*/) {}

 private:
  static HRESULT ZeroCount(int* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }

  LONG m_dropoutsReported = 0;
  LONG m_dropoutsAcknowledged = 0;
};