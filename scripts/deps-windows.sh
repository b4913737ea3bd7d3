#!/usr/bin/env bash
# Installs the Debian packages the Windows cross-build and its tests need (`make windows`, and
# the Windows suites of `make test`). Idempotent and quiet when everything is already there.
# The WebView2 SDK is restored from NuGet by scripts/webview2-sdk.sh with the .NET SDK's client.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix   # the cross compiler (posix threads: std::thread, std::mutex)
  googletest                   # its source, built by the cross-build for the unit tests
  wine wine64                  # runs the tests and the installer
  nsis                         # makes the installer
  icoutils                     # icotool makes the icon group, wrestool reads resources back
  xvfb xauth xdotool imagemagick
  python3 curl
  python3-websocket            # the stand-in tests drive Chromium over DevTools
  chromium                     # the headless browser behind the WebView2 stand-in
)

source "$(dirname "$0")/apt-missing.sh"
install_missing_packages "${packages[@]}"

if ! command -v dotnet >/dev/null; then
  echo "The .NET SDK (dotnet) is needed to restore the WebView2 SDK from NuGet." >&2
  echo "Install it, for example from Microsoft's Debian packages (dotnet-sdk-8.0), then run this again." >&2
  exit 1
fi
