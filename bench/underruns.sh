#!/usr/bin/env bash
# Underruns of the wave-out stream on a JACK server with its dummy driver while every core is busy.
#   bench/underruns.sh [BUILD-DIR] [SECONDS]    (build/ and 20 seconds per configuration by default)
# Starts a private JACK server (its own name, so that no other server or test is disturbed), runs the
# StreamUnderrunsUnderLoad benchmark of sk_bench against it and stops the server again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-20}"
bench="$build/bench/sk_bench"
[ -x "$bench" ] || { echo "no $bench: build with SK_BUILD_BENCH=ON first" >&2; exit 2; }
command -v jackd >/dev/null || { echo "jackd is not installed (Debian jackd2)" >&2; exit 2; }

export JACK_DEFAULT_SERVER="skbench-$$"
# Real-time where the system allows it, as a studio machine runs its server; 128 frames a period.
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 128 >"$build/jackd-underruns.log" 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null || true' EXIT
sleep 2
kill -0 "$jack" 2>/dev/null || { echo "jackd did not start; see $build/jackd-underruns.log" >&2; exit 1; }
SK_UNDERRUN_SECONDS="$seconds" "$bench" --benchmark_filter='StreamUnderrunsUnderLoad' \
  --benchmark_counters_tabular=true
