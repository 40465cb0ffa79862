// The shared list of note values of the quantise, timing and pitch dialogs: eleven entries from a
// whole note down to a thirty-second triplet, each a divisor of a whole note and a name.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

struct QuantizeNoteValueTable {
  static constexpr int kCount = 11;
  // Ticks of a whole note at 960 ticks per quarter.
  static constexpr int kWholeNote = 3840;
  static constexpr int kDivisors[kCount] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48};
  static constexpr UINT kNameIds[kCount] = {16521, 16522, 16530, 16523, 16531, 16524,
                                            16525, 16526, 16527, 16528, 16529};
};

int NoteValueCount();
// Loads the entry's name into the buffer; its length, 0 for an index outside the list.
int LoadNoteValueName(int index, char* buffer, std::size_t size);
// The entry's divisor; 0 outside the list.
int GetNoteValueDivisor(int index);
// The divisor of the first entry named `text` without regard to case; 0 when none is.
int FindNoteValueDivisor(const char* text);
