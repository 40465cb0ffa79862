// The view framework's document and selection interfaces as the edit framework uses them, the
// active document, and the interface fonts' metrics that dialogs lay their controls out by.
#pragma once

#include "platform/win/types.h"

class CSeq;
class CBaseSelection;

// The document interface base; the project document implements it.
class CBaseDocument {
 public:
  virtual ~CBaseDocument() = default;
  virtual CSeq* GetSeq() = 0;
  // The document's selection; null while it has none.
  virtual CBaseSelection* GetSelection() { return nullptr; }
};

// An abstract selection of a document; times are UTicks.
class CBaseSelection {
 public:
  explicit CBaseSelection(CBaseDocument* document) : m_pDocument(document) {}
  virtual ~CBaseSelection() = default;
  virtual LONGLONG GetStartTime() = 0;
  virtual LONGLONG GetEndTime() = 0;
  virtual BOOL IsEventSelectionEmpty() = 0;
  virtual void DeselectAll() = 0;
  virtual void SelectAllTracks() = 0;
  virtual void SelectTrack(int track, BOOL select) = 0;
  virtual BOOL IsTrackSelectedEx(int track) = 0;

  CBaseDocument* m_pDocument;
};

// The active document; null until one exists. The document layer sets it.
CBaseDocument* GetActiveBaseDocument();
void SetActiveBaseDocument(CBaseDocument* document);

// The dialog font's average character width and line height (text height plus external
// leading, at least 8 pixels), as the interface fonts give them.
struct DialogFontMetrics {
  int averageCharWidth = 6;
  int lineHeight = 13;
};
const DialogFontMetrics& GetDialogFontMetrics();
void SetDialogFontMetrics(const DialogFontMetrics& metrics);
