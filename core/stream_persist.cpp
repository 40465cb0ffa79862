// The stored form of a stream and the store links of one save or load.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "audio/base/audevent.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/loadclips.h"
#include "core/loopremix.h"
#include "core/shape.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/track.h"
#include "platform/com/taskmem.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/olestreamfile.h"

namespace {

// The store links of one save or load. `links` maps the store id as it stands in the file to the
// first stream stored or loaded with it; `idOfStore` answers the other way round, so a save finds an
// earlier stream's id without walking every stream stored before it.
struct StoreLinkTable {
  CDict<DWORD, CStream*> links;
  // The first id (in the order of `links`) added with a stream on the store.
  std::unordered_map<const CStreamImp*, DWORD> idOfStore;
};

StoreLinkTable& StoreLinks() {
  static StoreLinkTable table;
  return table;
}

// Ids compare as the dictionary orders its keys: as signed 32-bit words.
bool OrdersBefore(DWORD a, DWORD b) { return static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b); }

// The container block and the two fades go through a file object over the archive's stream;
// its write errors arrive as exceptions.
HRESULT TransferTimes(CStream* stream, CXTime* fadeIn, CXTime* fadeOut, CPersistArchive* archive) {
  COleStreamFile file(archive->GetStream());
  HRESULT hr = S_OK;
  try {
    if (archive->IsStoring()) {
      if (SUCCEEDED(hr = SaveSeqContBlock(stream, &file)) && SUCCEEDED(hr = SaveXTimeValue(fadeIn, &file))) {
        hr = SaveXTimeValue(fadeOut, &file);
      }
    } else {
      if (SUCCEEDED(hr = LoadSeqContBlock(stream, &file)) && SUCCEEDED(hr = LoadXTimeValue(fadeIn, &file))) {
        hr = LoadXTimeValue(fadeOut, &file);
      }
    }
  } catch (const CException& e) {
    hr = kv::HResultFromException(e);
  }
  file.Detach();
  return hr;
}

// The envelope target as stored (items after the connection type).
struct EnvelopeTarget : CStream::StoredTarget {
  WCHAR* parameterName = nullptr;  // task-allocated
  GUID groupId = GUID_NULL;

  EnvelopeTarget() = default;
  EnvelopeTarget(const EnvelopeTarget&) = delete;
  EnvelopeTarget& operator=(const EnvelopeTarget&) = delete;
  ~EnvelopeTarget() { CoTaskMemFree(parameterName); }

  HRESULT Transfer(CPersistArchive* archive) {
    HRESULT hr;
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &containerKind))) return hr;
    if (FAILED(hr = archive->Transfer(4, &containerNumber))) return hr;
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &containerGuid))) return hr;
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &categoryId))) return hr;
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &categoryClsid))) return hr;
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &parameterType))) return hr;
    if (FAILED(hr = archive->Transfer(4, &parameterNumber))) return hr;
    if (!archive->IsStoring()) {
      CoTaskMemFree(parameterName);
      parameterName = nullptr;
    }
    if (FAILED(hr = archive->TransferWString(&parameterName))) return hr;
    return archive->Transfer(sizeof(GUID), &groupId);
  }

  // Asks the connection for everything that is stored; the first failure is returned.
  HRESULT ReadFrom(IParamConnection* connection) {
    HRESULT hr;
    if (FAILED(hr = connection->GetContainerAttributes(&containerKind, &containerNumber, &containerGuid))) return hr;
    if (FAILED(hr = connection->GetCategoryAttributes(&categoryId, &categoryClsid))) return hr;
    if (FAILED(hr = connection->GetParameterAttributes(&parameterType, &parameterNumber))) return hr;
    if (FAILED(hr = connection->GetParameterName(&parameterName))) return hr;
    IParamConnectionGroup* group = nullptr;
    if (FAILED(hr = connection->GetConnectionGroup(&group))) return hr;
    if (group != nullptr) {
      hr = group->GetID(&groupId);
      group->Release();
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
};

// The loop settings of a loop clip go on to each of its audio clips.
void ApplyLoopSettings(const CStreamLoopRemix* loop, CAudEvent* clip, int groove) {
  clip->SetStretchable(groove);
  clip->SetBeats(loop->GetBeats());
  clip->SetOrigBPM(loop->GetOrigBPM());
  clip->SetTransposable(loop->IsTransposable());
  clip->SetRefPitch(loop->GetRefPitch());
  clip->SetFinePitch(loop->GetFinePitch());
}

// After loop data was loaded: a loop without a beat count gets the estimated one, the audio
// events take the loop settings, and the store's loop count covers the clip.
HRESULT ApplyLoadedLoopSettings(CStream* stream) {
  CStreamLoopRemix* loop = stream->GetLoopRemix();
  if (stream->IsLoopEnabled() && loop->GetBeats() == 0) {
    int beats = 0;
    double tempo = 0.0;
    stream->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    loop->SetBeats(static_cast<std::uint32_t>(beats));
  }
  const int groove = stream->IsGrooveClip();
  const int count = stream->GetEventCount();
  for (int i = 0; i < count; ++i) {
    CEvent* event = stream->GetChildAt(i);
    // Only audio events carry loop settings; the notes of a looping MIDI clip have none.
    if (event == nullptr || event->GetKind() != CEvent::kAudio) continue;
    CAudEvent* clip = event->GetAudEvent();
    if (clip == nullptr) return E_FAIL;
    ApplyLoopSettings(loop, clip, groove);
  }
  stream->RefreshLoopRepeatCount();
  return S_OK;
}

// Loaded times are outside input: each must be a finite time that lies, read as UTicks through
// the converter, within what the UTicks form holds (48 bits), both as stored and added to what it
// is relative to. Sums of a few such times then stay far from the 64-bit limits.
constexpr LONGLONG kMaxLoadedUTicks = (LONGLONG{1} << 47) - 1;

bool UTicksInRange(LONGLONG uticks) { return uticks >= -kMaxLoadedUTicks && uticks <= kMaxLoadedUTicks; }

// The value read from the reference (absolute without one); false when it cannot be placed.
bool ReadLoadedTime(const CXTime& value, const CXTime* reference, LONGLONG* uticks) {
  if (value.IsSeconds() && !std::isfinite(value.GetValue().Seconds())) return false;
  *uticks = value.GetUTicks(reference);
  return UTicksInRange(*uticks);
}

// A relative time that begins at the reference (whose absolute UTicks are given): it and its end
// must both be in range.
bool RelativeTimeFits(const CXTime& value, const CXTime& reference, LONGLONG referenceUTicks) {
  LONGLONG relative = 0;
  return ReadLoadedTime(value, &reference, &relative) && UTicksInRange(referenceUTicks + relative);
}

// The container times, the fades and every event time (and a shape's duration) of a loaded
// stream.
bool LoadedTimesFit(CStream* stream, const CXTime& fadeIn, const CXTime& fadeOut) {
  const CXTime start(stream->GetStart());
  LONGLONG startUTicks = 0;
  if (!ReadLoadedTime(start, nullptr, &startUTicks)) return false;
  if (!RelativeTimeFits(stream->GetStartOffset(), start, startUTicks)) return false;
  const CXTime offsetStart(stream->GetOffsetStart());
  if (!RelativeTimeFits(stream->GetLength(), offsetStart, offsetStart.GetUTicks())) return false;
  if (!RelativeTimeFits(fadeIn, start, startUTicks) || !RelativeTimeFits(fadeOut, start, startUTicks)) return false;
  ITimeConvert* converter = stream->GetTimeConverter();
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    const CEvent* event = stream->GetChildAt(i);
    const CXTime time(converter, event->GetRawTime());
    if (!RelativeTimeFits(time, start, startUTicks)) return false;
    if (const CShapeEvent* shape = event->GetShape()) {
      CXTime at(start);
      at.Add(time);
      if (!RelativeTimeFits(shape->GetStoredDuration(), at, at.GetUTicks())) return false;
    }
  }
  return true;
}

}  // namespace

// ---- store links --------------------------------------------------------------------------------

void CStream::ClearStoreLinks() {
  StoreLinks().links.RemoveAll();
  StoreLinks().idOfStore.clear();
}

CStream* CStream::FindStoreLink(DWORD storeId) {
  CStream* stream = nullptr;
  return StoreLinks().links.Lookup(storeId, &stream) ? stream : nullptr;
}

int CStream::AddStoreLink(DWORD storeId, CStream* stream) {
  StoreLinkTable& table = StoreLinks();
  if (!table.links.Add(storeId, stream)) return 0;
  if (stream != nullptr) {
    const auto [it, added] = table.idOfStore.try_emplace(stream->m_pImp, storeId);
    if (!added && OrdersBefore(storeId, it->second)) it->second = storeId;
  }
  return 1;
}

// ---- clips entered by a load --------------------------------------------------------------------

namespace kv::core {
namespace {
CLoadClipIndex* g_clipIndex = nullptr;
}  // namespace

CLoadClipIndex::CLoadClipIndex(CSeq* seq) : m_seq(seq), m_outer(g_clipIndex) { g_clipIndex = this; }

CLoadClipIndex::~CLoadClipIndex() {
  Flush();
  g_clipIndex = m_outer;
}

void CLoadClipIndex::Flush() {
  std::vector<std::pair<GUID, IClip*>> entries(m_waiting.begin(), m_waiting.end());
  m_waiting.clear();
  // In the table's key order each entry goes in at its end.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return std::memcmp(&a.first, &b.first, sizeof(GUID)) < 0; });
  for (const auto& [id, clip] : entries) m_seq->m_clips.SetAt(id, clip);
}

CLoadClipIndex* CLoadClipIndex::Of(CSeq* seq) {
  for (CLoadClipIndex* index = g_clipIndex; index != nullptr; index = index->m_outer) {
    if (index->m_seq == seq) return index;
  }
  return nullptr;
}

bool CLoadClipIndex::Lookup(CSeq* seq, const GUID& id, IClip** clip) {
  if (const CLoadClipIndex* index = Of(seq)) {
    if (const auto it = index->m_waiting.find(id); it != index->m_waiting.end()) {
      *clip = it->second;
      return true;
    }
  }
  return seq->m_clips.Lookup(id, clip) != 0;
}

void CLoadClipIndex::SetAt(CSeq* seq, const GUID& id, IClip* clip) {
  if (CLoadClipIndex* index = Of(seq)) {
    index->m_waiting[id] = clip;
  } else {
    seq->m_clips.SetAt(id, clip);
  }
}

}  // namespace kv::core

// ---- links of a loaded stream -------------------------------------------------------------------

bool CStream::ApplyStoredLinks(const StoredTarget* target, const GUID& clipId, ULONG clipParameter) {
  bool ok = true;
  if (target != nullptr && target->containerKind != GUID_NULL && target->containerKind != CONTAINER_CLIP) {
    ok = SUCCEEDED(SetEnvelopeTarget(&target->containerKind, target->containerNumber, &target->containerGuid,
                                     &target->parameterType, target->parameterNumber, &target->categoryId,
                                     &target->categoryClsid, TRUE));
  }
  CSeq* seq = GetSeq();
  if (seq != nullptr && clipId != GUID_NULL) {
    IClip* clip = nullptr;
    if (kv::core::CLoadClipIndex::Lookup(seq, clipId, &clip) && clip != nullptr) {
      SetClip(clip);
    } else if (m_pClip != nullptr) {
      // The clip takes its stored GUID now, before a clip envelope below or a later stream of the
      // clip is aimed at it; the clip table puts back the same GUID at the end of the load.
      if (auto* own = dynamic_cast<CClip*>(m_pClip)) own->SetGuid(clipId);
      kv::core::CLoadClipIndex::SetAt(seq, clipId, m_pClip);
    }
  }
  if (target != nullptr && target->containerKind == CONTAINER_CLIP) {
    if (target->parameterType != GUID_ParamMidiOffset && m_pClip != nullptr) {
      m_pClip->CreateParamCollection(seq != nullptr ? seq->m_pAudDoc : nullptr);
    }
    GUID noContainer = GUID_NULL;
    GUID mixer = CATEGORY_MIXER;
    GUID noClass = GUID_NULL;
    if (FAILED(SetEnvelopeTarget(&target->containerKind, static_cast<int>(0x80000000u), &noContainer,
                                 &target->parameterType, clipParameter, &mixer, &noClass, TRUE))) {
      ok = false;
    }
  }
  return ok;
}

// ---- Persist ------------------------------------------------------------------------------------

HRESULT CStream::Persist(DWORD persistId, CPersistArchive* archive) {
  if (PersistIdVersion(persistId) != 0) return PERSIST_E_UNKNOWNVERSION;
  if (archive == nullptr) return E_POINTER;
  HRESULT hr;
  if (FAILED(hr = TransferTimes(this, &m_fadeIn, &m_fadeOut, archive))) return hr;

  if (archive->IsStoring()) {
    // The store's id in this save: the id of an earlier stream on the same store, else the next
    // free number. Ids never carry addresses, so two stores cannot meet under one id.
    StoreLinkTable& table = StoreLinks();
    DWORD storeId = 0;
    std::int32_t events = 1;
    if (const auto it = table.idOfStore.find(m_pImp); it != table.idOfStore.end()) {
      storeId = it->second;
      events = 0;
    }
    if (events != 0) {
      storeId = static_cast<DWORD>(table.links.GetCount()) + 1;
      while (FindStoreLink(storeId) != nullptr) ++storeId;
    }
    std::int32_t shown = m_bShown;
    if (FAILED(hr = archive->Transfer(4, &storeId))) return hr;
    if (FAILED(hr = archive->TransferBool(&shown))) return hr;

    GUID type = CONNTYPE_DISABLED;
    IParamConnection* connection = nullptr;
    if (m_pEnvConn != nullptr) {
      GetParamConnection(&connection);
      if (connection == nullptr) return E_FAIL;
      if (FAILED(hr = connection->GetConnectionType(&type))) {
        connection->Release();
        return hr;
      }
    }
    EnvelopeTarget target;
    if (connection != nullptr && type != CONNTYPE_DISABLED) hr = target.ReadFrom(connection);
    if (connection != nullptr) connection->Release();
    if (FAILED(hr)) return hr;
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &type))) return hr;
    if (type != CONNTYPE_DISABLED && FAILED(hr = target.Transfer(archive))) return hr;

    GUID clipId{};
    GetClipId(&clipId);
    if (FAILED(hr = archive->Transfer(sizeof(GUID), &clipId))) return hr;

    if (FAILED(hr = archive->TransferBool(&events))) return hr;
    if (events != 0) {
      if (FAILED(hr = m_pImp->Persist(0, archive))) return hr;
      AddStoreLink(storeId, this);
    }

    std::int32_t loop = m_pLoopRemix != nullptr ? 1 : 0;
    if (FAILED(hr = archive->TransferBool(&loop))) return hr;
    if (loop != 0 && FAILED(hr = archive->TransferObject(m_pLoopRemix))) return hr;
    return S_OK;
  }

  // ---- loading ----
  DWORD storeId = 0;
  std::int32_t shown = 1;
  GUID type = GUID_NULL;
  if (FAILED(hr = archive->Transfer(4, &storeId))) return hr;
  if (FAILED(hr = archive->TransferBool(&shown))) return hr;
  m_bShown = shown;
  if (FAILED(hr = archive->Transfer(sizeof(GUID), &type))) return hr;

  CSeq* seq = GetSeq();
  EnvelopeTarget target;
  if (type != CONNTYPE_DISABLED) {
    IParamConnection* connection = nullptr;
    GetParamConnection(&connection);
    if (connection != nullptr) connection->Release();
    if (FAILED(hr = target.Transfer(archive))) return hr;
  }
  GUID clipId{};
  if (FAILED(hr = archive->Transfer(sizeof(GUID), &clipId))) return hr;
  if (!ApplyStoredLinks(type != CONNTYPE_DISABLED ? &target : nullptr, clipId, target.parameterNumber) &&
      seq != nullptr) {
    seq->m_discardSet.Add(this);
  }

  std::int32_t events = 0;
  if (FAILED(hr = archive->TransferBool(&events))) return hr;
  if (events != 0) {
    if (FAILED(hr = m_pImp->Persist(0, archive))) return hr;
    if (GetContentType() == kContentEnvelope && FAILED(hr = SetTimeConverter(GetStart().GetConverter()))) return hr;
    AddStoreLink(storeId, this);
  } else if (CStream* first = FindStoreLink(storeId); first != nullptr && first->m_pImp != m_pImp) {
    if (!LinkToStoreOf(first)) return E_OUTOFMEMORY;
  }

  if (!LoadedTimesFit(this, m_fadeIn, m_fadeOut)) return PERSIST_E_BADCONTENT;

  std::int32_t loop = 0;
  if (FAILED(hr = archive->TransferBool(&loop))) return hr;
  if (loop != 0) {
    CreateLoopRemix();
    if (m_pLoopRemix == nullptr) return E_OUTOFMEMORY;
    if (FAILED(hr = archive->TransferObject(m_pLoopRemix))) return hr;
    if (FAILED(hr = ApplyLoadedLoopSettings(this))) return hr;
  }

  m_pImp->SetKeepCapacity(0);
  Sort();
  const CXTime offset = GetStartOffset();
  SetStartOffset(offset);
  return S_OK;
}
