// The snap-to-grid settings of a time view and the answers they give: where a time lands when
// snapped (a musical grid per measure, an absolute grid, or a list of landmarks), how long one grid
// step is, and where the nearest zero crossing of an audio clip lies.
//
// Not a window and never copied. Times are UTicks (65536 per tick) or whole ticks; a grid
// resolution is always in ticks of 960 per quarter note.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/xtime.h"
#include "platform/win/types.h"

class CAudEvent;
class CKorvantaDoc;
class CSeq;
class CWnd;

// The landmarks of modes 4 to 6, sorted ascending after every build. All of them are times on
// the sequence's converter, so the list keeps their UTicks and that converter once.
class CSnapPointList {
 public:
  // Appends the time; 0, or E_FAIL when memory runs out (the landmark is dropped).
  HRESULT Add(const CXTime& time);
  void Clear() noexcept {
    m_items.clear();
    m_converter = nullptr;
  }
  void Sort() { std::sort(m_items.begin(), m_items.end()); }
  int GetCount() const { return static_cast<int>(m_items.size()); }
  LONGLONG GetUTicks(int index) const { return m_items[static_cast<std::size_t>(index)]; }
  CXTime GetAt(int index) const { return CXTime(m_converter.Get(), XTimeUTicks{GetUTicks(index)}); }
  // The nearest landmark: a tie goes to the later one; before the first gives the first, after the
  // last the last; an empty list gives t.
  LONGLONG Nearest(LONGLONG t) const;
  void Reserve(std::size_t count) { m_items.reserve(count); }

 private:
  std::vector<LONGLONG> m_items;
  KVComPtr<ITimeConvert> m_converter;
};

class CSnapGrid {
 public:
  enum Mode : int {
    kMusical = 0,
    kSamples = 1,
    kSeconds = 2,
    kFrames = 3,
    kMarkers = 4,
    kEvents = 5,
    kClips = 6,
  };
  // The resolution that stands for one measure, whatever its length.
  static constexpr int kOneMeasure = 3840000;
  // The zero-crossing search looks this many frames either side of the position.
  static constexpr int kZeroCrossReach = 2048;
  static constexpr int kZeroCrossBufEntries = 8194;

  CSnapGrid(BOOL offerNone, BOOL offerEvents);
  ~CSnapGrid();
  CSnapGrid(const CSnapGrid&) = delete;
  CSnapGrid& operator=(const CSnapGrid&) = delete;

  void SetDocument(CKorvantaDoc* doc) { m_pDoc = doc; }
  CKorvantaDoc* GetDocument() const { return m_pDoc; }
  void SetMode(int mode);
  int GetMode() const { return m_nMode; }

  LONGLONG SnapTime(LONGLONG t);
  int Snap(int ticks);
  LONGLONG SnapIfNear(LONGLONG t, int count, LONGLONG unit);
  int SnapTicksIfNear(int ticks, int count, LONGLONG unit);
  int GetGridStep(int ticks);

  void BuildPointList(int trackId);
  void RebuildMarkerPoints();
  void UpdatePointList(int trackId);
  void InvalidatePointList() { m_bPointsBuilt = FALSE; }
  const CSnapPointList& GetPoints() const { return m_points; }
  BOOL IsPointListBuilt() const { return m_bPointsBuilt; }
  int GetPointsKey() const { return m_nPointsKey; }

  void SetZeroCrossing(BOOL on);
  BOOL GetZeroCrossing() const { return m_bZeroCrossing; }
  bool HasZeroCrossBuffer() const { return m_pZeroCrossBuf != nullptr; }
  int FindZeroCrossing(const CAudEvent* clip, int p);

  // Runs the snap-grid dialog on these settings (rows -1: all note values); on OK takes over the
  // resolution, mode, interval and zero-crossing option. moveMode may be null; so may point (the
  // dialog is then centred on its parent).
  BOOL DoDialog(int firstRow, int lastRow, int* moveMode, const POINT* point, CWnd* parent = nullptr);

  // Plain settings.
  int m_nResolution = -1;
  LONGLONG m_rtInterval = -1;
  BOOL m_bOn = TRUE;
  BOOL m_bOfferNone = FALSE;
  BOOL m_bOfferEvents = FALSE;

 private:
  CSeq* GetSeq() const;
  ITimeConvert* GetConverter() const;
  LONGLONG RoundToSample(LONGLONG t) const;
  int SnapMusicalTicks(int ticks) const;
  LONGLONG SnapAbsolute(LONGLONG t) const;
  // The measure around ticks: its first tick and the first tick of the next one.
  bool MeasureAround(int ticks, TIME* start, TIME* next) const;
  void BuildMarkers();
  void BuildTrackPoints(int trackId);

  CKorvantaDoc* m_pDoc = nullptr;
  BOOL m_bZeroCrossing = FALSE;
  std::unique_ptr<std::int32_t[]> m_pZeroCrossBuf;
  int m_nMode = kMusical;
  CSnapPointList m_points;
  int m_nPointsKey = 0;
  BOOL m_bPointsBuilt = FALSE;
};
