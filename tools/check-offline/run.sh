#!/bin/sh
# The off-line check from a fresh machine: installs what it needs (Debian packages, then the npm
# packages of package-lock.json), then runs check.mjs against the arvenstow-cli of the build tree.
# Usage: run.sh BUILD_DIR [check.mjs options]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo

# The documentation sets served as real sites, the server and the browser.
packages="nginx chromium python-git-doc python-requests-doc python-typer-doc"
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends $missing
fi

# npm ci only when node_modules does not hold what the lock file names.
cd "$here"
if ! cmp -s package-lock.json node_modules/.package-lock.json.installed 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.installed
fi
cd - >/dev/null

exec node "$here/check.mjs" --cli "$build/src/cli/arvenstow-cli" "$@"
