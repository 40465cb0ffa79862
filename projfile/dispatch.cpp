// The open and save dispatchers of a sequence: recognise a file's format by its first bytes, hand
// it to its reader, repair the result; write a sequence in the format it was loaded from.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "platform/mfc/exceptions.h"
#include "platform/win/files.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "projfile/filestream.h"
#include "projfile/formats.h"
#include "projfile/install.h"
#include "projfile/loadflags.h"
#include "projfile/postload.h"
#include "projfile/projstream.h"
#include "projfile/sections.h"
#include "projfile/workfile.h"

namespace kv::projfile {

LoadState& CurrentLoad() {
  static LoadState state;
  return state;
}

}  // namespace kv::projfile

namespace {

using kv::projfile::CurrentLoad;
using kv::projfile::FileFormatReaders;

constexpr int kStatusOk = 21;
constexpr int kStatusNotReadable = 2;
constexpr int kStatusCannotRead = 4;
constexpr int kStatusCannotWrite = 5;

bool IsLoadFacility(HRESULT hr) { return ((static_cast<DWORD>(hr) >> 16) & 0x1FFF) == 0x0CA2; }
int StatusOf(HRESULT hr) { return static_cast<int>(static_cast<DWORD>(hr) & 0xFFFF); }

// The sequence being loaded for the length of one LoadFile; null again afterwards, whatever way
// the load ends.
class LoadingMark {
 public:
  explicit LoadingMark(CSeq* seq) { SetLoadingProjectFile(seq); }
  ~LoadingMark() { SetLoadingProjectFile(nullptr); }
  LoadingMark(const LoadingMark&) = delete;
  LoadingMark& operator=(const LoadingMark&) = delete;
};

// The connection groups of the sequence's automation document, held for one load.
KVComPtr<IParamConnectionGroups> ConnectionGroups(CSeq* seq) {
  KVComPtr<IParamConnectionGroups> groups;
  if (seq->m_pAudDoc == nullptr) return groups;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  IParamConnectionGroups* raw = nullptr;
  if (automation && SUCCEEDED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&raw))) &&
      raw != nullptr) {
    groups.Attach(raw);
  }
  return groups;
}

// The application profile's offset mode for files other than projects (default 0).
LONG NonZarvoOffsetMode() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  const LONG result =
      RegQueryValueExA(key, "NonZarvoOffsetMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && type == REG_DWORD ? static_cast<LONG>(value) : 0;
}

void SetOffsetMode(IParamConnectionGroups* groups, LONG mode) {
  if (groups != nullptr) groups->SetDefaultOffsetMode(mode);
}

// The file's position as the start of the data (status 4 when it cannot be had), then the work
// file's magic test; the file is back at the start afterwards. The work file's version word.
int NoteStartAndTestMagic(CFile* file, ULONGLONG* start, int* status) {
  *start = 0;
  try {
    *start = file->GetPosition();
  } catch (const CException&) {
    *status = 4;
    return 0;
  }
  const int version = TestWorkFileMagic(file, status);
  try {
    file->Seek(static_cast<LONGLONG>(*start), CFile::begin);
  } catch (const CException&) {
  }
  return version;
}

bool SeekTo(CFile* file, ULONGLONG position) {
  try {
    file->Seek(static_cast<LONGLONG>(position), CFile::begin);
    return true;
  } catch (const CException&) {
    return false;
  }
}

// A failed bundle open: the engine's reason may abandon the open with a silent exception or a
// full disk.
void ThrowForBundleFailure() {
  unsigned code = 0;
  LONG detail = 0;
  const AudStatus engine = AudGetLastError(&code, &detail);
  if (engine == kAudAborted) AfxThrowUserException();
  if (engine == kAudEngineFailure && code == 262) AfxThrowFileException(CFileException::diskFull);
}

}  // namespace

int CSeq::LoadFile(CFile* file, const char* path) {
  kv::projfile::InstallProjectFiles();
  LoadingMark mark(this);
  kv::projfile::LoadState& load = CurrentLoad();
  CBulkLoadScope bulk;

  AudGetLastError(nullptr, nullptr);
  m_loadProblems.RemoveAll();
  m_loadMessage.Empty();
  int status = kStatusOk;
  load.videoMissing = 0;
  load.loopsNotExpanded = 0;
  load.levelsConverted = 0;
  load.workFileRevision = 0;
  kv::projfile::DropWorkEnvelopeHolder(this);
  load.work = kv::projfile::WorkLoadState{};
  if (!load.inBundle) g_ProjMetrics.Reset();
  FileFormatReaders().ResetWorkFileState();
  if (file == nullptr) return kStatusNotReadable;

  ULONGLONG start = 0;
  const int workFileVersion = NoteStartAndTestMagic(file, &start, &status);

  CFileStream stream(file);
  auto project = std::make_unique<CZarvoFile>(this);
  KVComPtr<IParamConnectionGroups> groups = ConnectionGroups(this);
  const LONG offsetMode = NonZarvoOffsetMode();
  std::unique_ptr<CDict<CTrack*, int>> loopTable;

  if (status == kStatusOk) {
    int midiFormat = 0;
    int probe = kStatusOk;
    if (workFileVersion == 0x0300 || workFileVersion == 0x0200) {
      SetOffsetMode(groups.Get(), offsetMode);
      load.workFilePath = path;
      loopTable.reset(new (std::nothrow) CDict<CTrack*, int>());
      load.loopTable = loopTable.get();
      if (!loopTable) status = 0;
      m_nLoadFormat = kFormatWorkFile;
      if (status == kStatusOk && !load.inBundle) FileFormatReaders().PreScanWorkFile(file, this, &status);
      if (status >= 12) FileFormatReaders().ReadWorkFile(file, this, &status);
    } else if (CZarvoFile::IsProjectStream(&stream) == S_OK) {
      m_nLoadFormat = kFormatProject;
      const HRESULT metrics = project->ReadMetrics(&stream);
      if (FAILED(metrics)) {
        // A file of a pre-release build says so already here.
        status = IsLoadFacility(metrics) ? StatusOf(metrics) : kStatusNotReadable;
      } else {
        project->GetMetrics().CheckBusLimits(this, &status);
        if (status >= 12) {
          g_ProjMetrics = project->GetMetrics();
          const HRESULT hr = project->Load(&stream);
          if (IsLoadFacility(hr)) {
            status = StatusOf(hr);
          } else if (FAILED(hr)) {
            status = kStatusNotReadable;
          } else {
            status = kStatusOk;
            load.levelsConverted = 1;
          }
          NotifyPendingStreams(this);
        }
      }
    } else if (IsStandardMidiFile(file, start, &midiFormat, &probe)) {
      SetOffsetMode(groups.Get(), offsetMode);
      m_nLoadFormat = midiFormat == 0 ? kFormatMidi0 : kFormatMidi1;
      SeekTo(file, start);
      FileFormatReaders().ReadStandardMidiFile(file, this, &status);
    } else if (IsRiffMidiFile(file, start, &probe)) {
      SetOffsetMode(groups.Get(), offsetMode);
      m_nLoadFormat = kFormatRiffMidi0;
      SeekTo(file, start);
      FileFormatReaders().ReadRiffMidiFile(file, this, &status);
    } else if (IsDirectMusicStyleFile(file, start, &probe)) {
      SetOffsetMode(groups.Get(), offsetMode);
      m_nLoadFormat = kFormatDmStyle;
      SeekTo(file, start);
      UnsupportedFileFormat(file, this, &status);
    } else if (IsDirectMusicSegmentFile(file, start, &probe)) {
      SetOffsetMode(groups.Get(), offsetMode);
      m_nLoadFormat = kFormatDmSegment;
      SeekTo(file, start);
      UnsupportedFileFormat(file, this, &status);
    } else if (path == nullptr) {
      status = kStatusNotReadable;
    } else {
      // A bundle runs the whole nested load with its fix-ups; nothing more happens here.
      if (FileFormatReaders().LoadBundle(this, path, &status) == 0) ThrowForBundleFailure();
      return status;
    }
  }

  if (loopTable && loopTable->GetCount() > 0) {
    ExpandWorkFileLoops(this, loopTable.get(), &status, &load.loopsNotExpanded);
  }
  if (load.loopsNotExpanded > 0) {
    status = 13;
  } else if (load.videoMissing > 0) {
    status = 17;
  }
  if (status >= 12 && load.levelsConverted == 0) ConvertLegacyAudioLevels(this, &status);
  status = RecordLoadWarning(status);

  load.videoMissing = -1;
  load.loopsNotExpanded = -1;
  load.levelsConverted = -1;
  load.workFilePath = nullptr;
  if (status >= 12) RunPostLoadFixUps(this, &status, load.workFileRevision);
  // What the work-file conversion did not take goes with its holder.
  kv::projfile::DropWorkEnvelopeHolder(this);

  if (m_nLoadFormat == kFormatWorkFile && status >= 12) m_nLoadFormat = kFormatProject;
  load.loopTable = nullptr;
  CAudArchive::Close();
  return status;
}

int CSeq::LoadMidiFile(CFile* file) {
  kv::projfile::InstallProjectFiles();
  CBulkLoadScope bulk;
  int status = kStatusOk;
  m_loadProblems.RemoveAll();
  if (file == nullptr) return kStatusNotReadable;
  ULONGLONG start = 0;
  NoteStartAndTestMagic(file, &start, &status);
  if (status == kStatusOk) {
    int format = 0;
    int probe = kStatusOk;
    if (!IsStandardMidiFile(file, start, &format, &probe)) return kStatusNotReadable;
    m_nLoadFormat = format == 0 ? kFormatMidi0 : kFormatMidi1;
    SeekTo(file, start);
    FileFormatReaders().ReadStandardMidiFile(file, this, &status);
  }
  // Times in another timebase become 960 ticks per quarter; times the reader already gave at 960
  // stay as they are.
  if (status >= 12 && m_nTimebase != 960) {
    SetTimebase(m_nTimebase);
    ChangeTimebase(960, TRUE);
    SetTimebase(960);
  }
  return status;
}

int CSeq::SaveFile(CFile* file) {
  kv::projfile::InstallProjectFiles();
  AudGetLastError(nullptr, nullptr);
  int status = kStatusOk;
  if (file == nullptr) {
    status = kStatusCannotWrite;
  } else {
    switch (m_nLoadFormat) {
      case kFormatProject: {
        CFileStream stream(file);
        CZarvoFile project(this);
        const HRESULT hr = project.Save(&stream, TRUE);
        if (IsLoadFacility(hr) && FAILED(hr)) {
          status = StatusOf(hr);
        } else if (FAILED(hr)) {
          status = kStatusCannotWrite;
        }
        break;
      }
      case kFormatMidi0:
      case kFormatMidi1:
        FileFormatReaders().WriteStandardMidiFile(file, this, m_nLoadFormat == kFormatMidi0 ? 0 : 1, &status);
        break;
      case kFormatRiffMidi0:
      case kFormatRiffMidi1:
        FileFormatReaders().WriteRiffMidiFile(file, this, m_nLoadFormat == kFormatRiffMidi0 ? 0 : 1, &status);
        break;
      case kFormatDmStyle:
      case kFormatDmSegment:
        UnsupportedFileFormat(file, this, &status);
        break;
      default:
        status = kStatusNotReadable;
        break;
    }
  }
  CAudArchive::Close();
  return status;
}

int CSeq::SaveFile(const char* path) {
  if (path == nullptr || *path == '\0') return kStatusCannotWrite;
  // The new contents go to a temporary file beside the target, which replaces the target only
  // once it is written and on disk: a failed save keeps the old file.
  kv::FileReplacement replacement(kv::path::ToPosix(path), 0644);
  if (replacement.Error() != 0) return kStatusCannotWrite;
  int status = kStatusCannotWrite;
  try {
    CFile file(replacement.TempPath().c_str(), CFile::modeCreate | CFile::modeReadWrite);
    status = SaveFile(&file);
    if (status == kStatusOk) {
      file.Flush();
      file.Close();
    }
  } catch (const CException&) {
    status = kStatusCannotWrite;
  }
  if (status == kStatusOk && replacement.Commit() != 0) status = kStatusCannotWrite;
  return status;
}
