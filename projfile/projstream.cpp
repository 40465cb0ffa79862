#include "projfile/projstream.h"

#include <cstdlib>
#include <cstring>

#include "audio/base/audconfig.h"
#include "audio/base/auddocument.h"
#include "base/modversion.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "projfile/messages.h"

CProjMetrics g_ProjMetrics;

namespace {

constexpr char kHeader[CZarvoFile::kHeaderSize + 1] = "Korvanta ZARVO\x1A";

HRESULT SeekTo(IStream* stream, LONGLONG offset, DWORD origin, ULONGLONG* position = nullptr) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER at{};
  const HRESULT hr = stream->Seek(move, origin, &at);
  if (SUCCEEDED(hr) && position != nullptr) *position = at.QuadPart;
  return hr;
}

// S_OK with all bytes, S_FALSE for a short read, or the stream's error.
HRESULT ReadAll(IStream* stream, void* data, ULONG count) {
  ULONG read = 0;
  const HRESULT hr = stream->Read(data, count, &read);
  if (FAILED(hr)) return hr;
  return read == count ? S_OK : S_FALSE;
}

CString Message(UINT id) { return LoadStringRing(nullptr, id); }

}  // namespace

// ---- CProjMetrics ------------------------------------------------------------------------------

CProjMetrics::CProjMetrics() : CQVSPersistObject(MakePersistId(kClassId, 0)) { Reset(); }

CProjMetrics::CProjMetrics(const CProjMetrics& other) : CQVSPersistObject(other) {
  std::memcpy(m_fields, other.m_fields, sizeof m_fields);
  m_bValid = other.m_bValid;
}

CProjMetrics& CProjMetrics::operator=(const CProjMetrics& other) {
  if (this != &other) {
    std::memcpy(m_fields, other.m_fields, sizeof m_fields);
    m_bValid = other.m_bValid;
  }
  return *this;
}

void CProjMetrics::Reset() {
  for (std::int32_t& field : m_fields) field = 0;
  m_fields[kLowestMain] = 0x7FFFFFFF;
  m_bValid = 0;
}

HRESULT CProjMetrics::Measure(CSeq* seq) {
  Reset();
  if (seq == nullptr || seq->m_pAudBridge == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  for (int i = 0; i < seq->m_tracks.GetCount(); ++i) {
    int index = 0;
    CTrack* track = nullptr;
    seq->m_tracks.GetEntryAt(i, &index, &track);
    if (track == nullptr || index >= CTrack::kHiddenIndex) continue;
    ++m_fields[kTrackCount];
    const int port = track->GetPort();
    if (port >= 0) continue;
    const std::int32_t n = -static_cast<std::int64_t>(port) > 0x7FFFFFFF ? 0x7FFFFFFF : -port;
    if (n > m_fields[kHighestMain]) m_fields[kHighestMain] = n;
    if (n < m_fields[kLowestMain]) m_fields[kLowestMain] = n;
  }
  int count = 0;
  HRESULT hr = seq->m_pAudDoc->GetRequiredVirtualBusCount(&count);
  if (FAILED(hr)) return hr;
  m_fields[kMainsRequired] = count;
  hr = seq->m_pAudDoc->GetRequiredFxLoopCount(&count);
  if (FAILED(hr)) return hr;
  m_fields[kAuxRequired] = count;

  IAudConfig* config = kv::audio::InstalledAudConfig();
  if (config == nullptr) return E_FAIL;
  // Every getter is asked; the first failure is the answer.
  const HRESULT results[] = {config->GetNumVirtualMains(&m_fields[kMainsConfigured]),
                             config->GetMaxVirtualMains(&m_fields[kMainsMaximum]),
                             config->GetNumAuxBusses(&m_fields[kAuxConfigured]),
                             config->GetMaxAuxBusses(&m_fields[kAuxMaximum])};
  config->Release();
  for (HRESULT result : results) {
    if (FAILED(result)) return result;
  }
  m_bValid = 1;
  return S_OK;
}

void CProjMetrics::CheckBusLimits(CSeq* seq, int* status) {
  if (seq == nullptr || status == nullptr) return;
  CProjMetrics running;
  running.Measure(seq);  // what it could not measure stays at its reset value

  CString mains;
  CString aux;
  const int mainsNeeded = m_fields[kMainsRequired];
  const int auxNeeded = m_fields[kAuxRequired];
  if (mainsNeeded > running.m_fields[kMainsMaximum]) {
    mains.Format(Message(kMsgMainsOverMaximum).GetString(), mainsNeeded, running.m_fields[kMainsMaximum]);
    *status = 9;
  } else if (mainsNeeded > running.m_fields[kMainsConfigured]) {
    mains.Format(Message(kMsgMainsOverConfigured).GetString(), mainsNeeded, running.m_fields[kMainsConfigured]);
    *status = 7;
  }
  if (auxNeeded > running.m_fields[kAuxMaximum]) {
    aux.Format(Message(kMsgAuxOverMaximum).GetString(), auxNeeded, running.m_fields[kAuxMaximum]);
    *status = 10;
  } else if (auxNeeded > running.m_fields[kAuxConfigured]) {
    aux.Format(Message(kMsgAuxOverConfigured).GetString(), auxNeeded, running.m_fields[kAuxConfigured]);
    *status = 8;
  }

  UINT advice = 0;
  if (*status == 9 || *status == 10) {
    advice = kMsgReconfigureElsewhere;
  } else if (*status < 12) {
    advice = kMsgRaiseBusCount;
  } else {
    return;
  }
  seq->m_loadMessage.Format("%s%s%s", mains.GetString(), aux.GetString(), Message(advice).GetString());
}

HRESULT CProjMetrics::Persist(DWORD persistId, CPersistArchive* archive) {
  if (archive == nullptr) return E_POINTER;
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  for (std::int32_t& field : m_fields) {
    const HRESULT hr = archive->Transfer(4, &field);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- CZarvoFile --------------------------------------------------------------------------------

CZarvoFile::CZarvoFile(CSeq* seq) : CQVSPersistObject(MakePersistId(kClassId, 1)), m_pSeq(seq) {}

HRESULT CZarvoFile::Persist(DWORD persistId, CPersistArchive* archive) {
  if (archive == nullptr) return E_POINTER;
  const WORD version = PersistIdVersion(persistId);
  if (archive->IsStoring()) {
    if (version == 0) return S_OK;
    if (version == 1) return StoreBody(archive);
    return PERSIST_E_UNKNOWNVERSION;
  }
  if (version == 0) {
    if (m_pSeq != nullptr) m_pSeq->SetFileVersion("10.5.0.255");
    return PROJ_E_PRERELEASE;
  }
  if (version == 1) return LoadBody(archive);
  return PERSIST_E_UNKNOWNVERSION;
}

HRESULT CZarvoFile::WriteHeader(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  const HRESULT hr = stream->Write(kHeader, kHeaderSize, nullptr);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CZarvoFile::CheckHeader(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  char bytes[kHeaderSize] = {};
  ULONG read = 0;
  const HRESULT hr = stream->Read(bytes, kHeaderSize, &read);
  if (FAILED(hr)) return hr;
  if (read < static_cast<ULONG>(kHeaderSize) || std::memcmp(bytes, kHeader, kHeaderSize) != 0) return E_FAIL;
  return S_OK;
}

HRESULT CZarvoFile::IsProjectStream(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  ULONGLONG start = 0;
  HRESULT hr = SeekTo(stream, 0, STREAM_SEEK_CUR, &start);
  if (FAILED(hr)) return hr;

  // Chunk length and tag, then (for a nested form) the sub-chunk's, then the header.
  const auto test = [&]() -> HRESULT {
    for (int level = 0; level < 2; ++level) {
      std::uint64_t length = 0;
      std::uint32_t tag = 0;
      HRESULT r = ReadAll(stream, &length, 8);
      if (r != S_OK) return FAILED(r) ? r : S_FALSE;
      r = ReadAll(stream, &tag, 4);
      if (r != S_OK) return FAILED(r) ? r : S_FALSE;
      if (PersistIdClass(tag) != kClassId && PersistIdVersion(tag) > 1) return S_FALSE;
      if (PersistIdVersion(tag) == 0) break;
    }
    return CheckHeader(stream) == S_OK ? S_OK : S_FALSE;
  };
  const HRESULT result = test();
  hr = SeekTo(stream, static_cast<LONGLONG>(start), STREAM_SEEK_SET);
  if (FAILED(hr) && SUCCEEDED(result)) return hr;
  return result;
}

HRESULT CZarvoFile::ReadMetrics(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  ULONGLONG start = 0;
  HRESULT hr = SeekTo(stream, 0, STREAM_SEEK_CUR, &start);
  if (FAILED(hr)) return hr;
  m_nLoadMode = kLoadMetrics;
  const HRESULT loaded = Load(stream);
  m_nLoadMode = kLoadFull;
  hr = SeekTo(stream, static_cast<LONGLONG>(start), STREAM_SEEK_SET);
  return FAILED(loaded) ? loaded : hr;
}

HRESULT CZarvoFile::HasNoAudio(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  m_nLoadMode = kLoadToAudio;
  const HRESULT loaded = Load(stream);
  m_nLoadMode = kLoadFull;
  if (FAILED(loaded)) return loaded;
  std::uint32_t present = 0;
  const HRESULT hr = ReadAll(stream, &present, 4);
  if (FAILED(hr)) return hr;
  if (hr != S_OK) return E_FAIL;
  return present == 0 ? 1 : 0;
}

HRESULT CZarvoFile::StoreBody(CPersistArchive* archive) {
  if (m_pSeq == nullptr) return E_FAIL;
  IStream* stream = archive->GetStream();
  HRESULT hr = WriteHeader(stream);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = m_metrics.Measure(m_pSeq))) return hr;
  if (FAILED(hr = archive->TransferObject(&m_metrics))) return hr;
  g_ProjMetrics = m_metrics;

  ULONGLONG offsetField = 0;
  if (FAILED(hr = SeekTo(stream, 0, STREAM_SEEK_CUR, &offsetField))) return hr;
  std::int64_t audioOffset = 0;
  if (FAILED(hr = archive->Transfer(8, &audioOffset))) return hr;

  CString version;
  if (!GetModuleVersionString(nullptr, "FileVersion", version)) return E_FAIL;
  if (FAILED(hr = archive->TransferString(&version))) return hr;
  // From now on the project's file was written by this program.
  m_pSeq->SetFileVersion(version.GetString());

  m_pSeq->m_audioChunkPosition = 0;
  if (FAILED(hr = archive->TransferObject(m_pSeq))) return hr;

  ULONGLONG end = 0;
  if (FAILED(hr = SeekTo(stream, 0, STREAM_SEEK_CUR, &end))) return hr;
  if (FAILED(hr = SeekTo(stream, static_cast<LONGLONG>(offsetField), STREAM_SEEK_SET))) return hr;
  audioOffset = m_pSeq->m_audioChunkPosition;
  if (FAILED(hr = archive->Transfer(8, &audioOffset))) return hr;
  if (FAILED(hr = SeekTo(stream, static_cast<LONGLONG>(end), STREAM_SEEK_SET))) return hr;
  return S_OK;
}

HRESULT CZarvoFile::LoadBody(CPersistArchive* archive) {
  IStream* stream = archive->GetStream();
  HRESULT hr = CheckHeader(stream);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = archive->TransferObject(&m_metrics))) return hr;
  if (m_nLoadMode == kLoadMetrics) return S_OK;

  std::int64_t audioOffset = 0;
  if (FAILED(hr = archive->Transfer(8, &audioOffset))) return hr;
  if (m_nLoadMode == kLoadToAudio) {
    if (audioOffset < 0) return STG_E_SEEKERROR;
    hr = SeekTo(stream, audioOffset, STREAM_SEEK_SET);
    return FAILED(hr) ? hr : S_OK;
  }
  if (m_pSeq == nullptr) return E_FAIL;

  CString version;
  hr = archive->TransferString(&version);
  // A stored length beyond what remains is damage, not a foreign file.
  if (hr == STG_E_READFAULT) return LoadStatusToHresult(kLoadStatusCannotRead);
  if (FAILED(hr)) return hr;
  m_pSeq->SetFileVersion(version.GetString());
  if (IsPreReleaseVersion(version.GetString())) return PROJ_E_PRERELEASE;

  hr = archive->TransferObject(m_pSeq);
  return FAILED(hr) ? hr : S_OK;
}

void SplitVersionText(const char* text, int numbers[4]) {
  for (int i = 0; i < 4; ++i) numbers[i] = -1;
  const char* p = text;
  for (int i = 0; i < 4 && p != nullptr && *p != '\0'; ++i) {
    numbers[i] = std::atoi(p);
    p = std::strchr(p, '.');
    if (p != nullptr) ++p;
  }
}

bool IsPreReleaseVersion(const char* text) {
  int n[4];
  SplitVersionText(text != nullptr ? text : "", n);
  return n[0] == 10 && n[1] == 5 && n[2] == 0 && n[3] < 269;
}
