// The stored form of a sequence: the whole project model in one chunk, and the clip table of the
// project stream.
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "audio/base/audprogress.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/fxbus.h"
#include "core/audiotally.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/loadclips.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/olestreamfile.h"
#include "core/auderror.h"
#include "core/seqrecords.h"

// ---- the engine-less project records ----------------------------------------------------------

namespace kv::projfile {
namespace {

bool HasAudioEvents(CSeq* seq) {
  const int tracks = seq->m_tracks.GetCount();
  for (int t = 0; t < tracks; ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      const int events = stream->GetEventCount();
      for (int e = 0; e < events; ++e) {
        if (stream->GetChildAt(e)->GetKind() == CEvent::kAudio) return true;
      }
    }
  }
  return false;
}

class NoEngineRecords final : public ISeqRecordServices {
 public:
  HRESULT SaveSeqAudioChunk(CFile* file, CSeq* seq) override {
    if (HasAudioEvents(seq)) return MakeHresult(0x8CA20005);
    const std::uint32_t present = 0;
    file->Write(&present, sizeof present);
    return S_OK;
  }
  HRESULT LoadSeqAudioChunk(CFile* file, CSeq*) override {
    std::uint32_t present = 0;
    if (file->Read(&present, sizeof present) != sizeof present) present = 0;
    return present == 0 ? S_OK : E_FAIL;
  }
  HRESULT CheckProjectBusCounts(CSeq* seq) override { return seq != nullptr && seq->m_pAudDoc != nullptr ? S_OK : E_FAIL; }
};

NoEngineRecords g_noEngineRecords;
std::atomic<ISeqRecordServices*> g_seqRecordServices{nullptr};

}  // namespace

void SetSeqRecordServices(ISeqRecordServices* services) {
  g_seqRecordServices.store(services, std::memory_order_release);
}

ISeqRecordServices& SeqRecordServices() {
  ISeqRecordServices* services = g_seqRecordServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : g_noEngineRecords;
}

}  // namespace kv::projfile

// ---- the clip table ---------------------------------------------------------------------------

HRESULT SaveClipRecords(CPersistArchive* archive, CSeq* seq) {
  if (archive == nullptr || seq == nullptr) return E_POINTER;
  // Which clips are written already, in a hash set: the sorted dictionary would move half its
  // entries for each new clip. The sequence's dictionary serves while loading only; a save leaves
  // it empty.
  seq->m_clips.RemoveAll();
  std::unordered_set<GUID, kv::core::GuidHash> written;
  HRESULT hr = S_OK;
  const int tracks = seq->m_tracks.GetCount();
  for (int t = 0; t < tracks && SUCCEEDED(hr); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount() && SUCCEEDED(hr); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream->GetEventCount() == 0) continue;
      GUID id{};
      stream->GetClipId(&id);
      if (written.count(id) != 0) continue;
      auto* clip = dynamic_cast<CClip*>(stream->GetClipPtr());
      if (clip == nullptr) {
        hr = E_FAIL;
        break;
      }
      if (FAILED(hr = archive->Transfer(sizeof(GUID), &id))) break;
      if (FAILED(hr = archive->TransferObject(clip))) break;
      written.insert(id);
    }
  }
  if (SUCCEEDED(hr)) {
    GUID end = GUID_NULL;
    hr = archive->Transfer(sizeof(GUID), &end);
  }
  seq->m_clips.RemoveAll();
  return hr;
}

HRESULT LoadClipRecords(CPersistArchive* archive, CSeq* seq) {
  if (archive == nullptr || seq == nullptr) return E_POINTER;
  for (;;) {
    GUID id{};
    HRESULT hr = archive->Transfer(sizeof(GUID), &id);
    if (FAILED(hr)) return hr;
    if (id == GUID_NULL) return S_OK;
    IClip* found = nullptr;
    if (!seq->m_clips.Lookup(id, &found)) return E_FAIL;
    auto* clip = dynamic_cast<CClip*>(found);
    if (clip == nullptr) return E_FAIL;
    if (FAILED(hr = archive->TransferObject(clip))) return hr;
    clip->SetGuid(id);
  }
}

// ---- the sequence -----------------------------------------------------------------------------

namespace {

// A record that a helper writes or reads through a file over the archive's stream; the file's
// exceptions become the HRESULT they carry.
template <class Body>
HRESULT WithFile(CPersistArchive* archive, Body body) {
  COleStreamFile file(archive->GetStream());
  HRESULT hr;
  try {
    hr = body(file);
  } catch (const CException& e) {
    hr = kv::HResultFromException(e);
  }
  file.Detach();
  return hr;
}

// A load-problem status after ReportLoadProblem: 21 goes on, anything else ends the operation.
HRESULT StatusResult(CSeq* seq, int status) {
  status = seq->ReportLoadProblem(status);
  return status == kLoadStatusOk ? S_OK : MakeHresult(0x8CA20000u | static_cast<std::uint32_t>(status));
}

// The smallest nested chunk, and a bank or track record: 4-byte number plus a chunk.
constexpr ULONGLONG kNumberedChunk = 4 + 12;

// Whatever ends the operation, the store links of this save or load are forgotten, and after a
// failed load so is the discard set: both would otherwise keep pointers into a model that the
// caller may destroy or load again.
class LoadScope {
 public:
  LoadScope(CSeq* seq, bool storing) : m_seq(seq), m_storing(storing) {}
  ~LoadScope() {
    CStream::ClearStoreLinks();
    if (!m_storing && !m_done) m_seq->m_discardSet.RemoveAll();
  }
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;
  void Done() { m_done = true; }

 private:
  CSeq* m_seq;
  bool m_storing;
  bool m_done = false;
};

// Without an effect factory the loader cannot make bus holders, and a project saved then holds
// nothing but the block's end marker: that marker is consumed so the rest reads in step.
int SkipBusBlockWithoutFactory(CFile* file) {
  unsigned char bytes[4] = {};
  if (file->Read(bytes, 4) != 4) return kLoadStatusCannotRead;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(v) == CSeqAudBridge::kEndOfBlock ? kLoadStatusOk : kLoadStatusCannotRead;
}

}  // namespace

HRESULT CSeq::Persist(DWORD persistId, CPersistArchive* archive) {
  if (archive == nullptr) return E_POINTER;
  if (m_pAudDoc == nullptr) return E_FAIL;
  const WORD version = PersistIdVersion(persistId);
  const bool storing = archive->IsStoring() != 0;
  if (version == 0 && storing) return S_OK;
  if (version > 1) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;

  if (version == 1) {
    if (const int count = ProjectMainBusCount(); count != 0) {
      CMainBusConfig config(count, this);
      if (FAILED(hr = archive->TransferObject(&config))) return hr;
    }
    if (const int count = ProjectAuxBusCount(); count != 0) {
      CAuxBusConfig config(count, this);
      if (FAILED(hr = archive->TransferObject(&config))) return hr;
    }
  }

  {
    KVComPtr<IAutomationDoc> automation = m_pAudDoc->GetAutomationDocument();
    if (!automation) return E_FAIL;
    // The automation document's own interface is IPersistStreamInit; a pointer handed out for
    // IPersistStream need not be one, so that is only the fall-back.
    const auto transfer = [&](auto* persist) {
      HRESULT result = storing ? persist->Save(archive->GetStream(), TRUE) : persist->Load(archive->GetStream());
      persist->Release();
      return result;
    };
    IPersistStreamInit* init = nullptr;
    IPersistStream* plain = nullptr;
    if (SUCCEEDED(automation->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&init))) && init != nullptr) {
      hr = transfer(init);
    } else if (SUCCEEDED(hr = automation->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&plain))) && plain != nullptr) {
      hr = transfer(plain);
    } else {
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    if (SUCCEEDED(hr) && !storing) hr = CheckProjectBusCounts(this);
    if (FAILED(hr)) return hr;
  }

  std::int32_t clock = m_nClock;
  if (FAILED(hr = archive->Transfer(4, &clock))) return hr;
  m_nClock = clock;
  std::int32_t timebase = m_pTimeServer != nullptr ? m_pTimeServer->GetTimebase() : m_nTimebase;
  if (FAILED(hr = archive->Transfer(4, &timebase))) return hr;
  if (!storing && SUCCEEDED(SetTimebase(timebase))) m_nTimebase = timebase;  // a refusal is ignored

  std::int32_t autoPunch = m_bAutoPunch;
  LONGLONG punchIn = m_punchIn;
  LONGLONG punchOut = m_punchOut;
  if (FAILED(hr = archive->TransferBool(&autoPunch))) return hr;
  if (FAILED(hr = archive->Transfer(8, &punchIn))) return hr;
  if (FAILED(hr = archive->Transfer(8, &punchOut))) return hr;

  std::int32_t flag = m_bRecordReplace;
  if (FAILED(hr = archive->TransferBool(&flag))) return hr;
  m_bRecordReplace = flag;
  flag = m_bTakesInOwnTracks;
  if (FAILED(hr = archive->TransferBool(&flag))) return hr;
  m_bTakesInOwnTracks = flag;
  flag = m_bMediaPlayerMark;
  if (FAILED(hr = archive->TransferBool(&flag))) return hr;
  m_bMediaPlayerMark = flag;
  for (CString* text : {&m_title, &m_subtitle, &m_instructions, &m_author, &m_copyright, &m_keywords, &m_description}) {
    if (FAILED(hr = archive->TransferString(text))) return hr;
  }
  if (storing) {
    if (FAILED(hr = archive->TransferString(&m_fileVersion))) return hr;
  } else {
    CString dropped;
    if (FAILED(hr = archive->TransferString(&dropped))) return hr;
  }
  flag = m_bCopyrightFromFile;
  if (FAILED(hr = archive->TransferBool(&flag))) return hr;
  m_bCopyrightFromFile = flag;

  CMarkerMap* markers = GetMarkerMap();
  CMeterMap* meters = GetMeterMap();
  CTempoMap* tempos = GetTempoMap();
  if (markers == nullptr || meters == nullptr || tempos == nullptr) return E_FAIL;
  for (IPersistStreamInit* object : std::initializer_list<IPersistStreamInit*>{
           &m_shuttle, &m_output, &m_input, &m_chan2Track, &m_metronome, &m_midiEcho, &m_bags, &m_soundFonts,
           markers, meters, tempos}) {
    if (FAILED(hr = archive->TransferObject(object))) return hr;
  }

  if (!storing) {
    // The markers are compared through the meter and tempo maps stored after them.
    markers->SortKeepingOrder();
    m_bAutoPunch = autoPunch;
    m_pAudDoc->SetPunchEnabled(autoPunch);
    SetPunchIn(punchIn);
    SetPunchOut(punchOut);
  }

  std::int32_t banks = m_sysxBanks.GetCount();
  if (FAILED(hr = archive->Transfer(4, &banks))) return hr;
  if (!storing) {
    if (banks < 0) return PERSIST_E_BADCONTENT;
    if (FAILED(hr = archive->CheckCount(static_cast<ULONGLONG>(banks), kNumberedChunk))) return hr;
  }
  for (int i = 0; i < banks; ++i) {
    std::int32_t number = 0;
    CSysxBank* bank = nullptr;
    if (storing) m_sysxBanks.GetEntryAt(i, &number, &bank);
    if (FAILED(hr = archive->Transfer(4, &number))) return hr;
    if (!storing) {
      bank = CSysxBank::Create(this, number);
      if (bank == nullptr) return E_OUTOFMEMORY;
    }
    if (FAILED(hr = archive->TransferObject(bank))) return hr;
  }

  if (!CAudEvent::BeginDeferLoadToMem()) return E_OUTOFMEMORY;
  hr = WithFile(archive, [&](COleStreamFile& file) -> HRESULT {
    if (storing) {
      ULARGE_INTEGER position{};
      LARGE_INTEGER zero{};
      if (const HRESULT seek = archive->GetStream()->Seek(zero, STREAM_SEEK_CUR, &position); FAILED(seek)) return seek;
      m_audioChunkPosition = static_cast<LONGLONG>(position.QuadPart);
      return SaveSeqAudioChunk(&file, this);
    }
    return LoadSeqAudioChunk(&file, this);
  });
  {
    int status = kLoadStatusOk;
    const HRESULT converted = StatusFromEngineError(&status);
    ReportLoadProblem(status);
    if (FAILED(converted)) hr = converted;
  }
  if (FAILED(hr)) {
    CAudEvent::EndDeferLoadToMem();
    return hr;
  }

  LoadScope scope(this, storing);
  CStream::ClearStoreLinks();

  std::int32_t tracks = m_tracks.GetCount();
  hr = archive->Transfer(4, &tracks);
  if (SUCCEEDED(hr) && !storing) {
    if (tracks < 0) {
      hr = PERSIST_E_BADCONTENT;
    } else {
      hr = archive->CheckCount(static_cast<ULONGLONG>(tracks), kNumberedChunk);
    }
  }
  const LONG total = SUCCEEDED(hr) ? tracks + 2 : 2;
  CAudProgress progress(storing ? "Speichere Projekt..." : "\xC3\x96" "ffne Projekt...", 0);
  std::optional<kv::core::CLoadAudioTally> audioTally;
  std::optional<kv::core::CLoadClipIndex> clipIndex;
  if (!storing) {
    audioTally.emplace(this);
    clipIndex.emplace(this);
  }
  for (int i = 0; SUCCEEDED(hr) && i < tracks; ++i) {
    std::int32_t index = 0;
    CTrack* track = nullptr;
    if (storing) m_tracks.GetEntryAt(i, &index, &track);
    if (FAILED(hr = archive->Transfer(4, &index))) break;
    if (!storing) {
      track = CTrack::Create(this, index, 0);
      if (track == nullptr) {
        hr = E_OUTOFMEMORY;
        break;
      }
    }
    if (FAILED(hr = archive->TransferObject(track))) break;
    if (audioTally) audioTally->Changed(track, 0);
    progress.Update(i + 1, total);
  }
  audioTally.reset();
  clipIndex.reset();
  if (!CAudEvent::EndDeferLoadToMem() && SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;

  {
    CRemoteControlMgr* remote = m_pMidiAutomationHost != nullptr ? m_pMidiAutomationHost->GetRemoteControlMgr() : nullptr;
    if (remote == nullptr) return E_FAIL;
    int status = kLoadStatusOk;
    hr = WithFile(archive, [&](COleStreamFile& file) -> HRESULT {
      if (storing) {
        return remote->Save(&file, nullptr, &status);
      } else {
        remote->Load(&file, this, &status, m_pMidiAutomationHost->GetAutomationDocument());
      }
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (FAILED(hr = StatusResult(this, status))) return hr;
  }

  {
    CVideoTrack* video = TheVideoPlayer().GetVideoTrack(m_pAudDoc);
    if (video == nullptr) return E_FAIL;
    hr = WithFile(archive, [&](COleStreamFile& file) {
      return storing ? video->SaveClips(file) : video->LoadClips(file, 0);
    });
    if (FAILED(hr)) return hr;
    progress.Update(tracks + 1, total);
  }

  if (m_pAudBridge == nullptr) return E_FAIL;
  for (int masters = 1; masters >= 0; --masters) {
    int status = kLoadStatusOk;
    hr = WithFile(archive, [&](COleStreamFile& file) -> HRESULT {
      if (storing) {
        const int saved = masters != 0 ? m_pAudBridge->SaveFxMasters(&file, 0) : m_pAudBridge->SaveFxLoops(&file, 0);
        return saved != 0 ? S_OK : E_FAIL;
      }
      if (AudGetFxFactory(nullptr) == 0) {
        status = SkipBusBlockWithoutFactory(&file);
      } else {
        status = masters != 0 ? m_pAudBridge->LoadFxMasters(&file, 1) : m_pAudBridge->LoadFxLoops(&file, 1);
      }
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    if (!storing && FAILED(hr = StatusResult(this, status))) return hr;
    progress.Update(tracks + 2 - masters, total);
  }

  if (FAILED(hr = storing ? SaveClipRecords(archive, this) : LoadClipRecords(archive, this))) return hr;

  if (!storing) {
    for (int i = m_discardSet.GetCount() - 1; i >= 0; --i) CStream::Destroy(m_discardSet.GetAt(i));
    m_discardSet.RemoveAll();
    const int hardwarePorts = kv::midi::TransportControl().GetMidiOutDeviceCount();
    for (int t = 0; t < m_tracks.GetCount(); ++t) {
      CTrack* track = m_tracks.GetItem(t);
      const GUID& synth = track->GetStrip().GetSynthClassId();
      if (synth == GUID_NULL) continue;
      for (int s = 0; s < m_softSynths.GetCount(); ++s) {
        CMidiOutSoftware* output = m_softSynths.GetItem(s);
        if (output != nullptr && output->GetClassId() == synth) {
          track->SetPort(hardwarePorts + s);
          break;
        }
      }
    }
    m_pAudBridge->ResyncAudTracks(0);
    const CSeqShuttleProps shuttle = m_shuttle;
    SetShuttleProps(shuttle);
  }

  LONGLONG now = storing ? GetNowTime().GetUTicks() : 0;
  if (FAILED(hr = archive->Transfer(8, &now))) return hr;
  if (!storing) SetNowTime(CXTime(m_pTimeServer, XTimeUTicks{now}));

  progress.Update(total, total);
  scope.Done();
  return S_OK;
}
