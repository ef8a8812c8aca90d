// Reference-counted interfaces of the run-time library.
//
// An interface is an abstract class derived from IInterface with a
// `static constexpr TGUID IID`. An object implements interfaces by deriving
// from TInterfacedObject<I1, I2, ...>: it counts its references (atomically)
// and frees itself when the last one goes. Callers hold references through
// TIntfPtr<T>, which counts for them; nobody calls AddRef/Release by hand.
//
// As on the platform, a new object starts with no reference: the first
// TIntfPtr that takes it makes the count 1 (MakeIntf<T>(...) does both).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/rtl/SysUtils.h"

namespace qb {

// A 128-bit interface identifier. Text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Reads `count` hex digits at text[pos]; -1 when one is not a hex digit.
constexpr int64_t HexField(std::string_view text, size_t pos, size_t count) {
  int64_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = HexDigit(text[pos + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}
}  // namespace detail

// Reads the text form (braces required, hex digits of either case). Answers
// false and leaves `guid` alone when the text is not one.
constexpr bool TryStringToGUID(std::string_view text, TGUID& guid) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return false;
  const int64_t d1 = detail::HexField(text, 1, 8);
  const int64_t d2 = detail::HexField(text, 10, 4);
  const int64_t d3 = detail::HexField(text, 15, 4);
  if (d1 < 0 || d2 < 0 || d3 < 0) return false;
  TGUID g;
  g.D1 = static_cast<uint32_t>(d1);
  g.D2 = static_cast<uint16_t>(d2);
  g.D3 = static_cast<uint16_t>(d3);
  constexpr size_t kD4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    const int64_t b = detail::HexField(text, kD4Pos[i], 2);
    if (b < 0) return false;
    g.D4[i] = static_cast<uint8_t>(b);
  }
  guid = g;
  return true;
}

// The same, raising EConvertError "'%s' is not a valid GUID value". Usable
// for constants: `static constexpr TGUID IID = StringToGUID("{...}");` (a bad
// constant then fails to compile).
constexpr TGUID StringToGUID(std::string_view text) {
  TGUID g;
  if (!TryStringToGUID(text, g)) throw EConvertError(Format("'%s' is not a valid GUID value", text));
  return g;
}

// The text form, upper-case hex.
std::string GUIDToString(const TGUID& guid);

// The base of every interface.
class IInterface {
public:
  static constexpr TGUID IID = StringToGUID("{00000000-0000-0000-C000-000000000046}");

  // When the object implements the interface `iid`, stores a counted
  // reference to it in *obj (to be given to TIntfPtr<I>::Adopt) and answers
  // true; otherwise stores nullptr and answers false.
  virtual bool QueryInterface(const TGUID& iid, void** obj) = 0;
  // Answer the count after the change; Release frees the object at 0.
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

protected:
  IInterface() = default;
  IInterface(const IInterface&) = default;
  IInterface& operator=(const IInterface&) = default;
  virtual ~IInterface() = default;
};

namespace detail {
template <typename... Interfaces>
class TInterfaceBases : public Interfaces... {};
template <>
class TInterfaceBases<> : public IInterface {};
}  // namespace detail

// An object that implements `Interfaces` (each derived from IInterface) with
// one intrusive, thread-safe reference count. QueryInterface answers
// IInterface and each listed interface; a class may override it to answer
// more. Copying an object does not copy its count.
template <typename... Interfaces>
class TInterfacedObject : public detail::TInterfaceBases<Interfaces...> {
public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) : detail::TInterfaceBases<Interfaces...>() {}
  TInterfacedObject& operator=(const TInterfacedObject&) { return *this; }
  ~TInterfacedObject() override = default;

  bool QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    ((iid == Interfaces::IID && (*obj = static_cast<Interfaces*>(this)) != nullptr) || ...);
    if (*obj == nullptr && iid == IInterface::IID) *obj = AsIInterface();
    if (*obj == nullptr) return false;
    AddRef();
    return true;
  }
  int32_t AddRef() override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t Release() override {
    const int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }

private:
  IInterface* AsIInterface() noexcept {
    if constexpr (sizeof...(Interfaces) == 0)
      return this;
    else
      return static_cast<IInterface*>(static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this));
  }
  std::atomic<int32_t> FRefCount{0};
};

// A counted reference to an interface or an interfaced object: copying adds
// a reference, destruction or reset releases one.
template <typename T>
class TIntfPtr {
public:
  TIntfPtr() noexcept = default;
  TIntfPtr(std::nullptr_t) noexcept {}
  // Takes a new reference to `p` (the platform's interface assignment).
  explicit TIntfPtr(T* p) noexcept : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  TIntfPtr(const TIntfPtr& other) noexcept : TIntfPtr(other.FPtr) {}
  TIntfPtr(TIntfPtr&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  TIntfPtr(const TIntfPtr<U>& other) noexcept : TIntfPtr(static_cast<T*>(other.get())) {}
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  TIntfPtr(TIntfPtr<U>&& other) noexcept : FPtr(other.Detach()) {}
  ~TIntfPtr() { reset(); }

  TIntfPtr& operator=(TIntfPtr other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }

  // Wraps a reference that is already counted (from QueryInterface).
  static TIntfPtr Adopt(T* p) noexcept {
    TIntfPtr r;
    r.FPtr = p;
    return r;
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(FPtr, nullptr); }
  void reset() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }

  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  friend bool operator==(const TIntfPtr& a, const TIntfPtr& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const TIntfPtr& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

  // The interface I of the same object (through QueryInterface), or an empty
  // reference when it does not implement I.
  template <typename I>
  TIntfPtr<I> Query() const {
    if (!FPtr) return {};
    void* obj = nullptr;
    if (!FPtr->QueryInterface(I::IID, &obj)) return {};
    return TIntfPtr<I>::Adopt(static_cast<I*>(obj));
  }

private:
  T* FPtr = nullptr;
};

// Creates an interfaced object and its first reference.
template <typename T, typename... Args>
TIntfPtr<T> MakeIntf(Args&&... args) {
  return TIntfPtr<T>(new T(std::forward<Args>(args)...));
}

// The platform's Supports: whether `p` implements I, giving the reference.
template <typename I, typename T>
bool Supports(const TIntfPtr<T>& p, TIntfPtr<I>& out) {
  out = p.template Query<I>();
  return static_cast<bool>(out);
}

}  // namespace qb
