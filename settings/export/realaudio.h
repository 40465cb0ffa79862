// The RealAudio export: a two-page sheet of settings, then the encoder module ("RAEncode") run on
// a job record while a progress window with "Abbrechen" is shown.
#pragma once

#include <cstdint>
#include <string>

#include "audio/base/audevent.h"
#include "platform/ui/afxdlg.h"
#include "platform/win/types.h"

class CSeq;

inline constexpr const char* kRealAudioEncoderFile = "RAEncode.so";

#pragma pack(push, 1)
struct RealAudioJob {
  char source[260];
  char target[260];
  char title[256];
  char author[256];
  char copyright[256];
  std::int32_t targets[6];  // 28k, 56k, single ISDN, dual ISDN, xDSL or cable, LAN
  std::int32_t streamFormat;
  std::int32_t contentType;
  std::int32_t perfectPlay;
  std::int32_t mobilePlay;
  std::int32_t selectiveRecord;
};
#pragma pack(pop)
static_assert(sizeof(RealAudioJob) == 1332);

struct RealAudioEncoder {
  using Init = int (*)(HWND owner);
  using Encode = int (*)(HWND progressBar, const RealAudioJob* job);
  using Simple = int (*)();
  Init doInit = nullptr;
  Simple doAbort = nullptr;
  Simple doEnd = nullptr;
  Encode doEncode = nullptr;
  HMODULE module = nullptr;
  std::int32_t aborted = 0;
};

class CRealAudioExport {
 public:
  static constexpr UINT kSettingsTemplate = 280, kFormatsTemplate = 278, kProgressTemplate = 279;
  // Settings page.
  static constexpr int kFileId = 1357, kTitleId = 1358, kAuthorId = 1359, kCopyrightId = 1360, kPerfectPlayId = 1362,
                       kMobilePlayId = 1363, kSelectiveRecordId = 1361;
  // Formats page: the six targets from 1915, the 5.0 stream, the content types from 1922.
  static constexpr int kFirstTargetId = 1915, kStreamId = 1921, kFirstContentId = 1922;
  // Progress window.
  static constexpr int kProgressTextId = 1344, kProgressBarId = 1343;

  // Null library path: the module in the program's folder.
  CRealAudioExport(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq, const char* libraryPath = nullptr);
  ~CRealAudioExport();
  CRealAudioExport(const CRealAudioExport&) = delete;
  CRealAudioExport& operator=(const CRealAudioExport&) = delete;

  bool HasEncoder() const { return m_encoder.doInit != nullptr; }
  INT_PTR ShowOptions();
  // 0 finished, 1 aborted, 2 not started (no encoder, no target, or a path too long for the job).
  int Encode();
  // The record as Encode hands it over.
  bool BuildJob(RealAudioJob* job) const;
  bool AnyTarget() const;

  const char* m_source;
  const char* m_target;
  std::string m_author, m_copyright, m_title;
  std::int32_t m_perfectPlay = 1, m_mobilePlay = 0, m_selectiveRecord = 0;
  std::int32_t m_targets[6] = {1, 1, 1, 1, 1, 1};
  std::int32_t m_streamFormat = 6;
  std::int32_t m_contentType = 3;
  std::int32_t m_mono = 0;
  RealAudioEncoder m_encoder;
};

// The export command's step: without the encoder 17111 and 0; a sheet left otherwise than with OK
// deletes the target and gives 1; an encoding that did not finish deletes the target and gives 0.
int ExportMixdownToRealAudio(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq);
