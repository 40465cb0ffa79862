// The stored form of a track: its own fields, its strip, layouts and connection set, and each of
// its streams as a complete chunk.
#include <cstdint>

#include "core/audiotally.h"
#include "core/layouts.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackconnections.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/olestreamfile.h"

namespace {

// The smallest stream chunk: its 12-byte header.
constexpr ULONGLONG kMinChunk = 12;

// The staff pair has its own little versioned record; only version 0 exists.
HRESULT PersistStaffPair(DWORD version, std::int32_t* clef, std::int32_t* splitKey, CPersistArchive* archive) {
  if (version != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr = archive->Transfer(4, clef);
  if (FAILED(hr)) return hr;
  return archive->Transfer(4, splitKey);
}

// The connection set reads and writes its record through a file over the archive's stream, at the
// stream's current position. Returns the set's status, or 4 when the file failed underneath it.
int TransferConnections(CTrackConnections* set, CSeq* seq, CPersistArchive* archive) {
  COleStreamFile file(archive->GetStream());
  int status = kLoadStatusOk;
  try {
    if (archive->IsStoring()) {
      set->Save(&file, seq, &status);
    } else {
      set->Load(&file, seq, &status, 0);
    }
  } catch (const CException&) {
    status = kLoadStatusCannotRead;
  }
  file.Detach();
  return status;
}

}  // namespace

HRESULT CTrack::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  const bool storing = archive->IsStoring() != 0;
  HRESULT hr;

  std::int32_t hidden = m_bHidden;
  if (FAILED(hr = archive->TransferBool(&hidden))) return hr;
  m_bHidden = hidden;
  if (FAILED(hr = archive->TransferObject(&m_strip))) return hr;
  const int bankSelMethod = m_strip.GetBankSelMethod();

  if (storing) {
    if (FAILED(hr = archive->TransferString(&m_name))) return hr;
  } else {
    CString name;
    if (FAILED(hr = archive->TransferString(&name))) return hr;
    CBaseSeqCont::SetName(name.GetString());
  }
  if (FAILED(hr = archive->TransferString(&m_description))) return hr;
  if (FAILED(hr = PersistStaffPair(0, &m_nStaffClef, &m_nStaffSplitKey, archive))) return hr;

  BYTE hasPerc = m_pPercLayout != nullptr ? 1 : 0;
  if (FAILED(hr = archive->Transfer(1, &hasPerc))) return hr;
  if (hasPerc != 0) {
    if (!storing && m_pPercLayout == nullptr) {
      m_pPercLayout = CPercLayout::Create();
      if (m_pPercLayout == nullptr) return E_OUTOFMEMORY;
    }
    if (FAILED(hr = archive->TransferObject(m_pPercLayout))) return hr;
  }
  if (m_pTabLayout == nullptr) return E_FAIL;
  if (FAILED(hr = archive->TransferObject(m_pTabLayout))) return hr;

  if (m_pConnections == nullptr) return E_FAIL;
  CSeq* seq = GetSeq();
  int status = TransferConnections(m_pConnections, seq, archive);
  if (seq != nullptr) status = seq->ReportLoadProblem(status);
  if (status != kLoadStatusOk) return MakeHresult(0x8CA20000u | static_cast<std::uint32_t>(status));

  std::int32_t count = m_streams.GetCount();
  if (FAILED(hr = archive->Transfer(4, &count))) return hr;
  if (!storing) {
    // Every stream is a chunk of its own: a count that cannot fit what remains is damage.
    if (count < 0) return PERSIST_E_BADCONTENT;
    if (FAILED(hr = archive->CheckCount(static_cast<ULONGLONG>(count), kMinChunk))) return hr;
  }
  for (int i = 0; i < count; ++i) {
    CStream* stream = nullptr;
    if (storing) {
      stream = m_streams.GetItem(i);
    } else {
      stream = CStream::Create(this, 1, CStream::kClipStream);
      if (stream == nullptr) return E_OUTOFMEMORY;
    }
    if (FAILED(hr = archive->TransferObject(stream))) return hr;
    if (!storing && stream->GetEventCount() == 0 && seq != nullptr) seq->m_discardSet.Add(stream, FALSE);
  }

  if (!storing) {
    int port = m_strip.GetPort();
    if (seq != nullptr && kv::core::CLoadAudioTally::Count(seq, this) > MaxAudioTracks) port = 0;
    SetPort(port);
    m_strip.SetBankSelMethod(bankSelMethod);
  }
  return S_OK;
}
