#!/bin/sh
# Signals at random moments of whole runs on pseudo-terminals: builds the
# release tree and runs signal_storm, 200 runs per signal by default.
#
#   tests/frame/signal_storm.sh [--runs N] [--jobs J] [--program PATH] [SIGNAL...]
#
# One line per signal: how the runs ended (killed by the signal, ended
# before it came, otherwise, hung) and how many left the terminal's modes,
# its screen, its input or a temporary file behind. Exit status 1 when any
# run went wrong.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
cmake --preset release >/dev/null
cmake --build --preset release -j8 --target signal_storm mirquand >/dev/null
exec build/release/tests/frame/signal_storm "$@"
