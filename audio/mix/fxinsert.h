// The effect slots of the mixing layer as the sequencer model reaches them: a track's effect
// insert (IFxInsert) and the effect chain inside it (IFxChain), with the record that describes one
// effect (FxInsertInfo).
//
// The mixing layer implements them; the model only holds references and passes chains on to the
// project-file code that stores and loads them. Called on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CAudDocument;

// The information record of one effect (176 bytes as stored in projects): the record's version
// (2 for the full record), the plug-in's class and name, two flags the engine sets when it fills
// the record from its filter list, the bypass flag and the instance that names the effect's
// automation.
struct FxInfo {
  std::int32_t version = 2;
  GUID clsid = GUID_NULL;
  char name[128] = {};
  std::int32_t flagA = 0;
  std::int32_t flagB = 0;
  std::int32_t bypass = 0;
  GUID instance = GUID_NULL;
};
// The model's name of the record.
using FxInsertInfo = FxInfo;
static_assert(sizeof(FxInfo) == 176);
static_assert(offsetof(FxInfo, clsid) == 4);
static_assert(offsetof(FxInfo, name) == 20);
static_assert(offsetof(FxInfo, flagA) == 148);
static_assert(offsetof(FxInfo, bypass) == 156);
static_assert(offsetof(FxInfo, instance) == 160);

// An effect chain, in interface order.
class IFxChain : public IUnknown {
 public:
  virtual int GetCount() = 0;
  // Inserts an effect described by the record at the index.
  virtual HRESULT InsertEffect(int index, FxInsertInfo* info) = 0;
  virtual HRESULT GetEffectInfo(int index, FxInsertInfo* info) = 0;
  // Nonzero when there is an effect at the index; the effect with a reference added.
  virtual int GetEffect(int index, IUnknown** effect) = 0;
  // Binds the chain to its audio document.
  virtual void SetDocument(CAudDocument* document) = 0;
  // The document the chain is bound to; the chain's activity while its document plays; its
  // playback interleave and mode. The defaults: an unbound mono chain.
  virtual CAudDocument* GetDocument() { return nullptr; }
  virtual void SetActive(int /*active*/) {}
  virtual void SetInterleaveMode(int /*mode*/) {}
  virtual int GetInterleaveMode() { return 0; }
  virtual void SetInterleave(int /*channels*/) {}
  virtual int GetInterleave() { return 1; }
  virtual HRESULT SetUserInterleaveMode(int /*mode*/, int /*flag*/) { return E_NOTIMPL; }
  // Removes the effect at the index; the chain's flag word (0 for a chain the user has not fixed).
  virtual HRESULT RemoveEffect(int /*index*/) { return E_NOTIMPL; }
  virtual DWORD GetFlags() { return 0; }

 protected:
  ~IFxChain() = default;
};

// The effect insert of one track (or of a MIDI track's effect slot).
class IFxInsert : public IUnknown {
 public:
  // The insert's own chain, without a reference added.
  virtual IFxChain* GetFxChain() = 0;
  // The insert's state word (0 after creation).
  virtual void SetState(DWORD state) = 0;
  virtual DWORD GetState() = 0;
  // The number of the track the insert belongs to.
  virtual void SetTrack(int /*track*/) {}

 protected:
  ~IFxInsert() = default;
};
