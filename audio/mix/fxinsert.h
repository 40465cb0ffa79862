// The effect slots of the mixing layer as the sequencer model reaches them: a track's effect
// insert (IFxInsert) and the effect chain inside it (IFxChain), with the record that describes one
// effect (FxInsertInfo).
//
// The mixing layer implements them; the model only holds references and passes chains on to the
// project-file code that stores and loads them. Called on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CAudDocument;

// The information record of one effect.
struct FxInsertInfo {
  std::int32_t nKind = 2;
  GUID clsidPlugIn = GUID_NULL;
  char szName[128] = {};
  std::int32_t nValue1 = 0;
  std::int32_t nValue2 = 0;
  std::int32_t nValue3 = 0;
  GUID guidSecond = GUID_NULL;
};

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
