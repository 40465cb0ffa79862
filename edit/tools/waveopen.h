// Bringing an audio file into the project: the audio open dialog (the file open dialog with a
// panel that shows the wave format of the selected file, plays it and carries the split-stereo
// switch), ImportAudioFile (fills one audio event, or two for a split stereo pair) and
// ImportAudioIntoTrack (puts the audio into the project as one undo step).
//
// Everything here runs on the user-interface thread; the process-wide switches below are plain
// globals of that thread.
#pragma once

#include <string>

#include "core/xtime.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CEvent;
class CUserPath;
class CKorvantaDoc;
class CSeq;

// The panel's "&Stereo aufteilen" switch: kept for the run, never stored. It also governs imports
// that pass a path and show no dialog.
inline BOOL g_bSplitStereo = FALSE;
// The preview device is open and playing.
inline BOOL g_bWavePreviewPlaying = FALSE;
// The application's automatic-crossfade switch (read at start-up from "AutoCrossfade").
inline BOOL g_bAutoCrossfade = FALSE;

// Fills the audio payloads of first (and of second for the right channel of a split stereo
// file) from the file at *path, or from a file chosen in the audio open dialog when path is null
// or empty (a given path object then receives the choice). Both events must be audio events.
// 1 when audio was imported; 0 for wrong kinds, a cancelled dialog or a failed import (engine
// errors other than a user's cancel are reported).
BOOL ImportAudioFile(CSeq* seq, CEvent* first, CEvent* second, CString* path, BOOL noSplit);

// Whether a file with this extension (from the last '.', the dot included) can be imported;
// case is ignored. 0 for null or "".
BOOL IsImportableAudioExtension(const char* extension);

// Imports the file (or one chosen in the dialog when path is null) at the track index and time
// as one undo step: into the audio track(s) there, or as new audio tracks (an index past the last
// track puts them after it). All or nothing: a failed step leaves the project, its history and its
// clock as they were.
void ImportAudioIntoTrack(CKorvantaDoc* document, int index, const CXTime& time, const char* path, BOOL noSplit);
// Makes the framework's ImportWaveFile import through ImportAudioIntoTrack (TRUE when the
// project's history took a step).
void InstallAudioFileImport();

namespace kv::tools {

// The panel of the open dialog (template 251) and its controls.
constexpr UINT kWaveOpenTemplateId = 251;
constexpr int kSplitStereoId = 1258;
constexpr int kPlayId = 443;
constexpr int kFormatNameId = 1259;
constexpr int kFormatLineId = 1260;
constexpr int kLengthLineId = 1187;

// The three lines the panel shows for a file.
struct WaveFileInfoText {
  bool read = false;        // the header could be read
  std::string formatName;   // the format tag's name, or the fall-back
  std::string formatLine;   // rate, bits, channel word; empty when not read
  std::string lengthLine;   // frames and seconds; empty when not read
};

// Reads the wave header (untrusted: every chunk bounded by its parent and the file) and formats
// the lines with the patterns: "%ld Hz, %d Bits, %s" and "%ld Samples (%ld.%.02d Sekunden)".
WaveFileInfoText DescribeWaveFile(const char* path, const std::string& fallback, const std::string& formatPattern,
                                  const std::string& lengthPattern);

// The user folder "WavFileFolder": the dialog starts in its folder in use and sets it to the
// chosen file's folder.
CUserPath& WavFileFolder();

// Registers template 251 once.
void RegisterWaveOpenTemplate();
// The open dialog's hook: the panel's messages (the panel and the open dialog are one window in
// this window layer, so it also hears OK and Cancel). Returns 0 throughout.
UINT_PTR WaveOpenHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kv::tools
