// Name lists: the texts that patches, notes, controllers, RPNs and NRPNs of an instrument show.
//
// A list maps a number of its range to a display text. Explicit lists (`CRealNameList`) hold
// entries read from definition files or typed in the editor; generated lists compute their texts.
// A list may name a base ("BasedOn") that answers the numbers it does not name; every walk of the
// base chain stops after 8 bases, at the list itself or at the end, so loops are harmless.
//
// Lists are shared: holders keep `KVComPtr<CNameList>`. The count is interlocked, so any thread
// may take and drop references; the list goes when the count reaches 0. Everything else (entries,
// the five sets, the defaults, the string pool) belongs to the user-interface thread.
#pragma once

#include <atomic>

#include "base/collections.h"
#include "base/kvcomptr.h"
#include "core/diatonicstring.h"
#include "platform/mfc/carray.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CNameList;

// One name-ordered set of lists of one kind (case-insensitive order, no two equal names).
using CNameListSet = CArray<KVComPtr<CNameList>, KVComPtr<CNameList>>;

// Trims the name and replaces '=' by '-', ';' by ',' and '"' by '\'': the three have meaning in
// definition files.
CString SanitizeDefinitionName(const CString& name);

// The order of list names in the sets: ASCII letters compare without case.
int CompareDefinitionNames(LPCSTR a, LPCSTR b);

class CNameList {
 public:
  CNameList(const CNameList&) = delete;
  CNameList& operator=(const CNameList&) = delete;

  // The new count. Interlocked.
  ULONG AddRef();
  // The count left; at 0 the list leaves every instrument and set and is deleted. Interlocked.
  ULONG Release();

  const CString& GetTitle() const { return m_name; }
  void SetTitle(const CString& name) { m_name = SanitizeDefinitionName(name); }
  BOOL IsTransient() const { return m_bTransient; }
  void SetTransient(BOOL transient) { m_bTransient = transient; }

  // A base equal to this list or a generated one becomes none.
  void SetBasedOn(CNameList* base);
  // A new reference, or null.
  CNameList* GetBasedOn() const;

  virtual CNameList* Clone(const CString& newName) const = 0;
  virtual bool IsGenerated() const = 0;
  virtual bool HasName(int number, bool searchBases) const = 0;
  virtual bool HasNames(bool searchBases) const = 0;
  virtual bool IsDiatonic() const { return false; }
  virtual int GetCount() const = 0;
  bool IsSame(const CNameList* other) const { return other == this; }
  // Stores, replaces or (with an empty text) removes the number's own entry; whether an entry was
  // stored or removed.
  virtual bool SetName(int number, LPCSTR text) = 0;
  // -1 gives "---"; otherwise the own text, else the first text of the base chain, else the
  // number in decimal. Written to `out`, which is returned.
  CString& GetName(CString& out, int number) const;
  virtual bool FindNumber(LPCSTR text, int& number) const;
  // Own entries in number order: position -1 starts; false past the end.
  virtual bool GetNext(int& position, int& number, CString& text) const = 0;
  virtual void Clear() = 0;
  // The own (or computed) text; empty when there is none. Valid until the next call for a
  // generated kind.
  virtual LPCSTR GetRawName(int number) const = 0;

  // The five sets, the defaults of each kind and the pitch converter of the diatonic list.
  static CNameListSet& GetPatchLists();
  static CNameListSet& GetNoteLists();
  static CNameListSet& GetControllerLists();
  static CNameListSet& GetRpnLists();
  static CNameListSet& GetNrpnLists();
  static void SetDefaultPatchNames(CNameList* list);
  static void SetDefaultNoteNames(CNameList* list);
  static void SetDefaultControllerNames(CNameList* list);
  static void SetDefaultRpnNames(CNameList* list);
  static void SetDefaultNrpnNames(CNameList* list);
  // A new reference, or null.
  static CNameList* GetDefaultPatchNames();
  static CNameList* GetDefaultNoteNames();
  static CNameList* GetDefaultControllerNames();
  static CNameList* GetDefaultRpnNames();
  static CNameList* GetDefaultNrpnNames();
  // Not owned; null: none.
  static void SetPitchConverter(IDiatonicString* converter);
  static IDiatonicString* GetPitchConverter();

 protected:
  CNameList(const CString& name, CNameList* base);
  virtual ~CNameList();

 private:
  void FinalRelease();

  CString m_name;
  BOOL m_bTransient = FALSE;
  std::atomic<LONG> m_refs{0};
  bool m_bDying = false;
  KVComPtr<CNameList> m_base;
};

// The allocator of list texts: 8192-byte pages with 8188 usable bytes each. Texts are never freed
// one by one; the pages go with the last explicit list.
class CNameStringPool {
 public:
  static constexpr int kUsable = 8188;
  CNameStringPool() = default;
  CNameStringPool(const CNameStringPool&) = delete;
  CNameStringPool& operator=(const CNameStringPool&) = delete;
  ~CNameStringPool();
  // A copy of `text` in the pool; null when it is longer than 8187 bytes or no page can be had.
  char* Store(LPCSTR text);
  int GetPageCount() const { return m_nPages; }

 private:
  struct Page {
    Page* prev;
    char data[kUsable];
  };
  Page* m_pCurrent = nullptr;
  int m_nUsed = 0;
  int m_nPages = 0;
};

class CRealNameList : public CNameList {
 public:
  CRealNameList(int count, const CString& name, CNameList* base);

  CNameList* Clone(const CString& newName) const override;
  bool IsGenerated() const override { return false; }
  bool HasName(int number, bool searchBases) const override;
  bool HasNames(bool searchBases) const override;
  int GetCount() const override { return m_nCount; }
  bool SetName(int number, LPCSTR text) override;
  bool FindNumber(LPCSTR text, int& number) const override;
  bool GetNext(int& position, int& number, CString& text) const override;
  void Clear() override { m_entries.RemoveAll(); }
  LPCSTR GetRawName(int number) const override;

  // The pool shared by every explicit list; null while none exists.
  static CNameStringPool* GetStringPool();

 protected:
  ~CRealNameList() override;

 private:
  CDict<int, char*> m_entries;
  int m_nCount;
};

class CGeneratedNameList : public CNameList {
 public:
  CNameList* Clone(const CString&) const override { return nullptr; }
  bool IsGenerated() const override { return true; }
  bool HasName(int, bool) const override { return false; }
  bool HasNames(bool) const override { return false; }
  int GetCount() const override { return m_nCount; }
  bool SetName(int, LPCSTR) override { return false; }
  bool GetNext(int&, int&, CString&) const override { return false; }
  void Clear() override {}

 protected:
  CGeneratedNameList(const CString& name, int count) : CNameList(name, nullptr), m_nCount(count) {}
  // One buffer per kind for the texts GetRawName hands out.
  mutable char m_text[64] = {};

 private:
  int m_nCount;
};

class CNumericNames0to127 final : public CGeneratedNameList {
 public:
  CNumericNames0to127() : CGeneratedNameList("0..127", 128) {}
  bool FindNumber(LPCSTR text, int& number) const override;
  LPCSTR GetRawName(int number) const override;
};

class CNumericNames1to128 final : public CGeneratedNameList {
 public:
  CNumericNames1to128() : CGeneratedNameList("1..128", 128) {}
  bool FindNumber(LPCSTR text, int& number) const override;
  LPCSTR GetRawName(int number) const override;
};

class CNumericNames0to16383 final : public CGeneratedNameList {
 public:
  CNumericNames0to16383() : CGeneratedNameList("0..16383", 16384) {}
  bool FindNumber(LPCSTR text, int& number) const override;
  LPCSTR GetRawName(int number) const override;
};

class CDiatonicNoteNames final : public CGeneratedNameList {
 public:
  CDiatonicNoteNames() : CGeneratedNameList("Diatonic", 128) {}
  bool IsDiatonic() const override { return true; }
  // Empty without a pitch converter.
  LPCSTR GetRawName(int number) const override;
  // The name for a spelling and key; without a converter the pitch in decimal.
  static CString& GetSpelledName(CString& out, int pitch, int spelling, int keySignature);
};

// Case-insensitive look-up; `out` is emptied first and stays empty when nothing matches.
bool FindNameList(const CNameListSet& set, LPCSTR name, KVComPtr<CNameList>& out);
// In name order; refused when a list of an equal name is there. The set takes a reference.
bool InsertNameList(CNameListSet& set, CNameList* list);
// True when the list was in the set.
bool RemoveNameListFromSet(CNameListSet& set, CNameList* list);

class IInstrMgrHostApp;

// Builds the instrument-definition state: assignment registry, sets, built-in lists, defaults,
// instrument collection and "<default>". Returns 1.
int InitInstrumentDefinitions(BOOL editorAllowed);
// Deletes every instrument, the collection and the assignment registry. Returns 1.
int TermInstrumentDefinitions();
BOOL IsInstrumentEditorAllowed();
void SetInstrMgrHostApp(IInstrMgrHostApp* host);
IInstrMgrHostApp* GetInstrMgrHostApp();

namespace kv::midi {
// Tests: empties the sets and forgets the defaults and built-in lists.
void ResetNameListsForTesting();
}  // namespace kv::midi
