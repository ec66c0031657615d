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

jack_end_clients() {
  local p i
  for p in "${jack_clients[@]}"; do
    kill -TERM "$p" 2>/dev/null || true
  done
  for p in "${jack_clients[@]}"; do
    for i in $(seq 30); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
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
  ( sleep "${2:-300}"; echo "deadline reached" >&2; kill -TERM "$me" 2>/dev/null ) &
  jack_deadline_pid=$!
  # A server of this name from a run that was killed: ended, so that its name is free again.
  local p i
  for p in $(jack_servers_named "$JACK_DEFAULT_SERVER"); do
    kill -CONT "$p" 2>/dev/null || true
    kill -TERM "$p" 2>/dev/null || true
    for i in $(seq 50); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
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
