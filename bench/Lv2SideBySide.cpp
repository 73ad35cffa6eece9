// Our built LV2 and the peers a user already has, in one lilv host, one process and one thread:
//
//     export LV2_PATH=$PWD/build/QuorvaneVoziz_artefacts/Release/LV2:/usr/lib/lv2
//     taskset -c 12 build/bench/voziz_lv2_side_by_side [rounds] [seconds]
//
// Each round runs every group over the same stereo noise at 48 kHz, at block 512 and block 32, in
// an order that turns from round to round, and times each on the thread's CPU clock. Printed: ns
// per frame (median, lowest, highest over the rounds) for every group and block, and ours as a
// share of each peer group, taken round by round (median and range). The peers are found at run
// time where Debian installs them (and ours through LV2_PATH); a missing peer is reported and left
// out.
#include "ParameterSettings.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
constexpr int blockSizes[] { 512, 32 };
constexpr const char* ourUri = "https://quorvane.audio/plugins/voziz";

//==============================================================================
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
    }

    LV2_URID operator() (const char* uri) { return map (this, uri); }
};

// The features the peers and the framework's wrapper ask for: URIDs, the block bounds, and a
// worker schedule that takes no work (Dragonfly asks for one, and schedules nothing while it only
// processes audio).
struct Host
{
    LilvWorld* world = lilv_world_new();
    UridMap urids;
    LV2_URID_Map mapData { &urids, UridMap::map };
    int32_t minBlock = 1, maxBlockLength = maxBlock, nominal = maxBlock;
    float rate = (float) sampleRate;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &mapData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Worker_Schedule scheduleData { this, schedule };
    LV2_Feature scheduleFeature { LV2_WORKER__schedule, &scheduleData };
    const LV2_Feature* features[5] { &mapFeature, &optionsFeature, &boundedFeature, &scheduleFeature, nullptr };

    Host()
    {
        lilv_world_load_all (world);
        const auto intType = urids (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType,
              &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &nominal },
            { LV2_OPTIONS_INSTANCE, 0, urids (LV2_PARAMETERS__sampleRate), sizeof (float), urids (LV2_ATOM__Float),
              &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        optionsFeature.data = options.data();
    }

    ~Host() { lilv_world_free (world); }

    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle, uint32_t, const void*)
    {
        return LV2_WORKER_ERR_NO_SPACE;
    }
};

//==============================================================================
// One instance with every port connected: audio to the group's buffers, controls to their
// defaults, atom inputs to a sequence the host fills (where our setting goes), atom outputs to room.
class Plugin
{
public:
    Plugin (Host& h, const char* uri, const std::vector<float*>& ins, const std::vector<float*>& outs) : host (h)
    {
        auto* uriNode = lilv_new_uri (host.world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host.world), uriNode);
        lilv_node_free (uriNode);
        if (plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate (plugin, sampleRate, host.features);
        if (instance == nullptr)
            return;

        auto* audio = lilv_new_uri (host.world, LV2_CORE__AudioPort);
        auto* control = lilv_new_uri (host.world, LV2_CORE__ControlPort);
        auto* atom = lilv_new_uri (host.world, LV2_ATOM__AtomPort);
        auto* input = lilv_new_uri (host.world, LV2_CORE__InputPort);
        const auto portCount = lilv_plugin_get_num_ports (plugin);
        controls.assign (portCount, 0.0f);
        std::vector<float> defaults (portCount, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        size_t audioIn = 0, audioOut = 0;

        for (uint32_t i = 0; i < portCount; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            if (lilv_port_is_a (plugin, port, audio))
            {
                auto& list = isInput ? ins : outs;
                auto& next = isInput ? audioIn : audioOut;
                lilv_instance_connect_port (instance, i, list[std::min (next++, list.size() - 1)]);
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                auto& buffer = atomPorts.emplace_back (atomCapacity / sizeof (uint64_t), 0);
                if (isInput)
                    eventInput = buffer.data();
                else
                    eventOutputs.push_back (buffer.data());
                lilv_instance_connect_port (instance, i, buffer.data());
            }
        }
        for (auto* node : { audio, control, atom, input })
            lilv_node_free (node);

        clearInput();
        lilv_instance_activate (instance);
    }

    ~Plugin()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool loaded() const { return instance != nullptr; }

    // Parameters the framework's wrapper takes as patch:Set messages on its event input, in
    // their own units; they arrive with the next block.
    void queueSetting (const char* pluginUri, const VozizTest::Setting* begin, const VozizTest::Setting* end)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.mapData);
        lv2_atom_forge_set_buffer (&forge, (uint8_t*) eventInput, atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (auto* s = begin; s != end; ++s)
        {
            const auto property = std::string (pluginUri) + ":" + s->id;
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, host.urids (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, host.urids (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, host.urids (property.c_str()));
            lv2_atom_forge_key (&forge, host.urids (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, s->plainValue);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pendingEvents = true;
    }

    void run (int frames)
    {
        for (auto* out : eventOutputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (out);
            atom->size = atomCapacity - sizeof (LV2_Atom);
            atom->type = 0;
        }
        lilv_instance_run (instance, (uint32_t) frames);
        if (pendingEvents)
        {
            clearInput();
            pendingEvents = false;
        }
    }

private:
    static constexpr uint32_t atomCapacity = 1 << 16;

    void clearInput()
    {
        if (eventInput == nullptr)
            return;
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventInput);
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->atom.type = host.urids (LV2_ATOM__Sequence);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }

    Host& host;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atomPorts;
    uint64_t* eventInput = nullptr;
    std::vector<uint64_t*> eventOutputs;
    bool pendingEvents = false;
};

//==============================================================================
// What a user puts on a stereo track for the same job: one or more plug-ins run one after the
// other over the group's own stereo buffers.
struct Group
{
    std::string name;
    float buffers[2][2][maxBlock] {}; // [stage parity][channel]
    std::vector<std::unique_ptr<Plugin>> plugins;
    int stages = 1;
    std::string missing;

    // A plug-in of the given stage reads the previous stage's output, never in place.
    void add (Host& host, const char* uri, int stage, std::vector<int> channels)
    {
        std::vector<float*> ins, outs;
        for (auto c : channels)
        {
            ins.push_back (buffers[stage % 2][c]);
            outs.push_back (buffers[(stage + 1) % 2][c]);
        }
        plugins.push_back (std::make_unique<Plugin> (host, uri, ins, outs));
        stages = std::max (stages, stage + 1);
        if (!plugins.back()->loaded())
            missing += std::string (missing.empty() ? "" : ", ") + uri;
    }

    const float* output (int channel) const { return buffers[stages % 2][channel]; }

    // rms of the last block's output less `other`'s (or of the output alone)
    double outputLevel (int block, const Group* other = nullptr) const
    {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const auto x = (double) output (c)[i] - (other != nullptr ? other->output (c)[i] : 0.0f);
                sum += x * x;
            }
        return std::sqrt (sum / (2 * block));
    }

    // ns per frame over `frames` of the noise.
    double time (const std::vector<float>& noise, int block, int frames)
    {
        timespec start {}, end {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
        size_t position = 0;
        for (int done = 0; done < frames; done += block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffers[0][c][i] = noise[(position + (size_t) i) * 2 + (size_t) c];
            position = (position + (size_t) block) % (noise.size() / 2 - maxBlock);
            for (auto& p : plugins)
                p->run (block);
        }
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
        const auto ns = 1.0e9 * (double) (end.tv_sec - start.tv_sec) + (double) (end.tv_nsec - start.tv_nsec);
        return ns / frames;
    }
};

struct Spread
{
    double median, low, high;
};

Spread spreadOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    const auto median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    return { median, values.front(), values.back() };
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi (argv[1]) : 15;
    const double seconds = argc > 2 ? std::atof (argv[2]) : 2.0;
    const int frames = (int) (seconds * sampleRate) / maxBlock * maxBlock;

    // As hosts run their audio threads: denormals flushed to zero.
    _mm_setcsr (_mm_getcsr() | 0x8040);

    Host host;
    std::vector<std::unique_ptr<Group>> groups;
    const auto group = [&] (const char* name)
    {
        groups.push_back (std::make_unique<Group>());
        groups.back()->name = name;
        return groups.back().get();
    };

    group ("ours, default")->add (host, ourUri, 0, { 0, 1 });
    auto* heaviest = group ("ours, heaviest");
    heaviest->add (host, ourUri, 0, { 0, 1 });
    if (heaviest->plugins[0]->loaded())
        heaviest->plugins[0]->queueSetting (ourUri, std::begin (VozizTest::heaviestLoad),
                                            std::end (VozizTest::heaviestLoad));

    // The reverb takes the delays' output, as on a track: left delay, right delay, then the reverb.
    auto* ace = group ("ACE Reverb + two ACE Delays");
    ace->add (host, "urn:ardour:a-delay", 0, { 0 });
    ace->add (host, "urn:ardour:a-delay", 0, { 1 });
    ace->add (host, "urn:ardour:a-reverb", 1, { 0, 1 });
    auto* calf = group ("Calf Reverb + Calf Vintage Delay");
    calf->add (host, "http://calf.sourceforge.net/plugins/VintageDelay", 0, { 0, 1 });
    calf->add (host, "http://calf.sourceforge.net/plugins/Reverb", 1, { 0, 1 });
    group ("Dragonfly Hall")->add (host, "https://github.com/michaelwillis/dragonfly-reverb", 0, { 0, 1 });

    if (!groups[0]->missing.empty())
    {
        std::printf ("our LV2 was not found: put the folder holding the built bundle first in LV2_PATH\n");
        return 1;
    }
    for (auto& g : groups)
        if (!g->missing.empty())
            std::printf ("not found, left out of \"%s\": %s\n", g->name.c_str(), g->missing.c_str());
    groups.erase (std::remove_if (groups.begin(), groups.end(), [] (auto& g) { return !g->missing.empty(); }),
                  groups.end());

    std::vector<float> noise ((size_t) sampleRate * 2);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.25f, 0.25f);
    for (auto& x : noise)
        x = uniform (random);

    std::printf ("output rms after the warm-up (input 0.144):");
    for (auto& g : groups) // warm up: caches, first allocations, the setting's arrival
    {
        for (auto block : blockSizes)
            g->time (noise, block, frames / 4);
        std::printf (" %s %.3f;", g->name.c_str(), g->outputLevel (blockSizes[std::size (blockSizes) - 1]));
    }
    // Both of ours ran the same input: their outputs are equal unless the setting arrived.
    std::printf ("\nours heaviest less ours default, rms: %.4f\n\n",
                 groups[1]->outputLevel (blockSizes[std::size (blockSizes) - 1], groups[0].get()));

    // times[group][block] over the rounds
    std::vector<std::vector<std::vector<double>>> times (groups.size(),
                                                         std::vector<std::vector<double>> (std::size (blockSizes)));
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < groups.size(); ++k)
        {
            const auto g = (k + (size_t) round) % groups.size();
            for (size_t b = 0; b < std::size (blockSizes); ++b)
                times[g][b].push_back (groups[g]->time (noise, blockSizes[b], frames));
        }

    std::printf (
        "%d rounds of %.1f s of stereo noise at 48 kHz, thread CPU time, ns per frame: median (lowest to highest)\n\n",
        rounds, seconds);
    std::printf ("| group | block 512 | block 32 | 32 / 512 |\n|---|---|---|---|\n");
    for (size_t g = 0; g < groups.size(); ++g)
    {
        std::vector<double> ratio;
        for (int r = 0; r < rounds; ++r)
            ratio.push_back (times[g][1][(size_t) r] / times[g][0][(size_t) r]);
        const auto a = spreadOf (times[g][0]), b = spreadOf (times[g][1]), q = spreadOf (ratio);
        std::printf ("| %s | %.1f (%.1f to %.1f) | %.1f (%.1f to %.1f) | %.2f (%.2f to %.2f) |\n",
                     groups[g]->name.c_str(), a.median, a.low, a.high, b.median, b.low, b.high, q.median, q.low,
                     q.high);
    }

    std::printf ("\nours as a share of each peer group, round by round: median (lowest to highest)\n\n");
    std::printf ("| ours | peers | block 512 | block 32 |\n|---|---|---|---|\n");
    for (size_t o = 0; o < groups.size(); ++o)
    {
        if (groups[o]->name.rfind ("ours", 0) != 0)
            continue;
        for (size_t p = 0; p < groups.size(); ++p)
        {
            if (groups[p]->name.rfind ("ours", 0) == 0)
                continue;
            std::printf ("| %s | %s |", groups[o]->name.c_str() + 6, groups[p]->name.c_str());
            for (size_t b = 0; b < std::size (blockSizes); ++b)
            {
                std::vector<double> share;
                for (int r = 0; r < rounds; ++r)
                    share.push_back (times[o][b][(size_t) r] / times[p][b][(size_t) r]);
                const auto s = spreadOf (share);
                std::printf (" %.2f (%.2f to %.2f) |", s.median, s.low, s.high);
            }
            std::printf ("\n");
        }
    }
    return 0;
}
