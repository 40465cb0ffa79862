// The lyrics view: one MIDI track's lyrics as an editable text. Edits go back to the track's lyric
// events a short pause after the last key (while the transport stands); the syllable that sounds
// is selected during playback.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"
#include "views/auxviews/lyrics/lyricstext.h"

class CFile;
class CPrintInfo;
class CKorvantaDoc;
class CSeq;
class CTrack;

// One of the view's two fonts.
struct LyricsFont {
  std::string face;  // at most 32 characters
  int size = 12;     // points
  int weight = 400;
  int italic = 0;
};

// The values under "Lyrics view": read by every new view, the fonts written after the font dialog.
struct LyricsSettings {
  static constexpr int kFaceChars = 32;
  int updateDelay = 1000;  // milliseconds
  LyricsFont fonts[2];
  static LyricsSettings Read();
  // Writes font A (0) or B (1).
  void WriteFont(int which) const;
};

class CLyricsView;

// The edit of the view: Tab types a space. While the project plays it frames itself and the line
// of the sounding syllable, and keeps that line in the middle of its rows.
class CLyricsViewEdit : public CEdit {
 public:
  int m_nLastSyllable = -1;
  CLyricsView* m_pView = nullptr;

  // Scrolls so that the selection's line stays in view: near the top the text starts at its
  // first line; a text that does not fill the rows below stays; otherwise the line stands in the
  // middle row.
  void Recentre();
  int GetSelectionLine() const { return m_nSelLine; }
  int GetVisibleRows() const { return m_nVisibleRows; }
  const CRect& GetFramedLine() const { return m_framed; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  bool IsPlaying() const;
  void DrawPlayback();

  bool m_bWasPlaying = false;
  int m_nSelLine = 0;
  int m_nLineHeight = 1;
  int m_nVisibleRows = 1;
  CRect m_framed;
};

class CLyricsView : public CView {
  DECLARE_DYNCREATE(CLyricsView)
 public:
  static constexpr UINT_PTR kUpdateTimer = 1;
  static constexpr int kFontId = 1;
  static constexpr int kHyphenateId = 4;
  static constexpr int kShiftJisId = 5;
  static constexpr int kEditId = 0;
  // The frame data: placement (44 bytes), font value, track id.
  static constexpr DWORD kViewDataSize = 52;

  CLyricsView();
  ~CLyricsView() override;

  void OnDraw(CDC*) override {}
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  // Unless maximised, the frame starts 80 characters wide and 27 lines high.
  void OnInitialUpdate() override;
  // The font dialog for the current font; on OK the font is kept in the settings and shown.
  void ChooseDisplayFont();
  // "Spur auswählen" from the current track; another track chosen (made when it does not exist
  // yet) becomes the view's.
  void PickTrack();
  // Activated outside its project's MDI area, the project's frame comes forward; a floating frame
  // gives the edit the focus.
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;

  // The text model on the view's track.
  BOOL BuildLyricsText(std::string* out);
  void RefreshText();
  void ApplyLyricsText(const std::string& text);
  void CommitText();
  void SelectSyllableAt(TIME tick);
  void Hyphenate();

  // The view's track by id (the document's sequence); previous and next existing track.
  void SetTrackId(int id);
  void ShowPreviousTrack();
  void ShowNextTrack();
  // Font A (1) or B (2) becomes current.
  void UseFont(int which);

  // The 52-byte view data; the placement is kept by the frame and only passed through here.
  BOOL SaveViewData(CFile* file, const BYTE placement[44]);
  BOOL RestoreViewData(CFile* file, DWORD size, BOOL placementOnly, BYTE placement[44]);

  CTrack* GetTrack() const { return m_pTrack; }
  int GetTrackId() const { return m_nTrackId; }
  int GetCurrentFont() const { return m_nCurrentFont; }
  const LyricsFont& GetFontRecord(int which) const { return m_settings.fonts[which - 1]; }
  int GetUpdateDelay() const { return m_settings.updateDelay; }
  const std::vector<LyricSpan>& GetSyllables() const { return m_spans; }
  CLyricsViewEdit& GetEdit() { return m_edit; }
  bool IsCommitPending() const { return m_bPending; }
  bool Playing() const;

  // Printing: the text without its hyphens, filled into the printer's width word by word, a
  // header with the project's name and the page on each page.
  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
  // The pages' last one once the whole text is laid out; -1 before.
  int GetLastPage() const { return m_nLastPage; }
  // "-" and the spaces after it dropped.
  static std::string WithoutHyphens(const std::string& text);
  // Asked when the view is created: without it the view takes no track and creation fails.
  using TrackSource = CTrack* (*)(CLyricsView* view);
  static TrackSource& FirstTrackSource();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnEditChange();
  afx_msg void OnHyphenateButton();
  afx_msg void OnFontA();
  afx_msg void OnFontB();
  afx_msg void OnFontButton();
  afx_msg void OnPickTrack();
  afx_msg void OnUpdateFontA(CCmdUI* ui);
  afx_msg void OnUpdateFontB(CCmdUI* ui);
  afx_msg void OnPrevTrack();
  afx_msg void OnNextTrack();
  afx_msg void OnShiftJis();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnFilePrintPreview();
  afx_msg void OnUpdateFilePrint(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CKorvantaDoc* Doc() const;
  CSeq* Seq() const;
  void MakeDisplayFont();
  // The font's character set: the program's, or the text's in the Shift-JIS mode.
  static BYTE FontCharset();
  void NoMemory();

  CLyricsViewEdit m_edit;
  CButton m_fontButton;
  CButton m_hyphenButton;
  CButton m_shiftJisBox;
  CFont m_printFont;
  bool m_bPrintContinues = false;
  int m_nLastPage = -1;
  CFont m_displayFont;
  CTrack* m_pTrack = nullptr;
  int m_nTrackId = -1;
  std::vector<LyricSpan> m_spans;
  LyricsSettings m_settings;
  int m_nCurrentFont = 1;
  bool m_bPending = false;  // typed text waits for its commit
  bool m_bSettingText = false;  // the program sets the text: no edit of the user
};
