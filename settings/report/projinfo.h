// CProjectInfo: the project information report, an XML description of the open project for
// technical support (header, tracks with mixer settings, effects, sends and clips, the groups of
// linked clips, the aux and main buses and the automation that the server keeps for each).
//
// The report is written line by line into a log object (CReportLog) through the log functions;
// nothing of it is kept. Every text value is escaped for XML, and names are cut when long; a line
// longer than the log functions' 511 characters goes to the log in pieces, so the markup is never
// cut, and the root element is closed on every path once it was opened. Runs on the user-interface thread and reads the
// model without locks.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "automation/automation.h"
#include "base/debuglog.h"
#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CAudDocument;
class CKorvantaDoc;
class CReportLog;
class CSeq;
class CStream;
class CTrack;
class IFxChain;

struct TrackReportInfo {
  int number = 0;
  int mediaType = 0;  // 1 MIDI, 2 audio, 3 automation
  std::string name;
  int port = 0;
  int channel = 0;
  int timeOffset = 0;
  int volume = 0;
  int pan = 0;
  int mute = 0;
  int archive = 0;
  int solo = 0;
  int keyOffset = 0;
  int velocityOffset = 0;
  int bank = 0;
  int patch = 0;
  int clips = 0;
  int events = 0;
  int endTick = 0;
};

struct StreamReportInfo {
  std::string name;
  int startTick = 0;
  int endTick = 0;
  int events = 0;
  int audioEvents = 0;
  int linkedClips = 0;
  std::uint32_t storeId = 0;
  int parentTrack = 0;
  GUID clipId{};
};

// The project's file statistics (creation time, total edit time in seconds, revision count).
struct ReportFileStats {
  std::time_t created = 0;
  long editSeconds = 0;
  int revision = 0;
};

class CProjectInfo {
 public:
  explicit CProjectInfo(CKorvantaDoc* doc);
  virtual ~CProjectInfo() { DropNames(); }
  CProjectInfo(const CProjectInfo&) = delete;
  CProjectInfo& operator=(const CProjectInfo&) = delete;

  // The project's file statistics when it has them; without, no project EDIT-STATS line.
  void SetFileStats(const ReportFileStats& stats) {
    m_stats = stats;
    m_hasStats = true;
  }

  // Writes the whole report into the opened log; returns 1.
  int Write(CReportLog* log);
  // The document's path name, or its title when it has none.
  void GetProjectName(CString& out) const;

  int GetTrackInfo(int position, TrackReportInfo* info);
  // "<port + 1>-" and, for a hardware port, the instrument of the channel (other than the
  // default one) or else the port's name; for a soft synth its name; else nothing more.
  std::string GetMidiPortText(int port, int channel) const;
  int GetStreamInfo(int position, int clip, StreamReportInfo* info);

  // The GUID's registry form, a blank and its name when the named-GUID registry knows it. The
  // registry object is created once per report (at the first GUID named) and kept until it ends.
  std::string GetGuidText(const GUID& guid);
  // For a text value: XML-escaped (quotes too), control characters and broken UTF-8 replaced
  // by '?', cut to at most `limit` bytes without splitting a character or an escape.
  static std::string Escape(const char* text, std::size_t limit = kValueLimit);
  // The effect's saved state as upper-case hex lines of 16 bytes; E_* as the steps fail.
  static HRESULT GetEffectState(IFxChain* chain, int index, std::string* bytes);

  // Sections (see the report's layout); the indent is a string of tabs.
  void WriteEffects(CReportLog* log, int area, const GUID& kind, int container, IFxChain* chain, const char* type,
                    const char* indent);
  int WriteContainerGroups(CReportLog* log, int area, const char* indent, const GUID& connType, const GUID& kind, int number,
                           const GUID& containerGuid, const GUID& category, const GUID& categoryClsid,
                           const GUID& paramType, ULONG paramNum);
  void WriteAllGroups(CReportLog* log, int area, const char* indent);
  void WriteHandleMaps(CReportLog* log, int area, const char* indent);

  // A mixer level 0..1 as 0..127, half up.
  static int ScaleLevel(double level) { return static_cast<int>(level * 127.0 + 0.5); }

  // How long one text value may get in a line.
  static constexpr std::size_t kValueLimit = 120;

 private:
  void Line(int area, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Mbt(int tick, int* m, int* b, int* t) const;
  int AreaId(int index) const { return m_areas[index]; }
  std::uint32_t StoreId(CStream* stream);
  int LinkedCount(CStream* stream) const;
  void WriteTrack(int position, IAutomationDoc* automation);
  void WriteStreams(CTrack* track, int position, const TrackReportInfo& info);
  void WriteAudioEvents(CStream* stream, int linked);
  void WriteLinkedClips();
  void WriteBuses();
  // Writes the section around the groups and releases the enumerator.
  void WriteGroupList(int area, const char* indent, IEnumParamConnectionGroups* groups,
                      const CONNECTION_ATTRIBUTES& filter);
  void WriteGroup(int area, const char* indent, IParamConnectionGroup* group, CONNECTION_ATTRIBUTES filter);
  void WriteConnections(int area, const char* indent, IParamConnectionGroup* group);
  IParamConnectionGroups* Groups() const;

  void DropNames();

  CKorvantaDoc* m_doc;
  INamedGuids* m_names = nullptr;
  bool m_namesTried = false;
  CSeq* m_seq = nullptr;
  CAudDocument* m_audio = nullptr;
  CReportLog* m_log = nullptr;
  int m_areas[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool m_hasStats = false;
  ReportFileStats m_stats;
  std::map<const void*, std::uint32_t> m_storeIds;
  std::map<std::int32_t, CStream*> m_linked;  // store id (as signed) -> first clip
};
