#!/usr/bin/env bash
# A JACK server that stands still (SIGSTOP), over and over: tests/jack/stall.sh with TRIES tries of
# each of its four ways, while the studio plays and while it records (5 by default: twenty stalls of
# each), of each of its idle kinds (audio never started, stopped, File > Open cancelled, Start Audio
# In) and launches (SIGTERM, and the server going on), and of a start 0.3 s after a stop at 8192
# frames a period (48000 and 8000 Hz), every one with its worst event-loop block and its exit time;
# then a stall shorter than the studio's limit, recorded by a JACK client of Debian's own
# (jack_capture) around it: the take holds the studio's 440 Hz without a break (sk_tone_check), so
# the sound played on.
#   bench/jackstall.sh [BUILD-DIR] [TRIES]    (build/ and 5 by default)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
tries="${2:-5}"
for tool in "$build/skellidorn" "$build/bench/sk_tone_check" "$build/tests/sk_xping"; do
  [ -x "$tool" ] || { echo "no $tool: build with SK_BUILD_APP=ON, SK_BUILD_TESTS=ON and SK_BUILD_BENCH=ON first" >&2; exit 2; }
done
for tool in jackd jack_lsp jack_capture; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (Debian jackd2, jack-capture)" >&2; exit 2; }
done

"$root/tests/jack/stall.sh" "$build/skellidorn" "$build/tests/sk_xping" "$tries" "$root"

source "$root/tests/jack/jackserver.sh"
work="$(mktemp -d)"
jack_cleanup_hook() { rm -rf "$work"; }
jack_setup stall-take 120

export QT_QPA_PLATFORM=offscreen
jack_studio_home "$work"
jack_log="$work/jackd.log" jack_start -r 48000 -p 1024
jack_studio_plays_sine "$build/skellidorn" "$root" "$work"
sleep 1 # past the fade-in

jack_capture -d 6 -b 16 -p Skellidorn:out_0 -p Skellidorn:out_1 --no-stdin -dc "$work/take.wav" \
  >"$work/capture.log" 2>&1 &
capture=$!
jack_client "$capture"
sleep 2
kill -STOP "$jack_pid"
sleep 0.6
kill -CONT "$jack_pid"
wait "$capture"
echo "the server stood still for 0.6 s in the middle of this take:"
"$build/bench/sk_tone_check" "$work/take.wav" 440
