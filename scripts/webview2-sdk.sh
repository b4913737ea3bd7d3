#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2, pinned below) into DIR with the
# .NET SDK's own NuGet client, checks the package's SHA-512 and prints the package's build/native
# folder (headers, x64 loader DLL). Usage: webview2-sdk.sh DIR
set -euo pipefail

version=1.0.2903.40
sha512=a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693

dir=$(realpath -m "${1:?usage: webview2-sdk.sh DIR}")
package="$dir/packages/microsoft.web.webview2/$version"
native="$package/build/native"

if [ ! -f "$native/include/WebView2.h" ]; then
  mkdir -p "$dir/restore"
  cat > "$dir/restore/webview2-sdk.csproj" <<CSPROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="$version" /></ItemGroup>
</Project>
CSPROJ
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$dir/restore/webview2-sdk.csproj" --packages "$dir/packages" >&2
fi

nupkg="$package/microsoft.web.webview2.$version.nupkg"
actual=$(sha512sum "$nupkg" | cut -d' ' -f1)
if [ "$actual" != "$sha512" ]; then
  echo "webview2-sdk.sh: $nupkg has SHA-512 $actual, expected $sha512" >&2
  exit 1
fi
echo "$native"
