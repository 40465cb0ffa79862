#include "edit/transforms/notevalues.h"

#include <strings.h>

#include <cstring>
#include <mutex>

#include "base/strres.h"
#include "platform/ui/resource.h"

namespace {

void RegisterNoteValueStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {16521, "Ganze"},        {16522, "Halbe"},         {16530, "Triolenhalbe"}, {16523, "Viertel"},
        {16531, "Triolenviertel"}, {16524, "Achtel"},       {16525, "Triolenachtel"}, {16526, "Sechzehntel"},
        {16527, "Triolensechzehntel"}, {16528, "32stel"},   {16529, "Triolen-32stel"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

}  // namespace

int NoteValueCount() { return QuantizeNoteValueTable::kCount; }

int LoadNoteValueName(int index, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (index < 0 || index >= QuantizeNoteValueTable::kCount) return 0;
  RegisterNoteValueStrings();
  const CString name = kv::ui::LoadResString(QuantizeNoteValueTable::kNameIds[index]);
  std::strncpy(buffer, name.GetString(), size - 1);
  buffer[size - 1] = '\0';
  return static_cast<int>(std::strlen(buffer));
}

int GetNoteValueDivisor(int index) {
  return index >= 0 && index < QuantizeNoteValueTable::kCount ? QuantizeNoteValueTable::kDivisors[index] : 0;
}

int FindNoteValueDivisor(const char* text) {
  if (text == nullptr) return 0;
  for (int i = 0; i < QuantizeNoteValueTable::kCount; ++i) {
    char name[80];
    LoadNoteValueName(i, name, sizeof name);
    if (::strcasecmp(name, text) == 0) return QuantizeNoteValueTable::kDivisors[i];
  }
  return 0;
}
