// A soft synth's names as the instrument model sees them: the instrument of a soft-synth output
// (CSoftInstrument) asks the synth for its banks and drum patches, and its name lists
// (CSoftNameList) ask the synth's lists for their names. A list takes the synth's list once, when
// it is made; a synth that changes its names is seen by lists made later.
#pragma once

#include <string>

#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/mvxsoftsynth.h"

class CSoftInstrument final : public IInstrument {
 public:
  // Keeps a reference to the synth.
  CSoftInstrument(const char* name, IUnknown* synth);
  static void Destroy(IInstrument* instrument);

  LPCSTR GetName() override { return m_name.c_str(); }
  BOOL IsTransient() override { return TRUE; }
  BankSelMethod GetBankSelMethod() override { return Normal; }
  BOOL UsesNotesAsControllers() override { return FALSE; }
  BOOL GetBanks(int** banks, int* count) override;
  KVComPtr<CNameList>& GetPatchNames(KVComPtr<CNameList>& out, WORD bank) override;
  KVComPtr<CNameList>& GetNoteNames(KVComPtr<CNameList>& out, WORD bank, WORD patch) override;
  int IsDrum(WORD bank, WORD patch) override;
  KVComPtr<CNameList>& GetControllerNames(KVComPtr<CNameList>& out) override;
  KVComPtr<CNameList>& GetRpnNames(KVComPtr<CNameList>& out) override;
  KVComPtr<CNameList>& GetNrpnNames(KVComPtr<CNameList>& out) override;

 private:
  ~CSoftInstrument() override;
  KVComPtr<CNameList>& List(KVComPtr<CNameList>& out, int kind, int bank, int patch);

  std::string m_name;
  IUnknown* m_synth;
};

class CSoftNameList final : public CNameList {
 public:
  enum Kind { kPatch = 0, kNote = 1, kController = 2, kRpn = 3, kNrpn = 4 };
  // A new list with one reference; null when memory is exhausted.
  static CSoftNameList* Create(IUnknown* synth, int kind, int bank, int patch);

  CNameList* Clone(const CString&) const override { return nullptr; }
  bool IsGenerated() const override { return true; }
  bool HasName(int number, bool searchBases) const override;
  bool HasNames(bool searchBases) const override;
  bool IsDiatonic() const override;
  // Notes and controllers 128; patches, RPNs and NRPNs 16383.
  int GetCount() const override;
  bool SetName(int, LPCSTR) override { return false; }
  // Case ignored.
  bool FindNumber(LPCSTR text, int& number) const override;
  bool GetNext(int& position, int& number, CString& text) const override;
  void Clear() override {}
  // The synth's name of the number, empty without one; valid until the next call.
  LPCSTR GetRawName(int number) const override;
  // Whether the two wrap the same list of the synth.
  bool IsSameSynthList(const CNameList* other) const;

 private:
  CSoftNameList(IUnknown* synth, int kind, int bank, int patch);
  ~CSoftNameList() override;

  int m_kind;
  int m_bank;
  int m_patch;
  ISoftSynthMidi* m_synth = nullptr;
  ISoftSynthNameList* m_list = nullptr;
  mutable char m_text[256] = {};
};
