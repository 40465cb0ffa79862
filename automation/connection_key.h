// CConnectionKey: the compact attribute record of one connection, with its wildcard match and
// its stored forms.
//
// Four of the six GUIDs are held as indices into IndexedGuidTable (a GUID outside the table is
// stored as 0 and so behaves like GUID_NULL), the container as the automation document's stable
// handle rather than its number, and the parameter name as an interned pointer that the key
// never owns. Keys are copied freely between the containers of the server; each copy has its own
// lock, which guards only Load, Save and GetSizeMax. Matches takes no lock.
#pragma once

#include "automation/automation.h"
#include "automation/critsec.h"
#include "platform/com/stream.h"

class CConnectionKey {
 public:
  // Every field a wildcard, the empty name, not locked.
  CConnectionKey();
  // The four indexed GUIDs go through GuidToIndex, the name through InternName.
  CConnectionKey(REFGUID typeID, REFGUID containerID, INT container, REFGUID containerGUID, REFGUID categoryID,
                 REFGUID categoryClsid, REFGUID parameterType, ULONG parameterNum, const WCHAR* parameterName,
                 BYTE locked);
  CConnectionKey(const CConnectionKey& other);
  CConnectionKey& operator=(const CConnectionKey& other);

  // Symmetric: every field equal or a wildcard on either side. Name and lock flag take no part.
  bool Matches(const CConnectionKey& other) const;

  bool IsDisabled() const;

  // Reads form 3 for version 3 and form 1 for versions below 3; the stored container number is
  // turned into a handle of doc (created when the document has none for it yet). Writes form 3
  // whatever the version, turning the handle back into a number. doc carries one reference that
  // Load and Save release on every way out. Errors: STG_E_INVALIDPOINTER for a null stream,
  // E_POINTER for a null document, STG_E_READFAULT / STG_E_WRITEFAULT for short transfers,
  // STG_E_INVALIDHEADER for a wrong length prefix, record version or name block, STG_E_UNKNOWN for
  // a form-1 record whose size does not add up, STG_E_CANTSAVE when Save's byte count differs from
  // GetSizeMax, and the document's own failures. A failed Load keeps what it read before.
  [[nodiscard]] HRESULT Load(IAutomationDoc* doc, IStream* stream, WORD version);
  [[nodiscard]] HRESULT Save(IAutomationDoc* doc, IStream* stream, WORD version);
  // The size of form 3: 23 bytes, the name, and 16 for each optional GUID that is present.
  [[nodiscard]] HRESULT GetSizeMax(ULONGLONG* size, WORD version);

  WORD wTypeIndex;
  WORD wContainerIndex;
  INT hContainer;
  GUID guidContainerGUID;
  WORD wCategoryIndex;
  GUID guidCategoryClsid;
  WORD wParameterTypeIndex;
  DWORD dwParameterNum;
  const WCHAR* pwszParameterName;
  BYTE bLocked;

 private:
  HRESULT LoadForm3(IStream* stream, INT* containerNum);
  HRESULT LoadForm1(IStream* stream, INT* containerNum);
  HRESULT ReadName(IStream* stream, ULONG length);
  ULONG NameBytes() const;

  CCritSec m_cs;
};
