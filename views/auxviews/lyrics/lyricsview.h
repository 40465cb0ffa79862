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

// The edit of the view: Tab types a space.
class CLyricsViewEdit : public CEdit {
 public:
  int m_nLastSyllable = -1;

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CLyricsView : public CView {
  DECLARE_DYNCREATE(CLyricsView)
 public:
  static constexpr UINT_PTR kUpdateTimer = 1;
  static constexpr int kFontId = 1;
  static constexpr int kHyphenateId = 4;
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
  DECLARE_MESSAGE_MAP()

 private:
  CKorvantaDoc* Doc() const;
  CSeq* Seq() const;
  bool Playing() const;
  void MakeDisplayFont();
  void NoMemory();

  CLyricsViewEdit m_edit;
  CButton m_fontButton;
  CButton m_hyphenButton;
  CFont m_displayFont;
  CTrack* m_pTrack = nullptr;
  int m_nTrackId = -1;
  std::vector<LyricSpan> m_spans;
  LyricsSettings m_settings;
  int m_nCurrentFont = 1;
  bool m_bPending = false;  // typed text waits for its commit
  bool m_bSettingText = false;  // the program sets the text: no edit of the user
};
