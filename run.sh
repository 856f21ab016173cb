#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and starts the editor with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
vlr_install_deps
vlr_build
exec build/bin/velarium "$@"
