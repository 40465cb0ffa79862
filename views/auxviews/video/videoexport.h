// The export of the project's video with a mixdown of its audio into a new AVI file: the save
// dialog with the compressors, their settings and the mixdown options, and the command's run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/properties/property.h"
#include "app/views/filedlgs.h"
#include "audio/engine/videoplayer.h"
#include "base/collections.h"
#include "platform/mfc/cstring.h"

class CAudDocument;
class CCmdAudBounceToFile;
class CKorvantaDoc;
class IBaseFilter;
class IMoniker;

// Compressors by moniker (owned reference) with their names (owned); the first entry, under the
// key null with an empty name, stands for no compressor.
using CCompressorList = CDict<IMoniker*, CString*>;

class CVideoFileSaveDlg : public CGenFileDialog {
 public:
  static constexpr UINT kTemplateId = 575;
  enum : int {
    kChangeSettingsId = 1806, kVideoCodecId = 1807, kAudioCodecId = 1809, kVideoPropsId = 1810, kAudioPropsId = 1811,
    kKeyFrameId = 1812, kDataRateId = 1813, kQualityId = 1814, kQualityTextId = 1818, kMixOptionsId = 2072,
    kSourcesId = 101
  };
  // Above this many K/s the rate in bits no longer fits the engine's 32-bit field.
  static constexpr std::int32_t kMaxDataRate = 2'147'483;

  CVideoFileSaveDlg(CKorvantaDoc* doc, LPCSTR fileName = nullptr, CWnd* parent = nullptr);
  ~CVideoFileSaveDlg() override;

  void SetCompressorLists(CCompressorList* video, CCompressorList* audio) {
    m_pVideoList = video;
    m_pAudioList = audio;
  }
  void SetCutList(BOOL on) { m_bCutList = on; }
  void SetKeyFrameRange(std::int32_t minimum, std::int32_t maximum) { m_keyFrameRate.SetRange(minimum, maximum); }
  void SetQualityRange(std::int32_t minimum, std::int32_t maximum) { m_quality.SetRange(minimum, maximum); }

  CPropInt& KeyFrameRate() { return m_keyFrameRate; }
  CPropInt& DataRate() { return m_dataRate; }
  CPropInt& Quality() { return m_quality; }
  BOOL GetChangeSettings() const { return m_bChangeSettings; }
  int GetVideoCodecIndex() const { return m_nVideoCodec; }
  IBaseFilter* GetVideoCompressor() const { return m_pVideoCompressor; }
  IBaseFilter* GetAudioCompressor() const { return m_pAudioCompressor; }
  CCmdAudBounceToFile& GetBounce() { return *m_pBounce; }
  // The export's settings; the bound compressors go with them (the dialog keeps none).
  CVideoPlayer::COMPRESSION_OPTIONS TakeOptions();

  // The list's names into the combo box, the standard codec first and selected.
  void FillCodecCombo(CCompressorList* list, int comboId);
  void OnVideoCodecChange();
  void OnAudioCodecChange();
  void UpdateQualityText();

 protected:
  void OnInitDone() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The fields into the values (refused text keeps the value), and back.
  void ReadFields();
  void WriteFields();
  void ShowCompressorPages(IBaseFilter* filter);
  void ReadCompressorValues();
  void ReleaseCompressors();

  CKorvantaDoc* m_pDoc;
  CCompressorList* m_pVideoList = nullptr;
  CCompressorList* m_pAudioList = nullptr;
  BOOL m_bChangeSettings = FALSE;
  BOOL m_bCutList = FALSE;
  IBaseFilter* m_pVideoCompressor = nullptr;
  IBaseFilter* m_pAudioCompressor = nullptr;
  CPropInt m_keyFrameRate{-1, -1, INT32_MAX};
  CPropInt m_dataRate{-1, -1, kMaxDataRate};
  CPropInt m_quality{-1, -1, 100};
  int m_nVideoCodec = 0;
  std::unique_ptr<CCmdAudBounceToFile> m_pBounce;
  std::string m_title;
  std::string m_initialDir;
  BOOL m_bFilling = FALSE;
  BOOL m_bSourcesChosen = FALSE;
};

namespace kv::video {

// The export's settings from the dialog's values: a negative key-frame rate, data rate (K/s) or
// quality (0 to 100) leaves the compressor's own.
CVideoPlayer::COMPRESSION_OPTIONS MakeCompressionOptions(IBaseFilter* video, IBaseFilter* audio, std::int32_t keyFrameRate,
                                                         std::int32_t dataRate, std::int32_t quality, BOOL changeSettings);

// What the export asks of the user and the engine; tests install their own, empty members keep
// the built-in ones.
struct ExportUser {
  // Yes to the question whether to choose another video codec.
  std::function<bool(const std::string&)> askOtherCodec;
  std::function<void(const std::string&)> warn;
  std::function<BOOL(CCmdAudBounceToFile&, CKorvantaDoc*)> bounce;
  std::function<HRESULT(CAudDocument*, const char*, CVideoPlayer::COMPRESSION_OPTIONS&, const CString&)> exportAvi;
};
void InstallExportUser(ExportUser user);

}  // namespace kv::video

// Writes the video track with a mixdown of the audio into the AVI file the user chooses; TRUE
// when the file was written.
BOOL ExportVideoAVI(CKorvantaDoc* doc);
// Whether the project's video track holds a clip (the export's menu item).
BOOL CanExportVideo(CKorvantaDoc* doc);
