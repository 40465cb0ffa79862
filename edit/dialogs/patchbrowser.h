// The patch browser: every named patch of one instrument across its banks, narrowed by a typed
// text (with a history of ten in the registry), sortable by name, bank or patch; a preview track
// plays each chosen patch at once and gets its own back on Cancel.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"
#include "base/kvcomptr.h"
#include "midi/InstrMgr/instrument.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxctl.h"
#include "platform/win/types.h"

class CTrack;

struct PatchSortContext {
  IInstrument* instrument = nullptr;
  int column = 0;  // 0 name, 1 bank, 2 patch
  int ascending = 1;
  int cachedBankA = static_cast<int>(0x80000000);
  int cachedBankB = static_cast<int>(0x80000000);
  KVComPtr<CNameList> listA;
  KVComPtr<CNameList> listB;
};

// An item's value: the patch in the high half, the bank (two's complement) in the low half.
inline DWORD PatchItemValue(int bank, int patch) {
  return (static_cast<DWORD>(patch) << 16) | (static_cast<DWORD>(bank) & 0xFFFF);
}
inline int PatchItemBank(DWORD_PTR value) { return static_cast<std::int16_t>(value & 0xFFFF); }
inline int PatchItemPatch(DWORD_PTR value) { return static_cast<int>((value >> 16) & 0xFFFF); }

int CALLBACK ComparePatchItems(LPARAM first, LPARAM second, LPARAM context);

// The picture of the buttons that open the browser: a small triangle pointing right.
inline constexpr UINT kBrowseBitmapId = 548;
void RegisterBrowseBitmap();

class CPatchBrowserDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 545;
  static constexpr int kListId = 1743;
  static constexpr int kFilterId = 1744;
  static constexpr UINT kTimerId = 1;

  CPatchBrowserDlg(IInstrument* instrument, CTrack* previewTrack, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  int GetBank() const { return m_nBank; }
  int GetPatch() const { return m_nPatch; }
  // Fills the list for the filter box's text.
  void RefreshList();
  // A click on a column header.
  void SortByColumn(int column);
  CListCtrl& List() { return m_list; }
  CComboBox& Filter() { return m_filter; }
  const PatchSortContext& SortContext() const { return m_sort; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // A name that passes the filter, with where it comes from.
  struct Row {
    CString name;
    CString key;  // the name in lower case: the order of a comparison that ignores case
    int bank;
    int patch;
    CNameList* list;  // held by the refill
  };
  void AddNameListItems(CNameList* list, int bank, const CString& filter, std::vector<Row>& rows);
  void LoadHistory();
  void SaveHistory();
  void EnableOk();

  CListCtrl m_list;
  CComboBox m_filter;
  PatchSortContext m_sort;
  int m_nBank = -1;
  int m_nPatch = 0;
  IInstrument* m_pInstrument;
  CTrack* m_pPreview;
  int m_nPreviewBank = -1;
  int m_nPreviewPatch = 0;
  CString m_strFilter;
};
