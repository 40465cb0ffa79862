// CStream: envelope targets, range clearing and resending, the envelope pull and value lookup,
// envelope range copy, and automation recording.
#include <algorithm>
#include <functional>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/looprange.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/envelope.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/streamimp.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/shape_thinning.h"
#include "core/transport_services.h"
#include "platform/com/taskmem.h"

namespace {

// Recorded markers.
constexpr double kPunchInMark = -9998.0;
constexpr double kPunchOutMark = -9999.0;
constexpr LONGLONG kNoPunch = 0x7FFFFFFFFFFFFFFFLL;
// 24 hours in 100-ns units.
constexpr LONGLONG kDayRefTime = 864000000000LL;

CXTime FromRefTime(ITimeConvert* converter, REFERENCE_TIME rt) {
  CXTime t(converter);
  t.SetSeconds(static_cast<double>(rt) * 1e-7);
  return t;
}

CXTime FromSamples(ITimeConvert* converter, LONGLONG samples) {
  CXTime t(converter);
  t.SetSamples(samples, 0);
  return t;
}

bool IsEffectChainKind(const GUID& kind) {
  return kind == CONTAINER_TRACK || kind == CONTAINER_AUX || kind == CONTAINER_MAIN;
}

class LockGuard {
 public:
  explicit LockGuard(CHeapCriticalSection* lock) : m_lock(lock) {
    if (m_lock != nullptr) EnterCriticalSection(m_lock->Get());
  }
  ~LockGuard() {
    if (m_lock != nullptr) LeaveCriticalSection(m_lock->Get());
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CHeapCriticalSection* m_lock;
};

// A relative time taken into the form of `form` (as a duration that begins at `at`).
CXTime InForm(CXTime time, const CXTime& form, const CXTime& at) {
  if (form.IsSeconds()) {
    time.ConvertToSeconds(&at);
  } else {
    time.ConvertToUTicks(&at);
  }
  return time;
}

}  // namespace

// ---- helpers around the sequence --------------------------------------------------------------

namespace kv {

CXTime SeqNowTime(CSeq* seq) {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  if (server == nullptr) return CXTime(nullptr, TIME{0});
  LONGLONG uticks = 0;
  if (FAILED(server->GetMidiUTicks(&uticks))) uticks = 0;
  return CXTime(server, TIME{UTicksToTicks(uticks)});
}

LONG SeqSampleRate(CSeq* seq) {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  if (server == nullptr) return 44100;
  const double rate = server->GetSampleRate();
  return rate >= 1.0 ? static_cast<LONG>(rate) : 44100;
}

}  // namespace kv

// ---- targets ------------------------------------------------------------------------------------

HRESULT CStream::SetEnvelopeTarget(const GUID* containerKind, int containerNumber, const GUID* containerGuid,
                                   const GUID* parameterType, DWORD parameterNumber, const GUID* categoryId,
                                   const GUID* categoryClsid, BOOL bind) {
  if (m_nType == kWorkingCopy) return S_FALSE;
  if (containerKind == nullptr || containerGuid == nullptr || parameterType == nullptr || categoryId == nullptr ||
      categoryClsid == nullptr) {
    return E_POINTER;
  }
  const GUID kind = *containerKind;
  if (!IsEffectChainKind(kind) && kind != CONTAINER_CLIP) return E_FAIL;
  KVComPtr<IParamConnection> connection;
  connection.Attach(GetParamConnection(nullptr));
  if (connection.Get() == nullptr) return E_OUTOFMEMORY;
  if (FAILED(connection->Lock(TRUE))) return E_FAIL;

  GUID type = CONNTYPE_ENVELOPE;
  connection->SetConnectionType(&type);
  GUID kindCopy = kind;
  GUID container = *containerGuid;
  INT number = containerNumber;
  if (kind == CONTAINER_CLIP) {
    GetClipId(&container);
  } else if (kind == CONTAINER_TRACK) {
    CBaseSeqCont* parent = GetParent();
    number = parent != nullptr ? parent->GetId() : -1;
  }
  connection->SetContainerAttributes(&kindCopy, number, &container);
  GUID category = *categoryId;
  GUID clsid = *categoryClsid;
  connection->SetCategoryAttributes(&category, &clsid);
  if (kind == CONTAINER_CLIP) {
    CTrack* track = GetTrack();
    if (track != nullptr && track->IsAudio()) {
      // The attributes from before this call decide.
      GUID oldType = GUID_NULL;
      ULONG oldNumber = 0;
      connection->GetParameterAttributes(&oldType, &oldNumber);
      CSeq* seq = GetSeq();
      if (oldType != GUID_ParamMidiOffset && m_pClip != nullptr && seq != nullptr) {
        m_pClip->CreateParamCollection(seq->m_pAudDoc);
      }
    }
  }
  GUID parameter = *parameterType;
  connection->SetParameterAttributes(&parameter, parameterNumber);
  connection->Lock(FALSE);
  return bind ? connection->BindToConnectionGroup() : S_OK;
}

HRESULT CStream::RebindEnvelope() {
  if (m_pEnvConn == nullptr) return 0;
  IParamConnection* connection = m_pEnvConn->AsConnection();
  GUID type = GUID_NULL;
  if (FAILED(connection->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE) return S_FALSE;
  UnadviseEnvelopeGroup();
  GUID kind = GUID_NULL;
  INT number = 0;
  GUID container = GUID_NULL;
  GUID category = GUID_NULL;
  GUID clsid = GUID_NULL;
  GUID parameter = GUID_NULL;
  ULONG parameterNumber = 0;
  connection->GetContainerAttributes(&kind, &number, &container);
  connection->GetCategoryAttributes(&category, &clsid);
  connection->GetParameterAttributes(&parameter, &parameterNumber);
  return SetEnvelopeTarget(&kind, number, &container, &parameter, parameterNumber, &category, &clsid, TRUE);
}

HRESULT CStream::UnadviseEnvelopeGroup() {
  KVComPtr<IParamConnection> connection;
  connection.Attach(GetParamConnection(nullptr));
  if (connection.Get() == nullptr) return E_OUTOFMEMORY;
  IParamConnectionGroup* group = nullptr;
  const HRESULT hr = connection->GetConnectionGroup(&group);
  if (hr != S_OK || group == nullptr) return hr;
  const HRESULT result = group->Unadvise(connection.Get());
  group->Release();
  return result;
}

BOOL CStream::IsMidiOffsetEnvelope() {
  if (GetContentType() != kContentEnvelope) return FALSE;
  KVComPtr<IParamConnection> connection;
  connection.Attach(GetParamConnection(nullptr));
  if (connection.Get() == nullptr) return FALSE;
  GUID type = GUID_NULL;
  ULONG number = 0;
  if (FAILED(connection->GetParameterAttributes(&type, &number))) return FALSE;
  return type == GUID_ParamMidiOffset ? TRUE : FALSE;
}

// ---- clearing a range ---------------------------------------------------------------------------

int CStream::ClearEnvelopeRange(const CXTime* from, const CXTime* to) {
  if (from == nullptr || to == nullptr) return GetEventCount();
  int f = 0;
  int n = CountEventsInRange(from, to, 1, &f);
  if (n > 0) {
    UnlinkOtherSequences();
    SetStaleFlags();
    ITimeConvert* converter = GetTimeConverter();
    const CXTime start(GetStart());
    const REFERENCE_TIME fromRt = from->GetRefTime();
    const REFERENCE_TIME toRt = to->GetRefTime();

    // Head: a shape that begins before the range ends at from.
    CXTime t0(converter);
    CEvent* head = GetEventAt(f, &t0);
    CShapeEvent* h = head->GetShape();
    if (h != nullptr && t0.GetRefTime() < fromRt) {
      const CXTime rel = *from - start;
      double v = 0.0;
      if (FAILED(h->GetValueAt(&v, rel))) v = h->GetStartValue();
      const CXTime duration = h->GetStoredDuration();
      const CXTime d = InForm(*from - t0, duration, t0);
      CXTime r(duration);
      r.Subtract(d);
      const LONGLONG rSamples = r.GetSamples(&start, 0);
      const LONGLONG gap = to->GetSamples(nullptr, 0) - from->GetSamples(nullptr, 0);
      if (rSamples > gap) {
        CShapeEvent* tail = CShapeEvent::Clone(h);
        if (tail != nullptr) {
          CXTime tailStart = InForm(rel, h->GetStart(), start);
          tail->SetStart(tailStart);
          tail->SetStartValue(v);
          tail->SetDuration(r);
          CEvent copy(*tail);
          CShapeEvent::Destroy(tail);
          CStreamNotifySuspend suspend;
          if (InsertEvent(f + 1, &copy)) ++n;
        }
      }
      // The record may have moved with the insertion.
      h = GetChildAt(f)->GetShape();
      h->SetDuration(d);
      h->SetEndValue(v);
      --n;
      ++f;
    }

    // Tail: a shape that ends after the range begins at to.
    if (n > 0) {
      CXTime tl(converter);
      CEvent* last = GetEventAt(f + n - 1, &tl);
      CShapeEvent* l = last->GetShape();
      if (l != nullptr) {
        CXTime e(tl);
        e.Add(l->GetDuration());
        if (toRt < e.GetRefTime()) {
          const CXTime rel = *to - start;
          double v = l->GetStartValue();
          if (FAILED(l->GetValueAt(&v, rel))) v = l->GetStartValue();
          const CXTime newStart = InForm(rel, l->GetStart(), start);
          const CXTime newDuration = InForm(e - *to, l->GetStoredDuration(), *to);
          last->SetRawTime(newStart.GetValue());
          l->SetStart(CXTime(l->GetStart().GetConverter(), newStart.GetValue()));
          l->SetDuration(newDuration);
          l->SetStartValue(v);
          --n;
        }
      }
    }
    if (n > 0) RemoveEvents(f, n, 0);
  }
  return FindEventAtTime(from, 0);
}

int CStream::ClearEnvelopeRangeIfAny(const CXTime& from, const CXTime& to) {
  if (GetEventCount() == 0) return -1;
  return ClearEnvelopeRange(&from, &to);
}

// ---- resending --------------------------------------------------------------------------------

HRESULT CStream::ResendEnvelope(BOOL flushOnly) {
  if (m_pEnvConn == nullptr || !kv::midi::TransportServices().IsRunning()) return S_OK;
  const CXTime now = kv::SeqNowTime(GetSeq());
  IParamConnectionGroup* raw = nullptr;
  m_pEnvConn->AsConnection()->GetConnectionGroup(&raw);
  if (raw == nullptr) return S_OK;
  KVComPtr<IParamConnectionGroup> group;
  group.Attach(raw);
  const REFERENCE_TIME nowRt = now.GetRefTime();
  HRESULT hr = group->FlushEnvelope(nullptr, nowRt, kNoPunch);
  if (FAILED(hr)) return hr;
  if (flushOnly) return S_OK;
  hr = group->ResendEnvelope(nullptr, nowRt);
  if (hr != S_OK) return hr;
  const int i = FindEventAtTimeEx(&now, 0);
  if (i >= 0 && i < GetEventCount()) {
    const CEvent copy = GetEventCopy(i);
    const CShapeEvent* shape = copy.GetShape();
    if (shape != nullptr && shape->GetEndTime().GetRefTime() <= nowRt) {
      double offset = 0.0;
      group->GetOffsetValue(&offset);
      hr = group->NotifyEx(nullptr, shape->GetEndValue(), offset);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

void SendEnvelopeValueAtNow(CStreamHold& holder) {
  CStream* stream = holder.GetStream();
  if (stream == nullptr) return;
  KVComPtr<IParamConnection> connection;
  connection.Attach(stream->GetParamConnection(nullptr));
  if (connection.Get() == nullptr) return;
  IParamConnectionGroup* raw = nullptr;
  if (connection->GetConnectionGroup(&raw) != S_OK || raw == nullptr) return;
  KVComPtr<IParamConnectionGroup> group;
  group.Attach(raw);
  LONG offsetMode = 0;
  group->GetNotifyMode(&offsetMode);
  if (offsetMode != 0) return;
  LONGLONG rt = kv::SeqNowTime(stream->GetSeq()).GetRefTime();
  double value = 0.0;
  if (stream->GetValueAt(&rt, &value) == S_OK) group->Notify(nullptr, value);
}

// ---- the pull -----------------------------------------------------------------------------------

HRESULT CStream::GetEnvelope(LONGLONG start, LONGLONG end, ULONG* count, _MP_ENVELOPE_SEGMENT** segments,
                             ULONG filled) {
  if (count == nullptr || segments == nullptr) return E_POINTER;
  LockGuard lock(m_pLock);
  if (start < m_llPrevRequestEnd) m_bRestart = 1;
  m_llPrevRequestEnd = end;
  ITimeConvert* converter = GetTimeConverter();
  const CXTime from = FromRefTime(converter, start);
  const CXTime to = FromRefTime(converter, end);
  int first = 0;
  const int n = CountEventsInRange(&from, &to, 1, &first);
  HRESULT result = S_OK;
  if (n == 0) {
    *count = filled;
  } else {
    bool room = true;
    if (*count < filled + static_cast<ULONG>(n)) {
      auto* buffer = static_cast<_MP_ENVELOPE_SEGMENT*>(
          CoTaskMemAlloc((static_cast<SIZE_T>(filled) + static_cast<SIZE_T>(n)) * sizeof(_MP_ENVELOPE_SEGMENT)));
      if (buffer == nullptr) {
        // The caller's buffer stays as it was.
        room = false;
        *count = filled;
        result = E_OUTOFMEMORY;
      } else {
        _MP_ENVELOPE_SEGMENT* old = *segments;
        if (old != nullptr && filled > 0) {
          for (ULONG k = 0; k < filled; ++k) buffer[k] = old[k];
          CoTaskMemFree(old);
        } else if (old != nullptr && *count != 0) {
          CoTaskMemFree(old);
        }
        *segments = buffer;
      }
    }
    if (room) {
      ULONG c = filled;
      const int total = GetEventCount();
      const CXTime streamStart(GetStart());
      for (int i = first; i < first + n; ++i) {
        CXTime at(converter);
        const CEvent* event = GetEventAt(i, &at);
        const CShapeEvent* s = event->GetShape();
        if (s == nullptr) continue;
        CXTime segEnd(at);
        segEnd.Add(s->GetDuration());
        _MP_ENVELOPE_SEGMENT seg{};
        seg.rtStart = at.GetRefTime();
        seg.rtEnd = segEnd.GetRefTime();
        seg.valStart = static_cast<FLOAT>(s->GetStartValue());
        seg.valEnd = static_cast<FLOAT>(s->GetEndValue());
        seg.iCurve = static_cast<_MP_CURVE_TYPE>(s->GetCurve());
        seg.flags = 0;
        if (i + 1 < total) {
          CXTime next(converter);
          GetEventAt(i + 1, &next);
          const LONGLONG endSamples = segEnd.GetSamples(nullptr, 0);
          if (next.GetSamples(nullptr, 0) == endSamples) {
            // Touching shapes: this one ends a sample early, so no two segments share a sample.
            seg.rtEnd = FromSamples(converter, endSamples - 1).GetRefTime();
            if (seg.rtEnd < seg.rtStart) continue;
          }
        }
        (*segments)[c++] = seg;
      }
      *count = c;
    }
  }
  m_bRestart = 0;
  return result;
}

// ---- value lookup -------------------------------------------------------------------------------

HRESULT CStream::GetValueAt(LONGLONG* time, double* value) {
  if (time == nullptr || value == nullptr) return E_POINTER;
  // The lookup reads the store as the pull does, so a swap must not run beside it.
  LockGuard lock(m_pLock);
  ITimeConvert* converter = GetTimeConverter();
  CXTime t = FromRefTime(converter, *time);
  const CXTime streamStart(GetStart());
  int i = 0;
  const int n = CountEventsInRange(&t, &t, 1, &i);
  if (n > 0) {
    CXTime at(converter);
    const CEvent* event = GetEventAt(i, &at);
    const CShapeEvent* s = event->GetShape();
    double v = 0.0;
    if (s != nullptr && (s->GetCurve() == kCurveJump || s->GetDuration().IsZero())) {
      v = s->GetStartValue();
      t = at;
    } else if (s != nullptr) {
      CXTime inForm = t.InFormOf(at);
      const CXTime r = inForm - streamStart;
      if (FAILED(s->GetValueAt(&v, r))) v = s->GetStartValue();
    }
    *value = v;
    *time = t.GetRefTime();
    return S_OK;
  }
  const int count = GetEventCount();
  const int last = FindEventAtTimeEx(&t, 1);
  if (last < count) {
    const CShapeEvent* s = GetChildAt(last)->GetShape();
    if (s != nullptr) {
      CXTime end(streamStart);
      end.Add(s->GetEndTime());
      *value = s->GetEndValue();
      *time = end.GetRefTime();
    } else {
      *value = 0.0;
    }
    return S_OK;
  }
  if (count > 0) {
    CXTime at(converter);
    const CShapeEvent* s = GetEventAt(0, &at)->GetShape();
    *value = s != nullptr ? s->GetStartValue() : 0.0;
    *time = at.GetRefTime();
    return S_FALSE;
  }
  *time = kDayRefTime;
  *value = 0.0;
  return 2;
}

// ---- range copy ---------------------------------------------------------------------------------

int CStream::CopyEnvelopeRange(const CXTime& from, const CXTime& to, CStream* destination, const CXTime& offset) {
  if (destination == nullptr) return 0;
  int first = 0;
  const int n = CountEventsInRange(&from, &to, 1, &first);
  int k = n > 0 ? destination->ClearEnvelopeRangeIfAny(from + offset, to + offset) : destination->GetEventCount();
  if (k < 0) k = 0;
  ITimeConvert* converter = GetTimeConverter();
  ITimeConvert* target = destination->GetTimeConverter();
  const CXTime streamStart(GetStart());
  const REFERENCE_TIME fromRt = from.GetRefTime();
  const REFERENCE_TIME toRt = to.GetRefTime();
  for (int j = first; j < first + n; ++j) {
    CXTime at(converter);
    const CEvent* event = GetEventAt(j, &at);
    const CShapeEvent* s = event->GetShape();
    if (s == nullptr) continue;
    const CXTime d = s->GetDuration();
    CXTime end(at);
    end.Add(d);
    // Cut points are read on the curve relative to this stream's start; the copy is placed at
    // absolute times, so envelopes that do not start at zero cut in the right place too.
    CShapeEvent* c = CShapeEvent::Create(target);
    if (c == nullptr) break;
    c->SetCurve(s->GetCurve());
    CXTime copyStart(target);
    CXTime headDuration(d);
    if (at.GetRefTime() < fromRt) {
      double v = s->GetStartValue();
      if (FAILED(s->GetValueAt(&v, from - streamStart))) v = s->GetStartValue();
      c->SetStartValue(v);
      copyStart = from + offset;
      headDuration = InForm(end - from, d, from);
    } else {
      c->SetStartValue(s->GetStartValue());
      copyStart = at + offset;
    }
    copyStart.ConvertToUTicks(nullptr);
    c->SetStart(CXTime(target, copyStart.GetValue()));
    if (end.GetRefTime() > toRt) {
      double v = s->GetEndValue();
      if (FAILED(s->GetValueAt(&v, to - streamStart))) v = s->GetEndValue();
      c->SetEndValue(v);
      const CXTime& later = at.GetRefTime() > fromRt ? at : from;
      c->SetDuration(InForm(to - later, d, later));
    } else {
      c->SetDuration(headDuration);
      c->SetEndValue(s->GetEndValue());
    }
    CEvent copy(*c);
    CShapeEvent::Destroy(c);
    CStreamHold hold(destination);
    if (destination->InsertEvent(k, &copy)) ++k;
  }
  destination->Sort();
  return n;
}

// ---- recording ----------------------------------------------------------------------------------

void CStream::AppendRecorded(LONGLONG time, double value) {
  const NotifyData entry{time, value};
  if (m_nRecordedCount < m_recorded.GetSize()) {
    m_recorded[m_nRecordedCount] = entry;
  } else {
    m_recorded.Add(entry);
  }
  ++m_nRecordedCount;
}

double CStream::CurrentGroupValue() {
  double value = 0.0;
  if (m_pEnvConn == nullptr) return value;
  IParamConnectionGroup* group = nullptr;
  if (m_pEnvConn->AsConnection()->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    if (FAILED(group->GetCurrentValue(&value))) value = 0.0;
    group->Release();
  }
  return value;
}

HRESULT CStream::OnInitRecord() {
  KVComPtr<IParamConnection> connection;
  connection.Attach(GetParamConnection(nullptr));
  if (connection.Get() == nullptr) return S_FALSE;
  GUID type = GUID_NULL;
  GUID kind = GUID_NULL;
  INT number = 0;
  GUID container = GUID_NULL;
  connection->GetConnectionType(&type);
  connection->GetContainerAttributes(&kind, &number, &container);
  // Clip envelopes and envelopes without a target are not recorded.
  if (type == CONNTYPE_DISABLED || !IsEffectChainKind(kind)) return S_FALSE;

  m_nRecordState = 0;
  m_recorded.RemoveAll();
  m_recorded.SetSize(1000);
  for (INT_PTR k = 0; k < m_recorded.GetSize(); ++k) m_recorded[k] = NotifyData{0, 0.0};
  m_llPunchIn = kNoPunch;
  m_llPunchOut = kNoPunch;
  m_nRecordedCount = 0;
  m_dLastRecorded = -1.0;
  m_bOverwriteDone = 0;

  m_nRecordMode = AUTOMATION_RECORDMODE_TOUCH;
  CSeq* seq = GetSeq();
  if (seq != nullptr && seq->m_pAudDoc != nullptr) {
    KVComPtr<IAutomationDoc> document = seq->m_pAudDoc->GetAutomationDocument();
    AUTOMATION_RECORDMODE mode = AUTOMATION_RECORDMODE_TOUCH;
    if (document.Get() != nullptr && SUCCEEDED(document->GetRecordMode(&mode))) m_nRecordMode = mode;
  }
  m_nRecordState = 1;
  if (m_bPendingPunchIn > 0) {
    --m_bPendingPunchIn;
    OnPunchIn(0, PUNCH_NOW);
  }
  return S_OK;
}

HRESULT CStream::OnPunchIn(LONGLONG time, PUNCH_TYPE punch) {
  const bool now = (punch & PUNCH_NOW) != 0;
  if (now) {
    time = 0;
    m_bPendingPunchIn = 1;
  }
  if (m_nRecordState != 1) return S_OK;
  if (m_nRecordMode == AUTOMATION_RECORDMODE_OVERWRITE && !m_bOverwriteDone) {
    if ((punch & PUNCH_OVERWRITE) == 0) return S_OK;
    if (now) time = kv::SeqNowTime(GetSeq()).GetRefTime();
    m_llPunchIn = time;
    m_nRecordState = 2;
    OnNotify(kPunchInMark);
    return S_OK;
  }
  if (!now) {
    m_llPunchIn = time;
    m_nRecordState = 2;
    return S_OK;
  }
  if (m_nRecordMode != AUTOMATION_RECORDMODE_AUTOPUNCH) m_llPunchIn = 0;
  m_nRecordState = 2;
  OnNotify(kPunchInMark);
  return S_OK;
}

HRESULT CStream::OnPunchOut(LONGLONG time, PUNCH_TYPE punch) {
  const bool now = (punch & PUNCH_NOW) != 0;
  if (now) {
    if (!m_bPendingPunchIn) return S_OK;
    m_bPendingPunchIn = 0;
  }
  if (m_nRecordState != 2) return S_OK;
  if (m_nRecordMode == AUTOMATION_RECORDMODE_OVERWRITE && !m_bOverwriteDone) {
    if ((punch & PUNCH_OVERWRITE) == 0) return S_OK;
    m_llPunchOut = time;
    OnNotify(kPunchOutMark);
    m_bOverwriteDone = 1;
    if (m_bPendingPunchIn) return S_OK;
  } else if (now) {
    if (m_nRecordMode != AUTOMATION_RECORDMODE_AUTOPUNCH) m_llPunchOut = kDayRefTime;
    OnNotify(kPunchOutMark);
  } else {
    m_llPunchOut = time;
  }
  m_nRecordState = 1;
  return S_OK;
}

HRESULT CStream::OnNotify(double value) {
  if (m_nRecordState != 2) return S_OK;
  CSeq* seq = GetSeq();
  ITimeConvert* converter = GetTimeConverter();
  const CXTime nowTime = kv::SeqNowTime(seq);
  const double t = nowTime.GetSeconds();
  const LONGLONG time = nowTime.GetRefTime();
  const double q = 1.0 / static_cast<double>(kv::SeqSampleRate(seq));
  if (time < m_llPunchIn || time > m_llPunchOut) return S_OK;

  const double last = m_dLastRecorded;
  const bool lastIsPunchOut = m_nRecordedCount > 0 && m_recorded[m_nRecordedCount - 1].value == kPunchOutMark;
  if (t < last && !lastIsPunchOut) {
    // The transport looped: close the pass at the loop end and open the next at the loop start.
    const CAudDocument* document = seq != nullptr ? seq->m_pAudDoc : nullptr;
    const kv::audio::IAudLoopState& loop = kv::audio::AudLoopState();
    AppendRecorded(FromSamples(converter, loop.GetDocumentLoopThru(document)).GetRefTime(), kPunchOutMark);
    AppendRecorded(FromSamples(converter, loop.GetDocumentLoopFrom(document)).GetRefTime(), kPunchInMark);
  }
  const bool withinSample = last <= t && t <= last + q;
  if (value < 0.0 && withinSample) {
    if (m_nRecordedCount > 0) --m_nRecordedCount;
    if (m_nRecordedCount > 1 && m_recorded[m_nRecordedCount - 2].value == kPunchInMark) return S_OK;
  }
  if (value == kPunchInMark) {
    AppendRecorded(time, kPunchInMark);
    AppendRecorded(time, CurrentGroupValue());
  } else if (value == kPunchOutMark) {
    AppendRecorded(time, CurrentGroupValue());
    AppendRecorded(time, kPunchOutMark);
  } else {
    // At most one value per sample period.
    if (withinSample) return S_OK;
    AppendRecorded(time, value);
  }
  m_dLastRecorded = t;
  return S_OK;
}

HRESULT CStream::OnEndRecord() {
  if (m_nRecordState == 0) return S_FALSE;
  if (m_bPendingPunchIn) OnNotify(kPunchOutMark);
  m_bPendingPunchIn = 0;
  m_nRecordState = 0;
  HRESULT result = S_FALSE;
  const int count = m_nRecordedCount;
  if (count > 0) {
    // The automation threads pull this envelope under the stream's lock while the recording is
    // written: the new events are built in a working copy and swapped in under the lock.
    UnlinkOtherSequences();
    CStream* work = CreateWorkingCopy();
    if (work == nullptr) {
      m_recorded.RemoveAll();
      m_nRecordedCount = 0;
      return E_OUTOFMEMORY;
    }
    work->m_recorded.Copy(m_recorded);
    work->m_nRecordedCount = count;
    result = work->WriteRecordedRuns(m_nRecordMode, m_llPunchIn, m_llPunchOut);
    if (SUCCEEDED(result)) {
      work->Sort();
      AdoptEventsOf(work);
    }
    CStream::Destroy(work);
    if (FAILED(result)) return result;
  }
  m_recorded.RemoveAll();
  m_nRecordedCount = 0;
  return result;
}

HRESULT CStream::WriteRecordedRuns(int mode, LONGLONG punchIn, LONGLONG punchOut) {
  const int count = m_nRecordedCount;
  ITimeConvert* converter = GetTimeConverter();
  auto timeOf = [&](int k) { return FromRefTime(converter, m_recorded[k].time); };
  // Runs: a value earlier than its run's first value means the transport looped.
  struct Run {
    int first;
    int length;
  };
  std::vector<Run> runs;
  runs.push_back({0, 1});
  for (int k = 1; k < count; ++k) {
    if (m_recorded[k].time < m_recorded[runs.back().first].time) {
      runs.push_back({k, 1});
    } else {
      ++runs.back().length;
    }
  }
  const kv::audio::IAudLoopState& loop = kv::audio::AudLoopState();
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run run = runs[r];
    const int end = run.first + run.length;
    if (mode == AUTOMATION_RECORDMODE_TOUCH) {
      int p = run.first;
      while (p < end) {
        int c = p;
        while (c < end && m_recorded[c].value != kPunchOutMark) ++c;
        const bool closed = c < end;
        if (!closed) c = end - 1;
        const CXTime from = r == 0 || m_recorded[p].value == kPunchInMark
                                ? timeOf(p)
                                : FromSamples(converter, loop.GetTransportLoopFrom());
        CXTime to(converter);
        if (closed) {
          to = timeOf(c);
        } else if (r == 0) {
          to = timeOf(end - 1);
        } else {
          to = FromSamples(converter, loop.GetTransportLoopThru());
        }
        WriteRecordedEnvelope(p, c - p + 1, &from, &to);
        p = c + 1;
      }
    } else if (mode == AUTOMATION_RECORDMODE_OVERWRITE) {
      const CXTime from = timeOf(run.first);
      const CXTime to = timeOf(end - 1);
      WriteRecordedEnvelope(run.first, run.length, &from, &to);
      mode = AUTOMATION_RECORDMODE_TOUCH;
    } else if (mode == AUTOMATION_RECORDMODE_AUTOPUNCH) {
      if (r + 1 != runs.size()) continue;
      const CXTime from = FromRefTime(converter, punchIn);
      CXTime to = FromRefTime(converter, punchOut);
      if (runs.size() == 1) {
        const LONGLONG now = kv::SeqNowTime(GetSeq()).GetRefTime();
        if (now < punchOut) to = FromRefTime(converter, now);
      }
      WriteRecordedEnvelope(run.first, run.length, &from, &to);
    } else {
      return E_UNEXPECTED;
    }
  }
  return S_OK;
}

void CStream::AdoptEventsOf(CStream* work) {
  const int removed = GetEventCount();
  {
    // Every sharer of the store may be pulled on another thread: all their locks, in one order.
    std::vector<CHeapCriticalSection*> locks;
    for (int i = 0; i < m_pImp->GetSharers().GetCount(); ++i) {
      if (CHeapCriticalSection* lock = m_pImp->GetSharers().GetAt(i)->m_pLock) locks.push_back(lock);
    }
    std::sort(locks.begin(), locks.end(), [](CHeapCriticalSection* a, CHeapCriticalSection* b) {
      return std::less<CRITICAL_SECTION*>()(a->Get(), b->Get());
    });
    for (CHeapCriticalSection* lock : locks) EnterCriticalSection(lock->Get());
    m_pImp->ExchangeEvents(work->m_pImp);
    SwapTimes(*work);
    SetStaleFlags();
    for (auto it = locks.rbegin(); it != locks.rend(); ++it) LeaveCriticalSection((*it)->Get());
  }
  // Observers hear of the rewrite as the whole old content leaving and the new arriving.
  const int inserted = GetEventCount();
  for (int i = 0; i < m_pImp->GetSharers().GetCount(); ++i) {
    CStream* sharer = m_pImp->GetSharers().GetAt(i);
    sharer->m_bNotifyingEventsSinks = 1;
    for (int k = 0; k < sharer->m_eventsSinks.GetCount(); ++k) {
      IStreamEventsAdviseSink* sink = sharer->m_eventsSinks.GetAt(k);
      if (removed > 0) sink->OnEventsRemoved(sharer, 0, removed);
      if (inserted > 0) sink->OnEventsInserted(sharer, 0, inserted);
    }
    sharer->m_bNotifyingEventsSinks = 0;
  }
}

HRESULT CStream::WriteRecordedEnvelope(int first, int count, const CXTime* from, const CXTime* to) {
  if (from == nullptr || to == nullptr || first < 0 || count < 0 || first + count > m_nRecordedCount) {
    return E_INVALIDARG;
  }
  ITimeConvert* converter = GetTimeConverter();
  const REFERENCE_TIME fromRt = from->GetRefTime();
  const REFERENCE_TIME toRt = to->GetRefTime();
  // Checked before anything changes, so a refused range leaves the envelope as it was.
  for (int k = 0; k < count; ++k) {
    const LONGLONG t = m_recorded[first + k].time;
    if (t < fromRt || t > toRt) return E_UNEXPECTED;
  }
  const int lastIndex = GetEventCount() - 1;
  int i = ClearEnvelopeRange(from, to);

  if (!GetStart().IsZero()) {
    // Recorded times are absolute: the events take the start into their times.
    const CXTime start(GetStart());
    UnlinkOtherSequences();
    m_pImp->ShiftEvents(start, 0, start.GetUTicks());
    CBaseSeqCont::SetStart(CXTime(converter, XTimeUTicks{0}));
    SetStaleFlags();
    const CXTime eventsEnd = GetEventsEndTime(1, FALSE);
    CBaseSeqCont::SetLength(CXTime(converter, XTimeUTicks{eventsEnd.GetUTicks() + 1}));
  }

  const int n = GetEventCount();
  bool beforeTouch = false;
  bool afterTouch = false;
  double afterValue = 0.0;
  if (i > 0) {
    CXTime at(converter);
    const CShapeEvent* s = GetEventAt(i - 1, &at)->GetShape();
    if (s != nullptr) {
      CXTime end(at);
      end.Add(s->GetDuration());
      beforeTouch = end.GetRefTime() == fromRt;
    }
  }
  if (i < n) {
    CXTime at(converter);
    const CShapeEvent* s = GetEventAt(i, &at)->GetShape();
    if (s != nullptr && at.GetRefTime() == toRt) {
      afterTouch = true;
      afterValue = s->GetStartValue();
    }
  }

  int markers = 0;
  int written = 0;
  bool skipFirst = beforeTouch;
  int lastInsert = -1;
  LONGLONG lastTime = 0;
  double lastValue = 0.0;
  for (int k = 0; k < count; ++k) {
    const NotifyData entry = m_recorded[first + k];
    if (entry.value == kPunchInMark || entry.value == kPunchOutMark) {
      ++markers;
      continue;
    }
    if (skipFirst) {
      // The touching shape already holds the start.
      skipFirst = false;
      --i;
      continue;
    }
    CShapeEvent* shape = CShapeEvent::Create(converter);
    if (shape == nullptr) break;
    shape->SetStart(FromRefTime(converter, entry.time));
    shape->SetCurve(kCurveJump);
    shape->SetStartValue(entry.value);
    shape->SetEndValue(entry.value);
    CEvent event(*shape);
    CShapeEvent::Destroy(shape);
    const int index = i + (k - markers);
    {
      CStreamNotifySuspend suspend;
      if (!InsertEvent(index, &event)) break;
    }
    ++written;
    lastInsert = index;
    lastTime = entry.time;
    lastValue = entry.value;
  }

  if (written > 0) {
    if (lastTime < toRt) {
      CShapeEvent* shape = CShapeEvent::Create(converter);
      if (shape != nullptr) {
        CXTime at(*to);
        at.ConvertToUTicks(nullptr);
        shape->SetStart(at);
        shape->SetCurve(kCurveJump);
        const double v = afterTouch ? afterValue : lastValue;
        shape->SetStartValue(v);
        shape->SetEndValue(v);
        CEvent event(*shape);
        CShapeEvent::Destroy(shape);
        CStreamNotifySuspend suspend;
        if (InsertEvent(lastInsert + 1, &event)) ++written;
      }
    } else if (afterTouch && lastInsert >= 0) {
      CShapeEvent* shape = GetChildAt(lastInsert)->GetShape();
      shape->SetStartValue(afterValue);
      shape->SetEndValue(afterValue);
    }
  }
  MidiControllersToShapes(this, i, written);

  if (GetEventCount() - 1 > lastIndex) {
    m_bEventsEndStale = 1;
    const CXTime eventsEnd = GetEventsEndTime(1, FALSE);
    CBaseSeqCont::SetLength(CXTime(converter, XTimeUTicks{eventsEnd.GetUTicks() + 1}));
    SetStaleFlags();
  }
  return S_OK;
}
