#!/usr/bin/env bash
# Builds the front end into web/dist unless nothing it is made from has changed since the last
# build: the sources, the build scripts and config, the lock file, the recorded patches of modules
# and the VITE_* environment.
# A rebuild rewrites every file and so makes the host re-pack its asset tree and relink.
set -euo pipefail
source "$(dirname "$0")/node-env.sh"
cd "$(dirname "$0")/../web"

# Kept beside the installed packages, out of the tree that is embedded and served.
stamp=node_modules/.dist-inputs
inputs=$( {
  find src public scripts -type f -print0 | sort -z | xargs -0 sha256sum
  sha256sum package.json package-lock.json vite.config.js print.html .env* patches/* 2>/dev/null || true
  env | grep '^VITE_' | sort || true
} | sha256sum | cut -d' ' -f1)

if [ -f dist/print.html ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$inputs" ]; then
  exit 0
fi
rm -f "$stamp"
npm run --silent build
echo "$inputs" > "$stamp"
