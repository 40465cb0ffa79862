// The measure passes: tick-form voices of one staff and measure into written note values, with
// triplets, merged voices, filled durations, dots and ties, ordered voices, merged rests and the
// printed accidentals.
//
// Positions inside the passes are counted in thirds of a thirty-second (a normal column of
// written length n spans 3n, a triplet column 2n), so normal and triplet columns meet exactly.
#include <algorithm>
#include <vector>

#include "views/staff/staffview.h"

namespace {

constexpr int kTpq = CStaffDoc::kTicksPerQuarter;

int Span(const StaffColumn* c) { return ColumnSpan(c); }

void MergeNotes(StaffColumn* into, StaffNote* notes) {
  while (notes != nullptr) {
    StaffNote* next = notes->next;
    StaffNote** link = &into->notes;
    while (*link != nullptr && (*link)->step < notes->step) link = &(*link)->next;
    notes->next = *link;
    *link = notes;
    notes = next;
  }
}

}  // namespace

class CStaffPasses {
 public:
  CStaffPasses(CStaffView& v, int staff, int slot) : v(v), staff(staff), slot(slot), m(v.measures[slot]) {}

  void Quantize();
  void MergeVoices();
  void FillDurations();
  void SplitNotatable(bool chords);
  void ExchangeVoices();
  void MergeCoincidentRests();
  void AssignAccidentals();

 private:
  StaffColumn* NewColumn(int len, int grid) {
    StaffColumn* c = v.heap.New<StaffColumn>();
    c->len32 = static_cast<BYTE>(len);
    c->grid = static_cast<BYTE>(grid);
    return c;
  }
  StaffVoice* NewVoice() {
    StaffVoice* voice = v.heap.New<StaffVoice>();
    voice->channel = -1;
    voice->columns = NewColumn(m.Length32(), 32);
    return voice;
  }
  // Places a chord column at pos (32nd thirds); with apply unset only tells whether it would fit.
  bool FitColumnInVoice(StaffVoice* voice, int pos, StaffColumn* column, bool apply = true);
  // The link to the column that starts at pos, splitting a rest there when needed; null when the
  // point falls inside a chord or a grid unit.
  StaffColumn** BoundaryAt(StaffVoice* voice, int pos);
  void JoinRests(StaffVoice* voice);
  // Splits a column after `first` units; the notes go on in the new column, tied over.
  void SplitColumn(StaffColumn* c, int first);
  void ExchangePair(StaffVoice* a, StaffVoice* b);
  void QuantizeVoice(StaffVoice* voice);

  CStaffView& v;
  int staff;
  int slot;
  MeasureSlot& m;
};

void CStaffPasses::Quantize() {
  for (StaffVoice* voice = m.voices[staff]; voice != nullptr; voice = voice->next) QuantizeVoice(voice);
}

void CStaffPasses::QuantizeVoice(StaffVoice* voice) {
  const int r = v.GetResolution();
  const int L = m.Length32();
  const int G = 1 << (3 - r);
  const int gridTicks = kTpq >> r;
  const int half = kTpq >> (r + 1);
  const bool fill = v.DurationFill();
  auto qn = [&](int t) { return std::min(((half + t) / gridTicks) << (3 - r), L); };
  auto qt = [&](int t) { return std::min((((kTpq << (4 - r)) + 48 * t) / (kTpq << (5 - r))) << (3 - r), L * 3 / 2); };
  auto oddMultiple = [&](int x) { return x % G == 0 && ((x / G) & 1) != 0; };
  auto evenMultiple = [&](int x) { return x % (2 * G) == 0; };
  int u = 0, p = 0;
  StaffColumn* prev = nullptr;
  StaffColumn** link = &voice->columns;
  while (*link != nullptr) {
    StaffColumn* c = *link;
    const int e = p + c->ticks;
    p = e;
    // Look-ahead over the next two chords, with the rests after them when filling.
    int e1 = e;
    StaffColumn* r1 = nullptr;
    StaffColumn* c1 = c->next;
    if (fill && c1 != nullptr && c1->notes == nullptr) {
      r1 = c1;
      e1 += c1->ticks;
      c1 = c1->next;
    }
    int e2 = 0, e3 = 0, e3x = 0;
    StaffColumn* r2 = nullptr;
    StaffColumn* r3 = nullptr;
    StaffColumn* c2 = nullptr;
    if (c1 != nullptr) {
      e2 = e1 + c1->ticks;
      c2 = c1->next;
      if (fill && c2 != nullptr && c2->notes == nullptr) {
        r2 = c2;
        e2 += c2->ticks;
        c2 = c2->next;
      }
    }
    if (c2 != nullptr) {
      e3 = e3x = e2 + c2->ticks;
      if (fill && c2->next != nullptr && c2->next->notes == nullptr) {
        r3 = c2->next;
        e3x += r3->ticks;
      }
    }
    bool triplet = c->notes != nullptr && c1 != nullptr && c1->notes != nullptr && c2 != nullptr && c2->notes != nullptr;
    int w = 0;
    if (triplet) {
      w = qt(e1) - u * 3 / 2;
      triplet = oddMultiple(qn(e1)) && evenMultiple(qt(e1)) && (w == 2 || w == 4 || w == 8 || w == 16) && u % (2 * w) == 0 &&
                qt(e2) - qt(e1) == w && oddMultiple(qn(e2)) && evenMultiple(qt(e2)) && w <= qt(e3x) - qt(e2) &&
                qt(r3 != nullptr ? e3 : e3x) - qt(e2) <= w;
    }
    if (triplet) {
      for (StaffColumn* t : {c, c1, c2}) {
        t->len32 = static_cast<BYTE>(w);
        t->grid = 48;
      }
      const int groupEnd = (kTpq / 8) * (u + 2 * w);
      if (r3 != nullptr) r3->ticks = e3x - groupEnd;
      // The rests absorbed inside the group go.
      if (r1 != nullptr) {
        c->next = r1->next;
        v.heap.Delete(r1);
      }
      if (r2 != nullptr) {
        c1->next = r2->next;
        v.heap.Delete(r2);
      }
      u += 2 * w;
      p = groupEnd;
      prev = c2;
      link = &c2->next;
      continue;
    }
    c->grid = 32;
    const int q = qn(e);
    int len = q - u;
    if (len < 0) len = 0;
    c->len32 = static_cast<BYTE>(len);
    if (len == 0) {
      if (c->notes == nullptr) {
        *link = c->next;
        v.heap.Delete(c);
        continue;
      }
      const int mv = 8 >> r;
      if (prev != nullptr) {
        if (prev->len32 != mv && prev->grid == 32) {
          c->len32 = static_cast<BYTE>(mv);
          prev->len32 = static_cast<BYTE>(prev->len32 - mv);
        } else {
          MergeNotes(prev, c->notes);
          *link = c->next;
          v.heap.Delete(c);
          continue;
        }
      } else if (c->next != nullptr && c->next->ticks > gridTicks) {
        c->len32 = static_cast<BYTE>(mv);
        c->next->ticks -= gridTicks;
        u += mv;
      } else if (c->next != nullptr) {
        MergeNotes(c->next, c->notes);
        *link = c->next;
        v.heap.Delete(c);
        continue;
      }
    } else {
      u += len;
    }
    prev = c;
    link = &c->next;
  }
}

bool CStaffPasses::FitColumnInVoice(StaffVoice* voice, int pos, StaffColumn* column, bool apply) {
  const int span = Span(column);
  StaffColumn** link = &voice->columns;
  int start = 0;
  while (*link != nullptr && start + Span(*link) <= pos) {
    start += Span(*link);
    link = &(*link)->next;
  }
  StaffColumn* x = *link;
  if (x == nullptr) return false;
  if (x->notes != nullptr) {
    if (start != pos || Span(x) != span || x->grid != column->grid) return false;
    if (!apply) return true;
    MergeNotes(x, column->notes);
    column->notes = nullptr;
    return true;
  }
  if (column->grid == 48 && x->grid == 32) {
    // A triplet needs the whole span of its group free: the rest is turned into a triplet group.
    const int group = 3 * span;
    const int gs = pos - pos % group;
    int end = start + Span(x);
    if (gs < start || gs + group > end) return false;
    if (!apply) return (pos - gs) % span == 0;
    StaffColumn* after = nullptr;
    if (gs + group < end) {
      after = NewColumn((end - gs - group) / 3, 32);
      after->next = x->next;
    } else {
      after = x->next;
    }
    StaffColumn* chain = after;
    for (int i = 0; i < 3; ++i) {
      StaffColumn* t = NewColumn(column->len32, 48);
      t->next = chain;
      chain = t;
    }
    if (gs > start) {
      x->len32 = static_cast<BYTE>((gs - start) / 3);
      x->next = chain;
    } else {
      *link = chain;
      v.heap.Delete(x);
    }
    return FitColumnInVoice(voice, pos, column);
  }
  if (x->grid != column->grid) return false;
  const int end = start + Span(x);
  if (pos + span > end) return false;
  if (!apply) return true;
  const int unit = column->grid == 48 ? 2 : 3;
  StaffColumn* placed = NewColumn(column->len32, column->grid);
  placed->notes = column->notes;
  column->notes = nullptr;
  StaffColumn* tail = x->next;
  if (pos + span < end) {
    StaffColumn* after = NewColumn((end - pos - span) / unit, x->grid);
    after->next = tail;
    tail = after;
  }
  placed->next = tail;
  if (pos > start) {
    x->len32 = static_cast<BYTE>((pos - start) / unit);
    x->next = placed;
  } else {
    *link = placed;
    v.heap.Delete(x);
  }
  return true;
}

void CStaffPasses::MergeVoices() {
  StaffVoice* old = m.voices[staff];
  if (old == nullptr || old->next == nullptr) return;
  StaffVoice* fresh = NewVoice();
  fresh->channel = old->channel;
  m.voices[staff] = fresh;
  auto tiedOn = [](const StaffColumn* c) {
    for (const StaffNote* n = c->notes; n != nullptr; n = n->next) {
      if ((n->flags & kTiedToNext) != 0) return true;
    }
    return false;
  };
  for (StaffVoice* voice = old; voice != nullptr; voice = voice->next) {
    int pos = 0;
    for (StaffColumn* c = voice->columns; c != nullptr;) {
      if (c->notes == nullptr) {
        pos += Span(c);
        c = c->next;
        continue;
      }
      // Tied pieces go into one voice together.
      std::vector<std::pair<StaffColumn*, int>> chain{{c, pos}};
      int at = pos + Span(c);
      for (StaffColumn* k = c; tiedOn(k) && k->next != nullptr && k->next->notes != nullptr; k = k->next) {
        chain.emplace_back(k->next, at);
        at += Span(k->next);
      }
      auto fitsAll = [&](StaffVoice* target) {
        if (v.ChanSeparateVoices() && target->channel != voice->channel && target->channel != -1) return false;
        for (const auto& [piece, piecePos] : chain) {
          if (!FitColumnInVoice(target, piecePos, piece, false)) return false;
        }
        return true;
      };
      StaffVoice* target = m.voices[staff];
      StaffVoice* last = nullptr;
      while (target != nullptr && !fitsAll(target)) {
        last = target;
        target = target->next;
      }
      if (target == nullptr) {
        target = NewVoice();
        target->channel = voice->channel;
        last->next = target;
      }
      if (target->channel == -1) target->channel = voice->channel;
      for (const auto& [piece, piecePos] : chain) {
        if (!FitColumnInVoice(target, piecePos, piece)) throw CStaffHeapError{};
      }
      pos = at;
      c = chain.back().first->next;
    }
  }
  v.FreeVoiceChain(old);
}

void CStaffPasses::FillDurations() {
  const int b = std::max<int>(1, m.beatLength32);
  for (StaffVoice* voice = m.voices[staff]; voice != nullptr; voice = voice->next) {
    int start = 0;
    for (StaffColumn* c = voice->columns; c != nullptr; start += Span(c), c = c->next) {
      StaffColumn* rest = c->next;
      if (c->notes == nullptr || c->grid != 32 || rest == nullptr || rest->notes != nullptr || rest->grid != 32) continue;
      if ((start + Span(c)) % 3 != 0) continue;
      const int p = (start + Span(c)) / 3;
      const int distance = b - ((p + b - 1) % b) - 1;
      if (distance <= 0) continue;
      if (rest->len32 <= distance) {
        c->len32 = static_cast<BYTE>(c->len32 + rest->len32);
        c->next = rest->next;
        v.heap.Delete(rest);
      } else {
        c->len32 = static_cast<BYTE>(c->len32 + distance);
        rest->len32 = static_cast<BYTE>(rest->len32 - distance);
      }
    }
  }
}

void CStaffPasses::SplitColumn(StaffColumn* c, int first) {
  StaffColumn* rest = v.heap.New<StaffColumn>();
  rest->len32 = static_cast<BYTE>(c->len32 - first);
  rest->grid = c->grid;
  rest->next = c->next;
  c->next = rest;
  c->len32 = static_cast<BYTE>(first);
  StaffNote** tail = &rest->notes;
  for (StaffNote* note = c->notes; note != nullptr; note = note->next) {
    StaffNote* copy = v.heap.New<StaffNote>();
    *copy = *note;
    copy->next = nullptr;
    copy->flags |= kTiedFromPrevious;
    note->flags |= kTiedToNext;
    *tail = copy;
    tail = &copy->next;
  }
}

void CStaffPasses::SplitNotatable(bool chords) {
  StaffVoice* first = m.voices[staff];
  if (first == nullptr || first->columns == nullptr ||
      (first->columns->next == nullptr && first->columns->notes == nullptr)) {
    return;
  }
  for (StaffVoice* voice = first; voice != nullptr; voice = voice->next) {
    int posU = 0, lastGrid = 0, bt = m.beatLength32, gc = m.beatsPerMeasure, cf = m.Compound() ? 1 : 0, te = -1;
    for (StaffColumn* c = voice->columns; c != nullptr; posU += Span(c), c = c->next) {
      int pos = 0;
      if (c->grid != 48) {
        if (lastGrid != 32) {
          bt = m.beatLength32;
          gc = m.beatsPerMeasure;
          cf = m.Compound() ? 1 : 0;
          te = -1;
        }
        pos = posU / 3;
      } else {
        pos = posU / 2;
        if (lastGrid != 48) {
          bt = std::max<int>(c->len32, m.beatLength32 / 2);
          gc = 3;
          cf = 1;
          te = (pos / (3 * bt) + 1) * 3 * bt;
        } else if (pos == te) {
          bt = c->len32 > bt / 2 ? c->len32 : bt / 2;
          te = (pos / (gc * bt) + 1) * gc * bt;
        }
      }
      lastGrid = c->grid == 48 ? 48 : 32;
      if ((c->notes != nullptr) != chords || bt <= 0) continue;
      const int len = c->len32;
      const int f = CStaffView::FirstNotatableLength(pos, len, gc, cf, bt, chords ? 1 : 0);
      if (f <= 0 || f >= len) continue;
      SplitColumn(c, f);
    }
  }
}

void CStaffPasses::ExchangeVoices() {
  std::vector<StaffVoice*> voices;
  for (StaffVoice* voice = m.voices[staff]; voice != nullptr; voice = voice->next) voices.push_back(voice);
  auto swap = [](StaffVoice* a, StaffVoice* b) {
    std::swap(a->columns, b->columns);
    std::swap(a->channel, b->channel);
  };
  if (v.ChanSeparateVoices()) {
    for (size_t i = 0; i < voices.size(); ++i) {
      for (size_t j = i + 1; j < voices.size(); ++j) {
        if (voices[i]->channel > voices[j]->channel) swap(voices[i], voices[j]);
      }
    }
    return;
  }
  // The lower part goes first: the voices' tails are exchanged where they cross the midpoint of
  // their last common chord.
  for (size_t i = 0; i < voices.size(); ++i) {
    for (size_t j = i + 1; j < voices.size(); ++j) ExchangePair(voices[i], voices[j]);
  }
}

StaffColumn** CStaffPasses::BoundaryAt(StaffVoice* voice, int pos) {
  StaffColumn** link = &voice->columns;
  StaffColumn* before = nullptr;
  int start = 0;
  while (*link != nullptr) {
    StaffColumn* c = *link;
    const int end = start + Span(c);
    if (start == pos) {
      // Tied pieces stay in one voice.
      for (StaffNote* n = before != nullptr ? before->notes : nullptr; n != nullptr; n = n->next) {
        if ((n->flags & kTiedToNext) != 0) return nullptr;
      }
      return link;
    }
    if (pos < end) {
      // A chord is not cut here: its tied piece would go on in the other voice.
      const int unit = c->grid == 48 ? 2 : 3;
      if (c->notes != nullptr || (pos - start) % unit != 0) return nullptr;
      SplitColumn(c, (pos - start) / unit);
      return &c->next;
    }
    start = end;
    before = c;
    link = &c->next;
  }
  return link;
}

void CStaffPasses::JoinRests(StaffVoice* voice) {
  for (StaffColumn* c = voice->columns; c != nullptr && c->next != nullptr;) {
    StaffColumn* n = c->next;
    if (c->notes == nullptr && n->notes == nullptr && c->grid == n->grid && c->len32 + n->len32 <= 255) {
      c->len32 = static_cast<BYTE>(c->len32 + n->len32);
      c->next = n->next;
      v.heap.Delete(n);
    } else {
      c = n;
    }
  }
}

void CStaffPasses::ExchangePair(StaffVoice* a, StaffVoice* b) {
  auto columnAt = [](StaffVoice* voice, int pos, int* end) -> StaffColumn* {
    int start = 0;
    for (StaffColumn* c = voice->columns; c != nullptr; c = c->next) {
      if (pos < start + Span(c)) {
        *end = start + Span(c);
        return c;
      }
      start += Span(c);
    }
    return nullptr;
  };
  int mid = -1;
  bool exchanged = false;
  for (int t = 0;;) {
    int endA = 0, endB = 0;
    StaffColumn* ca = columnAt(a, t, &endA);
    StaffColumn* cb = columnAt(b, t, &endB);
    if (ca == nullptr || cb == nullptr) break;
    bool exchange = false;
    if (ca->notes != nullptr && cb->notes != nullptr) {
      mid = (ca->notes->step + cb->notes->step + 1) / 2;
      exchange = ca->notes->step > cb->notes->step;
    } else if (mid >= 0 && ca->notes != nullptr) {
      exchange = ca->notes->step >= mid;
    } else if (mid >= 0 && cb->notes != nullptr) {
      exchange = cb->notes->step < mid;
    }
    if (exchange) {
      StaffColumn** la = BoundaryAt(a, t);
      StaffColumn** lb = la != nullptr ? BoundaryAt(b, t) : nullptr;
      if (la != nullptr && lb != nullptr) {
        std::swap(*la, *lb);
        exchanged = true;
        continue;  // the same point again, now with the tails exchanged
      }
    }
    t = std::min(endA, endB);
  }
  if (exchanged) {
    JoinRests(a);
    JoinRests(b);
  }
}

void CStaffPasses::MergeCoincidentRests() {
  std::vector<StaffVoice*> voices;
  for (StaffVoice* voice = m.voices[staff]; voice != nullptr; voice = voice->next) voices.push_back(voice);
  if (voices.size() < 2) return;
  auto columnAt = [](StaffVoice* voice, int pos, bool* boundary) {
    int start = 0;
    for (StaffColumn* c = voice->columns; c != nullptr; start += Span(c), c = c->next) {
      if (boundary != nullptr && start == pos) *boundary = true;
      if (start == pos) return c;
      if (start > pos) break;
    }
    return static_cast<StaffColumn*>(nullptr);
  };
  auto hasBoundary = [](StaffVoice* voice, int pos) {
    int start = 0;
    for (StaffColumn* c = voice->columns; c != nullptr; c = c->next) {
      start += Span(c);
      if (start == pos) return true;
    }
    return false;
  };
  auto normalRest = [](const StaffColumn* c) { return c != nullptr && c->notes == nullptr && c->grid != 48; };
  for (size_t i = 0; i < voices.size(); ++i) {
    int start = 0;
    for (StaffColumn* c = voices[i]->columns; c != nullptr; start += Span(c), c = c->next) {
      if (!normalRest(c) || c->mergedRest != nullptr) continue;
      for (size_t j = 0; j < voices.size() && c->mergedRest == nullptr; ++j) {
        if (j == i) continue;
        StaffColumn* other = columnAt(voices[j], start, nullptr);
        if (other == nullptr || other->mergedRest == c) continue;
        const bool sameRest = normalRest(other) && other->len32 == c->len32 && other->mergedRest == nullptr;
        const bool covered = c->len32 >= 8 && hasBoundary(voices[j], start + Span(c));
        if (!sameRest && !covered) continue;
        c->mergedRest = other;
        for (size_t k = 0; k < voices.size(); ++k) {
          if (k == i) continue;
          StaffColumn* rest = columnAt(voices[k], start, nullptr);
          if (!normalRest(rest) || rest->mergedRest != nullptr) continue;
          ++rest->restShare;
          rest->restRank = static_cast<BYTE>(k - (i < k ? 1 : 0));
        }
      }
    }
  }
}

void CStaffPasses::AssignAccidentals() {
  for (StaffVoice* voice = m.voices[staff]; voice != nullptr; voice = voice->next) {
    BYTE printed[77] = {};
    for (StaffColumn* c = voice->columns; c != nullptr; c = c->next) {
      for (StaffNote* note = c->notes; note != nullptr; note = note->next) {
        if (note->step >= 77) continue;
        const BYTE accidental = note->accidental & 127;
        if ((note->accidental & 128) == 0) {
          if (printed[note->step] == accidental) {
            note->accidental |= 128;
          } else {
            printed[note->step] = accidental;
          }
        } else if (printed[note->step] != 0 && printed[note->step] != accidental) {
          note->accidental = accidental;
          printed[note->step] = 0;
        }
      }
    }
  }
}

void CStaffView::RunMeasurePasses(int staff, int slot) {
  if (staff < 0 || staff >= kMaxStaves || slot < 0 || slot >= kMeasureSlots) return;
  if (slot == 0 && m_layoutPreviousMeasure == 0) return;  // slot 0 holds nothing before measure 1
  CStaffPasses passes(*this, staff, slot);
  passes.Quantize();
  passes.MergeVoices();
  if (DurationFill()) {
    passes.FillDurations();
    passes.MergeVoices();
  }
  passes.SplitNotatable(true);
  passes.MergeVoices();
  passes.ExchangeVoices();
  passes.SplitNotatable(false);
  passes.MergeCoincidentRests();
  passes.AssignAccidentals();
}

int CStaffView::FirstNotatableLength(int p, int L, int g, int c, int b, int chord) {
  const int bb = std::min(b, 8);
  if (L == 0) return 0;
  if (b <= 0) return L;
  if (c != 0 && g >= 6) {
    const int G = 3 * b;
    if (p % G == 0 && L >= 2 * G) {
      int q = p / G;
      const int lim = g == 9 && chord == 0 ? G : 48;
      const int lim1 = std::min(L, lim + 1);
      int s = G;
      for (;;) {
        if (2 * s > lim1) return s;
        if ((q & 1) != 0) break;
        q /= 2;
        s *= 2;
      }
      return chord != 0 && (q & 2) == 0 && 2 * s == lim1 ? 2 * s : s;
    }
    const int within = p % G;
    L = std::min(L, G - within);
    p = within;
  }
  const int mx = g == 3 && chord == 0 ? b + b / 2 : 48;
  const int hp = g % 4 == 0 && c == 0 ? g * b / 2 : -1;
  L = std::min(L, mx + 1);
  int prev = 1, s = 2, pp = p;
  bool misaligned = false;
  while (s <= L) {
    if ((pp & 1) != 0) {
      misaligned = true;
      break;
    }
    prev = s;
    s *= 2;
    pp /= 2;
  }
  if (misaligned) {
    const int d = s + s / 2;
    if (s < b) {
      if ((p + prev) % bb == 0) return prev;
      if (s == L) return s;
      if (d == L) return d;
      if (d > L || (pp & 2) != 0) return prev;
      return d;
    }
    if (chord == 0 || (pp & 2) != 0) return prev;
    if (s == L) return s;
    if (d == L) return d;
    if (d > L) return prev;
    return prev >= b ? d : prev;
  }
  if (prev == b) {
    if (p + prev == hp || (chord == 0 && p == 0)) return prev;
    const int d = prev + prev / 2;
    return d == L ? d : prev;
  }
  if (prev <= 1 || prev + prev / 2 > L) return prev;
  if (prev > b) return (pp & 1) == 0 ? prev + prev / 2 : prev;
  return (p + prev) % bb == 0 ? prev : prev + prev / 2;
}
