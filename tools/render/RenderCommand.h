#pragma once

#include "RenderOptions.h"

// The tool's exit statuses: 0 when everything asked for was done; 2 when the command line
// cannot be carried out as written (an unknown option, parameter or preset, a bad value or
// name, an output format the tool does not write, two arguments naming the same file), before
// anything is read or written; 1 when a file could not be read or written, or an input is not
// usable audio (with several inputs: when any of them failed). A signal ends the tool by that
// signal after its temporary files are removed, which a shell reports as 128+n.
namespace ExitStatus
{
inline constexpr int success = 0, failure = 1, usage = 2;
}

// Carries out a parsed command line; returns the exit status. Errors are one line on stderr,
// and no output file is replaced unless everything succeeded.
int runRenderCommand (const RenderOptions& options);
