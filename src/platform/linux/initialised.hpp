#pragma once

// A C library object that must be initialised before use and destroyed after it (spawn
// attributes and file actions, thread attributes), held for one scope.

namespace veldrin_desktop {

template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class Initialised {
 public:
  Initialised() { Init(&object_); }
  ~Initialised() { Destroy(&object_); }
  Initialised(const Initialised&) = delete;
  Initialised& operator=(const Initialised&) = delete;
  T* get() { return &object_; }

 private:
  T object_;
};

}  // namespace veldrin_desktop
