/*
 * Prints the structure of GIF files and re-encodes them through the GIF codec. Both commands load
 * through LoadGif, which turns a codec exception into a line on the error stream and a false
 * result. RunGifInfo then carries on with the next file, while RunGifResave stops. Resaving
 * consults the load report before it encodes, and nothing reaches the destination until encoding
 * has finished.
 */
#include "GifCommands.h"

#include <cstdio>
#include <ostream>
#include <sstream>

#include "Cli.h"
#include "Files.h"
#include "gif/qbGif1.h"

namespace qbgfx {

namespace {

void Fail(std::ostream& err, const std::string& file, const std::string& message) {
  err << "qbgfx: " << file << ": " << Cause(message) << '\n';
}

std::string JsonString(const std::string& s) {
  // The unsigned loop variable matters: as a signed char, a byte from 0x80 up would be negative
  // and fall into the control character branch. Here such bytes are copied as they are.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

void PrintText(const std::string& file, const qb::TGif& gif, std::ostream& out) {
  // A loop count of 0 is printed as a number; only negative counts become "none".
  out << file << ": GIF " << gif.GetWidth() << " x " << gif.GetHeight() << ", " << gif.GetImageCount()
      << (gif.GetImageCount() == 1 ? " frame" : " frames") << ", loop "
      << (gif.GetLoopCount() < 0 ? std::string("none") : std::to_string(gif.GetLoopCount())) << '\n';
  for (int i = 0; i < gif.GetImageCount(); ++i) {
    out << "  frame " << i << ": " << gif.GetImageWidth(i) << " x " << gif.GetImageHeight(i) << " at "
        << gif.GetImageLeft(i) << "," << gif.GetImageTop(i) << ", delay " << gif.GetImageDelay(i) << ", disposal "
        << gif.GetImageDisposal(i) << ", transparent ";
    if (gif.GetTransparentIndex(i) < 0)
      out << "none";
    else
      out << gif.GetTransparentIndex(i);
    out << '\n';
  }
}

// Unlike the text form, this keeps -1 for a missing loop count or transparent index.
void PrintJson(const std::string& file, const qb::TGif& gif, std::ostream& out) {
  out << "{\"file\":" << JsonString(file) << ",\"width\":" << gif.GetWidth() << ",\"height\":" << gif.GetHeight()
      << ",\"frameCount\":" << gif.GetImageCount() << ",\"loopCount\":" << gif.GetLoopCount() << ",\"frames\":[";
  for (int i = 0; i < gif.GetImageCount(); ++i) {
    out << (i ? "," : "") << "{\"left\":" << gif.GetImageLeft(i) << ",\"top\":" << gif.GetImageTop(i)
        << ",\"width\":" << gif.GetImageWidth(i) << ",\"height\":" << gif.GetImageHeight(i)
        << ",\"delay\":" << gif.GetImageDelay(i) << ",\"disposal\":" << gif.GetImageDisposal(i)
        << ",\"transparentIndex\":" << gif.GetTransparentIndex(i) << "}";
  }
  out << "]}\n";
}

// Loads a file into `gif`; reports and answers false on failure.
bool LoadGif(const std::string& file, qb::TGif& gif, std::ostream& err) {
  try {
    // Opening happens inside the try, so a missing file is reported the same way as a bad one. The
    // stream ends with this block, before any output is written.
    qb::TFileStream stream(file, qb::fmOpenRead | qb::fmShareDenyWrite);
    gif.LoadFromStream(stream);
    return true;
  } catch (const qb::Exception& e) {
    Fail(err, file, e.Message());
    return false;
  }
}

}  // namespace

int RunGifInfo(const std::vector<std::string>& files, bool json, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const std::string& file : files) {
    // A fresh object for each file keeps one load from affecting the next.
    qb::TGif gif;
    if (!LoadGif(file, gif, err)) {
      status = 1;
      continue;
    }
    if (json)
      PrintJson(file, gif, out);
    else
      PrintText(file, gif, out);
  }
  return status;
}

int RunGifResave(const std::string& in, const std::string& out, bool lenient, std::ostream& err) {
  qb::TGif gif;
  if (!LoadGif(in, gif, err)) return 1;
  // A damaged stream loads shortened; writing that would lose the rest
  // without a word.
  const qb::TGifLoadReport& report = gif.LoadReport();
  if (report.Damaged() && !lenient) {
    Fail(err, in, report.Text() + "; not written (--lenient writes what was kept)");
    return 1;
  }
  // With lenient set the damage is still reported, but the status is 0 if the write succeeds.
  if (report.Damaged()) Fail(err, in, report.Text() + "; writing what was kept");
  try {
    // Encoding goes to memory first, so an encoder failure leaves the destination untouched.
    // Failures from here on name the output, not the input.
    qb::TMemoryStream encoded;
    gif.SaveToStream(encoded);
    WriteOutput(out, encoded);
    return 0;
  } catch (const qb::Exception& e) {
    Fail(err, out, e.Message());
    return 1;
  } catch (const FileError& e) {
    Fail(err, out, e.what());
    return 1;
  }
}

}  // namespace qbgfx
