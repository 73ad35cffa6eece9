#pragma once

// Temporary files the tool is writing, removed if SIGINT, SIGTERM, SIGHUP or SIGPIPE ends the
// run. The handler then ends the process by the same signal, so the shell sees status 128+n.
namespace SignalCleanup
{
// Installs the handlers; call once at startup.
void install();

// Remembers `path` (an absolute path) for removal; returns a slot for forget(), or -1 when the
// table is full (the file is then simply not cleaned up on a signal).
int remember (const char* path);
void forget (int slot);
} // namespace SignalCleanup
