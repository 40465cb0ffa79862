// The view framework's document and selection interfaces as the edit framework uses them, the
// active document, and the interface fonts' metrics that dialogs lay their controls out by.
#pragma once

#include <vector>

#include "app/framework/appview.h"
#include "core/xtime.h"
#include "platform/ui/docview.h"
#include "platform/win/types.h"

class CSeq;
class CBaseSelection;
class CMDIChildWnd;
class CMDIFrameWnd;
class CBaseDocTemplate;

// The document interface base; the project document implements it.
class CBaseDocument {
 public:
  virtual ~CBaseDocument() = default;
  // The current track index; -1 without one.
  virtual int GetCurrentTrack() { return -1; }
  // Ignored out of range; with notify the views hear of the change.
  // Returns the old index.
  virtual int SetCurrentTrack(int /*track*/, BOOL /*notify*/) { return -1; }
  // The framework document behind this interface: by default the object itself when it is one.
  virtual CDocument* GetDocument();
  virtual CSeq* GetSeq() = 0;
  // The document's selection; null while it has none.
  virtual CBaseSelection* GetSelection() { return nullptr; }
  // The application's one template, which creates every view kind: by default the framework
  // document's template when it is one.
  virtual CBaseDocTemplate* GetDocTemplate();

  // The MDI child frames recreated while a window stream was read (borrowed).
  void AddChildFrame(CMDIChildWnd* frame) { m_childFrames.push_back(frame); }
  const std::vector<CMDIChildWnd*>& GetChildFrames() const { return m_childFrames; }
  // Puts the listed frames on top in list order, activates the last one and empties the list.
  void BringChildFramesToFront(CMDIFrameWnd* main);

  // While 0 the document's update hints reach no view (the window stream reader clears it).
  int m_nViewUpdate = 1;

 private:
  std::vector<CMDIChildWnd*> m_childFrames;
};

// A multi-document template whose frame and view classes are swapped for each view creation.
class CBaseDocTemplate : public CMultiDocTemplate {
 public:
  using CMultiDocTemplate::CMultiDocTemplate;
  // The current pair into the non-null out pointers, then installs the new one; returns the new
  // view class.
  const CRuntimeClass* ExchangeCreateParams(const CRuntimeClass* frameClass, const CRuntimeClass* viewClass,
                                            const CRuntimeClass** oldFrame, const CRuntimeClass** oldView);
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

// The view that hosts the document's track view; null without one. The window layer registers it.
CBaseAppView* FindTrackView(CBaseDocument* document);
void SetTrackView(CBaseDocument* document, CBaseAppView* view);

// The main frame's active MDI child's active view, and its document; null at any missing step.
CView* GetActiveView();
CDocument* GetActiveDocument();
// The active document: the one the document layer set, else the active view's document as a
// CBaseDocument; null when there is none.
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
