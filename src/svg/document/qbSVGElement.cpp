/*
 * Builds the element tree from XML, finds attribute values through style blocks and ancestors, and
 * computes bounds and matrices over the tree. ReadIn creates the elements and fills their inline
 * and attribute blocks; ConstructStyleSequence then lists the blocks that apply, strongest first.
 * GetAttrObj makes an attribute object on first request, reads it from that list and keeps it, so
 * the list has to be built before values are asked for. Subtree walks use explicit stacks, so
 * their call depth does not grow with the document. Bounds are computed children first, matrices
 * parents first.
 */
#include "svg/document/qbSVGElement.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/rtl/SysUtils.h"
#include "svg/document/qbSVGBase.h"
#include "svg/document/qbSVGHelpersXML.h"
#include "svg/document/qbSVGText.h"
#include "svg/style/qbSVGPaint.h"
#include "svg/style/qbSVGPath.h"

namespace qb {

namespace {

// The element factory: the class of each element kind that the XML
// vocabulary creates (null for kinds that are not created from a tag).
using TElementFactory = std::unique_ptr<TSVGElementObj> (*)();

// Each instance is a plain function whose address fits TElementFactory; the pointer to T converts
// to the base class on return.
template <typename T>
std::unique_ptr<TSVGElementObj> Make() {
  return std::make_unique<T>();
}

// The rows are positional: each must stand at the numeric value of its kind. Too few rows would
// still compile and leave null entries at the end, and ReadIn calls the entry without testing it,
// after handling the null kinds itself.
constexpr TEnumArray<TSVGElement, TElementFactory, SVGElementCount> ElementFactory = {{
    nullptr,                    // el_PathElement
    nullptr,                    // el_PlainText
    Make<Tel_a>,                // el_a
    Make<Tel_circle>,           // el_circle
    Make<Tel_clipPath>,         // el_clipPath
    Make<Tel_defs>,             // el_defs
    Make<Tel_ellipse>,          // el_ellipse
    Make<Tel_g>,                // el_g
    Make<Tel_image>,            // el_image
    Make<Tel_line>,             // el_line
    Make<Tel_linearGradient>,   // el_linearGradient
    Make<Tel_path>,             // el_path
    Make<Tel_pattern>,          // el_pattern
    Make<Tel_polygon>,          // el_polygon
    Make<Tel_polyline>,         // el_polyline
    Make<Tel_radialGradient>,   // el_radialGradient
    Make<Tel_rect>,             // el_rect
    Make<Tel_stop>,             // el_stop
    nullptr,                    // el_style
    Make<Tel_svg>,              // el_svg
    Make<Tel_switch>,           // el_switch
    Make<Tel_text>,             // el_text
    Make<Tel_textPath>,         // el_textPath
    Make<Tel_tspan>,            // el_tspan
    Make<Tel_use>,              // el_use
}};

// IsRoot is asked before the static_cast, so a null or a non-root element gives null instead of a
// wrongly typed pointer.
TSVGRootObj* AsRoot(TSVGElementObj* e) noexcept { return e && e->IsRoot() ? static_cast<TSVGRootObj*>(e) : nullptr; }

// Being noreturn, it can end the default branch of a switch in a function that must return a
// value.
[[noreturn]] void WrongDirection() { throw Exception("Wrong Direction"); }

// For 300 by 400 this is sqrt(125000), about 353.6; for a square it is the side itself.
float Diagonal(float w, float h) { return std::sqrt((w * w + h * h) / 2); }

}  // namespace

// ================================================================ construction and tree

TSVGElementObj::TSVGElementObj() = default;

// Left to its own destructor, FItems would destroy the tree recursively, one nested call per
// level. Emptying it by loop first keeps a deep document from using up the call stack.
TSVGElementObj::~TSVGElementObj() { ClearItems(); }

// Sets the starting set of supported attributes. An image, for example, has no eoBaseSet and gets
// only the twelve of its own row, so asking it for fill throws in GetAttrObj unless
// SetIsAttrEnabled has added it.
void TSVGElementObj::ConstructAttributes(TSVGElement Element) {
  FElement = Element;
  FIsAttrEnabled = SVGElement[Element].Attributes;
  if (IsOpt(eoBaseSet)) FIsAttrEnabled += BaseAttributes;
}

void TSVGElementObj::FreeSubtree(std::unique_ptr<TSVGElementObj> Top) noexcept {
  // Children are moved onto a work list before their parent goes, so no
  // destructor ever runs with a subtree below it.
  TItemList work;
  work.push_back(std::move(Top));
  while (!work.empty()) {
    std::unique_ptr<TSVGElementObj> e = std::move(work.back());
    work.pop_back();
    if (!e) continue;
    for (auto& child : e->FItems) work.push_back(std::move(child));
    // Only moved-from null pointers are left here. With the list empty, the ClearItems call in the
    // destructor of e finds nothing to do when e goes out of scope at the end of this round.
    e->FItems.clear();
  }
}

void TSVGElementObj::ClearItems() {
  while (!FItems.empty()) {
    // The child leaves the list before it is freed, so FItems never holds an element that is being
    // destroyed.
    std::unique_ptr<TSVGElementObj> last = std::move(FItems.back());
    FItems.pop_back();
    FreeSubtree(std::move(last));
  }
}

// Frees the child with its whole subtree; later siblings move down by one, so indexes taken
// earlier no longer fit.
void TSVGElementObj::DeleteItem(int Index) {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  std::unique_ptr<TSVGElementObj> item = std::move(FItems[static_cast<size_t>(Index)]);
  FItems.erase(FItems.begin() + Index);
  FreeSubtree(std::move(item));
}

// Takes ownership and links the child to this tree; the returned pointer is not owning. Only the
// child itself is linked: elements already below it keep the root, pattern and host they had,
// which is why trees here are built from the top down.
TSVGElementObj* TSVGElementObj::AddItem(std::unique_ptr<TSVGElementObj> Child) {
  TSVGElementObj* c = Child.get();
  c->FParent = this;
  c->FRoot = FRoot;
  // A child that already has a pattern keeps it; this matters for a pattern element, which counts
  // as its own pattern.
  if (!c->FPattern) c->FPattern = FPattern;
  // The host is the nearest svg above the child, so a nested svg has the outer one as its host,
  // not itself.
  c->FHostSVG = FElement == el_svg ? this : FHostSVG;
  FItems.push_back(std::move(Child));
  return c;
}

TSVGElementObj* TSVGElementObj::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[static_cast<size_t>(Index)].get();
}

// Position among the siblings, found by a linear search; -1 for an element without a parent.
int TSVGElementObj::SerialNumber() const noexcept {
  if (!FParent) return -1;
  for (size_t i = 0; i < FParent->FItems.size(); ++i)
    if (FParent->FItems[i].get() == this) return static_cast<int>(i);
  return -1;
}

// An element counts as its own descendant here, and a null Ancestor gives false.
bool TSVGElementObj::IsSelfOrDescendantOf(const TSVGElementObj* Ancestor) const noexcept {
  for (const TSVGElementObj* e = this; e; e = e->FParent)
    if (e == Ancestor) return true;
  return false;
}

// The stack holds raw pointers to elements still to be visited, so Visit may change what lies
// below e but must not free e itself or its later siblings.
template <typename F>
void TSVGElementObj::ForEachPreOrder(F&& Visit) {
  // Visit(e) answers whether to descend into e's children; it may rebuild
  // e's children (they are taken after the visit).
  std::vector<TSVGElementObj*> stack{this};
  while (!stack.empty()) {
    TSVGElementObj* e = stack.back();
    stack.pop_back();
    if (!Visit(*e)) continue;
    // Pushed last to first, so that the first child is popped next: children A, B go on as B, A
    // and are visited as A, B.
    for (auto it = e->FItems.rbegin(); it != e->FItems.rend(); ++it) stack.push_back(it->get());
  }
}

// With duplicate ids the first element in document order wins. An empty id is refused because
// elements without an id have an empty FID and would match.
TSVGElementObj* TSVGElementObj::FindByID(std::string_view SoughtID) {
  if (SoughtID.empty()) return nullptr;
  TSVGElementObj* found = nullptr;
  ForEachPreOrder([&](TSVGElementObj& e) {
    // The walk cannot be broken off, so after a hit the elements still on the stack are only
    // popped, not searched.
    if (found) return false;
    if (e.FID == SoughtID) {
      found = &e;
      return false;
    }
    return true;
  });
  return found;
}

namespace {

// The sum of Measure over the subtree of Top; summing stops once it passes
// Limit. With SkipUseCopies the copies below use elements do not count.
template <typename M>
size_t SumSubtree(const TSVGElementObj& Top, size_t Limit, bool SkipUseCopies, M Measure) {
  size_t n = 0;
  std::vector<const TSVGElementObj*> stack{&Top};
  // The result may pass Limit by the last measure added, so a caller learns only that the limit
  // was exceeded, not by how much. Counting elements with Limit 10 stops at 11.
  while (!stack.empty() && n <= Limit) {
    const TSVGElementObj* e = stack.back();
    stack.pop_back();
    n += Measure(*e);
    // The use element itself has been counted above; only what lies below it is left out, even
    // when Top is the use.
    if (SkipUseCopies && e->Element() == el_use) continue;
    for (int i = 0; i < e->Count(); ++i) stack.push_back(e->Items(i));
  }
  return n;
}

}  // namespace

// The element itself is included, so a leaf has size 1.
size_t TSVGElementObj::SubtreeSize(size_t Limit, bool SkipUseCopies) const {
  return SumSubtree(*this, Limit, SkipUseCopies, [](const TSVGElementObj&) { return size_t{1}; });
}

size_t TSVGElementObj::ApproxMemory() const noexcept {
  // What one attribute object and one declaration take with their heap
  // blocks, rounded up (an attribute object holds only its own kind of
  // value); the object itself with the fields of the larger element classes.
  constexpr size_t AttributeObjectCost = 160;
  constexpr size_t DeclarationCost = 96;
  constexpr size_t ObjectCost = sizeof(TSVGElementObj) + 256;
  // The vectors are charged by capacity, since reserved slots take memory even while unused;
  // attribute objects are charged by how many exist.
  size_t n = ObjectCost + FAttrObj.capacity() * sizeof(FAttrObj[0]) + FAttrObj.size() * AttributeObjectCost;
  n += static_cast<size_t>(FInlineStyle.Count() + FAttributeStyle.Count()) * DeclarationCost;
  n += FStylesApplyingSequence.capacity() * sizeof(void*) + FItems.capacity() * sizeof(void*);
  n += FID.capacity();
  for (const std::string& c : FClasses) n += sizeof(std::string) + c.capacity();
  return n;
}

// Limit is in bytes here, and the sum may go over it by the cost of one element.
size_t TSVGElementObj::SubtreeMemory(size_t Limit, bool SkipUseCopies) const {
  return SumSubtree(*this, Limit, SkipUseCopies, [](const TSVGElementObj& e) { return e.ApproxMemory(); });
}

// The new object is linked into Parent before any content is copied, because AssignTo works out
// FPattern from the parent.
TSVGElementObj* TSVGElementObj::New(TSVGElementObj& Parent) const { return Parent.AddItem(NewObj()); }

void TSVGElementObj::CopyInto(const TSVGElementObj& Source, TSVGElementObj& Copy, bool SkipUseCopies) {
  // Children of each copied element are created in order before any of
  // them is descended into, so the copy keeps the document order.
  Copy.Assign(Source);
  std::vector<std::pair<const TSVGElementObj*, TSVGElementObj*>> stack{{&Source, &Copy}};
  while (!stack.empty()) {
    // The pair is copied out, not referenced, because pop_back and the later emplace_back would
    // leave a reference dangling.
    auto [src, dst] = stack.back();
    stack.pop_back();
    const size_t first = stack.size();
    // The use has already been assigned its own attributes by now; only its children are not
    // copied.
    if (SkipUseCopies && src->FElement == el_use) continue;
    for (const auto& child : src->FItems) {
      TSVGElementObj* c = child->New(*dst);
      c->Assign(*child);
      stack.emplace_back(child.get(), c);
    }
    // Turns round only the pairs pushed for this element, from index first on, so its first child
    // is popped next while the pairs waiting below stay as they are.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
}

// Parent must not be this element or lie below it: the copy would then turn up among the source's
// own children and be copied into itself without end.
TSVGElementObj* TSVGElementObj::Clone(TSVGElementObj& Parent) const {
  TSVGElementObj* copy = New(Parent);
  CopyInto(*this, *copy, false);
  return copy;
}

// Use elements in the copy arrive without children, to be built when ClarifyUses reaches them. If
// Parent is a use inside the cloned subtree, copying still ends, because the walk does not descend
// into a use.
TSVGElementObj* TSVGElementObj::CloneForUse(TSVGElementObj& Parent) const {
  TSVGElementObj* copy = New(Parent);
  CopyInto(*this, *copy, true);
  return copy;
}

// The caller owns the copy. It gets no parent, root or host from the source, since AssignTo does
// not copy those links.
std::unique_ptr<TSVGElementObj> TSVGElementObj::CloneDetached() const {
  std::unique_ptr<TSVGElementObj> copy = NewObj();
  CopyInto(*this, *copy, false);
  return copy;
}

void TSVGElementObj::AssignStylesApplyingSequenceTo(TSVGElementObj& Dest) const {
  // The copy's own inline and attribute blocks stand in for the source's,
  // so the copy never refers to blocks of an element that may go before it.
  Dest.FStylesApplyingSequence.clear();
  for (const TkqCSSStyle* s : FStylesApplyingSequence) {
    if (s == &FInlineStyle)
      s = &Dest.FInlineStyle;
    else if (s == &FAttributeStyle)
      s = &Dest.FAttributeStyle;
    // Any other block is a rule found through the root and is shared by pointer, so the rules have
    // to outlive both elements.
    Dest.FStylesApplyingSequence.push_back(s);
  }
}

// Copies the element's own state but not its children, which CopyInto handles. A destination that
// is not an element, or is this element, is left unchanged without an error.
void TSVGElementObj::AssignTo(TPersistent& Dest) const {
  auto* d = dynamic_cast<TSVGElementObj*>(&Dest);
  if (!d || d == this) return;
  d->FID = FID;
  if (d->FParent && d->FPattern != d)  // a pattern stays its own pattern
    d->FPattern = d->FParent->FElement == el_pattern ? d->FParent : d->FParent->FPattern;
  AssignStylesApplyingSequenceTo(*d);
  d->FIsAttrEnabled = FIsAttrEnabled;
  d->FreeAttributeObjects();
  for (const auto& [a, obj] : FAttrObj) {
    // An object still at its default is left out; if the copy is asked for that attribute,
    // GetAttrObj makes a new one from the copied sequence.
    if (!FIsAttrEnabled.Contains(a) || obj->IsDefault()) continue;
    // Created with the copy as its owner and only then given the value, so the new object does not
    // belong to the source element.
    std::unique_ptr<TSVGAttributeObj> copy = CreateAttribute(*d, a);
    copy->Assign(*obj);
    d->FAttrObj.emplace_back(a, std::move(copy));
  }
  // Both blocks are refilled in place, so the pointers to them that were put in the sequence above
  // stay valid.
  d->FInlineStyle.Clear();
  d->FInlineStyle.Assign(FInlineStyle);
  d->FAttributeStyle.Clear();
  d->FAttributeStyle.Assign(FAttributeStyle);
  d->FClasses = FClasses;
  // These results are taken over as they stand. Matrices depend on the ancestors, so a copy under
  // another parent needs CalculateMatrices to run again.
  d->FSwitchedOn = FSwitchedOn;
  d->FCompleteMatrix = FCompleteMatrix;
  d->FInnerMatrix = FInnerMatrix;
  d->FObjBounds = FObjBounds;
}

// References handed out by GetAttrObj become invalid here; the next request for an attribute reads
// the cascade again.
void TSVGElementObj::FreeAttributeObjects() noexcept { FAttrObj.clear(); }

void TSVGElementObj::Clear() {
  ClearItems();
  FClasses.clear();
  FInlineStyle.Clear();
  FAttributeStyle.Clear();
  // The list goes together with the blocks it points to; with an empty list, later requests find
  // no value to read.
  FStylesApplyingSequence.clear();
  FreeAttributeObjects();
  FID.clear();
}

// ================================================================ reading

void TSVGElementObj::ReadClasses(std::string_view Text) {
  FClasses.clear();
  size_t p = 0;
  while (p < Text.size()) {
    // Names are separated by any XML white space.
    const size_t blank = std::min(Text.find_first_of(" \t\r\n", p), Text.size());
    // Neighbouring blanks give empty pieces, which are dropped. In "a  b" with two blanks the
    // pieces are "a", an empty one and "b"; the last has no blank after it, so p moves past the
    // end and the loop stops.
    std::string entry = Trim(Text.substr(p, blank - p));
    if (!entry.empty()) FClasses.push_back(std::move(entry));
    p = blank + 1;
  }
}

// Names other than style and class go to the attribute block without a check against the element's
// kind; whether the kind supports one is tested only when GetAttrObj is asked for it.
void TSVGElementObj::ReadOwnAttributes(TkqSVGXMLItem& Item) {
  FID = Item.GetAttributes("id");
  const TkqSVGAttributeNodes& nodes = Item.GetAttributeNodes();
  for (int i = 0; i < nodes.GetCount(); ++i) {
    const std::string_view name = nodes.GetName(i);
    const std::string_view value = nodes.GetValue(i);
    if (name == "style")
      FInlineStyle.SetValuesFromText(value);
    else if (name == "class")
      ReadClasses(value);
    else
      FAttributeStyle.SetStyle(name, value);
  }
}

void TSVGElementObj::ReadIn(TkqSVGXMLItem& Item) {
  ReadOwnAttributes(Item);
  if (!IsOpt(eoHaveChild)) return;
  // Pre-order over the items, so that style elements reach the sheet in
  // document order; each frame remembers the next child to look at.
  struct TFrame {
    TSVGElementObj* Element;
    TkqSVGXMLItem* Item;
    size_t Next;
  };
  std::vector<TFrame> stack{{this, &Item, 0}};
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    const TqbXMLItem::TItemList& children = frame.Item->Items();
    if (frame.Next >= children.size()) {
      stack.pop_back();
      continue;
    }
    // The index and parent are copied out of the frame because the push_back at the end of the
    // round may move the stack's storage and leave the frame reference dangling.
    const size_t index = frame.Next++;
    TSVGElementObj* parent = frame.Element;
    auto* node = dynamic_cast<TkqSVGXMLItem*>(children[index].get());
    TSVGElement kind;
    // A node with an unknown tag gets no frame, so everything below it is passed over as well.
    if (!node || !IsElementByName(node->GetNodeName(), kind)) continue;
    TSVGElementObj* created = nullptr;
    // ElementFactory has a null entry for this kind, so it must not get as far as the call below.
    if (kind == el_PathElement) continue;
    if (kind == el_PlainText) {
      created = TSVGCustomText::CreatePlainText(*parent, node->Text(), static_cast<int>(index),
                                                static_cast<int>(children.size()));
    } else if (kind == el_style) {
      // A style node becomes no element: its content goes to the root's sheet, and without a root
      // it is dropped.
      if (TSVGRootObj* root = AsRoot(FRoot)) root->ReadStyle(*node);
      continue;
    } else {
      created = parent->AddItem(ElementFactory[kind]());
    }
    if (!created) continue;
    created->ReadOwnAttributes(*node);
    // The new frame goes on top, so this child's whole subtree is read before its next sibling.
    // Kinds without eoHaveChild, such as rect or use, keep their attributes, but their XML
    // children are ignored.
    if (created->IsOpt(eoHaveChild)) stack.push_back({created, node, 0});
  }
}

// ================================================================ cascade and attribute objects

void TSVGElementObj::ConstructStyleSequence() {
  // Earlier blocks win. For a rect with id "a" and class "b" the order is inline style, "rect#a",
  // "#a", ".b", "rect", "*" and last the attributes.
  FStylesApplyingSequence.clear();
  // Missing and empty blocks are left out, so an empty sequence means that nothing at all is
  // given; GetValueFromStyles and MayBeGiven rely on that.
  auto add = [this](const TkqCSSStyle* s) {
    if (s && s->Count() > 0) FStylesApplyingSequence.push_back(s);
  };
  add(&FInlineStyle);
  if (const TSVGRootObj* root = AsRoot(FRoot)) {
    const std::string_view tag = ElementName();
    if (!FID.empty()) {
      std::string name;
      name.append(tag).append("#").append(FID);
      add(root->FindRule(name));
      // Cutting off the tag turns "rect#a" into "#a", the rule for the id on any element.
      add(root->FindRule(name.substr(tag.size())));
    }
    // Classes are added in the order they were written, so on a conflict the first class named
    // wins.
    for (const std::string& c : FClasses) add(root->FindRule("." + c));
    add(root->FindRule(tag));
    add(root->FindRule("*"));
  }
  // This block has to stay last: GetValueFromStyles takes the back of the sequence as the
  // attribute block.
  add(&FAttributeStyle);
}

void TSVGElementObj::GetValueFromStyles(TSVGAttributeObj& Attr) const {
  if (FStylesApplyingSequence.empty()) return;
  if (Attr.IsCSS()) {
    // A block whose declaration cannot be read does not end the search; the next weaker block gets
    // its turn.
    for (const TkqCSSStyle* s : FStylesApplyingSequence)
      if (Attr.IsCanReadSVGValue(*s)) return;
    return;
  }
  // Values that CSS may not give come from the XML attributes alone. When that block has entries
  // it is the last in the sequence, so back() is the attribute block and not a rule.
  if (FAttributeStyle.Count() > 0) Attr.IsCanReadSVGValue(*FStylesApplyingSequence.back());
}

// Enabling makes no object, since GetAttrObj does that on demand. Disabling also destroys the
// existing object, so references to it become invalid.
void TSVGElementObj::SetIsAttrEnabled(TSVGAttribute a, bool Value) {
  if (Value) {
    FIsAttrEnabled.Include(a);
    return;
  }
  FIsAttrEnabled.Exclude(a);
  std::erase_if(FAttrObj, [a](const auto& p) { return p.first == a; });
}

TSVGAttributeObj* TSVGElementObj::FindAttrObj(TSVGAttribute a) const noexcept {
  for (const auto& [attr, obj] : FAttrObj)
    if (attr == a) return obj.get();
  return nullptr;
}

// Finds or makes the object for an attribute. The first request reads the cascade; later ones
// return the same object, even if the style blocks have changed since.
TSVGAttributeObj& TSVGElementObj::GetAttrObj(TSVGAttribute a) {
  if (!FIsAttrEnabled.Contains(a))
    throw Exception(Format("Unsupported: \"%s.%s\"", ElementName(), SVGAttribute[a].Name));
  if (TSVGAttributeObj* obj = FindAttrObj(a)) return *obj;
  std::unique_ptr<TSVGAttributeObj> created = CreateAttribute(*this, a);
  // The reference is to the heap object, not to the vector slot, so it stays valid when FAttrObj
  // grows.
  TSVGAttributeObj& ref = *created;
  FAttrObj.emplace_back(a, std::move(created));
  GetValueFromStyles(ref);
  return ref;
}

// Looks only at objects already made. An attribute nobody has asked for counts as default here
// even if a style gives it a value; atIsDefault reads the cascade first.
bool TSVGElementObj::IsAttrDefault(TSVGAttribute a) const noexcept {
  const TSVGAttributeObj* obj = FindAttrObj(a);
  return !obj || obj->IsDefault();
}

// A cheap test that makes no object. False means that nothing gives the attribute; true may still
// end in the default, because the value behind the key is not parsed here.
bool TSVGElementObj::MayBeGiven(TSVGAttribute a) const noexcept {
  if (FindAttrObj(a)) return true;
  if (FStylesApplyingSequence.empty()) return false;
  const std::string_view name = SVGAttribute[a].Name;
  // CSS has no say for this kind, so only the XML attribute counts: "x" in the inline style of a
  // text element is ignored, while on a rect it is considered.
  if (!SVGAttribute[a].CSS.Contains(FElement)) return FAttributeStyle.Count() > 0 && FAttributeStyle.IsHasKey(name);
  for (const TkqCSSStyle* s : FStylesApplyingSequence)
    if (s->IsHasKey(name)) return true;
  return false;
}

// ================================================================ typed accessors

TSVGElementObj* TSVGElementObj::SelfOrAncestorWith(TSVGAttribute a) noexcept {
  // Elements that do not support the attribute are stepped over, as an image is for fill; null
  // when no element up to the top supports it.
  TSVGElementObj* e = this;
  while (e && !e->FIsAttrEnabled.Contains(a)) e = e->FParent;
  return e;
}

TSVGElementObj* TSVGElementObj::InheritFrom(TSVGAttribute a) const noexcept {
  return FParent ? FParent->SelfOrAncestorWith(a) : nullptr;
}

// Gives the neutral factor 1 where GetAttrObj would throw, so the opacity products can pass
// through kinds such as image, which has no fill-opacity.
float TSVGElementObj::atAlpha(TSVGAttribute a) {
  return FIsAttrEnabled.Contains(a) ? GetAttrObj(a).GetAlpha() : 1;
}

// These accessors create the object when needed, and throw for an attribute the element does not
// support.
bool TSVGElementObj::atIsDefault(TSVGAttribute a) { return GetAttrObj(a).IsDefault(); }
bool TSVGElementObj::atIsPercent(TSVGAttribute a) { return GetAttrObj(a).IsPercent(); }
float TSVGElementObj::atLength(TSVGAttribute a, float Base) { return GetAttrObj(a).GetLength(Base); }
float TSVGElementObj::atLengthAuto(TSVGAttribute a, float Base) { return GetAttrObj(a).GetLengthAuto(Base); }
void TSVGElementObj::atSetLengthAuto(TSVGAttribute a, float Value) { GetAttrObj(a).SetLengthAuto(Value); }
TSingleDynArray TSVGElementObj::atLengthList(TSVGAttribute a) { return GetAttrObj(a).GetLengthList(); }
float TSVGElementObj::atNumber(TSVGAttribute a) { return GetAttrObj(a).GetNumber(); }
std::string TSVGElementObj::atString(TSVGAttribute a) { return GetAttrObj(a).GetString(); }
std::string TSVGElementObj::atURI(TSVGAttribute a) { return GetAttrObj(a).GetURI(); }
TSVGPreserveAspectRatio TSVGElementObj::atPAR() { return GetAttrObj(at_preserveAspectRatio).GetPreserveAspectRatio(); }
TSinglePointDynArray TSVGElementObj::atPoints() { return GetAttrObj(at_points).GetSinglePointDynSrray(); }
TSVGTransform TSVGElementObj::atMatrix(TSVGAttribute a) { return GetAttrObj(a).GetTransform(); }

// The inheritance chains walk up the ancestors in a loop (a chain may be as
// long as the document is deep). An ancestor that does not support the
// attribute is passed over. Get reads one element's value; the walk goes on
// while IsInherit holds and an ancestor is left. At answers the element
// whose value was taken.
template <typename Get, typename IsInherit>
auto Inherited(TSVGElementObj* e, TSVGAttribute a, Get get, IsInherit isInherit, TSVGElementObj** At = nullptr) {
  // The starting element must support the attribute or GetAttrObj throws; the ones after it come
  // from InheritFrom, which answers only elements that do. If the topmost one still says inherit,
  // that value is returned as it is.
  for (;;) {
    auto value = get(e->GetAttrObj(a));
    TSVGElementObj* up = isInherit(value) ? e->InheritFrom(a) : nullptr;
    if (!up) {
      if (At) *At = e;
      return value;
    }
    e = up;
  }
}

float TSVGElementObj::atLengthInherit(TSVGAttribute a) {
  if (a == at_font_size) {
    GetAttrObj(a);  // "Unsupported" where the kind has no font-size
    return ResolveFontSize(*this);
  }
  return Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetLengthInherit(); },
                   [](const TSVGLengthSW& r) { return r.SW == svg_inherit; }).Value;
}

TSingleDynArray TSVGElementObj::atLengthListNoneInherit(TSVGAttribute a) {
  // Unlike Inherited, this starts at the nearest element that supports the attribute, so it does
  // not throw for a kind without it. Both "none" and a chain that runs out give an empty list.
  for (TSVGElementObj* e = SelfOrAncestorWith(a); e; e = e->InheritFrom(a)) {
    TSingleDynArray value;
    const TSVGSpecificWord sw = e->GetAttrObj(a).GetLengthListNoneInherit(value);
    if (sw == svg_inherit) continue;
    if (sw == svg_none) return {};
    return value;
  }
  return {};
}

float TSVGElementObj::atNumberInherit(TSVGAttribute a) {
  return Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetNumberSW(); },
                   [](const TNumberSW& r) { return r.SW == svg_inherit; }).Value;
}

float TSVGElementObj::atFontWeight() {
  // Relative keywords met on the way up apply to the weight found above
  // them, innermost last.
  std::vector<TSVGSpecificWord> relative;
  // Stands when no element on the way up gives an absolute weight. For bolder inside lighter
  // inside 700, the list holds bolder, lighter; read backwards, lighter is applied to 700 and
  // bolder to that result.
  float weight = 400;
  TSVGElementObj* e = this;
  while (e) {
    const TNumberSW r = e->GetAttrObj(at_font_weight).GetFontWeight();
    if (r.SW == kq_noMater) {
      weight = r.Value;
      break;
    }
    if (r.SW != svg_inherit) relative.push_back(r.SW);
    e = e->InheritFrom(at_font_weight);
  }
  for (auto it = relative.rbegin(); it != relative.rend(); ++it) weight = RelativeFontWeight(*it, weight);
  return weight;
}

// Does not walk up for the attribute itself; only currentcolor leads on, to the color property
// with its inheritance.
TSVGColor TSVGElementObj::atColorCurrent(TSVGAttribute a) {
  const TSVGColorSW c = GetAttrObj(a).GetColorCurrent();
  if (c.SW == svg_currentcolor) return atColorInherit(at_color);
  return ToSVGColor(c);
}

TSVGColor TSVGElementObj::atColorInherit(TSVGAttribute a) {
  return ToSVGColor(Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetColorInherit(); },
                              [](const TSVGColorSW& c) { return c.SW == svg_inherit; }));
}

TSVGPaint TSVGElementObj::atPaint(TSVGAttribute a) {
  // Receives the element whose paint was taken. If a group has color red and stroke currentColor,
  // a child with color blue and stroke inherit is stroked red, because color is looked up from the
  // group.
  TSVGElementObj* at = nullptr;
  const TSVGPaint p = Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetPaint(); },
                                [](const TSVGPaint& v) { return v.SW == svg_inherit; }, &at);
  // currentColor means the color of the element that says it.
  if (p.SW == svg_currentcolor) return ToSVGPaint(at->atColorInherit(at_color));
  return p;
}

TSVGSpecificWord TSVGElementObj::atSpecificWord(TSVGAttribute a) {
  return Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetSpecificWord(); },
                   [](TSVGSpecificWord w) { return w == svg_inherit; });
}

TSVGSpecificWordSet TSVGElementObj::atSpecificWordSet(TSVGAttribute a) {
  // A single inherit in the set sends the walk up, and any other words beside it on that element
  // are dropped.
  return Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetSpecificWordSet(); },
                   [](const TSVGSpecificWordSet& s) { return s.Contains(svg_inherit); });
}

std::string TSVGElementObj::atStringInherit(TSVGAttribute a) {
  return Inherited(this, a, [](TSVGAttributeObj& o) { return o.GetStringInherit(); },
                   [](const TSVGStringSW& s) { return s.SW == svg_inherit; }).S;
}

// ================================================================ geometry and predicates

TSingleBounds TSVGElementObj::GetBounds() const {
  // The value is the one stored by ClarifyBounds, so it is current only after that pass. Kinds
  // with neither option, such as defs, have no bounds to give and throw.
  if (!IsOpt(eoSelfBounds) && !IsOpt(eoChildBounds)) throw Exception(std::string(ElementName()) + ".GetBounds");
  return FObjBounds;
}

float TSVGElementObj::GetDiagonal() { return Diagonal(GetWidth(), GetHeight()); }

float TSVGElementObj::GetDirectionalSize(TSVGDirection Direction) {
  switch (Direction) {
    case sdHorizontal: return GetWidth();
    case sdVertical: return GetHeight();
    case sdDiagonal: return GetDiagonal();
    default: WrongDirection();
  }
}

// Measures against the view box of the host svg, where GetDirectionalSize uses the size of the
// element itself.
float TSVGElementObj::GetDirectionalHostSize(TSVGDirection Direction) {
  switch (Direction) {
    case sdHorizontal: return GetHostWidth();
    case sdVertical: return GetHostHeight();
    case sdDiagonal: return GetHostDiagonal();
    default: WrongDirection();
  }
}

bool TSVGElementObj::IsNeedsPainting() {
  // This test also guards the lines below: kinds without eoPaint may lack display, as stop does,
  // and atSpecificWord would then throw.
  if (!IsOpt(eoPaint) || !FSwitchedOn) return false;
  if (atSpecificWord(at_display) == svg_none) return false;
  const TSVGSpecificWord visibility = atSpecificWord(at_visibility);
  return visibility != svg_collapse && visibility != svg_hidden;
}

TSingleBounds TSVGElementObj::CalcUnitedChildrenBounds() const {
  TSingleRect r{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
  for (const auto& child : FItems) {
    // GetBounds throws for kinds that have neither option, so a defs or clipPath child must be
    // skipped.
    if (!child->IsOpt(eoChildBounds) && !child->IsOpt(eoSelfBounds)) continue;
    r = SingleRectUnion(r, ToSingleRect(child->GetBounds()));
  }
  // The starting values are still there when no child contributed; the inside-out rectangle must
  // not get out as a result.
  if (r.Left == FLT_MAX || r.Top == FLT_MAX) return EmptySingleBounds;
  return ToSingleBounds(r);
}

const TSVGCanvasClass* TSVGElementObj::GetCanvasClass() const {
  // The test against this keeps the root from asking itself without end.
  return FRoot && FRoot != this ? FRoot->GetCanvasClass() : nullptr;
}

TSingleBounds TSVGElementObj::CalcSelfBounds() {
  throw Exception(std::string(ElementName()) + ".CalcSelfBounds");
}

// The question is passed on to the enclosing pattern, and outside a pattern there is no factor to
// give.
float TSVGElementObj::GetPatternFactor() {
  if (IsInPattern()) return FPattern->GetPatternFactor();
  throw Exception("GetPatternFactor outside <pattern>");
}

bool TSVGElementObj::GetIsFullOpacity() const {
  return FRoot && FRoot != this ? FRoot->GetIsFullOpacity() : false;
}

float TSVGElementObj::GetHostWidth() {
  // The cast relies on AddItem, which sets the host only to an element of kind el_svg. Without a
  // host the size is 0.
  return FHostSVG ? static_cast<Tel_svg*>(FHostSVG)->GetViewBoxWidth() : 0;
}

float TSVGElementObj::GetHostHeight() {
  return FHostSVG ? static_cast<Tel_svg*>(FHostSVG)->GetViewBoxHeight() : 0;
}

float TSVGElementObj::GetHostDiagonal() {
  return FHostSVG ? static_cast<Tel_svg*>(FHostSVG)->GetViewBoxDiagonal() : 0;
}

float TSVGElementObj::GetWidth() { return FObjBounds.Width; }
float TSVGElementObj::GetHeight() { return FObjBounds.Height; }

TSVGTransform TSVGElementObj::GetTransform() {
  // Most elements have no transform: no object is made to say so.
  return FIsAttrEnabled.Contains(at_transform) && MayBeGiven(at_transform) ? atMatrix(at_transform) : tmIdentity();
}

// A view box on the pattern takes precedence: patternContentUnits matters only when viewBox is at
// its default.
bool TSVGElementObj::IsForceLengthToPercent() {
  if (!IsInPattern()) return false;
  // The pattern's cascade decides, whether or not its view box was read yet.
  return FPattern->atIsDefault(at_viewBox) &&
         FPattern->atSpecificWord(at_patternContentUnits) == svg_objectBoundingBox;
}

// fill-opacity (or stroke-opacity) and opacity multiply down the tree; the
// chain ends at the root (which adds its external opacity) or at a pattern.
float TSVGElementObj::OpacityChain(TSVGAttribute Own) {
  if (GetIsFullOpacity()) return 1;
  float result = 1;
  for (TSVGElementObj* e = this; e; e = e->FParent) {
    // An element with fill-opacity 0.5 and opacity 0.5, in a group with opacity 0.5, gives 0.25 *
    // 0.5 = 0.125. The element that ends the chain still adds its own two factors before its end
    // value.
    result *= e->atAlpha(Own) * e->atAlpha(at_opacity);
    if (e->IsOpacityChainEnd()) return result * e->OpacityChainEnd();
  }
  return result;
}

// One step of OpacityChain for a caller that already has the parent's product: own 0.5 with a
// parent at 0.25 gives 0.125. At a chain end the parent's product is ignored, as the loop there
// would stop.
float TSVGElementObj::OpacityFromParent(TSVGAttribute Own, float ParentProduct) {
  if (GetIsFullOpacity()) return 1;
  // Skips making attribute objects for elements that say nothing about opacity, which would give a
  // factor of 1 anyway.
  auto alpha = [this](TSVGAttribute a) { return MayBeGiven(a) ? atAlpha(a) : 1.0f; };
  const float own = alpha(Own) * alpha(at_opacity);
  return own * (IsOpacityChainEnd() ? OpacityChainEnd() : ParentProduct);
}

float TSVGElementObj::CalcFillOpacity() { return OpacityChain(at_fill_opacity); }
float TSVGElementObj::CalcStrokeOpacity() { return OpacityChain(at_stroke_opacity); }

// Has to run before the affected values are requested, since an attribute object already made is
// not read again.
void TSVGElementObj::ClarifyOwnShorthandProperties() { SplitShorthandProperties(FInlineStyle, css_font); }

// ================================================================ passes

void TSVGElementObj::ClarifyShorthandProperties() {
  ForEachPreOrder([](TSVGElementObj& e) {
    e.ClarifyOwnShorthandProperties();
    return true;
  });
}

void TSVGElementObj::ClarifyStyleSequences() {
  ForEachPreOrder([](TSVGElementObj& e) {
    e.ConstructStyleSequence();
    return true;
  });
}

void TSVGElementObj::ClarifyUses() {
  // A use builds its copy when reached; the walk then goes on into the copy,
  // so the uses inside it get their own copies without nested passes.
  TSVGRootObj* root = AsRoot(FRoot);
  if (root) root->InvalidateIDIndex();
  ForEachPreOrder([](TSVGElementObj& e) {
    if (e.FElement == el_use) e.BuildUseCopy();
    return true;
  });
  // Copied elements carry the ids of their sources, so an index made during the walk may no longer
  // fit the finished tree.
  if (root) root->InvalidateIDIndex();
}

void TSVGElementObj::ConstructPathes() {
  ForEachPreOrder([this](TSVGElementObj& e) {
    e.ConstructPath();
    // A pattern met on the way gets its own ConstructPath, but its content is left alone unless
    // the pass was started on that pattern.
    return e.FElement != el_pattern || &e == this;
  });
}

void TSVGElementObj::SwitchAll() {
  ForEachPreOrder([this](TSVGElementObj& e) {
    // Parents come first, so SwitchChildren has already decided about e when it is reached, and a
    // subtree switched off is not entered. The starting element is handled whatever its own state.
    if (&e != this && !e.FSwitchedOn) return false;
    e.SwitchChildren();
    return true;
  });
}

void TSVGElementObj::ClarifyBounds() {
  // Reverse pre-order visits every child before its parent.
  std::vector<TSVGElementObj*> order;
  ForEachPreOrder([&order](TSVGElementObj& e) {
    order.push_back(&e);
    return true;
  });
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TSVGElementObj& e = **it;
    // With children, the union is taken and then widened by the element's own bounds if it has
    // any. An svg has only bounds of its own and ignores its children here, and an empty group
    // matches neither branch and keeps its old bounds.
    if (e.IsOpt(eoChildBounds) && !e.FItems.empty()) {
      e.FObjBounds = e.CalcUnitedChildrenBounds();
      if (e.IsOpt(eoSelfBounds)) e.FObjBounds = SingleBoundsUnion(e.FObjBounds, e.CalcSelfBounds());
    } else if (e.IsOpt(eoSelfBounds)) {
      e.FObjBounds = e.CalcSelfBounds();
    }
  }
}

void TSVGElementObj::CalcMatrix() {
  // The chain from this element up to the first pattern (itself included)
  // or the top, applied from its far end down to this element.
  std::vector<TSVGElementObj*> chain;
  for (TSVGElementObj* p = this; p; p = p->FParent) {
    chain.push_back(p);
    if (p->FElement == el_pattern) break;
  }
  FCompleteMatrix = tmIdentity();
  FInnerMatrix = tmIdentity();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TSVGElementObj* p = *it;
    const TSVGTransform t = p->GetTransform();
    // The inner matrix starts afresh at each svg, while the complete one runs on. For a rect in an
    // svg in a group, complete is rect * svg * group, but inner is the rect's transform alone.
    FInnerMatrix = p->FElement == el_svg ? tmIdentity() : tmMultiply(t, FInnerMatrix);
    FCompleteMatrix = tmMultiply(t, FCompleteMatrix);
  }
}

void TSVGElementObj::ComputeMatrixFrom(const TSVGElementObj* Parent) {
  // The parent's matrices are current (computed just before), except a
  // pattern's, whose chain ends at its own transform.
  const TSVGTransform t = GetTransform();
  TSVGTransform parentComplete = Parent->FCompleteMatrix;
  TSVGTransform parentInner = Parent->FInnerMatrix;
  if (Parent->FElement == el_pattern) {
    parentComplete = const_cast<TSVGElementObj*>(Parent)->GetTransform();
    parentInner = parentComplete;
  }
  FCompleteMatrix = tmMultiply(t, parentComplete);
  // The same step as in the loop of CalcMatrix, taken from the parent's stored result; the two
  // must stay in agreement.
  FInnerMatrix = FElement == el_svg ? tmIdentity() : tmMultiply(t, parentInner);
}

void TSVGElementObj::CalculateMatrices() {
  // A pattern has no matrix in the document; its content gets matrices
  // when its tile is rendered.
  if (!IsOpt(eoMatrix) && FElement != el_pattern) return;
  const TSVGViewportPass pass(*this);
  // Only the starting element walks up its ancestors. Everything below it needs a single step from
  // its parent, so the cost does not grow with depth.
  CalcMatrix();
  std::vector<TSVGElementObj*> stack;
  for (auto& c : FItems) stack.push_back(c.get());
  while (!stack.empty()) {
    TSVGElementObj* e = stack.back();
    stack.pop_back();
    // The whole subtree is skipped with the element. A nested pattern stops here, and its content
    // is reached only by a call made on the pattern.
    if (!e->IsOpt(eoMatrix)) continue;
    e->ComputeMatrixFrom(e->FParent);
    // Sibling order does not matter here; what counts is that a parent's matrices are finished
    // before its children are popped.
    for (auto& c : e->FItems) stack.push_back(c.get());
  }
}

}  // namespace qb
