#!/usr/bin/env bash
# Installs what is missing, builds the PHP extension and the gateway
# simulator, starts the simulator on 127.0.0.1, runs the PHP examples in
# examples/ against it and stops it again.
#
# Usage: scripts/run-examples.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=${1:-build}

echo "== building (this takes a few minutes the first time)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarvelon_php gateway_simulator >/dev/null
# GATEWAY_SIMULATOR and PHP_EXTENSION: where the build put the two programs.
source "$build/example_programs.sh"

work=$(mktemp -d /tmp/tarvelon-examples-XXXXXX)
simulator_pid=""
stop() {
  if [ -n "$simulator_pid" ]; then
    kill -TERM "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
    echo "== gateway simulator stopped"
  fi
  rm -rf "$work"
}
trap stop EXIT

echo "== making the example merchant's key files"
mkdir -p "$work/keys" "$work/log"
password=$(openssl rand -hex 12)
make_key() { # <name>: <name>.p12 and <name>.cert.pem in the keys directory
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=$1" \
    -keyout "$work/keys/$1.key.pem" -out "$work/keys/$1.cert.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$work/keys/$1.key.pem" -in "$work/keys/$1.cert.pem" \
    -out "$work/keys/$1.p12" -passout "pass:$password"
  rm "$work/keys/$1.key.pem"
}
make_key demoMerchant
make_key unknownMerchant

echo "== starting the gateway simulator on 127.0.0.1"
"$GATEWAY_SIMULATOR" --ca-out "$work/gateway-ca.pem" --trust "$work/keys/demoMerchant.cert.pem" \
  --port-file "$work/port" >"$work/simulator.txt" 2>&1 &
simulator_pid=$!
for _ in $(seq 200); do
  [ -s "$work/port" ] && break
  kill -0 "$simulator_pid" 2>/dev/null || { cat "$work/simulator.txt"; exit 1; }
  sleep 0.05
done
[ -s "$work/port" ] || { echo "the gateway simulator did not start" >&2; exit 1; }
port=$(cat "$work/port")
echo "   listening on https://127.0.0.1:$port/"

cat >"$work/tarvelon.ini" <<INI
# The example merchant, pointed at the local gateway simulator.
merchantID=demoMerchant
keysDirectory=$work/keys
password=$password
targetAPIVersion=1.200
serverURL=https://127.0.0.1:$port/commerce/1.x/transactionProcessor
sslCertFile=$work/gateway-ca.pem
enableLog=true
logDirectory=$work/log
INI
echo

for example in load_config authorize_nvp authorize_xml refused_request; do
  echo "\$ php examples/$example.php tarvelon.ini"
  php -n -d extension="$PHP_EXTENSION" "examples/$example.php" "$work/tarvelon.ini"
done
echo "== the masked transaction log had $(grep -c TRANSTART "$work/log/tarv.log") transactions"
