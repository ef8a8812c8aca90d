// Small helpers of the element tree and attribute tests: documents from a
// body text, elements by id, and the message of a failing call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGBase.h"

namespace qb::test {

// The root of "<svg svgAttributes>body</svg>", loaded and prepared.
inline std::unique_ptr<TSVGRootObj> Load(const std::string& body, const std::string& svgAttributes = "") {
  auto root = std::make_unique<TSVGRootObj>();
  root->LoadFromText("<svg xmlns=\"http://www.w3.org/2000/svg\" " + svgAttributes + ">" + body + "</svg>");
  return root;
}

inline TSVGElementObj& ById(TSVGRootObj& root, const char* id) {
  TSVGElementObj* e = root.FindByID(id);
  if (!e) throw Exception(std::string("no element ") + id);
  return *e;
}

// The message of the library exception f raises; empty when it raises none.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace qb::test
