// CSeq's operations on the MIDI side: the soft-synth ports and instruments, re-sending the
// connection values of ports, patch caching of the output devices, and record enabling of
// automation parameters.
#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "core/event.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "core/midioutdev.h"
#include "core/seqhost.h"
#include "core/trackconnections.h"

namespace {

constexpr int kDrumChannel = 9;  // 0-based: MIDI channel 10
constexpr int kTableSize = 128;

// The channel bit of a track's channel; every bit for a track without a fixed channel.
WORD ChannelBits(int channel) { return channel < 0 ? WORD{0xFFFF} : static_cast<WORD>(1u << (channel & 15)); }

// The connection groups of the sequence's automation document; null without them.
KVComPtr<IParamConnectionGroups> ConnectionGroupsOf(CAudDocument* document) {
  KVComPtr<IParamConnectionGroups> groups;
  if (document == nullptr) return groups;
  KVComPtr<IAutomationDoc> automation = document->GetAutomationDocument();
  if (!automation) return groups;
  IParamConnectionGroups* raw = nullptr;
  if (SUCCEEDED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&raw))) &&
      raw != nullptr) {
    groups = raw;
    raw->Release();
  }
  return groups;
}

}  // namespace

// ---- soft synths and instruments ----------------------------------------------------------------

CMidiOutSoftware* CSeq::GetSoftSynthOutput(int index) {
  return index >= 0 && index < m_softSynths.GetCount() ? m_softSynths.GetItem(index) : nullptr;
}

int CSeq::GetSoftSynthPort(IUnknown* synth) {
  for (int i = 0; i < m_softSynths.GetCount(); ++i) {
    if (m_softSynths.GetItem(i)->GetSynth() == synth) {
      return kv::midi::TransportControl().GetMidiOutDeviceCount() + i;
    }
  }
  return -1;
}

IInstrument* CSeq::GetInstrument(int port, int channel) {
  auto& midi = kv::midi::TransportControl();
  const int hardware = midi.GetMidiOutDeviceCount();
  if (port >= hardware) {
    const CMidiOutSoftware* output = GetSoftSynthOutput(port - hardware);
    return output != nullptr ? output->GetInstrument() : nullptr;
  }
  return midi.GetPortChannelInstrument(port, channel);
}

// ---- connection values ----------------------------------------------------------------------

void CSeq::ResendPortConnectionValues(int port) {
  const int first = port < 0 ? 0 : port;
  const int last = port < 0 ? kv::midi::TransportControl().GetMidiOutDeviceCount() + m_softSynths.GetCount() - 1 : port;
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    CTrack* track = m_tracks.GetItem(i);
    if (track == nullptr || track->IsHidden() != 0 || track->GetStrip().GetArchive() != 0) continue;
    const int trackPort = track->GetPort();
    if (trackPort < first || trackPort > last) continue;
    if (CTrackConnections* connections = track->GetConnections()) connections->SendCurrentValues();
  }
  if (m_pMidiAutomationHost != nullptr) m_pMidiAutomationHost->RefreshSurfaceOutputs();
}

// ---- patch caching --------------------------------------------------------------------------

BOOL CSeq::AnyPortCachesPatches() {
  auto& midi = kv::midi::TransportControl();
  const int count = midi.GetMidiOutDeviceCount();
  for (int i = 0; i < count; ++i) {
    CMidiOutDev* device = midi.GetMidiOutDevice(i);
    if (device != nullptr && device->SupportsPatchCaching()) return TRUE;
  }
  return FALSE;
}

BOOL CSeq::CachePatches() {
  auto& midi = kv::midi::TransportControl();
  const int count = midi.GetMidiOutDeviceCount();
  BOOL result = TRUE;
  for (int port = 0; port < count; ++port) {
    CMidiOutDev* device = midi.GetMidiOutDevice(port);
    if (device == nullptr || !device->SupportsPatchCaching()) continue;

    WORD patches[kTableSize] = {};
    WORD keys[kTableSize] = {};
    int drumPatch = 0;
    // What the device holds now is dropped first.
    device->CachePatches(0, patches, CMidiOutDev::kCacheQuery);
    device->CachePatches(0, patches, CMidiOutDev::kUncache);
    device->CacheDrumPatches(0, keys, CMidiOutDev::kCacheQuery);
    device->CacheDrumPatches(0, keys, CMidiOutDev::kUncache);
    for (WORD& w : patches) w = 0;
    for (WORD& w : keys) w = 0;

    if (m_metronome.m_bMidiNote != 0 && m_metronome.m_nPort == port && m_metronome.m_nChannel == kDrumChannel) {
      keys[m_metronome.m_nFirstBeatKey & 127] |= 1u << kDrumChannel;
      keys[m_metronome.m_nOtherBeatsKey & 127] |= 1u << kDrumChannel;
    }

    for (int t = 0; t < m_tracks.GetCount(); ++t) {
      CTrack* track = m_tracks.GetItem(t);
      if (track == nullptr || track->GetPort() != port) continue;
      const CXStrip& strip = track->GetStrip();
      const int channel = strip.GetChannel();
      const int patch = strip.GetPatch();
      if (patch >= 0 && channel != kDrumChannel) patches[patch & 127] |= ChannelBits(channel);
      KVArray<CStream*>* streams = track->GetStreams();
      for (int s = 0; s < streams->GetCount(); ++s) {
        CStream* stream = streams->GetItem(s);
        for (int e = 0; e < stream->GetEventCount(); ++e) {
          CEvent copy = stream->GetEventCopy(e);
          const int kind = copy.GetKind();
          if (kind == CEvent::kPatch) {
            patches[copy.GetDataByte(0) & 127] |= ChannelBits(channel);
          } else if (kind == CEvent::kNote &&
                     (channel == kDrumChannel || (channel < 0 && copy.GetChannel() == kDrumChannel))) {
            keys[copy.GetDataByte(0) & 127] |= 1u << kDrumChannel;
            drumPatch = patch + 1;
          }
          if (copy.HasPayload()) copy.FreePayload();
        }
      }
    }

    if (!device->CachePatches(0, patches, CMidiOutDev::kCacheBestFit)) result = FALSE;
    if (!device->CacheDrumPatches(static_cast<UINT>(drumPatch), keys, CMidiOutDev::kCacheBestFit)) result = FALSE;
  }
  return result;
}

// ---- automation recording -------------------------------------------------------------------

HRESULT CSeq::EnableParamRecord(BOOL enable, GUID* connectionType, GUID* containerId, INT containerNum,
                                GUID* containerGuid, GUID* categoryId, GUID* categoryClsid, GUID* parameterType,
                                ULONG parameterNum, LPWSTR parameterName, ULONG* count) {
  if (connectionType == nullptr || containerId == nullptr || containerGuid == nullptr || categoryId == nullptr ||
      categoryClsid == nullptr || parameterType == nullptr) {
    return E_POINTER;
  }
  KVComPtr<IParamConnectionGroups> groups = ConnectionGroupsOf(m_pAudDoc);
  if (!groups) return E_FAIL;
  ULONG found = 0;
  ULONG* counted = count != nullptr ? count : &found;
  *counted = 0;
  IEnumParamConnections* list = nullptr;
  HRESULT hr = groups->FindConnectionsByAttribute(connectionType, containerId, containerNum, containerGuid, categoryId,
                                                  categoryClsid, parameterType, parameterNum, parameterName, &list,
                                                  counted);
  if (FAILED(hr)) return hr;
  if (*counted == 0 || list == nullptr) {
    if (list != nullptr) list->Release();
    return S_FALSE;
  }
  IParamConnection* connection = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &connection, &fetched) == S_OK && fetched == 1 && connection != nullptr) {
    IParamConnectionGroup* group = nullptr;
    connection->GetConnectionGroup(&group);
    if (group != nullptr) {
      hr = group->EnableRecord(enable);
      group->Release();
    }
    connection->Release();
    connection = nullptr;
  }
  list->Release();
  return hr;
}

HRESULT CSeq::IsParamRecordEnabled(BOOL* enabled, GUID* connectionType, GUID* containerId, INT containerNum,
                                   GUID* containerGuid, GUID* categoryId, GUID* categoryClsid, GUID* parameterType,
                                   ULONG parameterNum, LPWSTR parameterName, ULONG* count) {
  if (enabled == nullptr || connectionType == nullptr || containerId == nullptr || containerGuid == nullptr ||
      categoryId == nullptr || categoryClsid == nullptr || parameterType == nullptr) {
    return E_POINTER;
  }
  *enabled = FALSE;
  KVComPtr<IParamConnectionGroups> groups = ConnectionGroupsOf(m_pAudDoc);
  if (!groups) return E_FAIL;
  ULONG found = 0;
  ULONG* counted = count != nullptr ? count : &found;
  *counted = 0;
  IEnumParamConnectionGroups* list = nullptr;
  HRESULT hr = groups->FindByAttribute(connectionType, containerId, containerNum, containerGuid, categoryId,
                                       categoryClsid, parameterType, parameterNum, parameterName, &list, counted);
  if (FAILED(hr)) return hr;
  if (*counted == 0 || list == nullptr) {
    if (list != nullptr) list->Release();
    return S_FALSE;
  }
  IParamConnectionGroup* group = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &group, &fetched) == S_OK && fetched == 1 && group != nullptr) {
    hr = group->IsRecordEnabled();
    group->Release();
    group = nullptr;
    if (hr == S_OK) {
      *enabled = TRUE;
      break;
    }
  }
  list->Release();
  return hr;
}

BOOL CSeq::IsAnyGroupRecordEnabled(GUID* connectionType, GUID* containerId, INT containerNum, GUID* containerGuid,
                                   GUID* categoryId, GUID* categoryClsid, GUID* parameterType, ULONG parameterNum) {
  BOOL enabled = FALSE;
  IsParamRecordEnabled(&enabled, connectionType, containerId, containerNum, containerGuid, categoryId, categoryClsid,
                       parameterType, parameterNum, nullptr, nullptr);
  return enabled;
}

HRESULT CSeq::EnableGroupsRecord(BOOL enable, GUID* connectionType, GUID* containerId, INT containerNum,
                                 GUID* containerGuid, GUID* categoryId, GUID* categoryClsid, GUID* parameterType,
                                 ULONG parameterNum) {
  if (connectionType == nullptr || containerId == nullptr || containerGuid == nullptr || categoryId == nullptr ||
      categoryClsid == nullptr || parameterType == nullptr) {
    return E_POINTER;
  }
  KVComPtr<IParamConnectionGroups> groups = ConnectionGroupsOf(m_pAudDoc);
  if (!groups) return E_FAIL;
  ULONG counted = 0;
  IEnumParamConnectionGroups* list = nullptr;
  HRESULT hr = groups->FindByAttribute(connectionType, containerId, containerNum, containerGuid, categoryId,
                                       categoryClsid, parameterType, parameterNum, nullptr, &list, &counted);
  if (FAILED(hr)) return hr;
  if (counted == 0 || list == nullptr) {
    if (list != nullptr) list->Release();
    return S_FALSE;
  }
  IParamConnectionGroup* group = nullptr;
  ULONG fetched = 0;
  while (list->Next(1, &group, &fetched) == S_OK && fetched == 1 && group != nullptr) {
    hr = group->EnableRecord(enable);
    group->Release();
    group = nullptr;
  }
  list->Release();
  return hr;
}
