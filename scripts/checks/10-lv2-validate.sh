#!/usr/bin/env bash
# Validates the built LV2 bundle's Turtle against the installed LV2 vocabularies and checks that
# lilv finds and reads the plug-in. Runs from the repository root after the build of build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

uri="https://quorvane.audio/plugins/voziz"
bundle="${VOZIZ_LV2_BUNDLE:-build/QuorvaneVoziz_artefacts/Release/LV2/Quorvane Voziz.lv2}"

if [[ ! -f "$bundle/manifest.ttl" ]]; then
    echo "lv2: no bundle at $bundle (build first)" >&2
    exit 1
fi
if ! command -v sord_validate >/dev/null; then
    echo "lv2: sord_validate missing (package sordi), lv2_validate cannot run" >&2
    exit 1
fi

# lv2_validate passes its arguments on unquoted, and the bundle's name has a space: validate
# copies of the Turtle files from a folder without one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$bundle"/*.ttl "$scratch"/

# lv2_validate prints one record per finding: "error: <what>" followed by subject, predicate and
# object on indented lines. Fold each into "what|subject|predicate|object".
report=$(lv2_validate "$scratch"/*.ttl 2>&1 || true)
if grep -q "^Skipping file $scratch" <<<"$report" || ! grep -Eq "^Found [0-9]+ errors" <<<"$report"; then
    echo "$report" >&2
    echo "lv2_validate: the bundle's Turtle was not read" >&2
    exit 1
fi
findings=$(awk '
    function flush() { if (what != "") print what "|" fields[1] "|" fields[2] "|" fields[3]; what = ""; n = 0; delete fields }
    /^(error|warning): / { flush(); what = $0; next }
    what != "" && NF > 0 { sub(/^[ \t]+/, ""); fields[++n] = $0; next }
    END { flush() }
' <<<"$report")

# Findings in the Turtle that JUCE 7's LV2 wrapper generates, none of which a host acts on:
#  - ui:noUserResize listed as extension data and opts:interface as an optional feature of the UI
#    (each belongs in the other list); hosts ignore extension data and optional features they
#    do not know.
#  - lv2:portProperty (enumeration, toggled) on patch parameters, which are not ports: JUCE uses
#    them as display hints for choice and switch parameters; hosts that do not read them show a
#    plain number.
#  - the programs' presets store the program index under "<uri>:Program", a state key JUCE never
#    describes: state keys are opaque to hosts, only the plug-in reads them back.
tolerated=(
    "^error: Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>\|${uri}:UI\|http://lv2plug.in/ns/lv2core#extensionData\|http://lv2plug.in/ns/extensions/ui#noUserResize$"
    "^error: Object not in range <http://lv2plug.in/ns/lv2core#Feature>\|${uri}:UI\|http://lv2plug.in/ns/lv2core#optionalFeature\|http://lv2plug.in/ns/ext/options#interface$"
    "^error: Subject not in domain <http://lv2plug.in/ns/lv2core#Port>\|${uri}:(delaySync|routing|pingPong|killDry|delayTimeMode|delayFeel|clear|bypass|freeze)\|http://lv2plug.in/ns/lv2core#portProperty\|http://lv2plug.in/ns/lv2core#(enumeration|toggled)$"
    "^error: Use of undefined property\|[^|]*\|${uri}:Program\|[0-7]$"
    "^error: Property <${uri}:Program> has no label\|[^|]*\|${uri}:Program\|[0-7]$"
)

unexpected=$findings
for pattern in "${tolerated[@]}"; do
    unexpected=$(grep -Ev "$pattern" <<<"$unexpected" || true)
done

# Turtle that does not parse shows up as a reader error rather than a finding.
if grep -Eq "^(lv2_validate|sord_validate|error: .*(syntax|parse|Failed to))" <<<"$report" \
    || grep -Eiq "syntax error|bad escape|expected" <<<"$report"; then
    echo "$report" >&2
    echo "lv2_validate: the Turtle does not parse" >&2
    exit 1
fi

if [[ -n "$unexpected" ]]; then
    echo "$report" >&2
    echo "lv2_validate: findings beyond the known JUCE ones:" >&2
    echo "$unexpected" >&2
    exit 1
fi
echo "lv2_validate: $(grep -c . <<<"$findings" || true) known JUCE findings, nothing else"

# The plug-in's version as LV2 hosts read it, against the project's version in CMake's cache.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${VOZIZ_BUILD_DIR:-build}/CMakeCache.txt")
if [[ ! "$version" =~ ^[0-9]+\.([0-9]+)\.([0-9]+)$ ]]; then
    echo "lv2: no project version in ${VOZIZ_BUILD_DIR:-build}/CMakeCache.txt" >&2
    exit 1
fi
triples=$(sordi "$scratch/dsp.ttl")
release=$(sed -n "s|^<${uri}> <http://usefulinc.com/ns/doap#release> \(_:[^ ]*\) \.$|\1|p" <<<"$triples")
for expected in \
    "<${uri}> <http://lv2plug.in/ns/lv2core#minorVersion> \"${BASH_REMATCH[1]}\"" \
    "<${uri}> <http://lv2plug.in/ns/lv2core#microVersion> \"${BASH_REMATCH[2]}\"" \
    "<${uri}> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://usefulinc.com/ns/doap#Project>" \
    "${release:-no release} <http://usefulinc.com/ns/doap#revision> \"${version}\""; do
    if ! grep -qF "$expected" <<<"$triples"; then
        echo "$triples" >&2
        echo "lv2: the description lacks: $expected" >&2
        exit 1
    fi
done
echo "lv2: version ${version} in the plug-in's description"

# lilv must find the plug-in by its URI in the bundle's folder and read its description.
info=$(LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" lv2info "$uri")
expect() {
    if ! grep -Eq "$1" <<<"$info"; then
        echo "$info" >&2
        echo "lv2info: missing $2" >&2
        exit 1
    fi
}
expect "^[[:space:]]*Name:[[:space:]]+Quorvane Voziz$" "the plug-in's name"
expect "Binary:.*libQuorvane%20Voziz\.so" "the binary"
expect "Symbol:[[:space:]]+audio_in_2" "the stereo input"
expect "Symbol:[[:space:]]+audio_out_2" "the stereo output"
expect "Extension Data:.*state#interface" "the state interface"
presets=$(awk '/Presets:/ { on = 1; next } on && /^[[:space:]]*$/ { exit } on { print }' <<<"$info" | grep -c '[^[:space:]]' || true)
if [[ "$presets" -ne 8 ]]; then
    echo "$info" >&2
    echo "lv2info: $presets presets, expected the 8 programs" >&2
    exit 1
fi
echo "lv2info: plug-in found with its 8 presets"
