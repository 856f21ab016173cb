#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
vlr_install_deps
vlr_build -DVLR_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
trap 'rm -rf "$runtime"' EXIT
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
