// An audio engine for project files in tests: an audio document with bus settings, the engine's
// configuration, its audio chunk and last error, and effect buses that are all end markers; and
// sequences made on it, saved into and loaded from memory files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audconfig.h"
#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "audio/mix/fxbus.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "projfile/install.h"
#include "core/tests/audio_fakes.h"
#include "testing/audconfig_stub.h"
#include "testing/automation_stubs.h"

namespace kvtest {

// An automation document whose stored form is a 4-byte marker; counts its InitNew calls and
// answers for connection groups when a test gives it some.
class ProjectAutomation final : public AutomationDocStub, public IPersistStream, public IPersistStreamInit {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IPersistStream) {
      *ppv = static_cast<IPersistStream*>(this);
      return S_OK;
    }
    if (iid == IID_IPersistStreamInit) {
      *ppv = static_cast<IPersistStreamInit*>(this);
      return S_OK;
    }
    if (iid == IID_IParamConnectionGroups && groups != nullptr) {
      groups->AddRef();
      *ppv = groups;
      return S_OK;
    }
    if (iid == IID_IAutomationRenderer && renderer != nullptr) {
      renderer->AddRef();
      *ppv = renderer;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    ++loads;
    if (loadAnswer != S_OK) return loadAnswer;
    ULONG read = 0;
    DWORD marker = 0;
    if (FAILED(stream->Read(&marker, 4, &read)) || read != 4 || marker != kMarker) return E_FAIL;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override { return stream->Write(&kMarker, 4, nullptr); }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT InitNew() override {
    ++initNewCalls;
    return initNewResult;
  }

  static constexpr DWORD kMarker = 0xA070D0C0;
  int initNewCalls = 0;
  HRESULT initNewResult = S_OK;
  int loads = 0;
  HRESULT loadAnswer = S_OK;  // another answer replaces the marker check
  IParamConnectionGroups* groups = nullptr;  // not owned
  IAutomationRenderer* renderer = nullptr;    // not owned
};

// A document with settable bus needs and a table of virtual main buses.
class FakeDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<ProjectAutomation*>(&automation));
  }
  HRESULT GetRequiredVirtualBusCount(int* count) override {
    *count = mainsRequired;
    return S_OK;
  }
  HRESULT GetRequiredFxLoopCount(int* count) override {
    *count = auxRequired;
    return S_OK;
  }
  struct Bus {
    int destination = -1;
    int interleave = 2;
    std::string description;
  };
  int GetVirtualBusCount() override { return static_cast<int>(buses.size()); }
  int GetVirtualBusHardwareDest(int bus) override { return At(bus).destination; }
  void SetVirtualBusHardwareDest(int bus, int output) override { At(bus).destination = output; }
  int GetVirtualBusInterleave(int bus) override { return At(bus).interleave; }
  void SetVirtualBusInterleave(int bus, int interleave) override { At(bus).interleave = interleave; }
  CString GetVirtualBusDescription(int bus) override { return CString(At(bus).description.c_str()); }
  void SetVirtualBusDescription(int bus, const char* text) override { At(bus).description = text; }

  Bus& At(int bus) {
    if (bus >= static_cast<int>(buses.size())) buses.resize(static_cast<size_t>(bus) + 1);
    return buses[static_cast<size_t>(bus)];
  }

  ProjectAutomation automation;
  CountingGraph graph;
  int mainsRequired = 0;
  int auxRequired = 0;
  std::vector<Bus> buses;
};

class FakeConfig final : public kvtest::AudConfigStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetNumVirtualMains(int* v) override { return Give(v, mainsConfigured); }
  HRESULT GetMaxVirtualMains(int* v) override { return Give(v, mainsMaximum); }
  HRESULT GetNumAuxBusses(int* v) override { return Give(v, auxConfigured); }
  HRESULT GetMaxAuxBusses(int* v) override { return Give(v, auxMaximum); }
  HRESULT GetActiveOutputCount(int* v) override { return Give(v, outputs); }
  HRESULT GetVolMethod(int* v) override { return Give(v, 0); }

  int mainsConfigured = 2;
  int mainsMaximum = 8;
  int auxConfigured = 2;
  int auxMaximum = 8;
  int outputs = 2;
  int refs = 0;

 private:
  static HRESULT Give(int* out, int value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }
};

// A clip of a number of samples; stored as those 4 bytes.
class SampleClip final : public CAudEvent {
 public:
  explicit SampleClip(LONG samples) : samples(samples) {}
  CAudEvent* CreateClone() const override { return new SampleClip(*this); }
  LONG GetDuration() const override { return samples; }
  void SetAnchorPoint(LONG sample) override { anchor = sample; }
  LONG GetAnchorPoint() const override { return anchor; }
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  // Records what it is handed; the clip takes the samples a test sets.
  int ImportRiffWave(CAudDocument*, const char* path, CAudEvent*, LONG position, int, int, LONGLONG*) override {
    imports.push_back({path != nullptr ? path : "", position});
    samples = importSamples;
    return importResult;
  }
  // The fake loop-remix block: a beat count.
  int LoadLoopRemixProps(CFile& file) override {
    std::uint32_t stored = 0;
    if (file.Read(&stored, 4) != 4) return 0;
    beats = stored;
    return 1;
  }
  LONG samples;
  LONG anchor = 0;
  std::uint32_t beats = 0;

  struct Import {
    std::string path;
    LONG position;
  };
  static inline std::vector<Import> imports;
  static inline LONG importSamples = 0;
  static inline int importResult = 0;
};

// The engine's clip records and audio chunk ("CHNK" and the clip count), and its last error.
class FakeClips final : public kv::audio::IAudClipServices {
 public:
  CAudEvent* CreateAudEvent() override { return new SampleClip(0); }
  int WriteClip(CFile& file, const CAudEvent* clip) override {
    const LONG samples = clip != nullptr ? clip->GetDuration() : 0;
    file.Write(&samples, 4);
    return 1;
  }
  int ReadClip(CFile& file, CAudEvent** clip, int*) override {
    LONG samples = 0;
    if (file.Read(&samples, 4) != 4) return Fail(kAudFileUnreadable);
    *clip = new SampleClip(samples);
    return 1;
  }
  AudStatus GetLastError(unsigned* code, LONG* hr) override {
    const AudStatus status = lastError;
    if (code != nullptr) *code = lastCode;
    if (hr != nullptr) *hr = lastDetail;
    lastError = kAudOk;
    lastCode = 0;
    lastDetail = S_OK;
    return status;
  }
  int CreateChunk(CFile& file) override {
    chunkFile = &file;
    chunkClips = 0;
    file.Write("CHNK", 4);
    return 1;
  }
  int AddToChunk(const CAudEvent*) override {
    ++chunkClips;
    return 1;
  }
  int SaveChunk() override {
    chunkFile->Write(&chunkClips, 4);
    return 1;
  }
  int ReadChunk(CAudDocument*, CFile& file) override {
    char id[4] = {};
    int clips = 0;
    if (file.Read(id, 4) != 4 || std::memcmp(id, "CHNK", 4) != 0 || file.Read(&clips, 4) != 4) {
      return Fail(kAudFileUnreadable);
    }
    chunksRead.push_back(clips);
    lastError = chunkWarning;
    return 1;
  }
  int BeginDeferLoadToMem() override {
    deferCalls += 'b';
    return beginResult;
  }
  int EndDeferLoadToMem() override {
    deferCalls += 'e';
    return endResult;
  }
  int AbortDeferLoadToMem() override {
    deferCalls += 'a';
    return 1;
  }
  void CloseArchive() override { ++closes; }
  int PreLoadBundle(CAudDocument*, const char* path) override {
    bundlesPrepared.push_back(path != nullptr ? path : "");
    return prepareResult;
  }
  // The fake chunk of names: a count, then per reference two names of a length byte each.
  int GetFileRefs(CFile& file, std::vector<std::string>* first, std::vector<std::string>* second) override {
    first->clear();
    second->clear();
    BYTE count = 0;
    if (file.Read(&count, 1) != 1) return Fail(kAudFileUnreadable);
    for (int i = 0; i < count * 2; ++i) {
      BYTE length = 0;
      std::string name;
      if (file.Read(&length, 1) != 1) return Fail(kAudFileUnreadable);
      name.resize(length);
      if (length > 0 && file.Read(name.data(), length) != length) return Fail(kAudFileUnreadable);
      (i % 2 == 0 ? first : second)->push_back(name);
    }
    return 1;
  }

  int Fail(AudStatus status) {
    lastError = status;
    return 0;
  }

  AudStatus lastError = kAudOk;
  // What a chunk that was read leaves as the last error (files it names missing, say).
  AudStatus chunkWarning = kAudOk;
  unsigned lastCode = 0;
  LONG lastDetail = S_OK;
  CFile* chunkFile = nullptr;
  int chunkClips = 0;
  std::vector<int> chunksRead;
  int closes = 0;
  std::vector<std::string> bundlesPrepared;
  int prepareResult = 1;
  // The deferral's calls in order: b(egin), e(nd), a(bort).
  std::string deferCalls;
  int beginResult = 1;
  int endResult = 1;
};

// An engine with an effect factory and no configured effect buses: each bus block is its end
// marker.
class NoFxBuses final : public kv::audio::IFxBusServices, public IFxFactory {
 public:
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return 0; }
  int GetFxMasterCount() override { return 0; }
  int GetAuxBusCount() override { return 0; }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
};

// A bridge that counts the synchronisations of the engine's tracks instead of making them.
class CountingBridge final : public CSeqAudBridge {
 public:
  using CSeqAudBridge::CSeqAudBridge;
  void ResyncAudTracks(int) override { ++resyncs; }
  int resyncs = 0;
};

// A new sequence on a document of the test's (taken over; deleted on failure) with a bridge on it.
inline CSeq* NewSeqOnDocument(CAudDocument* doc) {
  CSeq* seq = CSeq::Create(nullptr);
  if (seq == nullptr) {
    delete doc;
    return nullptr;
  }
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = doc;
  if (seq->m_pAudBridge == nullptr) seq->m_pAudBridge = new CSeqAudBridge(seq);
  return seq;
}

// Installs the fakes for its lifetime and makes sequences on them.
class FakeProjectEngine {
 public:
  FakeProjectEngine() {
    kv::projfile::InstallProjectFiles();
    kv::audio::SetAudClipServices(&clips);
    kv::audio::SetAudConfig(&config);
    kv::audio::SetFxBusServices(&buses);
  }
  ~FakeProjectEngine() {
    for (CSeq* seq : made) CSeq::Destroy(seq);
    kv::audio::SetAudClipServices(nullptr);
    kv::audio::SetAudConfig(nullptr);
    kv::audio::SetFxBusServices(nullptr);
  }
  FakeProjectEngine(const FakeProjectEngine&) = delete;
  FakeProjectEngine& operator=(const FakeProjectEngine&) = delete;

  // A sequence with a fake document and a bridge; destroyed with the engine unless the caller
  // takes it (and destroys it with CSeq::Destroy).
  CSeq* NewSeq(bool keep = true) {
    CSeq* seq = NewSeqOnDocument(new FakeDocument());
    if (seq != nullptr && keep) made.push_back(seq);
    return seq;
  }
  static FakeDocument* Doc(CSeq* seq) { return static_cast<FakeDocument*>(seq->m_pAudDoc); }

  // A sequence with one MIDI track of a few notes.
  CSeq* OneMidiTrack() {
    CSeq* seq = NewSeq();
    CTrack* track = CTrack::Create(seq, 0, 0);
    track->SetName("Piano");
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (TIME t : {0, 480, 960}) {
      CEvent note(CEvent::kNote);
      note.SetXTime(t);
      note.SetDuration(240);
      stream->InsertEventAt(stream->GetEventCount(), &note);
    }
    return seq;
  }

  FakeClips clips;
  FakeConfig config;
  NoFxBuses buses;
  std::vector<CSeq*> made;
};

// The bytes SaveFile writes for the sequence, with its status.
inline std::vector<BYTE> SaveBytes(CSeq* seq, int* status = nullptr) {
  CMemFile file;
  const int result = seq->SaveFile(&file);
  if (status != nullptr) *status = result;
  const UINT length = static_cast<UINT>(file.GetLength());
  std::vector<BYTE> bytes(length);
  file.SeekToBegin();
  if (length > 0) file.Read(bytes.data(), length);
  return bytes;
}

// The saved projects the loader tests and the fuzzer start from.
inline std::vector<std::vector<BYTE>> SavedProjects(const std::string& folder) {
  std::vector<std::vector<BYTE>> projects;
  for (const char* name : {"one_midi_track.kvp", "mixed_tracks.kvp"}) {
    CFile file;
    if (!file.Open((folder + "/" + name).c_str(), CFile::modeRead)) continue;
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    projects.push_back(std::move(bytes));
  }
  return projects;
}

// LoadFile over a memory file of the bytes.
inline int LoadBytes(CSeq* seq, const std::vector<BYTE>& bytes, const char* path = nullptr) {
  std::vector<BYTE> copy(bytes);
  CMemFile file(copy.empty() ? nullptr : copy.data(), static_cast<UINT>(copy.size()));
  return seq->LoadFile(&file, path);
}

// The stream of the index on the track of the index; null when there is none.
inline CStream* StreamAt(CSeq* seq, int track, int index = 0) {
  CTrack* t = seq->GetTrack(track);
  if (t == nullptr || t->GetStreams()->GetCount() <= index) return nullptr;
  return t->GetStreams()->GetItem(index);
}

}  // namespace kvtest
