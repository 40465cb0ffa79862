// The track outputs dialog: one MIDI output port and one audio output for a set of tracks, each
// list enabled only when the set holds tracks of its kind. Both lists are owner-drawn with a
// small picture and the kind's prefix before each entry.
#pragma once

#include "app/properties/gendialog.h"

class CTrackPortDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 295;
  static constexpr int kAudioListId = 1928;
  static constexpr int kMidiListId = 2036;
  static constexpr UINT kAudioPrefixId = 16862;
  static constexpr UINT kMidiPrefixId = 16863;

  // The chosen ports land in *audioPort and *midiPort at OK: audio -1 - index, MIDI the index,
  // 0x7FFFFFFF for a list without a choice.
  CTrackPortDlg(int* audioPort, int* midiPort, BOOL audioEnabled, BOOL midiEnabled);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void DrawItem(const DRAWITEMSTRUCT* item);
  void MeasureItem(MEASUREITEMSTRUCT* item);

  int m_nAudioSel = -1;
  int m_nMidiSel = -1;
  int* m_pMidiPort;
  int* m_pAudioPort;
  BOOL m_bAudioEnabled;
  BOOL m_bMidiEnabled;
};

// Registers the two list pictures, "DESTAUDIO" and "DESTMIDI", once.
void RegisterTrackPortBitmaps();
// Draws the port picture of that name at (x, y); its width, 0 without the picture.
int DrawPortBitmap(CDC* dc, LPCSTR name, int x, int y);
// The port lists' item height: the normal font's, with the pictures at least each one's + 2.
int PortItemHeight(bool withPictures);
