// The project stream: the program's own project file (extension kvp).
//
// CZarvoFile is the persist object of the whole file: a 15-byte header, the bus metrics of the
// project (CProjMetrics), the 64-bit position of the audio section, the writer's version text and
// then the sequence's own chunk. Stored form (little-endian, offsets from the stream's first byte):
//   0 chunk length | 8 tag 0x10000001 | 12 sub-chunk length | 20 tag 0x10000001 |
//   24 "Korvanta ZARVO" 0x1A | 39 metrics chunk (48 bytes) | 87 audio-section offset (8) |
//   95 version text (4-byte length + 1, text, NUL) | the sequence's chunk.
// The same object also serves three light readers: the format test, a metrics-only read and the
// audio-presence test.
//
// g_ProjMetrics holds the metrics of the project saved or loaded last; the sequence's own chunk
// reads its configured bus counts (fields 4 and 7). Process-wide and unlocked: loads and saves
// run on the user-interface thread, one at a time.
#pragma once

#include <cstdint>

#include "base/persist.h"
#include "platform/com/stream.h"

class CSeq;

// Failure results of facility 0xCA2 the project stream gives.
constexpr HRESULT PROJ_E_PRERELEASE = MakeHresult(0x8CA20006);

class CProjMetrics : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1001;
  enum Field {
    kHighestMain = 0,    // largest n over ordinary tracks on port -n; 0 when none
    kLowestMain = 1,     // smallest such n; 0x7FFFFFFF when none
    kMainsRequired = 2,  // virtual mains the audio document needs
    kMainsConfigured = 3,
    kMainsMaximum = 4,
    kAuxRequired = 5,
    kAuxConfigured = 6,
    kAuxMaximum = 7,
    kTrackCount = 8,  // tracks below the hidden index
    kFieldCount = 9,
  };

  CProjMetrics();
  CProjMetrics(const CProjMetrics& other);
  CProjMetrics& operator=(const CProjMetrics& other);

  // Field 2 0x7FFFFFFF, every other field and the valid flag 0.
  void Reset();
  // Fills the fields from the sequence, its audio document and the running engine's
  // configuration and sets the valid flag. E_FAIL without audio bridge, audio document or engine
  // configuration; else the first failing getter's error.
  HRESULT Measure(CSeq* seq);
  // Compares these metrics (read from a file) with the running engine: status 7 to 10 and the
  // sequence's load message when the buses do not suffice; *status is left alone otherwise.
  void CheckBusLimits(CSeq* seq, int* status);

  // Version 0: the nine fields, 4 bytes each.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  std::int32_t Get(Field field) const { return m_fields[field]; }
  void Set(Field field, std::int32_t value) { m_fields[field] = value; }
  int IsValid() const { return m_bValid; }

 private:
  std::int32_t m_fields[kFieldCount] = {};
  int m_bValid = 0;
};

extern CProjMetrics g_ProjMetrics;

class CZarvoFile : public CQVSPersistObject {
 public:
  static constexpr WORD kClassId = 0x1000;
  static constexpr int kHeaderSize = 15;
  // The load modes: the whole file, stop after the metrics, stop at the audio section.
  enum LoadMode { kLoadFull = 0, kLoadMetrics = 2, kLoadToAudio = 3 };

  // seq may be null for the light readers.
  explicit CZarvoFile(CSeq* seq);

  // Store 0 writes nothing; store 1 the body; load 0 is a file of a pre-release build
  // (PROJ_E_PRERELEASE); load 1 the body; other versions PERSIST_E_UNKNOWNVERSION.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // The 15 header bytes; E_POINTER for null, else the stream's error or S_OK.
  static HRESULT WriteHeader(IStream* stream);
  // E_POINTER for null, the stream's error, E_FAIL for a short read or other bytes; S_OK.
  static HRESULT CheckHeader(IStream* stream);
  // S_OK when the stream holds a project stream at its position, 1 or an error otherwise; the
  // position is restored.
  static HRESULT IsProjectStream(IStream* stream);
  // Reads the header and the metrics only; the position is restored.
  HRESULT ReadMetrics(IStream* stream);
  // 1 when the stored audio section's present flag is 0, 0 when not, or the first error. The
  // stream is left behind that flag.
  HRESULT HasNoAudio(IStream* stream);

  CProjMetrics& GetMetrics() { return m_metrics; }

 private:
  HRESULT StoreBody(CPersistArchive* archive);
  HRESULT LoadBody(CPersistArchive* archive);

  CSeq* m_pSeq;  // not owned
  CProjMetrics m_metrics;
  int m_nLoadMode = kLoadFull;
};

// The four numbers of a version text "a.b.c.d"; -1 where a number is absent.
void SplitVersionText(const char* text, int numbers[4]);
// Whether a writer's version text belongs to the pre-release builds 10.5.0.0 to 10.5.0.268.
bool IsPreReleaseVersion(const char* text);
