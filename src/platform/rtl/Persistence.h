// Persistent objects and the binary property filer of the run-time library.
//
// A TPersistent copies itself through Assign/AssignTo and names the
// properties it streams in two virtual calls on a filer: first
// DefinePublishedProperties (its streamed properties with their declared
// defaults), then DefineProperties (extra data such as a graphic's binary
// "Data"). The same declarations serve both directions: a TWriter writes each
// declared property whose value is not its default; a TReader reads the
// properties it finds and hands each to the matching declaration.
//
// Byte format (all integers little-endian):
//
//   object      = signature "QBP1" (4 bytes), class name (short string),
//                 property*, end (one 0 byte)
//   property    = name (short string, 1..255 bytes; a property of a nested
//                 object property is named "Outer.Inner"), value
//   value       = tag (1 byte) and payload:
//                   0x01 integer   4 bytes, signed 32-bit
//                   0x02 false     nothing
//                   0x03 true      nothing
//                   0x04 enum      short string: the value's name
//                   0x05 binary    4-byte length N (unsigned), N bytes: what
//                                  the property's WriteData wrote
//                   0x06 string    4-byte length N (unsigned), N bytes (UTF-8)
//   short string = 1 length byte N, N bytes
//
// Properties appear in declaration order (published ones first). Reading
// leaves properties absent from the stream as they are. A property name that
// the object does not declare raises EReadError "Error reading
// <class>.<name>: Property <name> does not exist"; a value of the wrong kind
// or an unknown enumeration name raises "Error reading <class>.<name>:
// Invalid property value"; a wrong signature raises "Invalid stream format";
// a stream that ends early or announces more bytes than it holds raises
// EReadError "Stream read error".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace qb {

QB_DECLARE_EXCEPTION(EClassNotFound, EFilerError);

class TFiler;

class TPersistent {
public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;
  virtual ~TPersistent() = default;

  // Copies `source` into this object. The base asks source.AssignTo(*this);
  // a class that knows how to copy from a source overrides Assign, handles
  // the kinds it knows and calls the base for the rest.
  // (There is no Assign(nil): a source is always an object.)
  virtual void Assign(const TPersistent& source);

  // The class's name without namespace ("TkqPictureCacheOptions"), from the
  // C++ type of the object; a class may override it.
  virtual std::string ClassName() const;

protected:
  // Copies this object into `dest`; the base raises EConvertError
  // "Cannot assign a <this class> to a <dest class>".
  virtual void AssignTo(TPersistent& dest) const;
  // Declares the streamed properties (TFiler::Define*Property calls).
  virtual void DefinePublishedProperties(TFiler&) {}
  // Declares extra streamed data (binary properties and the like).
  virtual void DefineProperties(TFiler&) {}

  // Raises the assignment error for `source` (nullptr: "nil") into this class.
  [[noreturn]] void AssignError(const TPersistent* source) const;

  friend class TFiler;
};

// Factory of a registered class.
using TPersistentFactory = std::function<std::unique_ptr<TPersistent>()>;
// Registers `className` for TReader::ReadNewObject (a later registration of
// the same name replaces the earlier one).
void RegisterClass(const std::string& className, TPersistentFactory factory);
void UnRegisterClass(const std::string& className);
// The factory registered under `className`, or nullptr.
TPersistentFactory FindClass(const std::string& className);
template <typename T>
void RegisterClass() {
  RegisterClass(T().ClassName(), [] { return std::unique_ptr<TPersistent>(new T()); });
}

// One property as declared to a filer. Exactly the members of its kind are set.
struct TPropertyDef {
  enum class TKind { pkInteger, pkBoolean, pkEnum, pkString, pkBinary };
  TKind Kind = TKind::pkInteger;
  std::function<int32_t()> GetInt;  // integer, boolean (0/1) and enumeration (ordinal)
  std::function<void(int32_t)> SetInt;
  std::optional<int32_t> DefaultInt;  // absent: always written
  std::span<const std::string_view> EnumNames;
  std::function<std::string()> GetString;
  std::function<void(const std::string&)> SetString;
  std::optional<std::string> DefaultString;
  std::function<void(TStream&)> ReadData;
  std::function<void(TStream&)> WriteData;
  bool HasData = true;  // binary: whether WriteData is called at all
};

// The side of streaming an object is on. Persistent objects call the Define*
// functions from their Define... hooks; the filer writes or reads them.
class TFiler {
public:
  TFiler() = default;
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;
  virtual ~TFiler() = default;

  virtual bool IsReading() const noexcept = 0;

  // `def` is the declared default: a value equal to it is not written
  // (std::nullopt: always written).
  void DefineIntegerProperty(std::string_view name, std::function<int32_t()> get, std::function<void(int32_t)> set,
                             std::optional<int32_t> def);
  void DefineIntegerProperty(std::string_view name, int32_t& field, std::optional<int32_t> def);
  void DefineBooleanProperty(std::string_view name, std::function<bool()> get, std::function<void(bool)> set,
                             std::optional<bool> def);
  void DefineBooleanProperty(std::string_view name, bool& field, std::optional<bool> def);
  // An enumeration stored by the name of its value: `names[i]` names ordinal i.
  void DefineEnumProperty(std::string_view name, std::span<const std::string_view> names,
                          std::function<int32_t()> get, std::function<void(int32_t)> set, std::optional<int32_t> def);
  template <typename E>
    requires std::is_enum_v<E>
  void DefineEnumProperty(std::string_view name, std::span<const std::string_view> names, E& field,
                          std::optional<E> def) {
    DefineEnumProperty(
        name, names, [&field] { return static_cast<int32_t>(field); },
        [&field](int32_t v) { field = static_cast<E>(v); },
        def ? std::optional<int32_t>(static_cast<int32_t>(*def)) : std::nullopt);
  }
  void DefineStringProperty(std::string_view name, std::function<std::string()> get,
                            std::function<void(const std::string&)> set, std::optional<std::string> def);
  // Binary data: `writeData` writes the property's bytes into a stream (only
  // when `hasData`), `readData` reads them back from a stream holding exactly
  // those bytes.
  void DefineBinaryProperty(std::string_view name, std::function<void(TStream&)> readData,
                            std::function<void(TStream&)> writeData, bool hasData);
  // A persistent object held by the object being streamed: its properties
  // are streamed as "name.<property>".
  void DefineObjectProperty(std::string_view name, TPersistent& object);

protected:
  // Writes (writer) or registers (reader) one declared property.
  virtual void Define(const std::string& fullName, TPropertyDef def) = 0;
  // Declares all properties of `object` (published first) under the current prefix.
  void DefineAll(TPersistent& object);

private:
  std::string FPrefix;  // "Outer." while a nested object property is declared
};

class TWriter : public TFiler {
public:
  explicit TWriter(TStream& stream) : FStream(stream) {}
  bool IsReading() const noexcept override { return false; }
  // Writes `object` in the format above, from the stream's position.
  void WriteObject(TPersistent& object);

protected:
  void Define(const std::string& fullName, TPropertyDef def) override;

private:
  void WriteShortString(std::string_view s);
  TStream& FStream;
};

class TReader : public TFiler {
public:
  explicit TReader(TStream& stream) : FStream(stream) {}
  bool IsReading() const noexcept override { return true; }
  // Reads an object written by TWriter::WriteObject into `object`.
  void ReadObject(TPersistent& object);
  // Reads an object of the registered class named in the stream; raises
  // EClassNotFound "Class %s not found" for an unregistered name.
  std::unique_ptr<TPersistent> ReadNewObject();

protected:
  void Define(const std::string& fullName, TPropertyDef def) override;

private:
  std::string ReadHeader();
  void ReadProperties(TPersistent& object);
  std::string ReadShortString();
  uint32_t ReadLength();
  [[noreturn]] void InvalidValue(const std::string& name) const;

  TStream& FStream;
  std::string FClassName;  // of the object being read, for messages
  std::map<std::string, TPropertyDef, std::less<>> FDefs;
};

// Shorthands: write/read one object to/from a stream.
void WriteObjectToStream(TStream& stream, TPersistent& object);
void ReadObjectFromStream(TStream& stream, TPersistent& object);

}  // namespace qb
