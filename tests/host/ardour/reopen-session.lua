-- Opens the session in the given folder with Ardour's own session code and the plug-in the
-- LV2_PATH points at, and saves it again: Ardour asks the plug-in for its state anew.
--   LV2_PATH=<bundle folder> ardour7-lua reopen-session.lua <session folder>
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:start (false)
local s = load_session (arg[1], "sess")
assert (s, "the session did not load")
s:save_state ("", false, false, false, false, false)
print ("saved")
