// Instrument definitions: what one MIDI sound source names (patches per bank, notes per patch,
// controllers, RPNs, NRPNs), how it selects banks and which patches are drums; the collection of
// all instruments with its built-in "<default>"; and the registry that gives every output port
// and channel its instrument and bank-select override.
//
// Banks and patches are 16-bit; 0xFFFF means any ("*" in files). Everything here runs on the
// user-interface thread; the lists handed out are counted and may be held elsewhere.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "base/kvcomptr.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class IInstrument {
 public:
  enum BankSelMethod { Normal = 0, Controller0 = 1, Controller32 = 2, Patch100 = 3 };
  static constexpr WORD kAny = 0xFFFF;

  virtual LPCSTR GetName() = 0;
  // Made at run time; never written to definition files.
  virtual BOOL IsTransient() = 0;
  virtual BankSelMethod GetBankSelMethod() = 0;
  virtual BOOL UsesNotesAsControllers() = 0;
  // The named banks, ascending, any bank as -1, in a task-allocated array the caller frees with
  // CoTaskMemFree. FALSE (count 0) when the array cannot be had.
  virtual BOOL GetBanks(int** banks, int* count) = 0;
  // Each answers a new reference in `out` and returns it.
  virtual KVComPtr<CNameList>& GetPatchNames(KVComPtr<CNameList>& out, WORD bank) = 0;
  virtual KVComPtr<CNameList>& GetNoteNames(KVComPtr<CNameList>& out, WORD bank, WORD patch) = 0;
  virtual int IsDrum(WORD bank, WORD patch) = 0;
  virtual KVComPtr<CNameList>& GetControllerNames(KVComPtr<CNameList>& out) = 0;
  virtual KVComPtr<CNameList>& GetRpnNames(KVComPtr<CNameList>& out) = 0;
  virtual KVComPtr<CNameList>& GetNrpnNames(KVComPtr<CNameList>& out) = 0;

 protected:
  virtual ~IInstrument() = default;
};

// Name-list maps of an instrument: 32-bit key to a held list.
class CInstrumentListMap {
 public:
  CInstrumentListMap() = default;
  CInstrumentListMap(const CInstrumentListMap&) = delete;
  CInstrumentListMap& operator=(const CInstrumentListMap&) = delete;
  ~CInstrumentListMap() { RemoveAll(); }
  // Null removes the entry.
  void Set(LONG key, CNameList* list);
  CNameList* Find(LONG key) const;
  // Every entry holding `list` goes; whether one did.
  bool RemoveList(const CNameList* list);
  bool Holds(const CNameList* list) const;
  void RemoveAll();
  int GetCount() const { return m_map.GetCount(); }
  LONG GetKeyAt(int i) const { return m_map.GetKeyAt(i); }
  CNameList* GetAt(int i) const { return m_map.GetItem(i); }

 private:
  CDict<LONG, CNameList*> m_map;
};

class CInstrument : public IInstrument {
 public:
  explicit CInstrument(const CString& name);
  // Leaves the collection; its ports and channels fall back to "<default>".
  ~CInstrument() override;
  CInstrument(const CInstrument&) = delete;
  CInstrument& operator=(const CInstrument&) = delete;

  LPCSTR GetName() override { return m_name; }
  BOOL IsTransient() override { return m_bTransient; }
  BankSelMethod GetBankSelMethod() override { return m_bankSelMethod; }
  BOOL UsesNotesAsControllers() override { return m_bUsesNotesAsControllers; }
  BOOL GetBanks(int** banks, int* count) override;
  KVComPtr<CNameList>& GetPatchNames(KVComPtr<CNameList>& out, WORD bank) override;
  KVComPtr<CNameList>& GetNoteNames(KVComPtr<CNameList>& out, WORD bank, WORD patch) override;
  int IsDrum(WORD bank, WORD patch) override;
  KVComPtr<CNameList>& GetControllerNames(KVComPtr<CNameList>& out) override;
  KVComPtr<CNameList>& GetRpnNames(KVComPtr<CNameList>& out) override;
  KVComPtr<CNameList>& GetNrpnNames(KVComPtr<CNameList>& out) override;

  void SetName(const CString& name) { m_name = SanitizeDefinitionName(name); }
  void SetTransient(BOOL transient) { m_bTransient = transient; }
  // 0 to 3; other values are ignored.
  void SetBankSelMethod(int method);
  void SetUsesNotesAsControllers(BOOL uses) { m_bUsesNotesAsControllers = uses ? TRUE : FALSE; }
  // A null list removes the entry.
  void SetPatchNames(WORD bank, CNameList* list);
  void SetNoteNames(WORD bank, WORD patch, CNameList* list);
  void SetDrum(WORD bank, WORD patch, int flag);
  void SetControllerNames(CNameList* list) { m_controllers = list; }
  void SetRpnNames(CNameList* list) { m_rpns = list; }
  void SetNrpnNames(CNameList* list) { m_nrpns = list; }

  // A number no other instrument of this run has had: tells a kept pointer from a new instrument
  // made at the address of a deleted one.
  DWORD GetSerial() const { return m_nSerial; }
  bool UsesNameList(const CNameList* list) const;
  // Controller, RPN and NRPN lists equal to it become the current defaults; map entries go.
  void RemoveNameList(const CNameList* list);

  // For the writer and the editor.
  const CInstrumentListMap& GetPatchNameMap() const { return m_patchNames; }
  const CInstrumentListMap& GetNoteNameMap() const { return m_noteNames; }
  const CDict<LONG, int>& GetDrumMap() const { return m_drums; }
  CNameList* GetControllerList() const { return m_controllers; }
  CNameList* GetRpnList() const { return m_rpns; }
  CNameList* GetNrpnList() const { return m_nrpns; }

  static LONG PatchKey(WORD bank) { return static_cast<LONG>(0xFFFF0000u | bank); }
  static LONG NoteKey(WORD bank, WORD patch) { return static_cast<LONG>((static_cast<DWORD>(patch) << 16) | bank); }

  // The collection, in order of addition; null outside InitInstrumentDefinitions and
  // TermInstrumentDefinitions.
  static KVArray<CInstrument*>* GetAll();
  static CInstrument* GetDefault();
  // The collection with "<default>" in it.
  static void CreateCollection();
  // Deletes every instrument and the collection.
  static void DestroyCollection();

 private:
  CString m_name;
  BOOL m_bTransient = FALSE;
  CInstrumentListMap m_patchNames;
  CInstrumentListMap m_noteNames;
  CDict<LONG, int> m_drums;
  KVComPtr<CNameList> m_controllers;
  KVComPtr<CNameList> m_rpns;
  KVComPtr<CNameList> m_nrpns;
  BankSelMethod m_bankSelMethod = Normal;
  BOOL m_bUsesNotesAsControllers = FALSE;
  DWORD m_nSerial;
};

// The name of the built-in instrument.
inline constexpr const char* kDefaultInstrumentName = "<default>";

// Exact-case look-up; `out` is null when none matches.
bool FindInstrument(const KVArray<CInstrument*>& all, LPCSTR name, CInstrument*& out);
// Refused when an instrument of the same name is there.
bool AddInstrument(KVArray<CInstrument*>& all, CInstrument* instrument);
bool RemoveInstrument(KVArray<CInstrument*>& all, CInstrument* instrument);
bool IsNameListUsed(const KVArray<CInstrument*>& all, const CNameList* list);
void RemoveNameListFromInstruments(KVArray<CInstrument*>& all, const CNameList* list);

// The assignment registry, keyed by (port << 8) | channel.
bool CreateInstrumentMap();
void DestroyInstrumentMap();
void AssignInstrument(int port, int channel, CInstrument* instrument);
// The assigned instrument, else "<default>" (null while no definitions are loaded).
CInstrument* GetAssignedInstrument(int port, int channel);
void SetBankSelOverride(int port, int channel, IInstrument::BankSelMethod method);
IInstrument::BankSelMethod GetEffectiveBankSelMethod(int port, int channel);
bool IsInstrumentAssigned(const CInstrument* instrument);
void UnassignInstrument(const CInstrument* instrument);
// The assignments in key order, for the writer; null without a registry.
const CDict<DWORD, CInstrument*>* GetInstrumentAssignments();
