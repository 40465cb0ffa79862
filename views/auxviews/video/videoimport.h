// The edits of a project's video track: importing a video file (with its sound as new audio
// tracks), replacing and removing the clip. Each is undoable; an import is one step that holds
// the removal of the old clip, the new clip, the audio tracks and the switch to the audio clock.
#pragma once

#include <functional>
#include <string>

#include "app/undo/undoaction.h"
#include "core/xtime.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CUndoComposite;
class CAudDocument;
class CAudEvent;
class CUserPath;
class CVideoClip;
class CVideoClipTrack;

// A change of the clip list: adds the clip of a file (0) or removes the active clip (1).
class CVideoCmdVideoTrackModify : public CUndoAction {
 public:
  enum Operation : std::int32_t { kAdd = 0, kRemove = 1 };
  CVideoCmdVideoTrackModify(CKorvantaDoc* doc, std::string fileName, int clipIndex, std::int32_t redoOperation);

  std::string GetName() override;
  // FALSE, and the state kept, when the edit fails.
  BOOL Undo() override;
  BOOL Redo() override;
  // Rebuilds the video graph afterwards and puts an open video view on the new picture; the
  // first failing result.
  HRESULT ApplyVideoTrackEdit(std::int32_t operation);
  void MarkDone() { m_state = kDone; }
  const std::string& GetFileName() const { return m_fileName; }

 private:
  std::int32_t m_nClipIndex;
  std::int32_t m_nRedo;
  std::int32_t m_nUndo;
  CKorvantaDoc* m_pDoc;
  std::string m_fileName;
};

// Removes the clip at the index as a step of the composite, or of the project's history when
// there is none. FALSE when nothing was removed.
BOOL RemoveVideoClipUndoable(CKorvantaDoc* doc, CUndoComposite* composite, int clipIndex);

namespace kv::video {

// The import dialog's answers and the options it keeps for the run.
struct ImportChoice {
  std::string path;
};
struct ImportOptions {
  BOOL importAudio = TRUE;
  BOOL splitStereo = FALSE;
  BOOL showInformation = FALSE;
  int filterIndex = 0;
};
ImportOptions& Options();

// What the import asks: the file (the import dialog), whether to replace the clip there (OK) and
// its warnings. Tests install their own; empty members keep the built-in ones.
struct ImportUser {
  std::function<bool(CKorvantaDoc*, ImportChoice*)> chooseFile;
  std::function<bool(const char*)> confirmReplace;
  std::function<void(const std::string&)> warn;
  // The engine's extraction of the clip's sound (CVideoPlayer::ImportAudio).
  std::function<HRESULT(CAudDocument*, CVideoClip*, CAudEvent**, CAudEvent**)> extractSound;
};
void InstallImportUser(ImportUser user);
// The project's audio document and the engine's video track of it; null where there is none.
CAudDocument* AudioOf(CKorvantaDoc* doc);
CVideoClipTrack* TrackOf(CAudDocument* audio);
// The user folder "VideoFileFolder" that the video file dialogs start in.
CUserPath& VideoFileFolder();

// The three lines of the dialog's file information for a clip: the format ("PCM" or the
// fall-back), the attributes and the length, from the clip's sound. Empty lines without a sound
// of a known form.
struct ClipInfoText {
  std::string format, attributes, length;
};
// The same for a measured clip; with countFrames the length line counts its frames and is made
// also without a sound.
ClipInfoText DescribeClip(const CVideoClip& clip, const std::string& fallback, const std::string& attributePattern,
                          const std::string& lengthPattern, bool countFrames);
ClipInfoText DescribeVideoFile(const char* path, const std::string& fallback, const std::string& attributePattern,
                               const std::string& lengthPattern);

// Registers the dialog's template once.
void RegisterVideoOpenTemplate();

}  // namespace kv::video

// Imports a video file chosen in the import dialog as the track's clip, its sound (by the
// options) as audio tracks at the current track from `start`. TRUE when the project took it.
BOOL ImportVideoFile(CKorvantaDoc* doc, TIME start);
// The project's command "&Video-Datei...": the import, then the video view opens on it.
void OnImportVideoCommand(CKorvantaDoc* doc);
