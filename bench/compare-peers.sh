#!/usr/bin/env bash
# Offline render speed against two general audio tools: Csound and Pd render the reference chains
# from their own patch files, sk_export_bench renders bench/chains/pN-*.skh, each as a whole process
# timed from outside (CPU = user + system of the process and the children it waited for).
# The tools take turns within every round, so a drift of the machine's speed touches all of them
# alike; only ratios from one call of this script are worth comparing.
#
#   bench/compare-peers.sh --kit DIR [--bench PATH] [--runs N] [--out DIR]
#
#   --kit DIR     the peers' patches: pN-*.csd and pN-*.pd for every chain (or $SK_PEER_KIT)
#   --bench PATH  sk_export_bench (default: the first one found under build/)
#   --runs N      counted rounds after one warm-up round (default 5)
#   --out DIR     where the renders go (default /tmp/sk-compare-peers)
# Env: CHAINS="p1 p2 p3 p4", PEERS="csound pd", QUICK=1 (10 s renders instead of 600 s / 120 s).
#
# Installs csound, puredata-core and puredata-extra (Pd's rev3~) when one is missing. Prints one
# table: per chain and tool the median CPU seconds (min-max beside it), x real time (seconds of
# audio per CPU second), and on our line the ratio of our x real time to the best peer's.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/common.sh
source "$ROOT/scripts/common.sh"

KIT=${SK_PEER_KIT:-}
BENCH=""
RUNS=5
OUT=/tmp/sk-compare-peers
while (($#)); do
  case $1 in
    --kit) KIT=$2; shift 2 ;;
    --bench) BENCH=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
CHAINS=${CHAINS:-"p1 p2 p3 p4"}
PEERS=${PEERS:-"csound pd"}
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || { echo "--runs wants a positive whole number" >&2; exit 2; }
[[ -n $KIT && -d $KIT ]] || { echo "the peers' patch folder is missing: give --kit DIR or SK_PEER_KIT" >&2; exit 2; }
KIT=$(cd "$KIT" && pwd)

declare -A STEM=([p1]=p1-sine [p2]=p2-fx [p3]=p3-mix64 [p4]=p4-flange32)
declare -A SECS=([p1]=600 [p2]=600 [p3]=600 [p4]=120)
if [[ ${QUICK:-0} == 1 ]]; then SECS=([p1]=10 [p2]=10 [p3]=10 [p4]=10); fi
for c in $CHAINS; do
  [[ -n ${STEM[$c]:-} ]] || { echo "unknown chain: $c" >&2; exit 2; }
done

# ---- what is needed

declare -A PACKAGE=([csound]=csound [pd]=puredata-core)
missing=()
for p in $PEERS; do
  [[ -n ${PACKAGE[$p]:-} ]] || { echo "unknown peer: $p (csound, pd)" >&2; exit 2; }
  command -v "$p" >/dev/null || missing+=("${PACKAGE[$p]}")
done
if [[ " $PEERS " == *" pd "* ]] && ! dpkg-query -W -f='${Status}' puredata-extra 2>/dev/null | grep -q "install ok installed"; then
  missing+=(puredata-extra)
fi
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sk_as_root apt-get update -q
  sk_as_root apt-get install -y -q "${missing[@]}"
fi

if [[ -z $BENCH ]]; then
  BENCH=$(find "$ROOT"/build* -name sk_export_bench -type f -perm -u+x 2>/dev/null | head -n 1 || true)
fi
OURS=1
if [[ -z $BENCH || ! -x $BENCH ]]; then
  echo "== no sk_export_bench found (build it, or give --bench): the peers only" >&2
  OURS=0
fi
mkdir -p "$OUT"

# ---- one render

# The command line of TOOL rendering CHAIN into FILE, as words for "${CMD[@]}".
command_for() {
  local tool=$1 c=$2 file=$3 s=${SECS[$2]}
  case $tool in
    csound) CMD=(csound -d -m0 -W -s "--smacro:DUR=$s" -o "$file" "$KIT/${STEM[$c]}.csd") ;;
    pd) CMD=(pd -batch -nogui -noaudio -send "bench $file $s" "$KIT/${STEM[$c]}.pd") ;;
    ours) CMD=("$BENCH" "$ROOT/bench/chains/${STEM[$c]}.skh" --seconds "$s" --out "$file") ;;
  esac
}

# A 16-bit stereo file of 44100 Hz holds 4 bytes a frame after its 44-byte header; a tool may round
# the length to whole blocks, so up to 256 frames either way pass.
length_ok() {
  local file=$1 secs=$2 bytes
  [[ -f $file ]] || return 1
  bytes=$(stat -c %s "$file")
  local frames=$(((bytes - 44) / 4)) want=$((secs * 44100))
  ((frames >= want - 256 && frames <= want + 256))
}

# Renders and appends "cpu wall" to $OUT/CHAIN-TOOL.times. A file of the wrong length is rendered
# again (Pd's file writer runs in a thread of its own and, on a busy machine, can still be behind when
# the patch quits), up to three times; a failed render, or a third wrong file, stops the script, since
# its figures would mean nothing.
render() {
  local tool=$1 c=$2 count=$3 file="$OUT/$2-$1.wav" log="$OUT/$2-$1.log" t try
  command_for "$tool" "$c" "$file"
  local TIMEFORMAT='%3U %3S %3R'
  for try in 1 2 3; do
    rm -f "$file"
    if ! t=$( { time "${CMD[@]}" >"$log" 2>&1; } 2>&1 ); then
      echo "$tool failed on $c (see $log): ${CMD[*]}" >&2
      exit 1
    fi
    length_ok "$file" "${SECS[$c]}" && break
    if ((try == 3)); then
      echo "$tool wrote no file of ${SECS[$c]} s for $c three times (see $log)" >&2
      exit 1
    fi
    echo "   $c $tool: the file is not ${SECS[$c]} s long, rendering again" >&2
  done
  if ((count)); then
    read -r user sys wall <<<"$t"
    echo "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }') $wall" >>"$OUT/$c-$tool.times"
  fi
}

TOOLS="$PEERS"
((OURS)) && TOOLS="$TOOLS ours"
for c in $CHAINS; do
  for t in $TOOLS; do rm -f "$OUT/$c-$t.times"; done
done

for ((round = 0; round <= RUNS; round++)); do
  if ((round == 0)); then echo "== warm-up round"; else echo "== round $round of $RUNS"; fi
  for c in $CHAINS; do
    # The order turns every round, so no tool always runs right after the same other one.
    read -ra order <<<"$TOOLS"
    n=${#order[@]}
    for ((k = 0; k < n; k++)); do
      render "${order[$(((k + round) % n))]}" "$c" $((round > 0))
    done
  done
done

# ---- the table

# "median min max" of the first column of a times file.
spread() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

echo
echo "Whole-process CPU seconds, median of $RUNS rounds; x real time = audio seconds / median CPU seconds"
printf '%-6s %8s  %-7s %10s  %-15s %12s  %s\n' chain audio_s tool cpu_s min-max x_real_time "ours / best peer"
for c in $CHAINS; do
  best=0 bestTool=""
  for t in $TOOLS; do
    read -r med lo hi <<<"$(spread "$OUT/$c-$t.times")"
    x=$(awk -v s="${SECS[$c]}" -v m="$med" 'BEGIN { printf "%.1f", (m > 0 ? s / m : 0) }')
    ratio=""
    if [[ $t == ours ]]; then
      ratio=$(awk -v a="$x" -v b="$best" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
      ratio="${ratio}x $bestTool"
    elif awk -v a="$x" -v b="$best" 'BEGIN { exit !(a > b) }'; then
      best=$x bestTool=$t
    fi
    printf '%-6s %8s  %-7s %10s  %-15s %12s  %s\n' "$c" "${SECS[$c]}" "$t" "$med" "$lo-$hi" "$x" "$ratio"
  done
done

# Writing the audio is part of every render (P1 above all): the rate this folder takes a file of
# P1's size at, for the closing note.
mb=$(((${SECS[p1]} * 44100 * 4 + 44 + 1048575) / 1048576))
rate=$(dd if=/dev/zero of="$OUT/write-rate.tmp" bs=1M count="$mb" conv=fsync 2>&1 | awk '/copied/ { print $(NF-1), $NF }')
rm -f "$OUT/write-rate.tmp"
echo
echo "file write into $OUT: $mb MB at $rate (dd, flushed to the device)"
