// Track duplication, property copy and property exchange.
#include <new>

#include "audio/base/auddocument.h"
#include "audio/mix/fxinsert.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/layouts.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackconnections.h"
#include "platform/com/hglobal.h"
#include "platform/com/stream.h"

namespace {

KVComPtr<IAutomationDoc> AutomationOf(CSeq* seq) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
  return seq->m_pAudDoc->GetAutomationDocument();
}

bool IsOffsetCapable(const GUID& type) {
  return type == GUID_ParamGain || type == GUID_ConnTypeMidiController || type == GUID_ParamPan ||
         type == GUID_ParamAuxSendPan || type == GUID_ParamAuxSendGain || type == GUID_ParamInputPan ||
         type == GUID_ParamInputGain;
}

// The effect's persisted state, saved from one effect into a memory block and loaded into the
// other. 0 when either side cannot take part.
int CopyEffectState(IUnknown* source, IUnknown* destination) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
  if (block == nullptr) return 0;
  IPersistStream* from = nullptr;
  IPersistStream* to = nullptr;
  if (source != nullptr) source->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&from));
  if (destination != nullptr) destination->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&to));
  if (from == nullptr || to == nullptr) {
    if (from != nullptr) from->Release();
    if (to != nullptr) to->Release();
    GlobalFree(block);
    return 0;
  }
  IStream* out = nullptr;
  if (SUCCEEDED(CreateStreamOnHGlobal(block, FALSE, &out)) && out != nullptr) {
    from->Save(out, TRUE);
    out->Release();
  }
  IStream* in = nullptr;
  if (SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &in)) && in != nullptr) {
    to->Load(in);
    in->Release();  // frees the block
  } else {
    GlobalFree(block);
  }
  from->Release();
  to->Release();
  return 1;
}

}  // namespace

CTrack* CTrack::Duplicate(CSeq* target, int eventsMode, int propertiesMode, int indexMode, int index,
                          int copyEffects) {
  if (target == nullptr) return nullptr;
  CTrack* copy = Create(target, indexMode == 1 ? m_nId : index, GetPort());
  if (copy == nullptr) return nullptr;
  if (copyEffects != 0 && CopyEffectsTo(copy) == 0) {
    Destroy(copy);
    return nullptr;
  }
  if (propertiesMode == 1) {
    CopyPropertiesTo(copy);
  } else {
    copy->SetPort(GetPort());
  }
  if (eventsMode != 0) {
    const int clipMode = eventsMode == 1 ? 1 : 2;
    CGuidDict<int> seen(16, 0, TRUE);
    for (int i = 0; i < m_streams.GetCount(); ++i) {
      CStream* stream = m_streams.GetItem(i);
      if (stream == nullptr) continue;
      GUID id{};
      stream->GetClipId(&id);
      if (seen.Lookup(id, nullptr)) continue;
      seen.Add(id, 1);
      IClip* clip = stream->GetClipPtr();
      CDict<CStream*, CStream*> map(16, 0, TRUE);
      if (clip == nullptr || FAILED(clip->Duplicate(this, copy, clipMode, &map))) {
        Destroy(copy);
        return nullptr;
      }
    }
  }
  if (target->m_pAudBridge != nullptr) target->m_pAudBridge->EnsureAudTrack(copy);
  if (m_pConnections != nullptr) {
    CTrackConnections* set = m_pConnections->Clone();
    if (set == nullptr) {
      Destroy(copy);
      return nullptr;
    }
    CTrackConnections::Destroy(copy->m_pConnections);
    copy->m_pConnections = set;
    set->SetTrack(copy, copy->m_nId);
    set->SetPort(copy->GetPort());
    set->SetActive(1);
  }
  return copy;
}

void CTrack::CopyPropertiesTo(CTrack* destination) {
  if (destination == nullptr || destination == this) return;
  destination->SetName(GetName());
  destination->m_description = m_description;
  destination->m_bHidden = m_bHidden != 0 && destination->m_nId == kHiddenIndex ? 1 : 0;
  m_strip.CopyTo(destination->m_strip);
  destination->SetPort(GetPort());
  destination->m_strip.SetSolo(m_strip.GetSolo());
  BYTE flags = 0;
  GetMuteFlags(&flags);
  destination->SetMute(flags & CXStrip::kMuteUser);
  destination->m_strip.SetArm(m_strip.GetArm());

  KVComPtr<IAutomationDoc> mine = AutomationOf(GetSeq());
  KVComPtr<IAutomationDoc> theirs = AutomationOf(destination->GetSeq());
  // Two tracks of one index in one document share their groups: nothing to copy.
  if (mine.Get() != theirs.Get() || m_nId != destination->m_nId) CopyAutomationStateTo(destination);

  destination->m_nStaffClef = m_nStaffClef;
  destination->m_nStaffSplitKey = m_nStaffSplitKey;
  destination->SetPercLayout(m_pPercLayout != nullptr ? m_pPercLayout->Clone() : nullptr);
  destination->SetTabLayout(m_pTabLayout != nullptr ? m_pTabLayout->Clone() : nullptr);
  CSeq* seq = GetSeq();
  if (seq != nullptr && destination->GetSeq() != nullptr && seq->m_pAudBridge != nullptr) {
    seq->m_pAudBridge->CopyAudTrackProps(this, destination);
  }
  if (m_pConnections != nullptr && destination->m_pConnections != nullptr) {
    m_pConnections->CopyTo(destination->m_pConnections);
  }
}

int CTrack::CopyEffectsTo(CTrack* destination) {
  if (destination == nullptr) return 0;
  // A MIDI track without effects gives the copy none: an empty insert made for it would be saved
  // with the project as one more effect block. (An audio track's insert lives with its engine
  // track, which the copy must be able to make.)
  if (!IsAudio()) {
    IFxInsert* own = nullptr;
    IFxChain* ownChain = nullptr;
    m_strip.GetFxInsert(&own, &ownChain, 0, nullptr);
    const bool none = own == nullptr || ownChain == nullptr || ownChain->GetCount() == 0;
    if (own != nullptr) own->Release();
    if (none) return 1;
  }
  IFxInsert* to = nullptr;
  IFxChain* toChain = nullptr;
  // An insert without a chain yet still counts as made; only a missing insert fails. A MIDI
  // insert is kept by the destination's own sequence: looked up in ours, a copy into another
  // sequence at the same index would find our own chain and copy it onto itself.
  destination->m_strip.GetFxInsert(&to, &toChain, 1, IsAudio() ? nullptr : destination->GetSeq());
  if (to == nullptr) return 0;
  IFxInsert* from = nullptr;
  IFxChain* fromChain = nullptr;
  m_strip.GetFxInsert(&from, &fromChain, 0, nullptr);
  if (from == nullptr || fromChain == nullptr || toChain == nullptr) {
    if (from != nullptr) from->Release();
    to->Release();
    return 1;
  }
  if (IsAudio()) to->SetUserData(from->GetUserData());

  int result = 1;
  // The destination position moves on only with an inserted effect, so a refused insert never
  // makes a later effect's state land on its neighbour.
  int placed = 0;
  const int count = fromChain->GetCount();
  for (int i = 0; i < count && result != 0; ++i) {
    FxInsertInfo info;
    fromChain->GetEffectInfo(i, &info);
    if (FAILED(toChain->Insert(placed, &info))) continue;
    IUnknown* source = nullptr;
    IUnknown* target = nullptr;
    fromChain->GetEffect(i, &source);
    toChain->GetEffect(placed, &target);
    ++placed;
    result = CopyEffectState(source, target);
    if (source != nullptr) source->Release();
    if (target != nullptr) target->Release();
  }
  from->Release();
  to->Release();
  return result;
}

HRESULT CTrack::CopyAutomationStateTo(CTrack* destination) {
  if (destination == nullptr) return E_POINTER;
  KVComPtr<IAutomationDoc> automation = AutomationOf(GetSeq());
  IParamConnectionGroups* groups = nullptr;
  if (automation.Get() == nullptr ||
      FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) ||
      groups == nullptr) {
    return E_FAIL;
  }
  GUID none = GUID_NULL;
  GUID container = CONTAINER_TRACK;
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  HRESULT hr = groups->FindByAttribute(&none, &container, m_nId, &none, &none, &none, &none, kAnyParameter, nullptr,
                                       &found, &count);
  groups->Release();
  if (FAILED(hr) || found == nullptr) return hr;
  IParamConnectionGroup* group = nullptr;
  ULONG fetched = 0;
  while ((hr = found->Next(1, &group, &fetched)) == S_OK && group != nullptr) {
    double value = 0.0;
    double offset = 0.0;
    group->GetValue(&value);
    group->GetOffsetValue(&offset);
    const LONG enabled = group->IsGroupEnabled() == S_OK ? 1 : 0;
    IEnumParamConnections* members = nullptr;
    IParamConnection* first = nullptr;
    if (SUCCEEDED(hr = group->EnumParamConnections(&members)) && members != nullptr) {
      hr = members->Next(1, &first, &fetched);
      members->Release();
    }
    if (first != nullptr) {
      GUID type = GUID_NULL;
      ULONG number = kAnyParameter;
      first->GetParameterAttributes(&type, &number);
      first->Release();
      IParamConnectionGroup* theirs = nullptr;
      destination->FindParamGroup(&theirs, &type, static_cast<int>(number));
      if (theirs != nullptr) {
        theirs->EnableGroup(enabled);
        if (IsOffsetCapable(type)) {
          theirs->NotifyEx(nullptr, value, offset);
        } else {
          theirs->Notify(nullptr, value);
        }
        theirs->Release();
      }
    }
    group->Release();
    group = nullptr;
  }
  found->Release();
  return hr;
}

void CTrack::SwapPropertiesWith(CTrack* other) {
  if (other == nullptr || other == this) return;
  const CString myName = GetName();
  SetName(other->GetName());
  other->SetName(myName);
  std::swap(m_bHidden, other->m_bHidden);

  const CXStrip held(m_strip);
  other->m_strip.CopyTo(m_strip);
  held.CopyTo(other->m_strip);

  std::swap(m_pConnections, other->m_pConnections);
  if (m_pConnections != nullptr) m_pConnections->SetTrack(this, m_nId);
  if (other->m_pConnections != nullptr) other->m_pConnections->SetTrack(other, other->m_nId);

  const int myPort = GetPort();
  SetPort(other->GetPort());
  other->SetPort(myPort);

  const int mySolo = m_strip.GetSolo();
  const int myArm = m_strip.GetArm();
  m_strip.SetSolo(other->m_strip.GetSolo());
  other->m_strip.SetSolo(mySolo);
  m_strip.SetArm(other->m_strip.GetArm());
  other->m_strip.SetArm(myArm);

  std::swap(m_nStaffClef, other->m_nStaffClef);
  std::swap(m_nStaffSplitKey, other->m_nStaffSplitKey);
  std::swap(m_pPercLayout, other->m_pPercLayout);
  std::swap(m_pTabLayout, other->m_pTabLayout);

  CSeq* seq = GetSeq();
  if (seq != nullptr && seq->m_pAudBridge != nullptr) seq->m_pAudBridge->SwapAudTrackProps(this, other);
}
