# Sourced by the scripts that run Node.js: puts the Node.js that scripts/deps.sh installed into
# build/node (when the system's is too old for the front-end build) ahead of the system's on PATH.
# The system's node itself is never replaced.
korvane_node_bin="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/node/bin"
if [ -x "$korvane_node_bin/node" ]; then
  case ":$PATH:" in
    *":$korvane_node_bin:"*) ;;
    *) export PATH="$korvane_node_bin:$PATH" ;;
  esac
fi
unset korvane_node_bin
