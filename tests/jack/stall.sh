#!/usr/bin/env bash
# The studio on a private JACK server that stands still without ending (SIGSTOP: a hung or suspended
# server, or one held in a debugger), on an X display of its own (Xvfb), its event loop watched from
# outside by sk_xping (the window manager's ping, which the toolkit answers from the event loop).
# The server is stopped while the studio plays (bench/chains/p1-sine.skh, /STARTDACS) and while it
# records (SoundIn's live input into SoundOut, /STARTDACS /STARTADCS), each in four ways in turn:
#   long    the stall outlasts the studio's limit: it says so, in one message box; SIGTERM then
#   early   SIGTERM a moment into the stall, before the studio could know
#   short   a stall shorter than the limit: the studio plays on, no box, the same ports
#   resume  the stall reported, the server goes on, Start Audio Out: the ports are out_0 and out_1
#           only (the ones given up are gone), and it plays
# and in every try: the event loop never blocked longer than 0.5 s, SIGTERM ended the studio within
# 1 s with exit status 0 and its settings written (the stored devices by name), and no port of the
# studio is left once the server runs again. Then a server that calls back once a
# second (8 kHz, 8192 frames a period): 13 s of play with no report, and SIGTERM within 1 s.
# The part "idle": the studio idle when the server stops (audio never started, or stopped, or
# File > Open's dialog cancelled, which stops it and starts it again), then Start Audio Out (or In)
# through the X server: the message that the device does not respond within 2.5 s, the event loop
# never away more than 0.5 s, and SIGTERM answered within 2 s; where the server goes on first, a new
# start plays on out_0 and out_1 (in_0 and in_1). The part "launch": the studio started while the
# server stands still, its window shown and answering within 5 s, SIGTERM within 2 s; and once the
# server goes on, the studio plays on it. The part "periods": Stop Audio Out, then Start Audio Out
# 0.3 s later, at 48000 Hz and at 8000 Hz with 8192 frames a period: no message, and it plays.
# Prints one line per try with its figures.
#   tests/jack/stall.sh STUDIO XPING [TRIES] [SOURCE-DIR] [PARTS]
#     TRIES: tries of each kind and way (1 by default; bench/jackstall.sh runs more); PARTS: of
#     "playing idle launch periods" (all by default); exit 77: skipped
set -euo pipefail
studio="$1"
xping="$2"
tries="${3:-1}"
root="${4:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
parts="${5:-playing idle launch periods}"
for tool in jackd jack_lsp Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit 77; }
done
[ -x "$xping" ] || { echo "skipped: no $xping"; exit 77; }
source "$root/tests/jack/jackserver.sh"

work="$(mktemp -d)"
xvfb=""
jack_cleanup_hook() {
  if [ -n "$xvfb" ]; then
    kill -TERM "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
part() { [[ " $parts " == *" $1 "* ]]; }
deadline=60
part playing && deadline=$((deadline + 60 + tries * 80))
part idle && deadline=$((deadline + tries * 60))
part launch && deadline=$((deadline + tries * 40))
part periods && deadline=$((deadline + tries * 60))
jack_setup stall "$deadline"
fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/studio.log" ] && sed 's/^/  studio: /' "$work/studio.log" >&2
  exit 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A display of its own: the first free one from :140 on.
for n in $(seq 140 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
    export DISPLAY=":$n"
    break
  fi
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[ -n "$xvfb" ] || { echo "skipped: Xvfb does not come up here"; exit 77; }

export QT_QPA_PLATFORM=xcb
jack_studio_home "$work"
device="JACK Audio Connection Kit: system"
jack_log="$work/jackd.log"

# SoundIn's live input into SoundOut.
presets="{ $(printf '{  }, %.0s' $(seq 19)){  } }"
printf '%s\r\n' ".skh 0.5" "tempo:" $'\t120' "visual1:" $'\t620' $'\t1' $'\t1' "contraptions:" \
  $'\tSoundIn\tSoundIn\t{ 1, "", 0, 0, 0, 0, 0, 0, 0 }\t'"$presets"$'{ }{ 20 20 F Z Z 0 0 Z Z Z Z  }\t' \
  $'\tSoundOut\tSoundOut\t{ "", 0, 0, 0, 300 }\t'"$presets"$'{ }{ 109 20 F Z Z 0 0 Z Z Z Z  }\t' \
  "connections:" $'\tSoundIn\t0\tSoundOut\t0' $'\tSoundIn\t1\tSoundOut\t1' "end" >"$work/record.skh"

choose_jack() {
  {
    printf '[Software]\n'
    for key in OutStream InStream; do
      printf 'Fallowmere\\Skellidorn\\0.7\\%s\\DeviceID=0\nFallowmere\\Skellidorn\\0.7\\%s\\DeviceName=%s\n' \
        "$key" "$key" "$device"
      printf 'Fallowmere\\Skellidorn\\0.7\\%s\\BufferSize=16384\nFallowmere\\Skellidorn\\0.7\\%s\\BufferCount=4\n' \
        "$key" "$key"
    done
  } >"$settings"
}
ports() { jack_lsp 2>/dev/null | grep '^Skellidorn' | sort | tr '\n' ' ' || true; }
# The message boxes on show (their caption is the program's name alone).
boxes() { xdotool search --onlyvisible --name '^Skellidorn$' 2>/dev/null | wc -l || true; }

app="" ping=""
# Starts the studio on $1 with the switches after it; waits for its ports ($want) and its window.
start_studio() {
  local doc="$1"
  shift
  "$studio" "$doc" "$@" >"$work/studio.log" 2>&1 &
  app=$!
  jack_client "$app"
  for _ in $(seq 100); do
    [ "$(ports)" = "$want" ] && break
    kill -0 "$app" 2>/dev/null || fail "the studio ended at start-up"
    sleep 0.1
  done
  [ "$(ports)" = "$want" ] || fail "ports $(ports)instead of $want"
  window=$(timeout 10 xdotool search --sync --onlyvisible --name ' - Skellidorn$' | head -1) || fail "no window"
  sleep 2.2 # the splash's two seconds: its window is gone
  [ "$(boxes)" -eq 0 ] || fail "a box before the stall"
  "$xping" "$window" >"$work/ping.log" 2>&1 &
  ping=$!
  jack_client "$ping"
}
# The event loop watched afresh from now on: what a stop's fade and drain took before is not counted.
restart_ping() {
  kill -TERM "$ping" 2>/dev/null || true
  wait "$ping" 2>/dev/null || true
  "$xping" "$window" >"$work/ping.log" 2>&1 &
  ping=$!
  jack_client "$ping"
}
# SIGTERM: the studio gone within $2 ms (1 s by default), with exit status 0; sets exit_ms. Then the
# event loop's worst block while it ran (worst_ms), at most 0.5 s.
end_studio() {
  local at rc=0 limit="${2:-1000}"
  at=$(now_ms)
  kill -TERM "$app"
  jack_wait_gone "$app" 300 0.01 || fail "$1: still running 3 s after SIGTERM"
  exit_ms=$(($(now_ms) - at))
  wait "$app" || rc=$?
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc"
  [ "$exit_ms" -le "$limit" ] || fail "$1: SIGTERM took $exit_ms ms"
  jack_wait_gone "$ping" 50 || kill -TERM "$ping" 2>/dev/null || true
  wait "$ping" 2>/dev/null || true
  jack_clients=()
  worst_ms=$(sed -n 's/.* worst \([0-9]*\) ms.*/\1/p' "$work/ping.log")
  [ -n "$worst_ms" ] || fail "$1: no ping figures: $(cat "$work/ping.log")"
  [ "$worst_ms" -le 500 ] || fail "$1: the event loop was blocked $worst_ms ms: $(cat "$work/ping.log")"
}
expect_settings() {
  grep -qxF "Fallowmere\\Skellidorn\\0.7\\OutStream\\DeviceName=$device" "$settings" || fail "$1: output device not written"
  grep -qxF "Fallowmere\\Skellidorn\\0.7\\InStream\\DeviceName=$device" "$settings" || fail "$1: input device not written"
}
expect_no_ports() {
  for _ in $(seq 30); do
    [ -z "$(ports)" ] && return 0
    sleep 0.1
  done
  fail "$1: ports left once the server went on: $(ports)"
}
press() { xdotool windowfocus --sync "$1" && xdotool key --clearmodifiers "$2"; }
# A Control menu item through the X server: o Start Audio Out, u Stop Audio Out, i Start Audio In.
control() {
  press "$window" alt+c
  sleep 0.3
  xdotool key "$1"
}
# Waits for a message box, $2 ms at most from $1 (now_ms); sets box_ms, the time it took, and box.
expect_box() {
  box=""
  while [ $(($(now_ms) - $1)) -le "$2" ]; do
    box=$(xdotool search --onlyvisible --name '^Skellidorn$' 2>/dev/null | head -1) || true
    [ -n "$box" ] && break
    sleep 0.05
  done
  box_ms=$(($(now_ms) - $1))
  [ -n "$box" ] || fail "$name: no message within $2 ms"
}
# Waits until the studio's ports are $1, $2 tenths of a second at most.
expect_ports() {
  for _ in $(seq "$2"); do
    [ "$(ports)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "$name: ports $(ports)instead of $1"
}
note() {
  echo "ok: $name: $*"
  count=$((count + 1))
  [ "$worst_ms" -gt "$worst_all" ] && worst_all=$worst_ms
  [ "$exit_ms" -gt "$exit_all" ] && exit_all=$exit_ms
  return 0
}
worst_all=0 exit_all=0 count=0
out_ports="Skellidorn:out_0 Skellidorn:out_1 "
in_ports="Skellidorn:in_0 Skellidorn:in_1 "

jack_start -r 48000 -p 1024
part playing || tries_playing=0
for ((t = 0; t < ${tries_playing:-$tries}; t++)); do
  for mode in play record; do
    for kind in long early short resume; do
      name="$mode/$kind #$((t + 1))"
      choose_jack
      if [ "$mode" = play ]; then
        want="Skellidorn:out_0 Skellidorn:out_1 "
        start_studio "$root/bench/chains/p1-sine.skh" /STARTDACS
      else
        want="Skellidorn:in_0 Skellidorn:in_1 Skellidorn:out_0 Skellidorn:out_1 "
        start_studio "$work/record.skh" /STARTDACS /STARTADCS
      fi
      sleep "0.$((RANDOM % 8 + 1))"
      kill -STOP "$jack_pid"
      case "$kind" in
        long)
          sleep 3 # the limit, a second, and time for a second box to come if it would
          [ "$(boxes)" -eq 1 ] || fail "$name: $(boxes) message boxes"
          ;;
        early) sleep 0.3 ;;
        short)
          sleep 0.4
          kill -CONT "$jack_pid"
          sleep 1.5
          [ "$(boxes)" -eq 0 ] || fail "$name: a stall shorter than the limit was reported"
          [ "$(ports)" = "$want" ] || fail "$name: ports $(ports)"
          ;;
        resume)
          sleep 2.5
          box=$(xdotool search --onlyvisible --name '^Skellidorn$' | head -1) || fail "$name: no report"
          kill -CONT "$jack_pid"
          sleep 0.5
          press "$box" Return
          [ "$(boxes)" -eq 0 ] || fail "$name: the box stayed"
          expect_no_ports "$name"
          press "$window" alt+c
          sleep 0.3
          xdotool key o
          for _ in $(seq 30); do
            [ -n "$(ports)" ] && break
            sleep 0.1
          done
          sleep 1
          [ "$(ports)" = "Skellidorn:out_0 Skellidorn:out_1 " ] || fail "$name: ports $(ports)after Start Audio Out"
          [ "$(boxes)" -eq 0 ] || fail "$name: the new start failed"
          ;;
      esac
      end_studio "$name"
      kill -CONT "$jack_pid"
      expect_settings "$name"
      expect_no_ports "$name"
      echo "ok: $name: worst event-loop block $worst_ms ms, SIGTERM to exit $exit_ms ms"
      count=$((count + 1))
      [ "$worst_ms" -gt "$worst_all" ] && worst_all=$worst_ms
      [ "$exit_ms" -gt "$exit_all" ] && exit_all=$exit_ms
    done
  done
done

# The studio idle when the server stops: nothing of it waits for the server until Start.
for ((t = 0; t < tries && $(part idle && echo 1 || echo 0); t++)); do
  for kind in never stopped open input; do
    name="idle/$kind #$((t + 1))"
    choose_jack
    case "$kind" in
      never) want="" && start_studio "$root/bench/chains/p1-sine.skh" ;;
      input) want="" && start_studio "$work/record.skh" ;;
      stopped)
        want="$out_ports" && start_studio "$root/bench/chains/p1-sine.skh" /STARTDACS
        control u
        expect_ports "" 30
        restart_ping
        ;;
      open) want="$out_ports" && start_studio "$root/bench/chains/p1-sine.skh" /STARTDACS ;;
    esac
    sleep 0.3
    kill -STOP "$jack_pid"
    sleep 0.2
    at=$(now_ms)
    case "$kind" in
      never | stopped) control o ;;
      input) control i ;;
      open)
        # The dialog stops audio; cancelled, it starts it again.
        press "$window" ctrl+o
        dialog=$(timeout 5 xdotool search --sync --onlyvisible --name '^Open$' | head -1) || fail "$name: no Open dialog"
        press "$dialog" Escape
        ;;
    esac
    expect_box "$at" 2500
    case "$kind" in
      never | input)
        # The server goes on: the next start plays on it.
        kill -CONT "$jack_pid"
        sleep 0.5
        press "$box" Return
        sleep 0.3
        [ "$(boxes)" -eq 0 ] || fail "$name: the box stayed"
        if [ "$kind" = never ]; then control o && expect_ports "$out_ports" 50; else control i && expect_ports "$in_ports" 50; fi
        sleep 0.5
        [ "$(boxes)" -eq 0 ] || fail "$name: the start after the server went on failed"
        end_studio "$name" 2000
        ;;
      stopped | open)
        # SIGTERM while the server still stands still.
        end_studio "$name" 2000
        kill -CONT "$jack_pid"
        ;;
    esac
    expect_settings "$name"
    expect_no_ports "$name"
    note "message after $box_ms ms, worst event-loop block $worst_ms ms, SIGTERM to exit $exit_ms ms"
  done
done

# Launched while the server stands still: the window comes and answers on the silent device, and the
# stored device is reached once the server goes on.
for ((t = 0; t < tries && $(part launch && echo 1 || echo 0); t++)); do
  for kind in sigterm goes-on; do
    name="launch/$kind #$((t + 1))"
    choose_jack
    kill -STOP "$jack_pid"
    at=$(now_ms)
    "$studio" "$root/bench/chains/p1-sine.skh" /STARTDACS >"$work/studio.log" 2>&1 &
    app=$!
    jack_client "$app"
    window=$(timeout 10 xdotool search --sync --onlyvisible --name ' - Skellidorn$' | head -1) || fail "$name: no window"
    shown_ms=$(($(now_ms) - at))
    # Answering from then on: every ping answered within the limit of end_studio.
    "$xping" "$window" >"$work/ping.log" 2>&1 &
    ping=$!
    jack_client "$ping"
    [ "$shown_ms" -le 5000 ] || fail "$name: the window took $shown_ms ms"
    sleep 2.5
    if [ "$kind" = sigterm ]; then
      end_studio "$name" 2000
      kill -CONT "$jack_pid"
    else
      kill -CONT "$jack_pid"
      expect_ports "$out_ports" 80
      [ "$(boxes)" -eq 0 ] || fail "$name: a message once the server went on"
      end_studio "$name" 2000
    fi
    expect_settings "$name"
    expect_no_ports "$name"
    note "window after $shown_ms ms, worst event-loop block $worst_ms ms, SIGTERM to exit $exit_ms ms"
  done
done
echo "ok: $count tries: worst event-loop block $worst_all ms, slowest exit $exit_all ms"

# Long periods: a server that calls back once a second is slow, not dead, and a start after a stop
# waits for the stop's close.
if part periods; then
  for config in "48000 8192" "8000 8192"; do
    set -- $config
    jack_stop
    jack_start -r "$1" -p "$2"
    choose_jack
    want="$out_ports"
    for ((t = 0; t < tries; t++)); do
      name="$1 Hz, $2 frames: stop, start #$((t + 1))"
      start_studio "$root/bench/chains/p1-sine.skh" /STARTDACS
      if [ "$1" = 8000 ]; then
        # A server that calls back once a second is slow, not dead.
        sleep 13
        [ "$(boxes)" -eq 0 ] || fail "$name: reported after 13 s of play"
        [ "$(ports)" = "$want" ] || fail "$name: ports $(ports)after 13 s of play"
      fi
      control u
      sleep 0.3
      control o
      # From the start on: the stop's fade and drain are the stream's to take.
      restart_ping
      # The stop's close and the start's open take seconds at a period of a second.
      sleep "$([ "$1" = 8000 ] && echo 13 || echo 4)"
      [ "$(boxes)" -eq 0 ] || fail "$name: a message"
      expect_ports "$out_ports" 100
      end_studio "$name"
      expect_settings "$name"
      note "no message, it plays; worst event-loop block $worst_ms ms, SIGTERM to exit $exit_ms ms"
    done
  done
fi
