#pragma once

// Identity of this build, fixed when it is compiled.
namespace BuildInfo
{
// The product version, e.g. "2.4.0".
const char* productVersion() noexcept;

// Short commit hash of the sources, with "-dirty" for uncommitted changes; "unknown" outside git.
const char* buildId() noexcept;
} // namespace BuildInfo
