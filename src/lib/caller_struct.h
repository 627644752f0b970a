// The structs a caller fills, as any header from the first on declares them. Fields are only
// ever added at the end, so each header's struct is a prefix of the next one's, and the
// struct_size the caller sets says how much of it the caller's header has: the library reads
// and writes that much and no more, and the fields the caller's header lacks keep their presets.
#pragma once

#include <cstddef>
#include <cstring>

#include "lib/calvor.h"

namespace calvor {

// The size of each struct as the first header (0.11) declared it; a smaller struct_size is
// refused.
template <typename T>
struct FirstHeader;
template <>
struct FirstHeader<calvor_note_request> {
  static constexpr size_t size = offsetof(calvor_note_request, threads);
};
template <>
struct FirstHeader<calvor_analysis_request> {
  static constexpr size_t size = sizeof(calvor_analysis_request);
};
template <>
struct FirstHeader<calvor_table> {
  static constexpr size_t size = sizeof(calvor_table);
};
template <>
struct FirstHeader<calvor_error> {
  static constexpr size_t size = sizeof(calvor_error);
};

// The caller's struct_size, read without taking the struct to be as large as this header's.
inline size_t caller_struct_size(const void* given) {
  size_t size = 0;
  std::memcpy(&size, given, sizeof size);
  return size;
}

// How many bytes of the caller's struct at given the library may use: its struct_size up to
// this header's size; 0 when given is null or its struct_size is below the first header's.
template <typename T>
size_t usable_struct_size(const T* given) {
  static_assert(offsetof(T, struct_size) == 0, "struct_size comes first");
  static_assert(FirstHeader<T>::size > sizeof(size_t) && FirstHeader<T>::size <= sizeof(T),
                "the first header's struct is a prefix of this one");
  if (given == nullptr) return 0;
  const size_t size = caller_struct_size(given);
  if (size < FirstHeader<T>::size) return 0;
  return size < sizeof(T) ? size : sizeof(T);
}

// Copies the caller's struct over *out, which holds the presets: the fields of the caller's
// header replace them, the later ones keep them. False (and *out untouched) when given is null
// or too small.
template <typename T>
bool take_caller_struct(const T* given, T* out) {
  const size_t size = usable_struct_size(given);
  if (size == 0) return false;
  std::memcpy(static_cast<void*>(out), static_cast<const void*>(given), size);
  return true;
}

// Fills the size bytes of the caller's struct at dest (size: as its header declares it) with
// presets, zeros past this header's fields, and sets its struct_size to size. Nothing is
// written when dest is null or size is below the first header's.
template <typename T>
void init_caller_struct(const T& presets, T* dest, size_t size) {
  if (dest == nullptr || size < FirstHeader<T>::size) return;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(dest);
  const size_t ours = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(bytes, static_cast<const void*>(&presets), ours);
  if (size > ours) std::memset(bytes + ours, 0, size - ours);
  std::memcpy(bytes, &size, sizeof size);
}

// Copies filled into the caller's struct at dest as far as the caller's header reaches; the
// caller's struct_size stays. False (and nothing written) when dest is null or too small.
template <typename T>
bool give_caller_struct(const T& filled, T* dest) {
  const size_t size = usable_struct_size(dest);
  if (size == 0) return false;
  constexpr size_t skip = sizeof(size_t);
  std::memcpy(reinterpret_cast<unsigned char*>(dest) + skip,
              reinterpret_cast<const unsigned char*>(&filled) + skip, size - skip);
  return true;
}

}  // namespace calvor
