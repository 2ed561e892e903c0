#!/usr/bin/env bash
# The main job: register the module and the log server, then encode through the filter graph.
# Arguments after the module folder go to kvenc (an input file, a codec, a size...).
set -euo pipefail
bin=${1:-build/bin}
shift || true
"$bin/kvregsvr" KVLogServer.so KVVEncoderPro.ax
exec "$bin/kvenc" "$@"
