#include "projfile/sections.h"

#include <cstdint>

#include "audio/base/audchannels.h"
#include "audio/base/audconfig.h"
#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "audio/mix/trackparams.h"
#include "automation/automation.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/seqsettings.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/com/taskmem.h"

// Parameter types of a track's aux sends that are not named elsewhere in the model.
KV_GUID(GUID_ParamSendEnable, 0xE86E49D7, 0x898C, 0x462F, 0x98, 0x80, 0x66, 0xDB, 0xD3, 0x95, 0xA0, 0xAD);
KV_GUID(GUID_ParamSendPrePost, 0xE1B532A8, 0x5AB9, 0x47D5, 0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6);

namespace {

constexpr HRESULT kAudioWriteFailed = MakeHresult(0x8CA20005);

void WriteU32(CFile* file, std::uint32_t value) {
  unsigned char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  file->Write(bytes, 4);
}

// A stored text; a length beyond what remains is damage (status 4).
HRESULT TransferText(CPersistArchive* archive, CString* text) {
  const HRESULT hr = archive->TransferString(text);
  return hr == STG_E_READFAULT ? LoadStatusToHresult(kLoadStatusCannotRead) : hr;
}

// The value of one configuration getter; fallback when there is no configuration or it fails.
int ConfigValue(HRESULT (IAudConfig::*getter)(int*), int fallback) {
  IAudConfig* config = kv::audio::InstalledAudConfig();
  if (config == nullptr) return fallback;
  int value = fallback;
  if (FAILED((config->*getter)(&value))) value = fallback;
  config->Release();
  return value;
}

}  // namespace

HRESULT WriteAudioSection(CFile* file, CSeq* seq) {
  if (file == nullptr || seq == nullptr) return E_POINTER;
  bool started = false;
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      int audio = stream->GetAudioEventCount();
      for (int e = 0; audio > 0 && e < stream->GetEventCount(); ++e) {
        CEvent* event = stream->GetChildAt(e);
        if (event == nullptr || event->GetKind() != CEvent::kAudio) continue;
        --audio;
        if (!started) {
          WriteU32(file, 1);
          if (CAudArchive::CreateChunk(*file) == 0) return kAudioWriteFailed;
          started = true;
        }
        if (CAudArchive::AddToChunk(event->GetAudEvent()) == 0) return kAudioWriteFailed;
      }
    }
  }
  if (started) return CAudArchive::SaveChunk() != 0 ? S_OK : kAudioWriteFailed;
  WriteU32(file, 0);
  return S_OK;
}

HRESULT ReadAudioSection(CFile* file, CSeq* seq) {
  if (file == nullptr || seq == nullptr) return E_POINTER;
  unsigned char bytes[4] = {};
  std::uint32_t present = 0;
  if (file->Read(bytes, 4) == 4) {
    for (int i = 0; i < 4; ++i) present |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  if (present == 0) return S_OK;
  return CAudArchive::ReadChunk(seq->m_pAudDoc, *file) != 0 ? S_OK : E_FAIL;
}

HRESULT PersistMainBusConfig(CMainBusConfig* config, CPersistArchive* archive) {
  if (config == nullptr || archive == nullptr) return E_POINTER;
  CSeq* seq = config->m_pSeq;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  CAudDocument* doc = seq->m_pAudDoc;
  const bool storing = archive->IsStoring() != 0;
  const int count = config->m_nCount;
  const int limit = storing ? count : ConfigValue(&IAudConfig::GetNumVirtualMains, 0);
  const int outputs = storing ? 0 : ConfigValue(&IAudConfig::GetActiveOutputCount, 0);
  if (!storing && count > 0 && FAILED(archive->CheckCount(static_cast<ULONGLONG>(count), 12))) {
    return LoadStatusToHresult(kLoadStatusCannotRead);
  }
  for (int bus = 0; bus < count; ++bus) {
    std::int32_t destination = storing ? doc->GetVirtualBusHardwareDest(bus) : 0;
    std::int32_t interleave = storing ? doc->GetVirtualBusInterleave(bus) : 0;
    CString description = storing ? doc->GetVirtualBusDescription(bus) : CString();
    HRESULT hr = archive->Transfer(4, &destination);
    if (SUCCEEDED(hr)) hr = archive->Transfer(4, &interleave);
    if (SUCCEEDED(hr)) hr = TransferText(archive, &description);
    if (FAILED(hr)) return hr;
    if (storing || bus >= limit) continue;
    doc->SetVirtualBusHardwareDest(bus, outputs == 0 ? -1 : destination % outputs);
    doc->SetVirtualBusInterleave(bus, interleave);
    doc->SetVirtualBusDescription(bus, description.GetString());
  }
  return S_OK;
}

HRESULT PersistAuxBusConfig(CAuxBusConfig* config, CPersistArchive* archive) {
  if (config == nullptr || archive == nullptr) return E_POINTER;
  CSeq* seq = config->m_pSeq;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  if (seq->m_pAudBridge == nullptr) return E_OUTOFMEMORY;
  const bool storing = archive->IsStoring() != 0;
  const int count = config->m_nCount;
  const int limit = storing ? count : ConfigValue(&IAudConfig::GetNumAuxBusses, 0);
  if (!storing && count > 0 && FAILED(archive->CheckCount(static_cast<ULONGLONG>(count), 4))) {
    return LoadStatusToHresult(kLoadStatusCannotRead);
  }
  for (int bus = 0; bus < count; ++bus) {
    // A bus without a loop in the document stores an empty name and takes none.
    IFxLoop* loop = nullptr;
    if (bus < limit && seq->m_pAudBridge->GetFxLoop(bus, &loop, nullptr) == 0) loop = nullptr;
    CString name = storing && loop != nullptr ? CString(loop->GetName()) : CString();
    const HRESULT hr = TransferText(archive, &name);
    if (SUCCEEDED(hr) && !storing && loop != nullptr) loop->SetName(name.GetString());
    if (loop != nullptr) loop->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UngangMissingBuses(CSeq* seq) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  if (!automation) return E_FAIL;
  IParamConnectionGroups* groups = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) ||
      groups == nullptr) {
    return E_FAIL;
  }

  const ULONG auxCount = static_cast<ULONG>(CAudChannels::GetAuxBusCount());
  const ULONG mainCount = static_cast<ULONG>(seq->m_pAudDoc->GetVirtualBusCount());
  constexpr ULONG kNone = 0xFFFFFFFFu;
  struct Query {
    const GUID* container;
    const GUID* parameter;  // null: any
    ULONG containerLimit;
    ULONG parameterLimit;
  } const queries[] = {
      {&CONTAINER_AUX, nullptr, auxCount, kNone},
      {&CONTAINER_MAIN, nullptr, mainCount, kNone},
      {&CONTAINER_TRACK, &GUID_ParamSendEnable, kNone, auxCount},
      {&CONTAINER_TRACK, &GUID_ParamAuxSendGain, kNone, auxCount},
      {&CONTAINER_TRACK, &GUID_ParamAuxSendPan, kNone, auxCount},
      {&CONTAINER_TRACK, &GUID_ParamSendPrePost, kNone, auxCount},
  };

  HRESULT result = S_OK;
  for (const Query& query : queries) {
    GUID any = GUID_NULL;
    GUID container = *query.container;
    GUID parameter = query.parameter != nullptr ? *query.parameter : GUID_NULL;
    IEnumParamConnectionGroups* found = nullptr;
    ULONG groupCount = 0;
    result = groups->FindByAttribute(&any, &container, static_cast<INT>(0x80000000u), &any, &any, &any, &parameter,
                                     kNone, nullptr, &found, &groupCount);
    if (result != S_OK || found == nullptr) {
      if (found != nullptr) found->Release();
      continue;
    }
    IParamConnectionGroup* group = nullptr;
    while (found->Next(1, &group, nullptr) == S_OK && group != nullptr) {
      CONNECTION_ATTRIBUTES* attributes = nullptr;
      ULONG attributeCount = 0;
      bool beyond = false;
      if (SUCCEEDED(group->FindAttributes(&any, &container, static_cast<INT>(0x80000000u), &any, &any, &any, &any, kNone,
                                          &attributes, &attributeCount)) &&
          attributes != nullptr) {
        for (ULONG i = 0; i < attributeCount && !beyond; ++i) {
          const CONNECTION_ATTRIBUTES& a = attributes[i];
          if (a.guidContainerID != container) continue;
          const auto number = static_cast<ULONG>(a.nContainerNum);
          if (number != 0x80000000u && number >= query.containerLimit) beyond = true;
          if (a.dwParameterNum != kNone && a.dwParameterNum >= query.parameterLimit) beyond = true;
        }
        CoTaskMemFree(attributes);
      }
      if (beyond) {
        IParamGang* gang = nullptr;
        if (SUCCEEDED(group->GetGang(&gang)) && gang != nullptr) {
          gang->Unadvise(group);
          gang->Release();
        }
      }
      group->Release();
      group = nullptr;
    }
    found->Release();
  }
  groups->Release();
  return result;
}

int NotifyPendingStreams(CSeq* seq) {
  if (seq == nullptr) return 0;
  for (int i = 0; i < seq->m_pendingNotify.GetCount(); ++i) {
    CStream* stream = seq->m_pendingNotify.GetItem(i);
    if (stream != nullptr) stream->OnEventsInserted(0, stream->GetEventCount());
  }
  seq->m_pendingNotify.RemoveAll();
  return 0;
}
