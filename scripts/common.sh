# Shared by scripts/run and scripts/test: the Debian packages the studio needs and the build steps.
# Sourced, not run.

SK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Build (and test) jobs: every core unless SK_JOBS says how many, to share a machine.
SK_JOBS="${SK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
case "$SK_JOBS" in
  "" | *[!0-9]* | 0) echo "SK_JOBS must be a number of jobs, at least 1 (it is \"$SK_JOBS\")" >&2; exit 2 ;;
esac

# Everything the build, the tests and the sound back ends use; the real-display lane of scripts/test
# runs on Xvfb with openbox, drives it with xdotool and waits and switches with x11-utils (xprop,
# xmessage).
SK_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins
  portaudio19-dev libasound2-dev libsamplerate0-dev jackd2
  # The JACK scripts: a display of their own and its clients (tests/jack/stall.sh, which builds
  # sk_xping on the X11 library), and a recording client (bench/jack48k.sh, bench/jackstall.sh).
  jack-capture xvfb xdotool libx11-dev
  clang libclang-rt-14-dev
  desktop-file-utils shared-mime-info libglib2.0-bin
  fonts-liberation
  locales
  xvfb openbox xdotool x11-utils
)

sk_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs only what is missing; apt-get update runs only when something is.
sk_install() {
  local missing=()
  for p in "${SK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "== all needed packages are installed"
    return 0
  fi
  echo "== installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable real-time scheduling; answer it ahead.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | sk_as_root debconf-set-selections 2>/dev/null || true
  sk_as_root apt-get update -q
  sk_as_root apt-get install -y -q "${missing[@]}"
}

# The tests read and write numbers under a locale with a comma as decimal separator; compiles it
# when the system lacks it. Without root and without it, those tests report themselves skipped.
sk_locales() {
  if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    return 0
  fi
  echo "== generating the de_DE.UTF-8 locale"
  sk_as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "== de_DE.UTF-8 could not be generated" >&2
}

# sk_build <build-dir> [cmake options...] [--target <target>...]: configures, then builds everything
# or only the targets named after --target.
sk_build() {
  local dir="$1"; shift
  local options=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ]; then
      shift
      targets=("$@")
      break
    fi
    options+=("$1")
    shift
  done
  cmake -S "$SK_ROOT" -B "$SK_ROOT/$dir" -G Ninja "${options[@]}"
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$SK_ROOT/$dir" -j "$SK_JOBS" --target "${targets[@]}"
  else
    cmake --build "$SK_ROOT/$dir" -j "$SK_JOBS"
  fi
}
