#!/usr/bin/env bash
# The studio itself on a private JACK server at 48 kHz (its own name, so no other server or test is
# disturbed), started on bench/chains/p1-sine.skh with /STARTDACS:
#   1. its ports are "Skellidorn:out_0" and "Skellidorn:out_1"; SIGTERM during play ends it with exit
#      status 0, its settings (the JACK device by name) and its recent list written;
#   2. the server is stopped while it plays: the studio stays up, still answers (a SIGTERM ends it at
#      once, its message box open), exits 0 and writes its settings.
#   tests/jack/serverstop.sh STUDIO [SOURCE-DIR]        exit 77: skipped (no jackd here)
set -euo pipefail
studio="$1"
root="${2:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
for tool in jackd jack_lsp; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit 77; }
done
source "$root/tests/jack/jackserver.sh"

work="$(mktemp -d)"
app=""
jack_cleanup_hook() { rm -rf "$work"; }
jack_setup serverstop 100
fail() { echo "FAILED: $*" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen
jack_studio_home "$work"
device="JACK Audio Connection Kit: system"
jack_log="$work/jackd.log"

# The studio on the server's device, chosen by its name wherever the list puts it.
start_studio() {
  jack_studio_plays_sine "$studio" "$root" "$work" || fail "no Skellidorn:out_1 port after 10 s"
  app=${jack_clients[-1]}
}
# Sends SIGTERM and expects the studio gone within 3 s with exit status 0.
end_studio() {
  kill -TERM "$app"
  jack_wait_gone "$app" 30 || fail "$1: still running 3 s after SIGTERM"
  local rc=0
  wait "$app" || rc=$?
  app=""
  jack_clients=()
  [ "$rc" -eq 0 ] || fail "$1: exit status $rc"
}
expect_settings() {
  [ -f "$settings" ] || fail "$1: no settings file"
  grep -qxF "Fallowmere\\Skellidorn\\0.7\\OutStream\\DeviceName=$device" "$settings" || fail "$1: device name not written"
  grep -q '^Fallowmere\\Skellidorn\\0.7\\InStream\\BufferSize=' "$settings" || fail "$1: input settings not written"
  grep -q 'Closed%20Files\\File_0=.*p1-sine\.skh$' "$settings" || fail "$1: recent list not written"
}

jack_start -r 48000 -p 1024
start_studio
jack_lsp | grep -qx "Skellidorn:out_1" || fail "no Skellidorn:out_1 port"
jack_lsp -c | grep -A1 -x "Skellidorn:out_0" | grep -q "system:playback_1" || fail "out_0 not connected"
sleep 1
end_studio "SIGTERM during play"
expect_settings "SIGTERM during play"
echo "ok: Skellidorn:out_0/out_1 while playing; SIGTERM ended it with status 0 and its settings written"

start_studio
sleep 1
jack_stop
sleep 1.5
kill -0 "$app" 2>/dev/null || fail "the studio ended when the server stopped: $(cat "$work/studio.log")"
end_studio "SIGTERM after the server stopped"
expect_settings "after the server stopped"
echo "ok: the server stopped while playing; the studio stayed up, answered SIGTERM, exited 0 with its settings"
