#!/usr/bin/env bash
# Installs the Debian packages and npm modules the build and the tests need.
# Idempotent and quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  clang-14 libclang-rt-14-dev
  libboost1.81-dev nlohmann-json3-dev libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcairo2-dev libpango1.0-dev libqrencode-dev libzbar-dev zbar-tools
  libcups2-dev cups-daemon cups-client
  python3-fonttools
  fonts-noto-cjk media-types
  nodejs npm chromium
  xvfb xauth xdotool x11-utils webkit2gtk-driver python3
  wrk nginx-light curl imagemagick
  dpkg-dev file lintian appstream desktop-file-utils systemd man-db
)

# The front-end build (Vite 7) needs Node.js 20.19 or newer; Debian 12's own nodejs is 18.
node_ok() {
  command -v node >/dev/null && node -e '
    const [major, minor] = process.versions.node.split(".").map(Number)
    process.exit(major > 20 || (major === 20 && minor >= 19) ? 0 : 1)'
}

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from outside Debian (an image with its own Node); accept a working binary.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! node_ok; then
  echo "Node.js 20.19 or newer is needed (found: $(node --version 2>/dev/null || echo none))." >&2
  echo "Install it, for example from NodeSource's Debian packages, then run this again." >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
for dir in web e2e; do
  stamp="$dir/node_modules/.installed-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "Installing npm modules in $dir/"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
