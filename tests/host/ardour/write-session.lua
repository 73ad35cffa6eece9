-- Writes the session fixture tests/fixtures/ardour-session-2.3.0 with the build the LV2_PATH
-- points at (2.3.0 for the fixture kept): one stereo track with the plug-in on "Dub Techno".
--   LV2_PATH=<folder of the 2.3.0 bundle> ardour7-lua write-session.lua <new folder>
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:start (false)
local s = create_session (arg[1], "sess", 48000)
assert (s, "the session was not created")
local track = s:new_audio_track (2, 2, nil, 1, "Voziz", ARDOUR.PresentationInfo.max_order,
                                 ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (s, "https://quorvane.audio/plugins/voziz", ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "the plug-in was not found")
track:add_processor_by_index (p, 0, nil, true)
local plugin = p:to_insert ():plugin (0)
assert (plugin:load_preset (plugin:preset_by_label ("Dub Techno")), "the preset did not load")
s:save_state ("", false, false, false, false, false)
