// A cast to a final class by the object's exact type: the answer dynamic_cast gives (nothing
// derives from a final class) without its walk through the hierarchy, which the audio pass would
// pay several times per track and block.
#pragma once

#include <type_traits>
#include <typeinfo>

template <class Final, class Base>
Final* ExactCast(Base* object) {
  static_assert(std::is_final_v<std::remove_const_t<Final>>, "only a final class has an exact type");
  if (object == nullptr || typeid(*object) != typeid(Final)) return nullptr;
  return static_cast<Final*>(object);
}
