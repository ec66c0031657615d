# A private JACK server for the scripts that run the studio on one (tests/jack, bench), sourced.
#
# JACK keeps eight server names machine-wide, and a server that does not end cleanly keeps its name
# until a server of the same name starts again. So each script's server has one fixed name (the
# prefix in JACK_DEFAULT_SERVER, "sktest" by default, then the script's own part), a server of that
# name left running by an earlier run is ended first, and every path out of the script ends the
# clients it started before the server, and the server with SIGTERM, waited for; a server is never
# killed outright. A deadline of the script's own ends a run that hangs through the same path, before
# a test driver's time-out would kill everything.
#
#   jack_setup PART [SECONDS]    the server's name (exported), the traps, the deadline (300 s)
#   jack_start DRIVER-ARGS...    starts it on the dummy driver (with jack_options, --no-realtime by
#                                default); 77 (skipped) when it does not come up
#   jack_client PID              a client to end before the server
#   jack_end_clients             ends them now (SIGTERM, then SIGKILL after 3 s)
#   jack_stop                    ends the server now
#   jack_wait_gone PID STEPS [S] waits until PID is gone, STEPS times S seconds (0.1) at most
# and for the studio on that server:
#   jack_studio_home DIR         the studio's own settings and data folders under DIR; $settings
#   jack_choose_output           its output on the server's device (by name), the rest the defaults
#   jack_studio_plays_sine STUDIO ROOT DIR   starts it on bench/chains/p1-sine.skh with /STARTDACS and
#                                waits for its ports; 1 when they do not come
# The caller's own clean-up, if any, goes in jack_cleanup_hook (a function), run once the clients
# have ended and before the server is.

jack_pid=""
jack_clients=()
jack_deadline_pid=""

# The jackd processes whose command line names the server $1.
jack_servers_named() {
  local p
  for p in $(pgrep -x jackd 2>/dev/null); do
    tr '\0' '\n' <"/proc/$p/cmdline" 2>/dev/null | grep -qx -- "$1" && echo "$p"
  done
}

jack_wait_gone() {
  local i
  for i in $(seq "$2"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep "${3:-0.1}"
  done
  ! kill -0 "$1" 2>/dev/null
}

jack_end_clients() {
  local p
  for p in "${jack_clients[@]}"; do
    kill -TERM "$p" 2>/dev/null || true
  done
  for p in "${jack_clients[@]}"; do
    jack_wait_gone "$p" 30 || kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  jack_clients=()
}

jack_stop() {
  if [ -n "$jack_pid" ]; then
    kill -CONT "$jack_pid" 2>/dev/null || true # a server the script stopped ends only once it runs
    kill -TERM "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
    jack_pid=""
    # The semaphores of clients that outlived the server (the studio, when the server was stopped
    # under it) are left in /dev/shm: this server's own go with it.
    rm -f "/dev/shm/jack_sem.0_${JACK_DEFAULT_SERVER}_"*
  fi
}

jack_cleanup() {
  local rc=$?
  trap - EXIT
  jack_end_clients
  if declare -F jack_cleanup_hook >/dev/null; then jack_cleanup_hook || true; fi
  jack_stop
  [ -n "$jack_deadline_pid" ] && kill "$jack_deadline_pid" 2>/dev/null
  exit "$rc"
}

jack_setup() {
  export JACK_DEFAULT_SERVER="${JACK_DEFAULT_SERVER:-sktest}-$1"
  trap jack_cleanup EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  local me=$$
  # Holding none of the script's output open: a driver waiting for it to close would wait for this.
  trap 'echo "deadline reached" >&2; exit 142' ALRM
  ( sleep "${2:-300}"; kill -ALRM "$me" ) >/dev/null 2>&1 </dev/null &
  jack_deadline_pid=$!
  # A server of this name from a run that was killed: ended, so that its name is free again.
  local p
  for p in $(jack_servers_named "$JACK_DEFAULT_SERVER"); do
    kill -CONT "$p" 2>/dev/null || true
    kill -TERM "$p" 2>/dev/null || true
    jack_wait_gone "$p" 50 || true
  done
}

jack_client() { jack_clients+=("$1"); }

jack_start() {
  # shellcheck disable=SC2086 # the options are words
  jackd ${jack_options---no-realtime} -n "$JACK_DEFAULT_SERVER" -d dummy "$@" >"${jack_log:-/dev/null}" 2>&1 &
  jack_pid=$!
  local i
  for i in $(seq 50); do
    jack_lsp >/dev/null 2>&1 && return 0
    kill -0 "$jack_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "skipped: jackd does not come up here"
  [ -n "${jack_log:-}" ] && cat "$jack_log"
  exit 77
}

jack_studio_home() {
  export XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$XDG_CONFIG_HOME/Fallowmere" "$XDG_DATA_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
  settings="$XDG_CONFIG_HOME/Fallowmere/Skellidorn.ini"
}

jack_choose_output() {
  printf '[Software]\nFallowmere\\Skellidorn\\0.7\\OutStream\\DeviceID=0\nFallowmere\\Skellidorn\\0.7\\OutStream\\DeviceName=%s\nFallowmere\\Skellidorn\\0.7\\OutStream\\BufferSize=16384\nFallowmere\\Skellidorn\\0.7\\OutStream\\BufferCount=4\n' \
    "JACK Audio Connection Kit: system" >"$settings"
}

jack_studio_plays_sine() {
  jack_choose_output
  "$1" "$2/bench/chains/p1-sine.skh" /STARTDACS >"$3/studio.log" 2>&1 &
  jack_client $!
  local i
  for i in $(seq 100); do
    jack_lsp 2>/dev/null | grep -qx "Skellidorn:out_1" && return 0
    sleep 0.1
  done
  echo "the studio has no ports" >&2
  cat "$3/studio.log" >&2
  return 1
}
