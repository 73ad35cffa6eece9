#pragma once

#include "RenderOptions.h"

// Carries out a parsed command line; returns the process exit code. Errors are one line on
// stderr, and no output file is touched unless everything succeeded.
int runRenderCommand (const RenderOptions& options);
