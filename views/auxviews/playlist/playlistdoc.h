// The play list: projects (songs) played one after another, each after its pause, stored one song
// a line in a ".SET" text file. The list opens, prepares and closes the songs' projects as the
// transport's events come in. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/commandids.h"
#include "app/undo/undohistory.h"
#include "platform/ui/docview.h"

class CSeq;

constexpr UINT IDR_PLAYLIST_DOCUMENT = 373;
constexpr UINT ID_PLAYLIST_ACTIVE = 33038;
constexpr UINT ID_PLAYLIST_REPEAT = 33044;
constexpr UINT ID_PLAYLIST_NEXT = 33042;

namespace kv::playlist {

// What the list uses of the transport, the application and the message boxes. The program's own
// is installed by default; tests install a fake.
class IPlayListPort {
 public:
  virtual ~IPlayListPort() = default;
  virtual BOOL IsPlaying() = 0;
  // Whether the project's sequence is the one the transport plays / has queued next.
  virtual BOOL IsTransportDoc(CDocument* project) = 0;
  virtual BOOL IsNextDoc(CDocument* project) = 0;
  // Queues the project's sequence next (null clears the queue).
  virtual void SetNextDoc(CDocument* project) = 0;
  virtual void SetActiveDoc(CDocument* project) = 0;
  virtual void EndCurrentSong() = 0;
  virtual void Play() = 0;
  // Opens a file through the application (null when it could not); the project document when one
  // is already open for the path, else null.
  virtual CDocument* OpenFile(const std::string& path) = 0;
  virtual CDocument* FindOpenProject(const std::string& path) = 0;
  // Only a project document has a sequence; rewinds it to time 0.
  virtual BOOL IsProject(CDocument* doc) = 0;
  virtual void Rewind(CDocument* project) = 0;
  // Leaves the project's song state (2: opened by the list).
  virtual void SetSongState(CDocument* project, int state) = 0;
  virtual void Close(CDocument* project) = 0;
  // The frames of the project's views, topmost last; and putting such a list on top in order.
  virtual std::vector<HWND> CollectFrames(CDocument* project) = 0;
  virtual void RaiseFrames(const std::vector<HWND>& frames) = 0;
  // After an open: the new project's first frame goes behind its other frames.
  virtual void OrderOpenedFrames(CDocument* project) = 0;
  // "Nächsten Song starten": FALSE when the OK/Cancel box was cancelled.
  virtual BOOL AskNextSong(BOOL withCancel) = 0;
  // Counts the seconds down in the progress window; FALSE when cancelled.
  virtual BOOL WaitSeconds(int seconds, BOOL withCancel) = 0;
  // The path in use of the user folder "WorkFolder".
  virtual std::string WorkFolder() = 0;
};

// The pause of a song in seconds, counted down on the program's clock: `show` gets the part done
// of `total` and "%d Sekunden warten" until the end (FALSE from it cancels, when `withCancel`),
// then a total of 0, which closes the window. FALSE when cancelled.
using PercentDone = std::function<BOOL(int position, int total, const char* text, BOOL withCancel)>;
BOOL CountDown(int seconds, BOOL withCancel, const PercentDone& show);

IPlayListPort& Port();
// Null puts the program's own back. The object must outlive its installation.
void InstallPort(IPlayListPort* port);

}  // namespace kv::playlist

// What the sequencing needs of the list's window.
class IPlayListWindow {
 public:
  virtual ~IPlayListWindow() = default;
  // -1 when no line is selected.
  virtual int GetSelectedLine() = 0;
  virtual void SelectSong(int index, BOOL suspendRedraw) = 0;
  virtual void Redraw() = 0;
  // With stay-on-top on: the list's frame becomes the active child again.
  virtual void Reactivate() = 0;
};

class CPlayListDoc : public CDocument {
  DECLARE_DYNCREATE(CPlayListDoc)
 public:
  class CSong {
   public:
    enum EDelayMode : std::int32_t { kNoDelay = 0, kWaitKey = 1, kWaitSeconds = 2 };
    std::string m_strPath;
    EDelayMode m_eDelayMode = kNoDelay;
    std::int32_t m_nDelay = 0;
    bool operator==(const CSong&) const = default;
  };

  CPlayListDoc();
  ~CPlayListDoc() override;

  // The list file's lines. Reading fails (false, songs untouched) for a file that is no text.
  static bool ReadSongs(const std::string& bytes, std::vector<CSong>& songs);
  static std::string WriteSongs(const std::vector<CSong>& songs);

  void Serialize(CArchive& archive) override;
  void DeleteContents() override;

  BOOL InsertSong(int index, const CSong& song);
  void RemoveSong(int index);
  void RemoveAllSongs();
  void Advance();
  std::string GetSongPath(const CSong& song) const;
  CDocument* FindOpenSong(const CSong& song) const;
  CDocument* OpenSong(const CSong& song, BOOL bringToFront);
  void CloseSongIfUnused(const CSong& song);
  void PrepareNext();

  int GetSongCount() const { return static_cast<int>(m_songs.size()); }
  CSong* GetSong(int index) const;
  const std::vector<std::unique_ptr<CSong>>& GetSongs() const { return m_songs; }
  std::vector<CSong> CopySongs() const;

  BOOL m_bActive = TRUE;
  BOOL m_bRepeat = FALSE;
  int m_nCurrent = 0;
  int m_nPlaying = 0;

  // The list's own edits, each a step of its own undo history (the list before and after).
  void BeginEdit();
  void EndEdit(const std::string& name);
  CUndoHistory& GetUndoHistory() { return m_undo; }
  void RestoreState(const std::vector<CSong>& songs, int current, int playing);

  // The transport's event 0 to 4 as the list window relays it; FALSE when the list does not
  // drive the transport.
  BOOL OnTransportEvent(int event, IPlayListWindow& window);

  void ToggleActive();
  void ToggleRepeat();

  afx_msg void OnActive();
  afx_msg void OnRepeat();
  afx_msg void OnNextSong();
  afx_msg void OnUpdateActive(CCmdUI* ui);
  afx_msg void OnUpdateRepeat(CCmdUI* ui);
  afx_msg void OnUpdateNextSong(CCmdUI* ui);
  afx_msg void OnUpdateSave(CCmdUI* ui);
  afx_msg void OnUndo();
  afx_msg void OnRedo();
  afx_msg void OnUpdateUndo(CCmdUI* ui);
  afx_msg void OnUpdateRedo(CCmdUI* ui);

 private:
  // The pause before a song; FALSE when it was cancelled.
  BOOL WaitDelay(const CSong& song, BOOL withCancel);
  BOOL StartNext(IPlayListWindow& window);
  void StopRun(IPlayListWindow& window);

  std::vector<std::unique_ptr<CSong>> m_songs;
  CUndoHistory m_undo;
  std::vector<CSong> m_before;
  int m_nCurrentBefore = 0;
  int m_nPlayingBefore = 0;
  BOOL m_bStartedByList = FALSE;
  BOOL m_bBusy = FALSE;
  BOOL m_bPendingEnd = FALSE;
  DECLARE_MESSAGE_MAP()
};

namespace kv::playlist {
// The play list's texts (string table).
void RegisterPlayListStrings();
CString PlayListString(UINT id);
}  // namespace kv::playlist
