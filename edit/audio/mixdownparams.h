// The parameter block of the offline mixdown commands and the source list their dialogs share:
// which main buses are mixed, into what, and which parts of the mix are used.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/afxctl.h"

class CKorvantaDoc;
class CAudDocument;
class CWnd;

struct CMixdownParams {
  static constexpr int kTargetFile = 1;
  static constexpr int kTargetTracks = 2;
  static constexpr int kTargetClips = 3;

  std::int32_t targetKind = 0;
  CDict<int, int> sources;  // chosen main buses: key and value are the bus index
  std::int32_t destinationTrack = -1;
  CString filePath;  // may hold one "*" for the suffix of each file
  std::int32_t fileType = 0;  // 1 wave, 2 Real Audio, 3 Windows Media, 4 MP3
  std::int32_t bitDepth = -1;  // 0 or less: the project's
  std::int32_t channelFormat = 0;  // 0 stereo, 1 separate left and right, 2 mono
  std::int32_t eachSourceOwnMix = 1;
  std::int32_t renderOption = 0;
  std::int32_t trackAutomation = 1;
  std::int32_t clipAutomation = 1;
  std::int32_t auxAutomation = 1;
  std::int32_t busAutomation = 1;
  std::int32_t effectAutomation = 1;
  std::int32_t mixerAutomation = 1;
  std::int32_t busEffects = 1;
  std::int32_t trackEffects = 1;
  std::int32_t auxReturns = 1;
  std::int32_t trackMuteSolo = 1;
  std::int32_t trackArchive = 1;
  std::int32_t trackPhase = 1;
  std::int32_t trackTrim = 1;
};

// The check boxes of the mixdown dialogs and the option each edits.
struct MixdownSwitch {
  int id;
  std::int32_t CMixdownParams::*option;
};
inline constexpr MixdownSwitch kMixdownSwitches[] = {
    {1908, &CMixdownParams::trackMuteSolo},    {1905, &CMixdownParams::trackAutomation},
    {1904, &CMixdownParams::clipAutomation},   {2027, &CMixdownParams::auxAutomation},
    {2028, &CMixdownParams::effectAutomation}, {2030, &CMixdownParams::busAutomation},
    {1903, &CMixdownParams::trackEffects},     {1910, &CMixdownParams::auxReturns},
    {1911, &CMixdownParams::busEffects}};

// Every character outside 0-9, a-z, A-Z and " $%'-_@~`!(){}^#&+,;=[]" becomes "_" (bytes above
// 127 too).
void MakeFileNameSafe(CString& text);
// Replaces every "*" of the name by the file's suffix: "-" and the bus's safe description when
// each source is its own mix, then "-L" or "-R" with separate left and right files. A name
// without "*" that several results share gets the suffix before its extension.
void MakeMixdownFileName(CString& name, CAudDocument* audio, const CMixdownParams& params, int bus, BOOL right);

// The source list of the mixdown and export dialogs: list box 1907 of main buses (text the bus's
// port name, item data its index) and the "each source its own mix" box 1906.
class CMixDlgHlpr {
 public:
  static constexpr int kSourceListId = 1907;
  static constexpr int kEachSourceId = 1906;
  static constexpr UINT kIdsNothingToMix = 17190;
  static constexpr UINT kIdsSelectedRange = 17321;

  CMixDlgHlpr(CMixdownParams* params, CKorvantaDoc* document) : m_pParams(params), m_pDoc(document) {}
  virtual ~CMixDlgHlpr() = default;

  // The buses the audible (or, with a time range, the selected) audio tracks play through and
  // the aux buses' outputs they feed, each once.
  static void FillSourceList(CKorvantaDoc* document, CListBox& list);
  // Fills and selects every source; FALSE (after the warning) when there is nothing to mix.
  BOOL InitSources();
  // At least one source stays selected; box 1906 only with two or more.
  void OnSourceSelChange();
  void OnEachSourceClicked();
  // The selected entries' buses into the sources.
  void ReadSources();

  CMixdownParams* m_pParams;
  CKorvantaDoc* m_pDoc;
  CListBox m_sourceList;
  CWnd* m_pDialog = nullptr;
};
