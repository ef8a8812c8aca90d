// The run-time library's exception classes and small text helpers.
// Every failure of the library is raised as one of these classes (or a class
// derived from them), carrying a fixed English message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/Conversions.h"

namespace qb {

// Base of every exception the library raises. `Message` is the text a user sees.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }

private:
  std::string FMessage;
};

// Declares `Name` derived from `Parent` with the parent's constructor.
#define QB_DECLARE_EXCEPTION(Name, Parent) \
  class Name : public Parent {             \
  public:                                  \
    using Parent::Parent;                  \
  }

QB_DECLARE_EXCEPTION(EConvertError, Exception);
QB_DECLARE_EXCEPTION(EAbstractError, Exception);
QB_DECLARE_EXCEPTION(EArgumentException, Exception);
QB_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
QB_DECLARE_EXCEPTION(EListError, Exception);
QB_DECLARE_EXCEPTION(EStringListError, Exception);
QB_DECLARE_EXCEPTION(EInvalidOperation, Exception);
QB_DECLARE_EXCEPTION(EInvalidPointer, Exception);
QB_DECLARE_EXCEPTION(EOutOfMemory, Exception);
QB_DECLARE_EXCEPTION(EOutOfResources, Exception);
QB_DECLARE_EXCEPTION(EOSError, Exception);
QB_DECLARE_EXCEPTION(EThread, Exception);
// Streams and files.
QB_DECLARE_EXCEPTION(EStreamError, Exception);
QB_DECLARE_EXCEPTION(EReadError, EStreamError);
QB_DECLARE_EXCEPTION(EWriteError, EStreamError);
QB_DECLARE_EXCEPTION(EFilerError, EStreamError);
QB_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
QB_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
QB_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
// Graphics.
QB_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
QB_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);
QB_DECLARE_EXCEPTION(EInvalidCast, Exception);

namespace detail {
inline std::string FormatArg(std::string_view s) { return std::string(s); }
inline std::string FormatArg(const std::string& s) { return s; }
inline std::string FormatArg(const char* s) { return s ? std::string(s) : std::string(); }
template <typename T>
  requires std::is_arithmetic_v<T>
std::string FormatArg(T v) {
  if constexpr (std::is_same_v<T, float>) {
    return FloatToStr(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return FloatToStr(static_cast<double>(v));
  } else {
    return std::to_string(v);
  }
}
std::string FormatImpl(std::string_view format, const std::string* args, size_t count);
}  // namespace detail

// The platform's Format for messages: each %s, %d, %u or %g takes the next
// argument as text (floating-point numbers as FloatToStr writes them, whatever
// the C locale); %% is a percent sign. Missing arguments leave the directive
// as it stands.
template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  const std::string texts[] = {std::string(), detail::FormatArg(args)...};
  return detail::FormatImpl(format, texts + 1, sizeof...(Args));
}

// ASCII case conversion and comparison (the library's "without regard to case").
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b) noexcept;
// The characters Trim removes: the space and every control character below it.
constexpr bool IsBlankChar(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }
int CompareText(std::string_view a, std::string_view b) noexcept;
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Integer text conversions in the platform's manner: decimal with an optional
// sign, or hexadecimal after "$" or "0x". StrToInt raises EConvertError with
// "'%s' is not a valid integer value".
bool TryStrToInt(std::string_view s, int& value) noexcept;
int StrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int def) noexcept;
std::string IntToStr(int64_t value);
std::string IntToHex(uint64_t value, int digits);

}  // namespace qb
