// The list of positions that F5 offers in a time field: now, start, end, the time selection,
// punch and loop points, then the project's markers.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"

class CBaseDocument;

class CMarkerPickDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 890;
  static constexpr UINT kListId = 26729;
  static constexpr UINT kFirstRowTextId = 26730;
  static constexpr UINT kLockBitmapId = 26739;

  CMarkerPickDlg(CBaseDocument* document, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  struct Row {
    std::int32_t locked = 0;
    LONGLONG time = 0;  // UTicks
  };

  CBaseDocument* m_pDocument;
  std::vector<Row> m_rows;
  LONGLONG m_pickedTime = -1;

 private:
  void DrawRow(const DRAWITEMSTRUCT& item);
};

// Registers the picker's dialog template unless the program registered one of its own.
void RegisterMarkerPickTemplate();
