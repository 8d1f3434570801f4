// The run time's object model: counted objects, counted references and texts.
//
// Every object the program shares (shapes, tables, entries, walks) derives from Object and is
// owned through Ref<T>. Counting is plain, non-atomic integer arithmetic: the program has one
// thread, and an atomic add would cost a locked instruction on every link written in the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "platform/api.h"

namespace polyglow {

/// Texts are sequences of UTF-16 code units; two texts are equal when their code units are.
/// Short texts (up to 7 code units, every zone key of a screen-sized world) live in place.
using Text = std::u16string;
using TextView = std::u16string_view;

/// Root of every counted class. An object is destroyed when its last Ref goes.
class POLYGLOW_API Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  void Retain() noexcept { ++refs_; }
  void Release() noexcept {
    if (--refs_ == 0) delete this;
  }
  /// How many Refs hold this object; 0 for one not yet handed to a Ref.
  int32_t RefCount() const noexcept { return refs_; }

 private:
  int32_t refs_ = 0;
};

/// A counted reference; a default-constructed Ref is the null object.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) noexcept : p_(p) {
    if (p_) p_->Retain();
  }
  Ref(const Ref& other) noexcept : Ref(other.p_) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : p_(other.Detach()) {}
  ~Ref() {
    if (p_) p_->Release();
  }

  Ref& operator=(const Ref& other) noexcept {
    // Retain first: assigning a Ref to itself must not free the object.
    if (other.p_) other.p_->Retain();
    T* old = std::exchange(p_, other.p_);
    if (old) old->Release();
    return *this;
  }
  Ref& operator=(Ref&& other) noexcept {
    T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
    if (old) old->Release();
    return *this;
  }
  Ref& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  void reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  /// A reference that takes over a count the caller owns (one that Detach gave up).
  static Ref Adopt(T* p) noexcept {
    Ref ref;
    ref.p_ = p;
    return ref;
  }
  /// Gives up the reference without releasing it; the caller now owns one count.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

/// type_info's own comparison, kept out of line: ObjectCast inlines its common case alone.
[[gnu::noinline]] inline bool SameType(const std::type_info& a, const std::type_info& b) noexcept {
  return a == b;
}

/// Converts an object reference to class T: the same object when it is exactly a T, null
/// otherwise (null stays null). T must be final, so an exact type match is the whole test:
/// one load and compare, not a walk of the class hierarchy.
template <class T>
[[gnu::always_inline]] inline T* ObjectCast(Object* object) noexcept {
  static_assert(std::is_final_v<T>, "ObjectCast tests the exact class; T must be final");
  if (!object) return nullptr;
  // The same type_info object is the common case and needs no look at the names; type_info's
  // own comparison, which may compare names, stays for the rest.
  const std::type_info& type = typeid(*object);
  if (&type == &typeid(T)) return static_cast<T*>(object);
  return SameType(type, typeid(T)) ? static_cast<T*>(object) : nullptr;
}

/// ObjectCast for a reference given up by its holder: the same object when it is exactly a T,
/// its count moved to the result without a count taken or given back; null otherwise, the
/// object then released.
template <class T>
Ref<T> RefCast(Ref<Object>&& object) noexcept {
  T* const cast = ObjectCast<T>(object.get());
  if (cast == nullptr) return nullptr;
  object.Detach();
  return Ref<T>::Adopt(cast);
}

}  // namespace polyglow
