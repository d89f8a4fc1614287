// The private record a module keeps in an object's type-specific area: started (zeroed) when
// the module sets the object up, then reached through the object wherever a callback has it.
#pragma once
#include <new>
#include <type_traits>

#include "data/worldobject.h"

template <typename T>
constexpr bool kFitsTypeArea = sizeof(T) <= kTypeAreaSize && alignof(T) <= 8 && std::is_trivially_copyable_v<T>;

// Starts a zeroed T in the object's area and returns it.
template <typename T>
T* OBJ_StartRecord(WorldObject* object) {
  static_assert(kFitsTypeArea<T>);
  return new (object->typeArea) T{};
}

// The T an earlier OBJ_StartRecord put in the object's area.
template <typename T>
T* OBJ_Record(WorldObject* object) {
  static_assert(kFitsTypeArea<T>);
  return std::launder(reinterpret_cast<T*>(object->typeArea));
}
