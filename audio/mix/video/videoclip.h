// The entries of a document's video track: file clips (a video file with the part of it that is
// used, the trim) and gaps (null clips: a stretch without picture that places the next file clip
// later). Times are reference time (100 ns). Used on one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/engine/videoplayer.h"
#include "platform/media/mediaapi.h"

// A length not measured yet: 2^32 - 1.
constexpr LONGLONG kVideoUnmeasured = 4294967295LL;
// The longest file name a clip keeps, without its terminator.
constexpr std::size_t kVideoClipNameMax = 263;

KV_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

class CVideoClip {
 public:
  // A gap.
  CVideoClip();
  // A file clip, or a gap for a null or empty name; a name longer than kVideoClipNameMax gives
  // E_INVALIDARG. With validate, a clip that is not valid is measured at once.
  CVideoClip(const char* fileName, HRESULT* result, BOOL validate);
  // Position, trim, duration, frame count, null flag and type; with validate a source that is not
  // valid gives E_INVALIDARG and a copy without media types.
  CVideoClip(const CVideoClip& source, HRESULT* result, BOOL validate);
  CVideoClip(const CVideoClip& source);
  CVideoClip& operator=(const CVideoClip&) = delete;
  ~CVideoClip();

  // A gap, or a file whose source, video and audio (or no audio) streams are known.
  BOOL IsValid() const;
  BOOL IsNull() const { return m_bNull; }
  // 1 ".avi", 2 ".mpg", 3 ".mov", 0 anything else; a gap 1.
  int GetClipType() const { return m_nType; }
  const char* GetClipFileName() const { return m_name.c_str(); }
  const AM_MEDIA_TYPE* GetSourceMediaType() const;
  const AM_MEDIA_TYPE* GetVideoMediaType() const;
  const AM_MEDIA_TYPE* GetAudioMediaType() const;
  // The measurement stores what it read here.
  void SetMediaTypes(const AM_MEDIA_TYPE& source, const AM_MEDIA_TYPE& video, const AM_MEDIA_TYPE& audio);

  // The whole file when full, else the trimmed part.
  LONGLONG GetDuration(BOOL full) const { return full ? m_duration : m_trimEnd - m_trimStart; }
  // With resetTrim the trim becomes (0, duration); else it is kept inside the duration, and a
  // trim end still unmeasured becomes the duration.
  HRESULT SetDuration(LONGLONG duration, BOOL resetTrim);
  LONGLONG GetPosition() const { return m_position; }
  void SetPosition(LONGLONG position) {
    if (position >= 0) m_position = position;
  }
  void GetTrim(LONGLONG* start, LONGLONG* end) const {
    if (start != nullptr) *start = m_trimStart;
    if (end != nullptr) *end = m_trimEnd;
  }
  // E_INVALIDARG for start > end, end > duration, start < 0, end < 0 (in that order); a clip
  // that is not an AVI takes only (0, duration), else E_NOTIMPL.
  HRESULT SetTrim(LONGLONG start, LONGLONG end);
  HRESULT SetFrameCount(LONG frames) {
    m_frames = frames;
    return S_OK;
  }
  // The whole file's frames when full, else those of the trim; 0 for a duration of 0.
  LONG GetFrameCount(BOOL full) const;

 private:
  HRESULT Initialize(const char* fileName, BOOL validate);
  void CopyFrom(const CVideoClip& source);

  std::string m_name;
  LONGLONG m_position = 0;
  LONGLONG m_trimStart = 0;
  LONGLONG m_trimEnd = kVideoUnmeasured;
  LONGLONG m_duration = kVideoUnmeasured;
  LONG m_frames = 0;
  BOOL m_bNull = TRUE;
  int m_nType = 1;
  // The three media types (kept apart, so that this header needs no filter classes).
  struct Types;
  std::unique_ptr<Types> m_types;
};

// A document's video track as the engine keeps it (the sequencer sees it as CVideoTrack):
// entries played one after the other. A track filled by name holds one clip that is not an AVI,
// or AVI clips and gaps. A clip's position is carried by the gap in front of it.
class CVideoClipTrack final : public CVideoTrack {
 public:
  CVideoClipTrack() = default;
  ~CVideoClipTrack() override;
  CVideoClipTrack(const CVideoClipTrack&) = delete;
  CVideoClipTrack& operator=(const CVideoClipTrack&) = delete;

  HRESULT AddClip(const char* fileName, CVideoClip** out, BOOL validate);
  // The track takes the clip (also when it refuses it: then it is deleted).
  HRESULT AddClip(CVideoClip* clip, BOOL validate);
  HRESULT RemoveClipAt(int index);
  HRESULT RemoveAllClips();
  HRESULT MoveClip(int index, LONGLONG position);
  int GetClipCount(BOOL all) const { return all ? static_cast<int>(m_clips.size()) : m_nFileClips; }
  HRESULT SetActiveClip(int index);
  int GetActiveClip() const { return m_nActive; }
  // Null outside the entries.
  CVideoClip* GetClip(int index) const;
  // Sums over every entry, gaps included.
  LONGLONG GetDuration(BOOL full) const override;
  LONG GetFrameCount(BOOL full) const;
  HRESULT CopyPropsTo(CVideoClipTrack* dest) const;

  // The clip-list record: a 2-byte count of file clips, then per clip its name length (with the
  // terminator, 2 bytes), the name, position, trim start and trim end (8 bytes each); gaps are
  // not stored. A damaged record (short, or a name length of 0, above 264 or without its
  // terminator) gives E_FAIL and an empty track; missing files become gaps and give S_FALSE.
  HRESULT SaveClips(CFile& file) const override;
  HRESULT LoadClips(CFile& file, BOOL validate) override;

 private:
  HRESULT Load(CFile& file, BOOL validate, bool* missing);

  std::vector<CVideoClip*> m_clips;
  int m_nActive = -1;
  int m_nFileClips = 0;
};
