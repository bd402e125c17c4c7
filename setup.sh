#!/usr/bin/env bash
# Sets up a Debian 12 machine for the program, builds it, and then starts it or runs every test.
#   ./setup.sh run [image]   install what is missing, build, start the program (optionally on an image)
#   ./setup.sh test          install what is missing, build, run every test
#   ./setup.sh sanitize      the same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./setup.sh threads       the same tests, built by clang with ThreadSanitizer
#   ./setup.sh build         install and build only
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
shift || true

packages=(
  build-essential cmake ccache pkg-config qt6-base-dev libopencv-dev opencv-data liblcms2-dev
  libjpeg62-turbo-dev libtiff-dev libpng-dev zlib1g-dev libopenjp2-7-dev libraw-dev libexiv2-dev
  libsane-dev sane-utils libgtest-dev libgmock-dev libbenchmark-dev fonts-thai-tlwg xvfb xauth openbox
  python-matplotlib-data icc-profiles-free colord-data imagemagick python3-psd-tools libtiff-tools
  python3-skimage opencv-doc
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build dir [target] [cmake options...]: every target unless one is named ("all" for every target).
build() {
  local dir=$1 target=${2:-all}; shift 2 || shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "$target"
}

# run_tests dir seconds [ctest arguments...]: every test of the build, each stopped after seconds.
# A test stopped for its time runs once more, a test that fails does not: SANE's test device cancels
# its reader thread asynchronously, and cancelled inside the C library's allocator the thread leaves it
# locked, so that about one jammed scan in fifty hangs under load.
run_tests() {
  local dir=$1 seconds=$2; shift 2
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --timeout "$seconds" \
    --repeat after-timeout:2 "$@"
}

check_format() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
}

[ "$mode" = threads ] && packages+=(clang)
# The test build checks that every file builds with clang too, which the fuzz and thread builds use.
[ "$mode" = test ] && packages+=(clang-format clang)
install_missing
case "$mode" in
  run)
    # The program with its data only: the tests and benchmarks are for who works on it.
    build build vistrel
    exec build/bin/vistrel "$@" ;;
  test)
    check_format
    build build all -DVISTREL_WERROR=ON
    run_tests build 600 ;;
  sanitize)
    # The checked code runs two to three times slower; the tests that try every command in every step
    # pass ten minutes when the machine is busy, so each test gets half an hour here.
    build build-sanitize all -DVISTREL_SANITIZE=ON -DVISTREL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests build-sanitize 1800 -LE sanebackend
    # A scan through SANE's test backend takes seconds even here; one that hangs in the backend's
    # cancel (see run_tests) is stopped after five minutes and tried again, not after half an hour.
    run_tests build-sanitize 300 -L sanebackend ;;
  threads)
    # Tests that start another program are labelled childprocess: clang 14's runtime fails in its fork
    # handling (a CHECK). Tests that scan through SANE's test backend are labelled sanebackend: the
    # backend cancels its reader thread asynchronously, which can hang or stop the runtime. Both are
    # left to the other builds. The checked code runs five to six times slower, so the tests that
    # try every command in every step take up to half an hour.
    CC=clang CXX=clang++ build build-threads all -DVISTREL_TSAN=ON -DVISTREL_BUILD_BENCHMARKS=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests build-threads 3000 -LE 'childprocess|sanebackend' ;;
  build)
    build build ;;
  *)
    echo "usage: $0 run [image] | test | sanitize | threads | build" >&2; exit 2 ;;
esac
