#pragma once

// Temporary files the tool is writing, removed if a signal whose default action ends the process
// ends the run. The handler then ends the process by the same signal, so the shell sees status
// 128+n. Files are named by their folder's descriptor and their name in it, so a folder renamed
// during the run does not strand them.
namespace SignalCleanup
{
// Installs the handlers; call once at startup.
void install();

// Remembers `name` in the folder open as `folder` for removal; returns a slot for forget(), or
// -1 when the table is full (the file is then simply not cleaned up on a signal).
int remember (int folder, const char* name);
void forget (int slot);
} // namespace SignalCleanup
