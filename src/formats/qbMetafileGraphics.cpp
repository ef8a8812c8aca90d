/*
 * Creates, converts, rescales and recognises metafiles, and lets callers paint on them. A common
 * base does most of the work through virtual CreateNew and GetGraphicClass: the WMF and EMF
 * formats override the first to set the Enhanced flag, the QBEMF format the second to supply its
 * own class. A foreign picture becomes a bitmap through its own format and is then recorded as one
 * drawing. A recording is complete only once its canvas is destroyed, which fixes the order of
 * steps in conversion and in the canvas helper.
 */
#include "formats/qbMetafileGraphics.h"

#include "formats/qbWinGraphicUtils.h"

namespace qb {

namespace {

// Puts the low byte first whatever the host's byte order: D7 CD C6 9A gives 0x9AC6CDD7. The casts
// come before the shifts so that a high top byte cannot overflow a signed int.
uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A new, empty metafile of the given class (TMetafile or a descendant).
std::unique_ptr<TMetafile> NewMetafileOf(TGraphicClass cls) {
  // Creating through the class object keeps a descendant such as TkqMetafile. A result that is
  // missing or no TMetafile is replaced by a plain TMetafile, so callers never get null and may
  // cast without a test.
  std::unique_ptr<TGraphic> g = cls->Create();
  if (!g || !g->Is<TMetafile>()) return std::make_unique<TMetafile>();
  return std::unique_ptr<TMetafile>(static_cast<TMetafile*>(g.release()));
}

}  // namespace

// ---------------------------------------------------------------- base

QB_DEFINE_GRAPHIC_FORMAT(TkqBaseMetafileGraphicFormat)

TGraphicClass TkqBaseMetafileGraphicFormat::GetGraphicClass() const { return TMetafile::StaticClass(); }

std::unique_ptr<TGraphic> TkqBaseMetafileGraphicFormat::CreateNew(int Width, int Height, TPixelFormat, bool,
                                                                  int) const {
  // GetGraphicClass is virtual, so a derived format gets its own metafile class here.
  std::unique_ptr<TMetafile> m = NewMetafileOf(GetGraphicClass());
  m->SetWidth(Width);
  m->SetHeight(Height);
  return m;
}

std::unique_ptr<TGraphic> TkqBaseMetafileGraphicFormat::ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                                    int DestQuality) const {
  // A metafile source is assigned directly and never passes through a bitmap.
  if (Graphic.Is<TMetafile>()) {
    std::unique_ptr<TGraphic> m = CreateNew(Graphic.Width(), Graphic.Height(), DestPixelFormat, true, DestQuality);
    m->Assign(Graphic);
    return m;
  }
  // A picture no descriptor serves gives no metafile rather than an empty one.
  const TkqCustomGraphicFormatClass source = GetGraphicFormats().FindByGraphic(Graphic.ClassType());
  if (!source) return nullptr;
  std::unique_ptr<TGraphic> bitmap = source->ConvertToBitmap(Graphic, DestPixelFormat);
  if (!bitmap) return nullptr;
  // The new metafile takes the size of the source picture, and the bitmap is drawn into it
  // unscaled at the origin.
  std::unique_ptr<TGraphic> m = CreateNew(Graphic.Width(), Graphic.Height(), DestPixelFormat, true, DestQuality);
  {
    // The inner block destroys the canvas before the metafile is returned. The lock is declared
    // after the canvas and therefore released before it goes.
    TMetafileCanvas canvas(static_cast<TMetafile&>(*m), nullptr);
    TCanvasLockGuard lock(canvas);
    canvas.Draw(0, 0, *bitmap);
  }  // the canvas hands its records to the metafile as it goes
  return m;
}

std::unique_ptr<TGraphic> TkqBaseMetafileGraphicFormat::ScaleGraphicToNew(TGraphic& Graphic, int NewWidth,
                                                                          int NewHeight) const {
  if (!Graphic.Is<TMetafile>()) return TkqCustomVectorGraphicFormat::ScaleGraphicToNew(Graphic, NewWidth, NewHeight);
  // The same records at a new size: playback stretches them into whatever
  // rectangle the copy is drawn in, so nothing (EMF+ content, alpha) is lost.
  std::unique_ptr<TMetafile> m = NewMetafileOf(Graphic.ClassType());
  m->Assign(Graphic);
  m->SetEnhanced(static_cast<const TMetafile&>(Graphic).Enhanced());
  // The size is set after Assign, so the new measures stand whatever size the source brought
  // along.
  m->SetWidth(NewWidth);
  m->SetHeight(NewHeight);
  return m;
}

TkqGraphicProps TkqBaseMetafileGraphicFormat::GetGraphicProps(TGraphic& G) const {
  TkqGraphicProps p;
  p.HasAlpha = false;
  // Transparency is the one property read from the picture. It needs no cast, so a graphic of
  // another class may be passed as well.
  p.Transparent = G.Transparent();
  p.TransparentColor = clNone;
  p.Quality = 100;
  p.PixelFormat = pfDevice;
  return p;
}

TkqGraphicCanvasHelperClass TkqBaseMetafileGraphicFormat::GetCanvasHelperClass() const {
  return TkqMetaCanvasHelper::StaticClass();
}

// ---------------------------------------------------------------- WMF, EMF, QBEMF

QB_DEFINE_GRAPHIC_FORMAT(TkqWMFGraphicFormat)

std::unique_ptr<TGraphic> TkqWMFGraphicFormat::CreateNew(int Width, int Height, TPixelFormat PixelFormat,
                                                         bool Transparent, int Quality) const {
  std::unique_ptr<TGraphic> g = TkqBaseMetafileGraphicFormat::CreateNew(Width, Height, PixelFormat, Transparent, Quality);
  // The cast holds because the base CreateNew builds its result with NewMetafileOf, which returns
  // only TMetafile objects.
  static_cast<TMetafile&>(*g).SetEnhanced(false);
  return g;
}

// A conversion into WMF saves as a WMF, whatever the source was (an
// enhanced result would write EMF bytes where a WMF is asked for).
std::unique_ptr<TGraphic> TkqWMFGraphicFormat::ConvertFrom(TGraphic& Graphic, TPixelFormat DestPixelFormat,
                                                           int DestQuality) const {
  std::unique_ptr<TGraphic> g = TkqBaseMetafileGraphicFormat::ConvertFrom(Graphic, DestPixelFormat, DestQuality);
  // Null means that the source could not be converted, and it is passed on as it is.
  if (g) static_cast<TMetafile&>(*g).SetEnhanced(false);
  return g;
}

bool TkqWMFGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t head[18];
  // Only the first four bytes are compared, so a WMF that does not begin with this key is not
  // recognised here.
  return PeekStream(Stream, head, sizeof head) && ReadLE32(head) == 0x9AC6CDD7u;
}

QB_DEFINE_GRAPHIC_FORMAT(TkqEMFGraphicFormat)

std::unique_ptr<TGraphic> TkqEMFGraphicFormat::CreateNew(int Width, int Height, TPixelFormat PixelFormat,
                                                         bool Transparent, int Quality) const {
  std::unique_ptr<TGraphic> g = TkqBaseMetafileGraphicFormat::CreateNew(Width, Height, PixelFormat, Transparent, Quality);
  static_cast<TMetafile&>(*g).SetEnhanced(true);
  return g;
}

bool TkqEMFGraphicFormat::IsSupportedFormat(TStream& Stream) const {
  uint8_t head[108];
  // The signature of an enhanced metafile header stands at offset 40: the bytes 20 45 4D 46, a
  // space followed by "EMF".
  return PeekStream(Stream, head, sizeof head) && ReadLE32(head + 40) == 0x464D4520u;
}

// CreateNew is inherited unchanged, so new pictures are TkqMetafile objects whose Enhanced flag is
// left as the class sets it.
QB_DEFINE_GRAPHIC_FORMAT(TkqQBEMFGraphicFormat)

TGraphicClass TkqQBEMFGraphicFormat::GetGraphicClass() const { return TkqMetafile::StaticClass(); }

// ---------------------------------------------------------------- canvas helper

TkqGraphicCanvasHelperClass TkqMetaCanvasHelper::StaticClass() noexcept {
  return CanvasHelperClassOf<TkqMetaCanvasHelper>("TkqMetaCanvasHelper");
}

// The release belongs in this destructor: once the base destructor runs, virtual calls no longer
// reach this class's ReleaseCanvas.
TkqMetaCanvasHelper::~TkqMetaCanvasHelper() { ReleaseQuietly(); }

TCanvas& TkqMetaCanvasHelper::GetCanvas() {
  if (!FCanvas) {
    // The class is tested before a canvas exists, so a failed call leaves FCanvas null. After a
    // success, further calls add to the same recording.
    if (!FGraphic->Is<TMetafile>()) throw EInvalidCast("Invalid class typecast");
    FCanvas = std::make_unique<TMetafileCanvas>(static_cast<TMetafile&>(*FGraphic), nullptr);
  }
  return *FCanvas;
}

void TkqMetaCanvasHelper::ReleaseCanvas() {
  // This comes before the base release so that the metafile already holds its records when that
  // runs. Without a canvas the reset does nothing.
  FCanvas.reset();  // completes the recording into the metafile
  TkqGraphicCanvasHelper::ReleaseCanvas();
}

// ---------------------------------------------------------------- start-up

void qbMetafileGraphicsInitialize() {
  // The default canvas class is global state, set here and cleared again by the finalize function.
  // Of the formats in use, the common base is not registered, only its three descendants.
  kqDefaultMetaCanvasClass = TMetafileCanvas::StaticClass();
  TkqGraphicFormats& formats = GetGraphicFormats();
  formats.RegisterFormat(TkqWMFGraphicFormat::StaticClass());
  formats.RegisterFormat(TkqEMFGraphicFormat::StaticClass());
  formats.RegisterFormat(TkqQBEMFGraphicFormat::StaticClass());
}

void qbMetafileGraphicsFinalize() {
  // Takes back what start-up set: the default canvas class becomes null and the same three formats
  // leave the registry.
  kqDefaultMetaCanvasClass = nullptr;
  TkqGraphicFormats& formats = GetGraphicFormats();
  formats.UnregisterFormat(TkqEMFGraphicFormat::StaticClass());
  formats.UnregisterFormat(TkqWMFGraphicFormat::StaticClass());
  formats.UnregisterFormat(TkqQBEMFGraphicFormat::StaticClass());
}

}  // namespace qb
