// Font families, collections, fonts and string formats: each operation
// forwards to one flat function.
#include "render/qbGDIPOBJ_Text.h"

#include "render/qbGDIPOBJ_Native.h"

namespace qb {

using namespace gdiplus;

// ------------------------------------------------------------ TGPFontFamily
TGPFontFamily::TGPFontFamily() = default;
// A null fontCollection makes GDI+ look the name up among the installed fonts. The outcome lands
// in lastResult rather than in an exception, so callers test GetLastStatus or IsAvailable before
// using the family.
TGPFontFamily::TGPFontFamily(const char16_t* name, const TGPFontCollection* fontCollection) {
  nativeFamily = CreateNative<GpFontFamily>(lastResult, GdipCreateFontFamilyFromName, name, N(fontCollection));
}
// Takes over a handle that already exists. The destructor will delete it, so a handle may be given
// to one wrapper only.
TGPFontFamily::TGPFontFamily(GpFontFamily* native, Status status) : TGdiplusBase(status), nativeFamily(native) {}
TGPFontFamily::~TGPFontFamily() {
  if (nativeFamily) GdipDeleteFontFamily(nativeFamily);
}

// The array bound in the parameter is not enforced, since C++ passes a plain pointer. The caller
// must really supply LF_FACESIZE characters, because no length reaches the flat function.
Status TGPFontFamily::GetFamilyName(char16_t name[LF_FACESIZE], LANGID language) const {
  return SetStatus(GdipGetFamilyName(nativeFamily, name, language));
}
// The status is collected in a local first because it goes to two places: SetStatus records it on
// this object, and Wrap hands it to the new wrapper. The clone has its own handle, which its
// wrapper deletes independently of this one.
std::unique_ptr<TGPFontFamily> TGPFontFamily::Clone() const {
  Status s = Ok;
  GpFontFamily* clone = CreateNative<GpFontFamily>(s, GdipCloneFontFamily, nativeFamily);
  return GdipAccess::Wrap<TGPFontFamily>(clone, SetStatus(s));
}
bool TGPFontFamily::IsStyleAvailable(int style) const {
  return GetBool(*this, GdipIsStyleAvailable, nativeFamily, style);
}
// The divisor for the other metrics: multiply a metric by the font size and divide by this value.
// Ask with the same style for both, as each style can be a different face with its own numbers.
uint16_t TGPFontFamily::GetEmHeight(int style) const {
  return GetValue<UINT16>(*this, GdipGetEmHeight, nativeFamily, style);
}
uint16_t TGPFontFamily::GetCellAscent(int style) const {
  return GetValue<UINT16>(*this, GdipGetCellAscent, nativeFamily, style);
}
uint16_t TGPFontFamily::GetCellDescent(int style) const {
  return GetValue<UINT16>(*this, GdipGetCellDescent, nativeFamily, style);
}
uint16_t TGPFontFamily::GetLineSpacing(int style) const {
  return GetValue<UINT16>(*this, GdipGetLineSpacing, nativeFamily, style);
}

// ------------------------------------------------------------ font collections
int TGPFontCollection::GetFamilyCount() const {
  // Gives the value to pass as numSought when GetFamilies should return the whole collection.
  return GetValue<INT>(*this, GdipGetFontCollectionFamilyCount, nativeFontCollection);
}
Status TGPFontCollection::GetFamilies(int numSought, std::vector<std::unique_ptr<TGPFontFamily>>& families,
                                      int& numFound) const {
  numFound = 0;
  // Must come before the vector is built: a negative count would convert to a huge unsigned size
  // there.
  if (numSought <= 0) return SetStatus(InvalidParameter);
  std::vector<GpFontFamily*> natives(numSought, nullptr);
  const Status s =
      SetStatus(GdipGetFontCollectionFamilyList(nativeFontCollection, numSought, natives.data(), &numFound));
  // After a failure the entries of natives can't be relied on, so the count is cleared. The loop
  // below then wraps nothing, and the caller sees zero families.
  if (s != Ok) numFound = 0;
  // Each handle gets a wrapper that owns it. The vector is appended to, so families already in it
  // stay.
  for (int i = 0; i < numFound; ++i) families.push_back(GdipAccess::Wrap<TGPFontFamily>(natives[i], Ok));
  return s;
}

TGPInstalledFontCollection::TGPInstalledFontCollection() {
  // The flat function makes a new list at every call and offers no way to
  // free it, so the process keeps one and every wrapper shares it.
  static Status status = Ok;
  // Runs once, on the first construction, and writes its result into the static status, which
  // therefore has to be declared above it. A failure is kept as well: later wrappers report the
  // same status without another attempt.
  static GpFontCollection* installed = CreateNative<GpFontCollection>(status, GdipNewInstalledFontCollection);
  // Shared, not owned: this class and its base have no destructor code that frees the handle, and
  // adding some would break every other wrapper.
  nativeFontCollection = installed;
  lastResult = status;
}

TGPPrivateFontCollection::TGPPrivateFontCollection() {
  nativeFontCollection = CreateNative<GpFontCollection>(lastResult, GdipNewPrivateFontCollection);
}
TGPPrivateFontCollection::~TGPPrivateFontCollection() {
  // The flat function takes the address of the handle, unlike the other delete functions here.
  // Unlike the installed collection, each private one owns its list.
  if (nativeFontCollection) GdipDeletePrivateFontCollection(&nativeFontCollection);
}
Status TGPPrivateFontCollection::AddFontFile(const char16_t* filename) {
  return SetStatus(GdipPrivateAddFontFile(nativeFontCollection, filename));
}
// length counts bytes of the font image at memory, not characters.
Status TGPPrivateFontCollection::AddMemoryFont(const void* memory, int length) {
  return SetStatus(GdipPrivateAddMemoryFont(nativeFontCollection, memory, length));
}

// ------------------------------------------------------------ TGPFont
TGPFont::TGPFont(HDC hdc) { nativeFont = CreateNative<GpFont>(lastResult, GdipCreateFontFromDC, hdc); }
TGPFont::TGPFont(HDC hdc, const LOGFONTW* logfont) {
  nativeFont = CreateNative<GpFont>(lastResult, GdipCreateFontFromLogfontW, hdc, logfont);
}
// The flat function takes the unit as a plain INT, hence the cast. emSize is measured in that
// unit.
TGPFont::TGPFont(const TGPFontFamily* family, REAL emSize, int style, Unit unit) {
  nativeFont = CreateNative<GpFont>(lastResult, GdipCreateFont, N(family), emSize, style, static_cast<INT>(unit));
}
TGPFont::TGPFont(const char16_t* familyName, REAL emSize, int style, Unit unit,
                 const TGPFontCollection* fontCollection) {
  // A temporary family, used only to create the font and destroyed when the constructor returns.
  TGPFontFamily family(familyName, fontCollection);
  lastResult = family.GetLastStatus();
  // Leaves nativeFont null and the family's status in lastResult, so an unknown name is reported
  // as the family lookup's error and not as a font error.
  if (lastResult != Ok) return;
  nativeFont = CreateNative<GpFont>(lastResult, GdipCreateFont, N(&family), emSize, style, static_cast<INT>(unit));
}
TGPFont::TGPFont(GpFont* native, Status status) : TGdiplusBase(status), nativeFont(native) {}
TGPFont::~TGPFont() { GdipDeleteFont(nativeFont); }

Status TGPFont::GetLogFontW(const TGPGraphics* g, LOGFONTW* logfontW) const {
  return SetStatus(GdipGetLogFontW(nativeFont, N(g), logfontW));
}
std::unique_ptr<TGPFont> TGPFont::Clone() const {
  Status s = Ok;
  GpFont* clone = CreateNative<GpFont>(s, GdipCloneFont, nativeFont);
  return GdipAccess::Wrap<TGPFont>(clone, SetStatus(s));
}
int TGPFont::GetStyle() const { return GetValue<INT>(*this, GdipGetFontStyle, nativeFont); }
// Meaningful only together with GetUnit: a size of 12 is larger in points than in pixels at 96
// dpi.
REAL TGPFont::GetSize() const { return GetValue<REAL>(*this, GdipGetFontSize, nativeFont); }
Unit TGPFont::GetUnit() const { return GetValue<Unit>(*this, GdipGetFontUnit, nativeFont); }
REAL TGPFont::GetHeight(const TGPGraphics* graphics) const {
  return GetValue<REAL>(*this, GdipGetFontHeight, nativeFont, N(graphics));
}
// A 12 point font at 96 dpi has an em of 12 * 96 / 72 = 16 pixels. If its face has em height 2000
// and line spacing 2400, the result is 19.2.
REAL TGPFont::GetHeight(REAL dpi) const { return GetValue<REAL>(*this, GdipGetFontHeightGivenDPI, nativeFont, dpi); }
// The returned wrapper deletes the family handle it receives, so it can be dropped before or after
// the font.
std::unique_ptr<TGPFontFamily> TGPFont::GetFamily() const {
  Status s = Ok;
  GpFontFamily* family = CreateNative<GpFontFamily>(s, GdipGetFamily, nativeFont);
  return GdipAccess::Wrap<TGPFontFamily>(family, SetStatus(s));
}

// ------------------------------------------------------------ TGPStringFormat
TGPStringFormat::TGPStringFormat(int formatFlags, LANGID language) {
  nativeFormat = CreateNative<GpStringFormat>(lastResult, GdipCreateStringFormat, formatFlags, language);
}
TGPStringFormat::TGPStringFormat(const TGPStringFormat* format) {
  nativeFormat = CreateNative<GpStringFormat>(lastResult, GdipCloneStringFormat, N(format));
}
TGPStringFormat::TGPStringFormat(GpStringFormat* native, Status status) : TGdiplusBase(status), nativeFormat(native) {}
TGPStringFormat::~TGPStringFormat() { GdipDeleteStringFormat(nativeFormat); }

std::unique_ptr<TGPStringFormat> TGPStringFormat::Clone() const {
  Status s = Ok;
  GpStringFormat* clone = CreateNative<GpStringFormat>(s, GdipCloneStringFormat, nativeFormat);
  return GdipAccess::Wrap<TGPStringFormat>(clone, SetStatus(s));
}
Status TGPStringFormat::Assign(const TGPStringFormat* source) {
  // Copying a format onto itself would only swap its handle for an equal one.
  if (source == this) return Ok;
  Status s = Ok;
  GpStringFormat* copy = CreateNative<GpStringFormat>(s, GdipCloneStringFormat, N(source));
  // A failed copy keeps the format as it was.
  if (s != Ok) return SetStatus(s);
  // The old handle goes only once the copy exists. Afterwards the two formats share nothing, and a
  // raw handle taken from this one earlier is no longer valid.
  GdipDeleteStringFormat(nativeFormat);
  nativeFormat = copy;
  return Ok;
}
// Replaces the whole set of flags. To add one, combine it with the result of GetFormatFlags.
Status TGPStringFormat::SetFormatFlags(int flags) { return SetStatus(GdipSetStringFormatFlags(nativeFormat, flags)); }
int TGPStringFormat::GetFormatFlags() const { return GetValue<INT>(*this, GdipGetStringFormatFlags, nativeFormat); }
Status TGPStringFormat::SetAlignment(StringAlignment align) {
  return SetStatus(GdipSetStringFormatAlign(nativeFormat, align));
}
StringAlignment TGPStringFormat::GetAlignment() const {
  return GetValue<StringAlignment>(*this, GdipGetStringFormatAlign, nativeFormat);
}
// Works across the lines, where SetAlignment works along them: for horizontal text this one is the
// vertical position in the layout rectangle.
Status TGPStringFormat::SetLineAlignment(StringAlignment align) {
  return SetStatus(GdipSetStringFormatLineAlign(nativeFormat, align));
}
StringAlignment TGPStringFormat::GetLineAlignment() const {
  return GetValue<StringAlignment>(*this, GdipGetStringFormatLineAlign, nativeFormat);
}
Status TGPStringFormat::SetHotkeyPrefix(HotkeyPrefix hotkeyPrefix) {
  return SetStatus(GdipSetStringFormatHotkeyPrefix(nativeFormat, hotkeyPrefix));
}
HotkeyPrefix TGPStringFormat::GetHotkeyPrefix() const {
  // The flat function reports the prefix as an INT, so it is read as one and then cast; the
  // alignment and trimming getters read their enum directly.
  return static_cast<HotkeyPrefix>(GetValue<INT>(*this, GdipGetStringFormatHotkeyPrefix, nativeFormat));
}
// Each stop is a distance from the one before, the first from firstTabOffset: an offset of 10 with
// stops 50 and 100 puts tabs at 60 and 160.
Status TGPStringFormat::SetTabStops(REAL firstTabOffset, int count, const REAL* tabStops) {
  return SetStatus(GdipSetStringFormatTabStops(nativeFormat, firstTabOffset, count, tabStops));
}
int TGPStringFormat::GetTabStopCount() const {
  return GetValue<INT>(*this, GdipGetStringFormatTabStopCount, nativeFormat);
}
// tabStops must have room for count values; GetTabStopCount tells how many are set.
Status TGPStringFormat::GetTabStops(int count, REAL* firstTabOffset, REAL* tabStops) const {
  return SetStatus(GdipGetStringFormatTabStops(nativeFormat, count, firstTabOffset, tabStops));
}
Status TGPStringFormat::SetDigitSubstitution(LANGID language, StringDigitSubstitute substitute) {
  return SetStatus(GdipSetStringFormatDigitSubstitution(nativeFormat, language, substitute));
}
LANGID TGPStringFormat::GetDigitSubstitutionLanguage() const {
  // One flat function reports both language and method; a null pointer skips the half not wanted.
  // The starting value is what the caller gets if the call writes nothing.
  LANGID language = 0;
  SetStatus(GdipGetStringFormatDigitSubstitution(nativeFormat, &language, nullptr));
  return language;
}
StringDigitSubstitute TGPStringFormat::GetDigitSubstitutionMethod() const {
  StringDigitSubstitute substitute = StringDigitSubstituteUser;
  SetStatus(GdipGetStringFormatDigitSubstitution(nativeFormat, nullptr, &substitute));
  return substitute;
}
Status TGPStringFormat::SetTrimming(StringTrimming trimming) {
  return SetStatus(GdipSetStringFormatTrimming(nativeFormat, trimming));
}
StringTrimming TGPStringFormat::GetTrimming() const {
  return GetValue<StringTrimming>(*this, GdipGetStringFormatTrimming, nativeFormat);
}
// These ranges are the ones for which GDI+ later measures regions when text is laid out with this
// format.
Status TGPStringFormat::SetMeasurableCharacterRanges(int rangeCount, const TCharacterRange* ranges) {
  return SetStatus(GdipSetStringFormatMeasurableCharacterRanges(nativeFormat, rangeCount, ranges));
}
int TGPStringFormat::GetMeasurableCharacterRangeCount() const {
  return GetValue<INT>(*this, GdipGetStringFormatMeasurableCharacterRangeCount, nativeFormat);
}

}  // namespace qb
