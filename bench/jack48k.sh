#!/usr/bin/env bash
# The studio on a 48 kHz JACK graph, the most common desktop set-up, recorded by a JACK client of
# Debian's own: a private server with the dummy driver (its own name, so no other server is disturbed,
# ended cleanly on every path: tests/jack/jackserver.sh),
# the studio on bench/chains/p1-sine.skh with /STARTDACS, jack_capture on its two ports for the given
# time, then sk_tone_check on the take: 440.0 Hz within 0.1, the level (-6 dBFS) and no break.
#   bench/jack48k.sh [BUILD-DIR] [SECONDS]    (build/ and 30 seconds by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-30}"
for tool in "$build/skellidorn" "$build/bench/sk_tone_check"; do
  [ -x "$tool" ] || { echo "no $tool: build with SK_BUILD_APP=ON and SK_BUILD_BENCH=ON first" >&2; exit 2; }
done
for tool in jackd jack_lsp jack_capture; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (Debian jackd2, jack-capture)" >&2; exit 2; }
done

source "$root/tests/jack/jackserver.sh"
work="$(mktemp -d)"
jack_cleanup_hook() { rm -rf "$work"; }
jack_setup 48k $((seconds + 120))

export QT_QPA_PLATFORM=offscreen
jack_studio_home "$work"

# Real-time where the system allows it, as a desktop's server runs; 1024 frames a period.
jack_options="" jack_log="$work/jackd.log" jack_start -r 48000 -p 1024
jack_studio_plays_sine "$build/skellidorn" "$root" "$work"
jack_lsp | grep "^Skellidorn:"
sleep 1 # past the fade-in

jack_capture -d "$seconds" -b 16 -p Skellidorn:out_0 -p Skellidorn:out_1 --no-stdin -dc "$work/take.wav" \
  >"$work/capture.log" 2>&1 &
jack_client $!
wait $!
"$build/bench/sk_tone_check" "$work/take.wav" 440
