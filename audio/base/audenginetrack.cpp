#include "audio/base/audenginetrack.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "audio/base/audclip.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/seqclip.h"
#include "audio/base/wavefile.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/wavedev.h"
#include "automation/automation.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace {

// Placement order: ascending cropped start, then start sample, then the longer extent first.
bool Before(const CAudEventInTrack& a, const CAudEventInTrack& b) {
  LONG as = 0, ae = 0, bs = 0, be = 0;
  a.GetCroppedExtent(&as, &ae);
  b.GetCroppedExtent(&bs, &be);
  if (as != bs) return as < bs;
  if (a.GetStartSample() != b.GetStartSample()) return a.GetStartSample() < b.GetStartSample();
  return ae - as > be - bs;
}

CAudEngineTrack::ImportStep g_importStep = nullptr;

// A mix is written as plain integer PCM: an extensible source format's 18 bytes name a layout
// whose extension is not carried along.
void PlainPcm(tWAVEFORMATEX* format) {
  if (format->wFormatTag == 0xFFFE) format->wFormatTag = 1;
  format->cbSize = 0;
}

}  // namespace

void CAudEngineTrack::SetImportStepForTesting(ImportStep step) { g_importStep = step; }

CAudEngineTrack::CAudEngineTrack()
    : m_created(std::time(nullptr)), m_modified(m_created), m_imp(std::make_unique<CAudTrackImp>()) {}

CAudEngineTrack::~CAudEngineTrack() = default;

void CAudEngineTrack::Invalidate() {
  if (m_doc != nullptr) m_doc->InvalidateFilterGraph();
}

void CAudEngineTrack::SetBit(DWORD& mask, int index, int on) {
  const DWORD bit = 1u << (index & 31);
  const DWORD old = mask;
  mask = on ? (mask | bit) : (mask & ~bit);
  if (mask != old) Invalidate();
}

void CAudEngineTrack::SetArchive(int flag) {
  const bool changed = flag != m_archive;
  m_archive = flag;
  if (changed) Invalidate();
}

void CAudEngineTrack::SetArm(int flag) {
  const bool changed = flag != m_arm;
  m_arm = flag;
  if (changed) Invalidate();
}

void CAudEngineTrack::SetSolo(int flag) {
  m_solo = flag;
  if (m_doc != nullptr) m_doc->ScanForSoloTracks();
}

int CAudEngineTrack::SetInputChannel(int channel) {
  if (kv::audio::AudDevice() == nullptr) return TRUE;
  const int count = CAudChannels::GetInputCount();
  if (channel >= count) channel = count - 1;
  if (channel != m_input) {
    m_input = channel;
    Invalidate();
  }
  return TRUE;
}

int CAudEngineTrack::SetOutputChannel(int bus) {
  int count = 0;
  if (m_doc != nullptr) {
    count = m_doc->GetVirtualBusCount();
  } else if (CAudDocument* play = CAudTransport::GetPlayDocument()) {
    count = play->GetVirtualBusCount();
  }
  if (bus >= count) bus = count - 1;
  if (bus != m_output) {
    m_output = bus;
    Invalidate();
  }
  return TRUE;
}

void CAudEngineTrack::SetTrimDB(float dB) {
  if (m_doc != nullptr && dB <= -(m_doc->GetBitDepth() * 6.02059991328))
    m_trim = 0.0f;
  else
    m_trim = static_cast<float>(std::pow(10.0, dB * 0.05));
}

float CAudEngineTrack::GetTrimDB() const {
  return m_trim > 0.0f ? static_cast<float>(20.0 * std::log10(m_trim)) : -1.0e30f;
}

int CAudEngineTrack::GetIsSelected(int trackOnly) const {
  if (trackOnly) return m_selected;
  for (int i = 0; i < m_imp->GetLength(); ++i) {
    const CAudClip* clip = CAudClip::From(m_imp->GetAt(i).GetEvent());
    if (clip != nullptr && clip->GetIsSelected(FALSE)) return TRUE;
  }
  return FALSE;
}

int CAudEngineTrack::IsMuteBecauseSolo() const {
  return m_doc != nullptr && m_doc->HasSoloTracks() && !m_solo ? TRUE : FALSE;
}

void CAudEngineTrack::CopyPropsTo(CAudTrack* destination, int) {
  CAudEngineTrack* t = From(destination);
  if (t == nullptr || t == this) return;
  t->m_archive = m_archive;
  t->m_poly = m_poly;
  t->m_arm = m_arm;
  t->m_solo = m_solo;
  t->m_inPhase = m_inPhase;
  t->m_link = m_link;
  t->m_input = m_input;
  t->m_output = m_output;
  t->m_auxSends = m_auxSends;
  t->m_postFader = m_postFader;
  t->m_trim = m_trim;
  t->m_offset = m_offset;
  t->m_directory = m_directory;
  t->m_name = m_name;
  t->m_comments = m_comments;
  t->m_created = m_created;
  t->m_modified = m_modified;
  t->m_selected = m_selected;
  t->m_overMute = m_overMute;
  t->m_inputMonitor = m_inputMonitor;
}

// ---- effect insert mode ----

namespace {
IFxChain* ChainOf(CAudEngineDocument* doc, int number, int create) {
  if (doc == nullptr) return nullptr;
  IFxInsert* insert = doc->GetFxInsert(number, create);
  return insert != nullptr ? insert->GetFxChain() : nullptr;
}
}  // namespace

void CAudEngineTrack::SetPlaybackInterleaveMode(int mode) {
  if (IFxChain* chain = ChainOf(m_doc, m_number, TRUE)) chain->SetPlaybackInterleaveMode(mode);
}

int CAudEngineTrack::GetPlaybackInterleaveMode() {
  IFxChain* chain = ChainOf(m_doc, m_number, FALSE);
  int mode = 0;
  if (chain != nullptr) chain->GetPlaybackInterleaveMode(&mode);
  return mode;
}

void CAudEngineTrack::SetPlaybackInterleave(int channels) {
  if (IFxChain* chain = ChainOf(m_doc, m_number, TRUE)) chain->SetPlaybackInterleave(channels);
}

int CAudEngineTrack::GetPlaybackInterleave() {
  IFxChain* chain = ChainOf(m_doc, m_number, FALSE);
  int channels = 1;
  if (chain != nullptr) chain->GetPlaybackInterleave(&channels);
  return channels;
}

int CAudEngineTrack::SetUserInterleaveMode(int mode, int flag) {
  IFxChain* chain = ChainOf(m_doc, m_number, TRUE);
  return chain != nullptr && chain->SetUserInterleaveMode(mode, flag) == S_OK ? TRUE : FALSE;
}

// ---- placements ----

void CAudEngineTrack::GetAt(int index, LONG* start, CAudEvent** clip) {
  if (index < 0 || index >= GetLength()) {
    if (start != nullptr) *start = 0;
    if (clip != nullptr) *clip = nullptr;
    return;
  }
  const CAudEventInTrack& placement = m_imp->GetAt(index);
  if (start != nullptr) *start = placement.GetStartSample();
  if (clip != nullptr) *clip = placement.GetEvent();
}

void CAudEngineTrack::SetAt(int index, LONG position, CAudEvent* clip) {
  if (index < 0 || index >= GetLength()) return;
  m_imp->GetAt(index) = CAudEventInTrack(position, clip);
}

int CAudEngineTrack::SetEventClip(int index, IClip* clip) {
  if (index < 0 || index >= GetLength()) return FALSE;
  m_imp->GetAt(index).SetClip(clip);
  return TRUE;
}

int CAudEngineTrack::Add(LONG position, CAudEvent* clip, IClip* seqClip, int* outIndex, int streamLink) {
  CAudEventInTrack placement(position, clip);
  placement.SetClip(seqClip);
  LONG cs = 0, ce = 0;
  placement.GetCroppedExtent(&cs, &ce);
  Invalidate();
  int index = GetLength();
  if (cs <= GetDuration()) {
    index = m_imp->IndexForSampleGT(cs);
    while (index > 0) {
      const CAudEventInTrack& before = m_imp->GetAt(index - 1);
      if (before.GetCroppedStartSample() != cs || !Before(placement, before)) break;
      --index;
    }
  }
  m_imp->InsertAt(index, placement);
  m_imp->SetDuration(std::max(GetDuration(), placement.GetStartSample() + placement.GetDuration(FALSE)));
  if (seqClip != nullptr && streamLink) {
    CAudEventInTrack& added = m_imp->GetAt(index);
    for (int i = index + 1; i < GetLength(); ++i) {
      IClip* other = nullptr;
      if (m_imp->GetAt(i).GetClip(&other) == S_OK) other->Release();
      if (other == seqClip) {
        added.SetSampsToNextEvtInStm(m_imp->GetAt(i).GetStartSample() - added.GetStartSample());
        break;
      }
    }
    for (int i = index - 1; i >= 0; --i) {
      IClip* other = nullptr;
      if (m_imp->GetAt(i).GetClip(&other) == S_OK) other->Release();
      if (other == seqClip) {
        m_imp->GetAt(i).SetSampsToNextEvtInStm(added.GetStartSample() - m_imp->GetAt(i).GetStartSample());
        break;
      }
    }
  }
  if (outIndex != nullptr) *outIndex = index;
  return TRUE;
}

int CAudEngineTrack::Remove(LONG position, CAudEvent* clip, IClip* seqClip) {
  if (clip == nullptr) {
    _theAudHR = E_FAIL;
    return FALSE;
  }
  CAudEventInTrack probe(position, clip);
  probe.SetClip(seqClip);
  const LONG cs = probe.GetCroppedStartSample();
  for (int i = m_imp->IndexForSampleGE(cs); i < GetLength(); ++i) {
    const CAudEventInTrack& p = m_imp->GetAt(i);
    IClip* other = nullptr;
    if (p.GetClip(&other) == S_OK) other->Release();
    if (p.GetEvent() == clip && other == seqClip && p.GetCroppedStartSample() == cs) return RemoveAt(i, 1);
  }
  _theAudHR = E_FAIL;
  return FALSE;
}

void CAudEngineTrack::RemoveClip(IClip* seqClip) {
  if (seqClip == nullptr) return;
  for (int i = GetLength() - 1; i >= 0; --i) {
    IClip* other = nullptr;
    if (m_imp->GetAt(i).GetClip(&other) == S_OK) other->Release();
    if (other == seqClip) m_imp->RemoveAt(i, 1);
  }
}

int CAudEngineTrack::RemoveAt(int index, int count) {
  const int length = GetLength();
  if (index < 0 || index >= length || count < 0 || index + count > length) {
    _theAudHR = E_INVALIDARG;
    return FALSE;
  }
  m_imp->RemoveAt(index, count);
  Invalidate();
  return TRUE;
}

void CAudEngineTrack::RemoveAll() {
  m_imp->RemoveAll();
  Invalidate();
}

void CAudEngineTrack::DestroyAndRemoveAll() {
  for (int i = 0; i < GetLength(); ++i) CAudEvent::Destroy(m_imp->GetAt(i).GetEvent());
  m_imp->RemoveAll();
}

void CAudEngineTrack::Sort() {
  std::vector<CAudEventInTrack>& list = m_imp->List();
  const int n = static_cast<int>(list.size());
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < n; ++i) {
      for (int j = i; j >= gap && Before(list[static_cast<std::size_t>(j)], list[static_cast<std::size_t>(j - gap)]);
           j -= gap)
        std::swap(list[static_cast<std::size_t>(j)], list[static_cast<std::size_t>(j - gap)]);
    }
  }
  LONG end = 0;
  for (const CAudEventInTrack& p : list) {
    LONG s = 0, e = 0;
    p.GetCroppedExtent(&s, &e);
    end = std::max(end, e);
  }
  m_imp->SetDuration(end);
}

unsigned CAudEngineTrack::GetMinInterleave(LONG from, LONG to) {
  if (to == -1) to = GetDuration();
  unsigned smallest = 0;
  for (int i = 0; i < GetLength(); ++i) {
    const CAudEventInTrack& p = m_imp->GetAt(i);
    const LONG s = p.GetStartSample();
    if (p.GetEvent() == nullptr || s + p.GetEvent()->GetDuration() <= from || s >= to) continue;
    const unsigned channels = p.GetEvent()->GetInterleave();
    if (smallest == 0 || channels < smallest) smallest = channels;
  }
  return smallest == 0 || smallest > 2 ? 1 : smallest;
}

unsigned CAudEngineTrack::GetMaxInterleave(LONG from, LONG to) {
  if (to == -1) to = GetDuration();
  unsigned largest = 1;
  for (int i = 0; i < GetLength() && largest < 2; ++i) {
    const CAudEventInTrack& p = m_imp->GetAt(i);
    const LONG s = p.GetStartSample();
    if (p.GetEvent() == nullptr || s + p.GetEvent()->GetDuration() <= from || s >= to) continue;
    largest = std::max(largest, p.GetEvent()->GetInterleave());
    if (largest >= 2) break;
    // A mono clip whose pan is automated plays as stereo.
    IClip* clip = nullptr;
    if (p.GetClip(&clip) != S_OK || clip == nullptr) continue;
    IParamConnectionGroups* raw = nullptr;
    KVComPtr<IParamConnectionGroups> groups;
    if (m_doc != nullptr && clip->IsWithoutParamCollection() != 1 && SUCCEEDED(m_doc->GetParamConnectionGroups(&raw))) {
      groups.Attach(raw);
      GUID type = GUID_AudMixConnection, container = GUID_AudClipContainer, guid = GUID_NULL;
      clip->GetGuid(&guid);
      GUID anyCat = GUID_NULL, anyCls = GUID_NULL, pan = GUID_AudPanParameter;
      IEnumParamConnections* found = nullptr;
      ULONG count = 0;
      if (SUCCEEDED(groups->FindConnectionsByAttribute(&type, &container, static_cast<INT>(0x80000000), &guid, &anyCat,
                                                       &anyCls, &pan, 0xFFFFFFFF, nullptr, &found, &count)) &&
          count > 0)
        largest = 2;
      if (found != nullptr) found->Release();
    }
    clip->Release();
  }
  return std::min(largest, 2u);
}

int CAudEngineTrack::GetWaveFormat(tWAVEFORMATEX* format, int size, LONG from, LONG to) {
  if (format == nullptr || size < static_cast<int>(sizeof(tWAVEFORMATEX))) return FALSE;
  if (to == -1) to = GetDuration();
  format->nChannels = 0;
  bool found = false;
  for (int i = 0; i < GetLength(); ++i) {
    const CAudEventInTrack& p = m_imp->GetAt(i);
    const LONG s = p.GetStartSample();
    if (p.GetEvent() == nullptr || s + p.GetEvent()->GetDuration() <= from || s >= to) continue;
    tWAVEFORMATEX clipFormat{};
    if (!p.GetEvent()->GetWaveFormat(&clipFormat, sizeof(clipFormat)) || clipFormat.wFormatTag == 0) continue;
    if (clipFormat.nChannels > format->nChannels) {
      std::memcpy(format, &clipFormat, sizeof(clipFormat));
      found = true;
    }
  }
  if (found) return TRUE;
  IWaveDev* device = kv::audio::AudDevice();
  const LONG rate = device != nullptr ? device->GetDefaultSampleRate() : (m_doc != nullptr ? m_doc->GetSampleRate() : 0);
  if (rate <= 0) return FALSE;
  format->wFormatTag = 1;
  format->nChannels = 1;
  format->nSamplesPerSec = static_cast<DWORD>(rate);
  format->wBitsPerSample = static_cast<WORD>(CAudEngineDocument::GetDefaultBitDepth());
  format->cbSize = 0;
  format->nBlockAlign = static_cast<WORD>((format->wBitsPerSample + 7) / 8 * format->nChannels);
  format->nAvgBytesPerSec = format->nBlockAlign * format->nSamplesPerSec;
  return TRUE;
}

int CAudEngineTrack::SetEventInterleave(int index, unsigned short channels) {
  if (index < 0 || index >= GetLength()) return FALSE;
  CAudClip* clip = CAudClip::From(m_imp->GetAt(index).GetEvent());
  if (clip == nullptr || clip->GetInterleave() == channels || m_doc == nullptr) return FALSE;
  CString name;
  if (FAILED(m_doc->MakeTempName(name, nullptr, nullptr, nullptr))) return FALSE;
  // The clip is replaced only once the converted copy stands.
  int ok = clip->ExportRiffWave(CAudEngineDocument::GetDefaultSampleRate(), name.GetString(), channels);
  CAudClip* fresh = ok ? CAudClip::CreateClip() : nullptr;
  if (fresh != nullptr) {
    ok = g_importStep != nullptr ? g_importStep(fresh, m_doc, name.GetString())
                                 : fresh->ImportRiffWave(m_doc, name.GetString(), nullptr, 0, TRUE, 0, nullptr);
    if (ok) *clip = *fresh;
    CAudEvent::Destroy(fresh);
  } else {
    ok = FALSE;
  }
  ::unlink(name.GetString());
  return ok ? TRUE : FALSE;
}

CAudEvent* CAudEngineTrack::SplitEvent(int index, LONG sample) {
  if (index < 0 || index >= GetLength()) return nullptr;
  CAudEventInTrack& p = m_imp->GetAt(index);
  CAudClip* clip = CAudClip::From(p.GetEvent());
  if (clip == nullptr) return nullptr;
  CAudClip* clone = CAudClip::From(clip->CreateClone());
  if (clone == nullptr) return nullptr;
  clone->DeleteAll();
  clip->Cut(p.GetStartSample(), sample, clone);
  p = CAudEventInTrack(sample, p.GetEvent());
  return clone;
}

LONG CAudEngineTrack::GetSamplesToNextInStream(int index) {
  if (index < 0 || index >= GetLength()) return 0;
  const CAudEventInTrack& p = m_imp->GetAt(index);
  const GUID guid = p.GetClipGuid();
  for (int i = index + 1; i < GetLength(); ++i) {
    if (m_imp->GetAt(i).GetClipGuid() == guid) return m_imp->GetAt(i).GetCroppedStartSample() - p.GetCroppedStartSample();
  }
  return 0;
}

int CAudEngineTrack::HasAutomation() {
  for (int i = 0; i < GetLength(); ++i) {
    IClip* clip = nullptr;
    if (m_imp->GetAt(i).GetClip(&clip) != S_OK || clip == nullptr) continue;
    LONG fadeIn = 0, fadeOut = 0;
    clip->GetFades(&fadeIn, &fadeOut);
    IAudParamCollection* collection = nullptr;
    const bool automated =
        fadeIn > 0 || fadeOut > 0 || (clip->GetParamCollection(&collection) == S_OK && collection != nullptr);
    if (collection != nullptr) collection->Release();
    clip->Release();
    if (automated) return TRUE;
  }
  return FALSE;
}

int CAudEngineTrack::HasLoopRemix() {
  for (int i = 0; i < GetLength(); ++i) {
    if (m_imp->GetAt(i).GetEvent() != nullptr && m_imp->GetAt(i).GetEvent()->GetStretchable()) return TRUE;
  }
  return FALSE;
}

CAudEngineTrack* CAudEngineTrack::Clone() {
  auto* copy = new (std::nothrow) CAudEngineTrack();
  if (copy == nullptr) return nullptr;
  CopyPropsTo(copy, 0);
  for (int i = 0; i < GetLength(); ++i) {
    const CAudEventInTrack& p = m_imp->GetAt(i);
    CAudEvent* clone = p.GetEvent() != nullptr ? p.GetEvent()->CreateClone() : nullptr;
    if (clone == nullptr) {
      DestroyClone(copy);
      return nullptr;
    }
    IClip* clip = nullptr;
    p.GetClip(&clip);
    // The stored position, so clips with an anchor or hot spot start where they did.
    copy->Add(p.GetPosition(), clone, clip, nullptr, TRUE);
    if (clip != nullptr) clip->Release();
  }
  return copy;
}

void CAudEngineTrack::DestroyClone(CAudEngineTrack* track) {
  if (track == nullptr) return;
  track->DestroyAndRemoveAll();
  delete track;
}

int CAudEngineTrack::Mixdown(CAudEvent* target, LONG from, LONG to, int mixFlag) {
  CAudClip* clip = CAudClip::From(target);
  if (target == nullptr || clip == nullptr || from > to || from < 0) return FALSE;
  if (from == to) return TRUE;
  tWAVEFORMATEX format{};
  if (!GetWaveFormat(&format, sizeof(format), from, to) || m_doc == nullptr) return FALSE;
  PlainPcm(&format);
  CString name;
  if (FAILED(m_doc->MakeTempName(name, nullptr, nullptr, "MX"))) return FALSE;
  CRegion region;
  if (!region.OpenOutput(name.GetString(), to - from, &format)) {
    ::unlink(name.GetString());
    return FALSE;
  }
  const TrackDict tracks{{0, this}};
  const int ok = CAudTrackImp::Mix(region.GetFileRef()->GetFile(), tracks, from, to, mixFlag, format.nChannels == 1);
  const int closed = region.CloseOutput();
  if (ok && closed) clip->GetImp()->PasteRegion(region, 0);
  return ok && closed ? TRUE : FALSE;
}

int CAudEngineTrack::ExportRiffWave(const char* path, const TrackDict& tracks, LONG from, LONG to) {
  if (path == nullptr || tracks.empty()) return FALSE;
  if (to == -1) {
    to = 0;
    for (const auto& [number, track] : tracks) to = std::max(to, track->GetDuration());
  }
  if (from < 0 || to < from) return FALSE;
  unsigned channels = 1;
  for (const auto& [number, track] : tracks) channels = std::max(channels, track->GetMaxInterleave(0, -1));
  tWAVEFORMATEX format{};
  if (!tracks.begin()->second->GetWaveFormat(&format, sizeof(format), 0, -1)) return FALSE;
  PlainPcm(&format);
  format.nChannels = static_cast<WORD>(channels);
  format.nBlockAlign = static_cast<WORD>((format.wBitsPerSample + 7) / 8 * channels);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  auto* file = new (std::nothrow) CRiffWaveFile(path, AUDFILE_CREATE, format.nBlockAlign, to - from);
  if (file == nullptr) return FALSE;
  file->AddRef();
  int ok = file->IsOpen() && SUCCEEDED(file->SetWaveFormat(&format)) ? TRUE : FALSE;
  if (ok) ok = CAudTrackImp::Mix(file, tracks, from, to, 1, channels == 1);
  if (file->IsOpen() && FAILED(file->Close())) ok = FALSE;
  file->Release();
  if (!ok) ::unlink(path);
  return ok;
}

int CAudEngineTrack::Flatten(LONG from, LONG to, AudFlatNode** nodes, int* count, int mono) {
  if (nodes == nullptr || count == nullptr) return FALSE;
  CAudTrackImp::CFlatNodes& list = m_imp->PlayNodes();
  const LONG a = from - m_offset;
  const LONG b = to - m_offset;
  const int ok = mono ? m_imp->doPrepareMono(a, b, m_imp->PlayStack(), list, TRUE)
                      : m_imp->doPreparePoly(a, b, m_imp->PlayStack(), list, TRUE);
  if (!ok) return FALSE;
  *count = list.GetCount();
  *nodes = nullptr;
  if (*count != 0) {
    *nodes = static_cast<AudFlatNode*>(CoTaskMemAlloc(sizeof(AudFlatNode) * static_cast<std::size_t>(*count)));
    if (*nodes == nullptr) {
      list.Flush();
      return FALSE;
    }
    std::memcpy(*nodes, list.GetData(), sizeof(AudFlatNode) * static_cast<std::size_t>(*count));
  }
  list.Flush();
  return TRUE;
}
