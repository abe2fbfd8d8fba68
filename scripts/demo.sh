#!/usr/bin/env bash
# The main job on a sample: builds the default preset and runs vornimg on a generated picture.
exec "$(dirname "$0")/../tools/vornimg/demo.sh" "$@"
