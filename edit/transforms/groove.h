// Grooves: named rhythmic templates of points that repeat every pattern length, their two file
// forms (older fixed 66-byte records and the tagged records written by default), and the groove
// library in the user folder "GrooveFolder": finding, listing, saving and deleting by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CUserPath;

// One point of a groove: ticks from the point before, a duration (0: none) and the velocity of
// the point it leads away from.
struct SGrooveStep {
  std::uint32_t delta = 0;
  std::uint32_t duration = 0;
  std::uint8_t velocity = 0;
};

class CGroove {
 public:
  // Storage and meaning bits of the flags.
  static constexpr std::uint32_t kTwoByteTimes = 0x0001;
  static constexpr std::uint32_t kGridOffsets = 0x0008;
  static constexpr std::uint32_t kDurations = 0x0010;
  static constexpr std::uint32_t kTwoByteDurations = 0x0020;
  static constexpr std::uint32_t kVelocities = 0x0100;
  static constexpr std::uint32_t kVelocityOffsets = 0x0800;
  static constexpr std::uint32_t kWritten = 0x4000;
  static constexpr std::uint32_t kSettings = 0x8000;
  static constexpr std::uint32_t kCreatedFlags = 0x4111;

  // Flags 0x4111, zeroed steps and the default settings; null (error code 3) when memory fails.
  static CGroove* Create(std::uint32_t timebase, std::uint32_t beats, std::uint32_t beatUnit, std::int32_t stepCount,
                         const char* name, const char* description);
  static void Free(CGroove* groove) { delete groove; }

  std::uint32_t m_timebase = 0;
  std::uint32_t m_beats = 0;
  std::uint32_t m_beatUnit = 0;
  std::uint32_t m_flags = 0;
  std::int32_t m_stepCount = 0;
  std::vector<SGrooveStep> m_steps;
  // The stored quantize settings, meant only with kSettings.
  std::int32_t m_resolution = 0;
  std::int32_t m_window = 100;
  std::int32_t m_mode = 0;
  std::int32_t m_timeStrength = 100;
  std::int32_t m_durationStrength = 100;
  std::int32_t m_velocityStrength = 100;
  std::string m_name;
  std::string m_description;  // empty: none
};

// The pending error of the groove-file functions: 0 none, 1 read, 2 write, 3 out of memory.
inline int GrooveFileError = 0;
// Shows the pending error's warning once and clears it.
void GrvReportError();

// A groove file opened with plain POSIX calls; closed with the object.
class CGrvFile {
 public:
  CGrvFile() = default;
  CGrvFile(const CGrvFile&) = delete;
  CGrvFile& operator=(const CGrvFile&) = delete;
  ~CGrvFile() { Close(); }
  bool OpenRead(const std::string& path);
  // A new file beside `path` with a unique name, for a replacing write; it gets the access
  // rights of `path` when that exists, else 0644.
  bool CreateBeside(const std::string& path);
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& GetPath() const { return m_path; }
  // The bytes read (fewer at the end or on an error).
  std::size_t Read(void* buffer, std::size_t size);
  bool Write(const void* data, std::size_t size);
  std::int64_t Tell() const;
  bool Seek(std::int64_t position);
  // False when what was written could not be kept.
  bool Close();

 private:
  int m_fd = -1;
  std::string m_path;
};

// The tagged header: true with the version when the magic is there, else the file is back where
// it was and is read as older records.
bool GrvReadHeader(CGrvFile& file, int* version);
bool GrvWriteHeader(CGrvFile& file);
// One record at the timebase (0: the record's own); null at the end or at a damaged record.
CGroove* GrvReadLegacyRecord(CGrvFile& file, std::uint32_t timebase);
CGroove* GrvReadRecord(CGrvFile& file, std::uint32_t timebase);
bool GrvWriteLegacyRecord(CGrvFile& file, const CGroove* groove);
// Whether the groove can be stored as an older record (16422 when not); 16423 asks before
// durations and velocities are dropped.
bool GrvCheckLegacyFit(const CGroove* groove);
bool GrvComputeFlags(CGroove* groove);
bool GrvWriteRecord(CGrvFile& file, CGroove* groove);

// The groove of exactly that name at the timebase, or null; the pending error is reported.
CGroove* GrvFindGroove(const char* path, const char* name, std::uint32_t timebase);
// Adds the groove or replaces the one of its name; the file is replaced in one step.
bool GrvSaveGroove(const char* path, const CGroove* groove, bool tagged);
// Removes the named groove; a file left without grooves is removed.
bool GrvDeleteGroove(const char* path, const char* name);
void GrvFileInfo(const char* path, const char* name, bool* exists, bool* tagged, bool* hasName);
// The ".grv" files under the folder as paths relative to it ("sub\file.grv"); links are not
// followed and at most 16 folders deep.
std::vector<std::string> GrvFindFiles(const std::string& folder);
// Fills the combo box with the groove names of the file (one empty entry for the clipboard
// entry); the remembered text is selected again, else the first entry. The number of entries.
int GrvListPatterns(HWND combo, const char* path);
// The groove folder in use joined with the file name, its extension replaced by ".grv".
void GrvMakePath(CString& buffer, const char* fileName);
// The file name with its extension replaced by ".grv" (empty stays empty).
std::string GrvEntryName(const char* fileName);

// The user folder the grooves live in, made on first use; ReloadGrooveFolder reads it again.
CUserPath& GrooveFolder();
void ReloadGrooveFolder();

// The groove file and groove name remembered between the page, its dialogs and the script form.
struct RememberedGroove {
  std::string file;
  std::string name;
};
RememberedGroove& GrooveRemembered();

// The combo entry that stands for the clipboard (16426).
CString GrooveClipboardEntry();
