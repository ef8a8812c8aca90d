/*
 * Streams object properties to and from a tagged binary form, with one set of declarations serving
 * both directions. An object's hooks call the Define*Property functions, which pack accessors and
 * defaults into a TPropertyDef and hand it to the virtual Define. In the writer, Define emits the
 * value at once, so declaration order becomes stream order. In the reader, Define just collects
 * definitions by name, and ReadProperties then lets the names found in the stream select them. A
 * mutex-guarded table of factories lets ReadNewObject build an object from the class name in the
 * header.
 */
#include "platform/rtl/Persistence.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

namespace qb {

namespace {

// Four separate characters without a terminating NUL, so sizeof gives exactly the number of bytes
// to write and compare.
constexpr char kSignature[4] = {'Q', 'B', 'P', '1'};

// These numbers are stored in streams, so changing one makes existing data unreadable. A boolean
// needs no payload because the tag itself carries the value.
enum TValueTag : uint8_t {
  vaInt32 = 0x01,
  vaFalse = 0x02,
  vaTrue = 0x03,
  vaIdent = 0x04,
  vaBinary = 0x05,
  vaString = 0x06,
};

using TKind = TPropertyDef::TKind;

// "qb::detail::TFoo<qb::TBar>" -> "TFoo<qb::TBar>": the namespace of the
// class itself is dropped.
std::string UnqualifiedName(std::string_view name) {
  // The search for the last "::" stops before '<', or it would hit a scope inside the template
  // arguments. In "qb::TFoo<qb::TBar>" the '<' is at 8 and the scope at 2, so the result starts at
  // 4. Without '<' the whole name is searched.
  const size_t templateStart = name.find('<');
  const size_t scope = name.substr(0, templateStart).rfind("::");
  return std::string(scope == std::string_view::npos ? name : name.substr(scope + 2));
}

struct TClassRegistry {
  std::mutex FMutex;
  std::unordered_map<std::string, TPersistentFactory> FClasses;
};

TClassRegistry& Registry() {
  // Built on the first call, so classes can be registered during static initialization of other
  // source files, whatever their order.
  static TClassRegistry registry;
  return registry;
}

}  // namespace

// ---------------------------------------------------------------- TPersistent

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

// Reached when neither side knows how to copy: the destination's Assign passed the request to the
// source, and the source now lets the destination raise the error.
void TPersistent::AssignTo(TPersistent& dest) const { dest.AssignError(this); }

// Runs on the destination, so ClassName() here names the target and `source` supplies the first
// name in the message.
void TPersistent::AssignError(const TPersistent* source) const {
  throw EConvertError(
      Format("Cannot assign a %s to a %s", source ? source->ClassName() : std::string("nil"), ClassName()));
}

std::string TPersistent::ClassName() const {
  // TPersistent has virtual functions, so typeid yields the most derived type and not TPersistent.
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // If demangling fails, the mangled name is used instead. UnqualifiedName returns its own copy,
  // so the malloc'ed buffer can be freed right after; freeing a null pointer does nothing.
  std::string name = UnqualifiedName(status == 0 && demangled ? demangled : mangled);
  std::free(demangled);
  return name;
}

// ---------------------------------------------------------------- class registry

void RegisterClass(const std::string& className, TPersistentFactory factory) {
  TClassRegistry& r = Registry();
  std::lock_guard lock(r.FMutex);
  r.FClasses[className] = std::move(factory);
}

void UnRegisterClass(const std::string& className) {
  TClassRegistry& r = Registry();
  std::lock_guard lock(r.FMutex);
  r.FClasses.erase(className);
}

TPersistentFactory FindClass(const std::string& className) {
  TClassRegistry& r = Registry();
  std::lock_guard lock(r.FMutex);
  const auto it = r.FClasses.find(className);
  // Returns a copy of the factory, so the caller runs it after the lock is released. A factory may
  // therefore use the registry itself without blocking on this non-recursive mutex.
  return it == r.FClasses.end() ? TPersistentFactory() : it->second;
}

// ---------------------------------------------------------------- TFiler

void TFiler::DefineIntegerProperty(std::string_view name, std::function<int32_t()> get,
                                   std::function<void(int32_t)> set, std::optional<int32_t> def) {
  TPropertyDef d;
  d.Kind = TKind::pkInteger;
  d.GetInt = std::move(get);
  d.SetInt = std::move(set);
  d.DefaultInt = def;
  Define(FPrefix + std::string(name), std::move(d));
}

void TFiler::DefineIntegerProperty(std::string_view name, int32_t& field, std::optional<int32_t> def) {
  // The lambdas hold a reference to the field, so it must stay alive as long as the definition; a
  // reader keeps definitions until ReadProperties ends.
  DefineIntegerProperty(
      name, [&field] { return field; }, [&field](int32_t v) { field = v; }, def);
}

void TFiler::DefineBooleanProperty(std::string_view name, std::function<bool()> get, std::function<void(bool)> set,
                                   std::optional<bool> def) {
  TPropertyDef d;
  d.Kind = TKind::pkBoolean;
  // Booleans travel through the integer accessors as 0 or 1. The default is mapped the same way,
  // so the writer can compare the two directly.
  d.GetInt = [get = std::move(get)] { return get() ? 1 : 0; };
  d.SetInt = [set = std::move(set)](int32_t v) { set(v != 0); };
  if (def) d.DefaultInt = *def ? 1 : 0;
  Define(FPrefix + std::string(name), std::move(d));
}

void TFiler::DefineBooleanProperty(std::string_view name, bool& field, std::optional<bool> def) {
  DefineBooleanProperty(
      name, [&field] { return field; }, [&field](bool v) { field = v; }, def);
}

void TFiler::DefineEnumProperty(std::string_view name, std::span<const std::string_view> names,
                                std::function<int32_t()> get, std::function<void(int32_t)> set,
                                std::optional<int32_t> def) {
  TPropertyDef d;
  d.Kind = TKind::pkEnum;
  // The span does not copy the names; the array behind it must outlive the definition.
  d.EnumNames = names;
  d.GetInt = std::move(get);
  d.SetInt = std::move(set);
  d.DefaultInt = def;
  Define(FPrefix + std::string(name), std::move(d));
}

void TFiler::DefineStringProperty(std::string_view name, std::function<std::string()> get,
                                  std::function<void(const std::string&)> set, std::optional<std::string> def) {
  TPropertyDef d;
  d.Kind = TKind::pkString;
  d.GetString = std::move(get);
  d.SetString = std::move(set);
  d.DefaultString = std::move(def);
  Define(FPrefix + std::string(name), std::move(d));
}

void TFiler::DefineBinaryProperty(std::string_view name, std::function<void(TStream&)> readData,
                                  std::function<void(TStream&)> writeData, bool hasData) {
  TPropertyDef d;
  d.Kind = TKind::pkBinary;
  d.ReadData = std::move(readData);
  d.WriteData = std::move(writeData);
  d.HasData = hasData;
  Define(FPrefix + std::string(name), std::move(d));
}

void TFiler::DefineObjectProperty(std::string_view name, TPersistent& object) {
  // Nested objects extend the prefix and restore it afterwards, so siblings declared later get the
  // outer prefix again. Declaring "Inner" while the prefix is "Outer." makes it "Outer.Inner.",
  // and a property "Size" becomes "Outer.Inner.Size".
  const std::string saved = FPrefix;
  FPrefix += name;
  FPrefix += '.';
  DefineAll(object);
  FPrefix = saved;
}

void TFiler::DefineAll(TPersistent& object) {
  object.DefinePublishedProperties(*this);
  object.DefineProperties(*this);
}

// ---------------------------------------------------------------- TWriter

void TWriter::WriteShortString(std::string_view s) {
  // The length must fit in one byte. A length of 256 would be cut to 0, which a reader takes for
  // the end of the object.
  if (s.size() > 255) throw EWriteError(Format("Name too long to stream: '%s'", s));
  FStream.WriteByte(static_cast<uint8_t>(s.size()));
  FStream.WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
}

void TWriter::WriteObject(TPersistent& object) {
  FStream.WriteBuffer(kSignature, sizeof kSignature);
  WriteShortString(object.ClassName());
  DefineAll(object);
  // A zero byte reads back as an empty name, which ends the loop in ReadProperties.
  FStream.WriteByte(0);
}

void TWriter::Define(const std::string& fullName, TPropertyDef def) {
  // An empty name would look like the end marker and cut the object short on reading.
  if (fullName.empty()) throw EWriteError("A streamed property has no name");
  switch (def.Kind) {
    case TKind::pkInteger: {
      const int32_t v = def.GetInt();
      // An empty optional compares unequal to every value, so a property without a default is
      // written each time. With default 5, the value 5 is skipped and 6 is written.
      if (def.DefaultInt == v) return;
      WriteShortString(fullName);
      FStream.WriteByte(vaInt32);
      FStream.WriteDWord(static_cast<uint32_t>(v));
      return;
    }
    case TKind::pkBoolean: {
      const int32_t v = def.GetInt();
      if (def.DefaultInt == v) return;
      WriteShortString(fullName);
      FStream.WriteByte(v ? vaTrue : vaFalse);
      return;
    }
    case TKind::pkEnum: {
      const int32_t v = def.GetInt();
      if (def.DefaultInt == v) return;
      // Checked before the first byte of the property goes out. A value equal to the default has
      // already returned, even if it has no name.
      if (v < 0 || static_cast<size_t>(v) >= def.EnumNames.size())
        throw EWriteError(Format("Error writing %s: Invalid property value", fullName));
      WriteShortString(fullName);
      FStream.WriteByte(vaIdent);
      WriteShortString(def.EnumNames[static_cast<size_t>(v)]);
      return;
    }
    case TKind::pkString: {
      const std::string v = def.GetString();
      if (def.DefaultString == v) return;
      WriteShortString(fullName);
      FStream.WriteByte(vaString);
      FStream.WriteDWord(static_cast<uint32_t>(v.size()));
      FStream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
      return;
    }
    case TKind::pkBinary: {
      if (!def.HasData || !def.WriteData) return;
      // The length precedes the data, so the bytes are first collected in memory to learn their
      // size. An exception from WriteData also leaves no half-written property behind.
      TMemoryStream data;
      def.WriteData(data);
      if (data.Size() > UINT32_MAX) throw EWriteError(Format("Error writing %s: data too large", fullName));
      WriteShortString(fullName);
      FStream.WriteByte(vaBinary);
      FStream.WriteDWord(static_cast<uint32_t>(data.Size()));
      FStream.WriteBuffer(data.Memory(), data.Size());
      return;
    }
  }
}

// ---------------------------------------------------------------- TReader

std::string TReader::ReadShortString() {
  const uint8_t n = FStream.ReadByte();
  std::string s(n, '\0');
  FStream.ReadBuffer(s.data(), n);
  return s;
}

uint32_t TReader::ReadLength() {
  const uint32_t n = FStream.ReadDWord();
  // Tested before the caller allocates a buffer: with 10 bytes left, an announced length of
  // 4,000,000,000 is refused here. The four length bytes are already consumed, so the rest of the
  // stream is what counts.
  if (static_cast<int64_t>(n) > FStream.Size() - FStream.Position()) throw EReadError("Stream read error");
  return n;
}

void TReader::InvalidValue(const std::string& name) const {
  throw EReadError(Format("Error reading %s.%s: Invalid property value", FClassName, name));
}

std::string TReader::ReadHeader() {
  char signature[sizeof kSignature];
  FStream.ReadBuffer(signature, sizeof signature);
  if (std::string_view(signature, sizeof signature) != std::string_view(kSignature, sizeof kSignature))
    throw EReadError("Invalid stream format");
  return ReadShortString();
}

// Stores the definition without touching the stream; a later declaration with the same name
// replaces the earlier one.
void TReader::Define(const std::string& fullName, TPropertyDef def) { FDefs[fullName] = std::move(def); }

void TReader::ReadProperties(TPersistent& object) {
  // An earlier read that ended in an exception may have left definitions behind. All declarations
  // must be in place before the first name is looked up.
  FDefs.clear();
  FClassName = object.ClassName();
  DefineAll(object);
  for (;;) {
    const std::string name = ReadShortString();
    if (name.empty()) break;
    const auto it = FDefs.find(name);
    if (it == FDefs.end())
      throw EReadError(Format("Error reading %s.%s: Property %s does not exist", FClassName, name, name));
    const TPropertyDef& def = it->second;
    // Each setter runs as soon as its value is read, so an error further on leaves the earlier
    // properties already changed.
    const uint8_t tag = FStream.ReadByte();
    switch (def.Kind) {
      case TKind::pkInteger:
        if (tag != vaInt32) InvalidValue(name);
        def.SetInt(static_cast<int32_t>(FStream.ReadDWord()));
        break;
      case TKind::pkBoolean:
        if (tag != vaFalse && tag != vaTrue) InvalidValue(name);
        def.SetInt(tag == vaTrue ? 1 : 0);
        break;
      case TKind::pkEnum: {
        if (tag != vaIdent) InvalidValue(name);
        const std::string ident = ReadShortString();
        // The position of the first matching name becomes the ordinal, so the stream does not
        // depend on the order of the names.
        size_t i = 0;
        while (i < def.EnumNames.size() && !SameText(def.EnumNames[i], ident)) ++i;
        if (i == def.EnumNames.size()) InvalidValue(name);
        def.SetInt(static_cast<int32_t>(i));
        break;
      }
      case TKind::pkString: {
        if (tag != vaString) InvalidValue(name);
        std::string v(ReadLength(), '\0');
        FStream.ReadBuffer(v.data(), static_cast<int64_t>(v.size()));
        def.SetString(v);
        break;
      }
      // The block is copied into its own stream, so ReadData cannot run into the next property,
      // and bytes it leaves unread do no harm to the loop.
      case TKind::pkBinary: {
        if (tag != vaBinary) InvalidValue(name);
        TMemoryStream data;
        const uint32_t n = ReadLength();
        if (n > 0) data.CopyFrom(FStream, n);  // CopyFrom(.., 0) would copy everything
        data.SetPosition(0);
        if (def.ReadData) def.ReadData(data);
        break;
      }
    }
  }
  // Drops the accessors, which may refer to the object just read.
  FDefs.clear();
}

void TReader::ReadObject(TPersistent& object) {
  // The class name in the header is skipped, not compared with the object's class.
  ReadHeader();
  ReadProperties(object);
}

std::unique_ptr<TPersistent> TReader::ReadNewObject() {
  const std::string className = ReadHeader();
  const TPersistentFactory factory = FindClass(className);
  if (!factory) throw EClassNotFound(Format("Class %s not found", className));
  std::unique_ptr<TPersistent> object = factory();
  // The header is already consumed, so this calls ReadProperties and not ReadObject. If reading
  // throws, the unique_ptr frees the new object.
  ReadProperties(*object);
  return object;
}

void WriteObjectToStream(TStream& stream, TPersistent& object) { TWriter(stream).WriteObject(object); }

void ReadObjectFromStream(TStream& stream, TPersistent& object) { TReader(stream).ReadObject(object); }

}  // namespace qb
