// The clipboard of sequence data: a sequence of its own with the copied range, offered to other
// programs under the program's formats and rendered when asked, read back from them before a
// paste, and loaded and written by the merge and extract commands.
#pragma once

#include <memory>
#include <vector>

#include "core/xtime.h"
#include "platform/win/types.h"

class CFile;
class CSeq;

class CSeqClipboard {
 public:
  // The five formats in the order they are offered.
  static constexpr UINT kRiffFormat = 11;
  // Clipboard data of other programs is read up to this size.
  static constexpr std::size_t kMaxReadBytes = 256u << 20;

  static CSeqClipboard& Get();
  // Registers the named formats once.
  static void RegisterFormats();
  static const std::vector<UINT>& GetFormats();
  static UINT GetZarvoFormat();
  static UINT Get40Format();
  static UINT GetQvsSeqFormat();
  static UINT GetSmfFormat();
  // The window that owns the clipboard while it holds our data; the main window by default.
  static void SetOwner(HWND owner);
  static HWND GetOwner();

  ~CSeqClipboard();

  // Deletes the sequence and the range.
  void Free();
  // Empties the system clipboard and frees.
  void Clear();
  // Frees and makes an empty sequence, modelled on the active document's with `model`.
  BOOL Reset(BOOL model);
  // Ignored without a range or when start lies after end; an empty range gets one tick.
  void SetTimeRange(const CXTime& start, const CXTime& end);
  // The sequence and both stored times take the converter (times made by another sequence's
  // clock read the same there).
  void SetTimeConverter(ITimeConvert* converter);
  // Takes the system clipboard and offers the five formats, rendered when asked.
  BOOL AnnounceFormats();
  BOOL HasData();
  // Before a paste: another program's data, when it owns the clipboard, replaces ours.
  BOOL ImportFromSystem();
  // Fills the clipboard from a file image and the range behind it.
  BOOL ReadData(CFile* file);
  // Writes the sequence in one of the formats, followed by the range; FALSE for the formats
  // that carry nothing.
  BOOL WriteFormat(UINT format, CFile* file);
  // The owner's answer to a request for one format (WM_RENDERFORMAT).
  void RenderFormat(UINT format);
  // Leaves nothing behind at exit (WM_RENDERALLFORMATS).
  void RenderAllFormats();

  CSeq* GetSeq() const { return m_pSeq; }
  const CXTime* GetStart() const { return m_pStart.get(); }
  const CXTime* GetEnd() const { return m_pEnd.get(); }
  TIME GetStartTick() const { return m_startTick; }
  TIME GetEndTick() const { return m_endTick; }

  BOOL m_bTempo = FALSE;
  BOOL m_bMeter = FALSE;
  // What the copy holds, for paste: envelopes of clips, of tracks and buses, MIDI and audio.
  BOOL m_bClipAutomation = FALSE;
  BOOL m_bTrackAutomation = FALSE;
  BOOL m_bMidi = FALSE;
  BOOL m_bAudio = FALSE;
  CSeq* m_pModel = nullptr;

 private:
  CSeq* m_pSeq = nullptr;
  std::unique_ptr<CXTime> m_pStart;
  std::unique_ptr<CXTime> m_pEnd;
  TIME m_startTick = 0;
  TIME m_endTick = 0;
};
