// The view framework's document and selection interfaces as the edit framework uses them, the
// active document, and the interface fonts' metrics that dialogs lay their controls out by.
#pragma once

#include <vector>

#include "core/xtime.h"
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

// An abstract selection of a document. The range is half-open: [start, end).
class CBaseSelection {
 public:
  explicit CBaseSelection(CBaseDocument* document) : m_pDocument(document) {}
  virtual ~CBaseSelection() = default;
  // The start (end) of the range into out, which is returned.
  virtual CXTime& GetStartTime(CXTime& out) = 0;
  virtual CXTime& GetEndTime(CXTime& out) = 0;
  virtual BOOL IsEventSelectionEmpty() = 0;
  virtual void DeselectAll() = 0;
  virtual void SelectAllTracks() = 0;
  virtual void SelectTrack(int track, BOOL select) = 0;
  // Whether the track is selected; with events only, whether it holds selected events.
  virtual BOOL IsTrackSelectedEx(int track, BOOL eventsOnly) = 0;

  CBaseDocument* m_pDocument;
};

// An application view as the selection asks it: the view holding the keyboard focus and the
// track indices a view shows. The window layer sets the focus view.
class CBaseAppView {
 public:
  virtual ~CBaseAppView() = default;
  // The track indices the view shows; none by default.
  virtual std::vector<int> GetTrackIds() { return {}; }
  // Null when no view holds the focus.
  static CBaseAppView* GetFocusView();
  static void SetFocusView(CBaseAppView* view);
};

// The view that hosts the document's track view; null without one. The window layer registers it.
CBaseAppView* FindTrackView(CBaseDocument* document);
void SetTrackView(CBaseDocument* document, CBaseAppView* view);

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
