// Where the graphic classes get TPersistent and the filer from.
#pragma once

#if __has_include("platform/rtl/Persistence.h")
#include "platform/rtl/Persistence.h"
#else
// Until the run-time library's persistence lands: the smallest form of it the
// graphic classes compile against.
#include <functional>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace qb {
class TPersistent;
class TFiler {
public:
  virtual ~TFiler() = default;
  virtual void DefineBinaryProperty(const std::string& name, std::function<void(TStream&)> readData,
                                    std::function<void(TStream&)> writeData, bool hasData) = 0;
};
class TPersistent {
public:
  virtual ~TPersistent() = default;
  virtual void Assign(const TPersistent& source) { source.AssignTo(*this); }
  virtual std::string ClassName() const { return "TPersistent"; }
  virtual void AssignTo(TPersistent& dest) const {
    throw EConvertError(Format("Cannot assign a %s to a %s", ClassName(), dest.ClassName()));
  }

protected:
  virtual void DefineProperties(TFiler&) {}
};
}  // namespace qb
#endif
