// The snap-grid dialog "Am Raster anordnen": the grid mode, the musical resolution as a note value
// or a tick count in the project's timebase, the absolute interval in samples, frames or seconds,
// the zero-crossing option and, for owners that keep one, the move mode.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxctl.h"

class CSnapGrid;

class CSnapDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 286;
  enum : int {
    kIdMusical = 2017,
    kIdNoteValue = 1252,
    kIdAbsolute = 2018,
    kIdUnit = 2022,
    kIdSamples = 2024,
    kIdFrames = 2025,
    kIdSeconds = 2023,
    kIdEvents = 1007,
    kIdMarkers = 1010,
    kIdClips = 2019,
    kIdZeroCross = 2033,
    kIdModeLabel = 1928,
    kIdMoveTo = 1751,
    kIdMoveBy = 1752,
    kIdResolutionLabel = 2026,
    kIdHelp = 57670,
  };
  // Units of the absolute interval, in the order of the unit box.
  enum Unit : int { kUnitSamples = 0, kUnitFrames = 1, kUnitSeconds = 2 };
  static constexpr int kNoteRows = 12;

  CSnapDlg(const CSnapGrid& grid, int firstRow, int lastRow, int* moveMode, const POINT* point, CWnd* parent);

  // The divisor of the note value named by the text (any letter case); 0 when none.
  static int ParseNoteValueName(const char* text);
  // The name of a note-value row.
  static CString NoteValueName(int row);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls();

  // Results, valid after OK.
  int m_nResolution;
  LONGLONG m_rtInterval;
  int m_nMode;
  int m_nMoveMode = 0;
  CPropBool m_zeroCross;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int CheckedRadio() const;
  void CheckModeRadio(int id);
  void SetModeFromUnit(int unit);
  int Timebase() const;
  // The resolution the note-value box asks for; false (and a message) when a typed count is out of
  // range.
  bool ReadResolution(int* resolution);
  void LayOutReduced();
  void PlaceAtPoint();

  CSeq* m_pSeq;
  BOOL m_bOfferNone;
  BOOL m_bOfferEvents;
  int m_nFirstRow;
  int m_nLastRow;
  int* m_pMoveMode;
  bool m_bHasPoint = false;
  POINT m_point{};
  int m_nRadio = 0;
  int m_nUnit = kUnitFrames;
  CPropDouble m_seconds{1.0, 0.0, 1000.0};
  CPropInt m_samples{1, 0, 1000000};
  CPropInt m_frames{1, 0, 10000};
  CComboBox m_noteBox;
  CComboBox m_unitBox;
};
