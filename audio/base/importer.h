// CWaveImporter: makes a wave file fit for a document's clips: PCM in the document's sample rate
// and bit depth, data starting on a 4096-byte boundary, stereo normally kept as two mono files.
// A source that already fits is used in place; otherwise one or two new "CV" files are written
// in the document's folder, resampled (libsoxr) straight to the target width, split or mixed to
// mono. The bundle loader and clip import fill in an importer and run it once.
//
// Runs on the caller's thread with a progress report that may cancel.
#pragma once

#include <memory>
#include <vector>

#include "audio/base/audevent.h"
#include "platform/win/types.h"

class CAudDocument;
class IFile;
class IFileSys;

// Turns source frames into frames of the target rate and width (interleaved, source channels).
class CWaveConverter {
 public:
  // Null when the source's sample form cannot be read or the resampler cannot be made.
  static std::unique_ptr<CWaveConverter> Create(const unsigned char* sourceFormat, int sourceFormatSize, int targetRate,
                                                int targetBits);
  virtual ~CWaveConverter() = default;
  // Appends the converted frames to out (targetBits / 8 bytes per sample); last drains the
  // resampler. FALSE on a failure of the resampler.
  virtual BOOL Convert(const unsigned char* in, LONG frames, bool last, std::vector<unsigned char>& out) = 0;
  // Frames the whole source gives.
  virtual LONG OutputFrames(LONG sourceFrames) const = 0;
};

class CWaveImporter {
 public:
  explicit CWaveImporter(CAudDocument* document) : m_pDoc(document) {}
  ~CWaveImporter();
  CWaveImporter(const CWaveImporter&) = delete;
  CWaveImporter& operator=(const CWaveImporter&) = delete;

  // S_OK with the output names filled in, or the failure (also in _theAudHR). Outputs made by a
  // failed import are deleted; the source is never changed.
  HRESULT Import();

  CAudDocument* m_pDoc;
  IFileSys* m_pSourceFS = nullptr;
  const char* m_pszSource = nullptr;
  LONG m_lRiffOffset = 0;
  IFileSys* m_pTargetFS = nullptr;
  int m_nTargetRate = -1;   // below 1: the play document's
  int m_nTargetBits = -1;   // below 1: the play document's
  int m_nChannelMode = 2;   // stereo sources: 2 two mono files, 1 one stereo file, 0 mixed to mono
  BOOL m_bCopyRequired = FALSE;
  char m_szOutput[2][260] = {{0}, {0}};
  BOOL m_bIncludeTake = FALSE;
  BOOL m_bSourceAcidized = FALSE;
  unsigned char* m_pAcid = nullptr;
  LONG m_cbAcid = 0;
  unsigned char* m_pStrc = nullptr;
  LONG m_cbStrc = 0;
  int m_nSourceRate = 0;
  LONG m_lFrameLimit = -1;
};

// Moves the source's frames (its duration, or the limit when smaller and not negative) into
// the outputs: through the converter when given, split into left and right when there are two
// outputs, averaged when monoMix is set.
HRESULT ConvertWaveData(CWaveConverter* converter, IFile* source, const tWAVEFORMATEX* sourceFormat, IFile* first,
                        IFile* second, int targetBits, BOOL monoMix, LONG frameLimit);
