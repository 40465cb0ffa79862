// The values of the panel dialogs' fields as text: formatting, parsing with the range check,
// stepping by key or spin button, and the characters a field of each kind takes.
#pragma once

#include <cstddef>

class CMeterMap;
class CTempoMap;

namespace kv::panels {

// Value kinds of a field descriptor (its second field).
enum ValueKind : int {
  kValText = 0,
  kValInt = 1,
  kValLong = 2,
  kValTime = 3,
  kValSmpte = 4,
  kValNote = 5,
  kValOctaves = 6,
  kValHundreds = 7,
  kValHex = 8,
  kValWord = 9,
  kValHundredths = 10,
  kValFixed26 = 11,
  kValDuration = 12,
  kValTimeOffset = 13,
  kValTimeCurrent = 14,
  kValCheck = 17,
  kValRadio = 18,
  kValMultiLine = 19,
  kValSysx = 20,
  kValUntouched = 21,
  kValPair14 = 22,
  kValInt2 = 23,
};

// The time kinds read and write through the maps of the kit's current sequence (not owned;
// null: the time kinds have no text).
void SetValueTimeMaps(const CMeterMap* meter, const CTempoMap* tempo);

// 1 when the kind has a text form (written into out, size bytes with its NUL), else 0.
int FormatValue(const void* value, int kind, char* out, std::size_t size, int arg1);
// 1 and the value stored when the text is valid for the kind and range; 0 leaves it alone.
// Only the system-exclusive kind explains its refusals (message boxes).
int ParseValue(const char* text, int kind, void* value, int arg1, int arg2);
// Steps by '+', '-', ']' or '['; 1 when kind and character are handled (the value may stay at a
// limit), 0 for the text kinds and other characters.
int StepValue(char step, int kind, int arg1, int arg2, void* value);
// 1 when the character may be typed into a field of the kind.
int IsValueChar(char c, int kind);

}  // namespace kv::panels
