#pragma once

// A mutex that remembers a critical section which ended by an exception. Every later holder still
// gets the lock, learns that it is poisoned and decides for itself what that means.

#include <exception>
#include <mutex>

namespace veldrin_desktop {

template <typename T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) = delete;

    ~Guard() {
      // An exception that is unwinding through this guard left the value half-written.
      if (std::uncaught_exceptions() > exceptions_at_entry_)
        owner_.poisoned_ = true;
    }

    bool poisoned() const { return was_poisoned_; }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    friend class PoisonMutex;
    explicit Guard(PoisonMutex& owner)
        : owner_(owner),
          lock_(owner.mutex_),
          was_poisoned_(owner.poisoned_),
          exceptions_at_entry_(std::uncaught_exceptions()) {}

    PoisonMutex& owner_;
    std::unique_lock<std::mutex> lock_;
    bool was_poisoned_;
    int exceptions_at_entry_;
  };

  template <typename... Args>
  explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonMutex(const PoisonMutex&) = delete;
  PoisonMutex& operator=(const PoisonMutex&) = delete;

  // Locks; the guard tells whether an earlier holder left the lock poisoned.
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // only read or written while mutex_ is held
  T value_;
};

}  // namespace veldrin_desktop
