/*
 * Turns text and bytes into the plain forms the rest of the library works with: split lists,
 * evenly spaced number lists, hex digests, Base64, and a digest table that remembers where each
 * digest first appeared. The number-list rewrite feeds one character at a time to a small state
 * machine, which appends finished pieces to the caller's string. Both digest paths, in-memory
 * bytes and streams, end in the same incremental MD5 object, created per call. The functions share
 * no mutable state; only the hash map keeps data between calls, in a vector and an index that must
 * change together.
 */
#include "corelib/qbCoreUtils.h"

#include <openssl/evp.h>

#include <array>

#include "platform/rtl/Conversions.h"

namespace qb {

// ---------------------------------------------------------------- text

std::string qbFloatToStr(double X) { return FloatToStr(X); }
// Passes X on as a float: widened to double first, 0.1f would become 0.10000000149011612 and print
// those extra digits.
std::string qbFloatToStr(float X) { return FloatToStr(X); }

std::unique_ptr<TStringList> qbToStringList(std::string_view Text, char Separator) {
  auto list = std::make_unique<TStringList>();
  size_t start = 0;
  // The <= lets a start equal to the size run once more, which finds an empty piece and adds
  // nothing; end + 1 then passes the size and ends the loop, for empty Text too.
  while (start <= Text.size()) {
    size_t end = Text.find(Separator, start);
    if (end == std::string_view::npos) end = Text.size();
    if (end > start) list->Add(Text.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == ',';
}

// Splits one run of characters between separators into numbers.
class TNumberSplitter {
public:
  explicit TNumberSplitter(std::string& out) : FOut(out) {}

  void Put(char c) {
    if (c == '+' || c == '-') return PutSign(c);
    if (IsDigit(c)) return PutDigit(c);
    if (c == '.') return PutPoint();
    // An 'e' opens an exponent only after a digit in a plain number. Any other letter next, as in
    // "1em", moves the state to sOther, so the text stays one piece.
    if ((c == 'e' || c == 'E') && FHasDigit && (FState == sInt || FState == sFrac)) {
      FToken += c;
      FState = sExpMark;
      return;
    }
    FToken += c;
    FState = sOther;  // a unit or other letters; a lone 'e' after one is no exponent either
  }

  // Ends the current piece.
  void Flush() {
    // Makes runs of separators, and separators at either end, produce no extra space.
    if (FToken.empty()) return;
    if (!FOut.empty()) FOut += ' ';
    FOut += FToken;
    FToken.clear();
    FState = sStart;
    FHasDigit = false;
  }

private:
  enum TState { sStart, sInt, sFrac, sExpMark, sExpSign, sExpDigits, sOther };

  void PutSign(char c) {
    if (FState == sExpMark) {
      FToken += c;
      FState = sExpSign;
      return;
    }
    // Without a digit so far the sign joins the token, so "-moz-x" stays whole. With one, the
    // piece ends here: in "1e-3-2" the first '-' is taken as the exponent's sign above, the second
    // flushes "1e-3" and starts "-2".
    if (FHasDigit) Flush();
    FToken += c;
  }

  void PutDigit(char c) {
    FHasDigit = true;
    FToken += c;
    // sFrac and sOther are left as they are, so digits after letters never make the piece a plain
    // number again.
    if (FState == sStart) FState = sInt;
    if (FState == sExpMark || FState == sExpSign) FState = sExpDigits;
  }

  void PutPoint() {
    if (FState == sStart || FState == sInt) {
      FToken += '.';
      FState = sFrac;
      return;
    }
    if (!FHasDigit) {  // nothing numeric to end: keep the text as it is
      FToken += '.';
      return;
    }
    // Reached from a fraction, an exponent or a unit that already has digits: "2.5.5" flushes
    // "2.5" and goes on with ".5", already in sFrac so that a further '.' splits again.
    Flush();
    FToken += '.';
    FState = sFrac;
  }

  std::string& FOut;
  std::string FToken;
  TState FState = sStart;
  bool FHasDigit = false;
};

}  // namespace

std::string qbNormalizeScientificNotation(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  TNumberSplitter splitter(out);
  for (char c : Text) {
    if (IsSeparator(c))
      splitter.Flush();
    else
      splitter.Put(c);
  }
  // The last piece has no separator after it, so it is written here.
  splitter.Flush();
  return out;
}

// ---------------------------------------------------------------- MD5

namespace {

struct TDigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};

// Incremental MD5 through OpenSSL's EVP interface.
class TMD5 {
public:
  TMD5() : FCtx(EVP_MD_CTX_new()) {
    if (!FCtx || EVP_DigestInit_ex(FCtx.get(), EVP_md5(), nullptr) != 1)
      throw EOutOfResources("MD5 digest is not available");
  }
  void Update(const void* data, size_t size) {
    // An empty view may carry a null pointer, so zero bytes never reach OpenSSL.
    if (size > 0 && EVP_DigestUpdate(FCtx.get(), data, size) != 1) throw EOutOfResources("MD5 digest failed");
  }
  // Finalises the context, so call it once, after the last Update.
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(FCtx.get(), digest, &size) != 1) throw EOutOfResources("MD5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
      text += kHex[digest[i] >> 4];
      text += kHex[digest[i] & 15];
    }
    return text;
  }

private:
  std::unique_ptr<EVP_MD_CTX, TDigestContextFree> FCtx;
};

std::string DigestFromStart(TStream& stream) {
  TMD5 md5;
  stream.SetPosition(0);
  std::array<uint8_t, 64 * 1024> buffer;
  for (;;) {
    const int64_t n = stream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) break;
    md5.Update(buffer.data(), static_cast<size_t>(n));
  }
  return md5.HexDigest();
}

}  // namespace

std::string qbMD5String(std::string_view Bytes) {
  TMD5 md5;
  md5.Update(Bytes.data(), Bytes.size());
  return md5.HexDigest();
}

std::string qbMD5Stream(TStream& Stream) {
  const int64_t position = Stream.Position();
  std::string digest;
  try {
    digest = DigestFromStart(Stream);
  } catch (...) {
    // The caller's position is put back on failure as well, before the exception goes on.
    Stream.SetPosition(position);
    throw;
  }
  Stream.SetPosition(position);
  return digest;
}

std::string qbMD5File(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  return DigestFromStart(file);
}

// ---------------------------------------------------------------- Base64

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeBase64Values() {
  std::array<int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
  return values;
}
constexpr std::array<int8_t, 256> kBase64Values = MakeBase64Values();

}  // namespace

std::string qbBase64Decode(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;  // 6-bit groups held in `bits`
  for (char c : Text) {
    if (c == '=') break;
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    const int v = kBase64Values[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // Two groups hold 12 bits, one byte plus 4 spare bits; three hold 18, two bytes plus 2 spare.
  // "TWE" gives 19, 22, 4, that is 79236: shifted by 10 it is 77 ('M'), by 2 and masked 97 ('a').
  if (count == 2) {
    out += static_cast<char>((bits >> 4) & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  return out;
}

std::string qbBase64Encode(std::string_view Bytes) {
  std::string out;
  out.reserve((Bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= Bytes.size(); i += 3) {
    // Going through uint8_t stops a negative char from sign-extending over the neighbouring bytes.
    const uint32_t v = (uint32_t(uint8_t(Bytes[i])) << 16) | (uint32_t(uint8_t(Bytes[i + 1])) << 8) |
                       uint32_t(uint8_t(Bytes[i + 2]));
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const size_t rest = Bytes.size() - i;
  if (rest == 0) return out;
  // One or two bytes are left, placed at the top as in a full group with zero bits below: "M"
  // gives "TQ==".
  uint32_t v = uint32_t(uint8_t(Bytes[i])) << 16;
  if (rest == 2) v |= uint32_t(uint8_t(Bytes[i + 1])) << 8;
  out += kBase64Alphabet[(v >> 18) & 63];
  out += kBase64Alphabet[(v >> 12) & 63];
  out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
  out += '=';
  return out;
}

// ---------------------------------------------------------------- TqbDataHashMap

int TqbDataHashMap::AddPicture(std::string_view Hash, int Data) {
  const int index = Count();
  FEntries.emplace_back(std::string(Hash), Data);
  // try_emplace leaves a known digest at its first index, while the vector still gains the new
  // entry.
  FIndex.try_emplace(std::string(Hash), index);
  return index;
}

// Answers an entry index, not the stored integer; pass it to GetData for that. Entries are only
// appended, so an index holds until Clear.
int TqbDataHashMap::FindPicture(std::string_view Hash) const {
  const auto it = FIndex.find(Hash);
  return it == FIndex.end() ? -1 : it->second;
}

int TqbDataHashMap::GetData(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FEntries[static_cast<size_t>(Index)].second;
}

// The reference points into the vector, so a later AddPicture or Clear can invalidate it.
const std::string& TqbDataHashMap::GetHash(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FEntries[static_cast<size_t>(Index)].first;
}

void TqbDataHashMap::Clear() noexcept {
  FEntries.clear();
  FIndex.clear();
}

}  // namespace qb
