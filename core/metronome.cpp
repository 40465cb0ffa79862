#include "core/metronome.h"

CMetronome::CMetronome() : CQVSPersistObject(MakePersistId(kClassId, 0)) {}

HRESULT CMetronome::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  HRESULT hr;
  if (FAILED(hr = archive->TransferBool(&m_bDuringPlayback))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bDuringRecording))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bAccentFirstBeat))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nCountIn))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nCountInUnit))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bPcSpeaker))) return hr;
  if (FAILED(hr = archive->TransferBool(&m_bMidiNote))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nPort))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nChannel))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nFirstBeatKey))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nOtherBeatsKey))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nFirstBeatVelocity))) return hr;
  if (FAILED(hr = archive->Transfer(4, &m_nOtherBeatsVelocity))) return hr;
  return archive->Transfer(4, &m_nDuration);
}
