/*
 * Ties the commands into the tree that starts at kQbgfx. Group nodes have a null Run and list
 * subcommands; the two GIF leaves run small adapters that turn an Invocation into plain arguments
 * and return the status of the function they call.
 */
#include "Commands.h"

#include <iostream>

#include "GifCommands.h"
#include "GifFramesCommand.h"

namespace qbgfx {

namespace {

// Operands are read unchecked, relying on the limits of two in kGifFrames.
int RunGifFramesCommand(const Invocation& inv) {
  return RunGifFrames(inv.Operands()[0], inv.Operands()[1], std::cerr);
}

int RunGifResaveCommand(const Invocation& inv) {
  return RunGifResave(inv.Operands()[0], inv.Operands()[1], inv.Flag("lenient"), std::cerr);
}

constexpr Command kGifFrames{
    .Name = "frames",
    .Operands = "IN.gif OUTDIR",
    .Summary = "Write each composed frame of a GIF as OUTDIR/frame_NNN.png, its transparency as alpha.",
    .Options = {},
    .MinOperands = 2,
    .MaxOperands = 2,
    .Run = RunGifFramesCommand,
};

// The name must match the flag RunGifResaveCommand asks for.
constexpr Option kGifResaveOptions[] = {
    {"lenient", 0, {}, "write a damaged GIF as far as it loads instead of refusing it"},
};

constexpr Command kGifResave{
    .Name = "resave",
    .Operands = "IN.gif OUT.gif",
    .Summary = "Decode a GIF and encode it again.",
    .Options = kGifResaveOptions,
    .MinOperands = 2,
    .MaxOperands = 2,
    .Run = RunGifResaveCommand,
};

constexpr const Command* kGifSubcommands[] = {&kGifFrames, &kGifResave};

// Pointers suffice here, as Commands.h declares these commands extern: kGifCommand is defined only
// further down, and others in their own files.
constexpr const Command* kToolCommands[] = {&kRenderCommand, &kConvertCommand, &kInfoCommand, &kGifCommand, &kCacheCommand};

}  // namespace

constexpr Command kGifCommand{
    .Name = "gif",
    .Operands = {},
    .Summary = "GIF animations: their frames and resaving.",
    .Options = {},
    .Run = nullptr,
    .Subcommands = kGifSubcommands,
};

constexpr Command kQbgfx{
    .Name = "qbgfx",
    .Operands = {},
    .Summary = "Render, inspect and convert pictures (SVG, GIF, PNG, BMP, JPEG, ICO, WMF, EMF).",
    .Options = {},
    .Run = nullptr,
    .Subcommands = kToolCommands,
};

}  // namespace qbgfx
