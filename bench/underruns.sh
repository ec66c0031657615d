#!/usr/bin/env bash
# Underruns of the wave-out stream on a JACK server with its dummy driver while every core is busy.
#   bench/underruns.sh [BUILD-DIR] [SECONDS]    (build/ and 20 seconds per configuration by default)
# Starts a private JACK server (its own name, so that no other server or test is disturbed, ended
# cleanly on every path: tests/jack/jackserver.sh), runs the StreamUnderrunsUnderLoad benchmark of
# sk_bench against it and stops the server again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-20}"
bench="$build/bench/sk_bench"
[ -x "$bench" ] || { echo "no $bench: build with SK_BUILD_BENCH=ON first" >&2; exit 2; }
command -v jackd >/dev/null || { echo "jackd is not installed (Debian jackd2)" >&2; exit 2; }

source "$root/tests/jack/jackserver.sh"
jack_setup underruns $((seconds * 20 + 120))
# Real-time where the system allows it, as a studio machine runs its server; 128 frames a period.
jack_options="" jack_log="$build/jackd-underruns.log" jack_start -r 44100 -p 128
SK_UNDERRUN_SECONDS="$seconds" "$bench" --benchmark_filter='StreamUnderrunsUnderLoad' \
  --benchmark_counters_tabular=true &
jack_client $!
wait $!
