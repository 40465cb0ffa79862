// The effect slots of the mixing layer as the sequencer model reaches them: a track's effect
// insert (IFxInsert) and the effect chain inside it (IFxChain), with the record that describes one
// effect (FxInfo).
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

// An effect chain, in slot order. It has no IUnknown: a chain is embedded in its insert, loop or
// master and lives as long. The slots after the first six have the answers of a chain without
// graph, bypass switches or channel modes, so chains that have none need not restate them.
class IFxChain {
 public:
  virtual int GetCount() = 0;
  // Creates an effect from the record and inserts it before the index; may rewrite the record's
  // instance.
  virtual HRESULT Insert(int index, FxInfo* info) = 0;
  // Removes and destroys the effect at the index; FALSE without one.
  virtual BOOL Remove(int index) = 0;
  // Fills the record for the effect at the index; FALSE without one or when it cannot be described.
  virtual BOOL GetEffectInfo(int index, FxInfo* info) = 0;
  // The effect's plug-in object with a reference added; FALSE without one.
  virtual BOOL GetEffect(int index, IUnknown** effect) = 0;
  // Moves the effect within this chain or into another chain of the same kind.
  virtual BOOL Move(int from, IFxChain* dest, int to) = 0;
  virtual void RemoveAll() = 0;
  virtual HRESULT SetParamsBound(BOOL /*bound*/) { return S_OK; }
  virtual BOOL GetBypass() { return FALSE; }
  virtual void SetBypass(BOOL /*bypass*/) {}
  virtual void TearDownGraph() {}
  virtual void SetDocument(CAudDocument* /*document*/) {}
  virtual CAudDocument* GetDocument() { return nullptr; }
  // The receiving side of a move: takes an effect of a chain of the same kind as it stands.
  virtual BOOL AttachEffect(int index, IUnknown* effect) = 0;
  virtual int GetTag() { return 0; }
  virtual void SetTag(int /*tag*/) {}
  virtual HRESULT GetEffectBypass(int /*index*/, BOOL* out) {
    if (out != nullptr) *out = FALSE;
    return S_OK;
  }
  virtual HRESULT SetEffectBypass(int /*index*/, BOOL /*bypass*/) { return S_OK; }
  virtual HRESULT GetPlaybackInterleaveMode(int* /*out*/) { return E_NOTIMPL; }
  virtual HRESULT SetPlaybackInterleaveMode(int /*mode*/) { return E_NOTIMPL; }
  virtual HRESULT GetPlaybackInterleave(int* /*out*/) { return E_NOTIMPL; }
  virtual HRESULT SetPlaybackInterleave(int /*channels*/) { return E_NOTIMPL; }
  virtual HRESULT SetUserInterleaveMode(int /*mode*/, BOOL /*verify*/) { return E_NOTIMPL; }

 protected:
  ~IFxChain() = default;
};

// The effect insert of one track (or of a MIDI track's effect slot).
KV_GUID(IID_IFxInsert, 0x5C8DC9C2, 0x4D21, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);

class IFxInsert : public IUnknown {
 public:
  // The insert's own chain, without a reference added.
  virtual IFxChain* GetFxChain() = 0;
  // A value the sequencer stores with the insert in its projects (0 after creation).
  virtual void SetUserData(int value) = 0;
  virtual int GetUserData() = 0;
  // The number of the track the insert belongs to; -1 when it cannot be told.
  virtual void SetTrack(int /*track*/) {}
  virtual int GetTrack() { return -1; }

 protected:
  ~IFxInsert() = default;
};
