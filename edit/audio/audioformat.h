// The three operations that rewrite all audio files of a project in one pass of the engine's data
// compactor: consolidating the audio the project uses into new files, converting it to another
// bit depth, and saving the project with all its audio as one bundle file. And the dialog that
// asks for the new bit depth.
//
// Main thread only. The document side (undo history, clipboard, modified flag, views, the
// save-changes question) is reached through the host the project document installs.
#pragma once

#include <string>

#include "platform/ui/afxdlg.h"
#include "platform/win/types.h"

class CSeq;

// What the commands need of the document that owns a sequence.
class IAudioFormatHost {
 public:
  virtual ~IAudioFormatHost() = default;
  // Empties the document's undo history and the internal clipboard, and marks it modified.
  virtual void ClearHistoryAndClipboard(CSeq* seq) = 0;
  virtual void SetModified(CSeq* seq, BOOL modified) = 0;
  // Tells the document's views that its audio files were rewritten (update hint 24, -1).
  virtual void NotifyAudioRewritten(CSeq* seq) = 0;
  // The document's path name ("" when it has none).
  virtual std::string GetPathName(CSeq* seq) = 0;
  // The question to save the open project's changes first; FALSE when declined or failed.
  virtual BOOL SaveModified(CSeq* seq) = 0;
};
// The host in use (not owned); null: none, and the commands change no document state.
void SetAudioFormatHost(IAudioFormatHost* host);

// Document command 32837 "&Audio-Daten zusammenfassen...": 1 when the user declined, 0 when the
// pass cannot be set up or fails, else 1.
int ConsolidateAudioData(CSeq* seq);
// Document command 33245 "&Audio-Format ändern...": the same results; the project's bit depth is
// the new one afterwards only when the conversion succeeded.
int ChangeAudioBitDepth(CSeq* seq);
// Hands every audio event of the sequence to the open pass and closes it: 1 when written.
int CompactProjectAudio(CSeq* seq);
// Writes the project and its audio as a bundle at the path: nonzero when written (1 also when the
// user declined to save the open project first; written tells the two apart), 0 after a message.
// A bundle at the path is replaced only by a complete one.
int SaveBundle(CSeq* seq, const char* path, bool* written = nullptr);
// Whether an audio event of the sequence has no readable audio.
bool FindAudioWithoutFormat(CSeq* seq);
// Appends the project stream as the "kvp1" chunk behind the bundle's "WAVE" form; 1 when written.
int WriteBundleProjectChunk(const char* path, const BYTE* bytes, DWORD length);

// Dialog 577 "Audioformat ändern": the new bit depth ("16" index 0, "24" index 1) and dither,
// which applies while 16 bits are chosen.
class CChangeAudioFormatDlg : public CDialog {
 public:
  static constexpr int kBitDepthCombo = 1817;
  static constexpr int kDitherCheck = 1624;

  explicit CChangeAudioFormatDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  int m_nBitDepth = -1;
  int m_bDither = 0;

 protected:
  const kv::ui::DialogTemplate* GetTemplate() const override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableDither();
};
