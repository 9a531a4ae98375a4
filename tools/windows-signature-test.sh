#!/usr/bin/env bash
# Signed firmware with corvadock-cli.exe under wine: keys and signatures made by the Linux
# minisign (Debian's package), every refusal case of a run on COM34 (the Linux corvadock-sim's
# pseudo-terminal mapped into the prefix) ending exit 1, class refused, with its own message and a
# line naming the file, and nothing sent to the dock (the simulator's trace); a good signature
# accepted; the machine's trusted-key folder under %PROGRAMDATA% and the user's under %APPDATA%
# taken as the PC's policy. Needs WINEPREFIX with a running wineserver (tools/windows-test.sh) and
# the Linux corvadock-sim and corvadock-pack in build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
exe="$root/build/windows/bin/corvadock-cli.exe"
: "${WINEPREFIX:?run through tools/windows-test.sh}"
command -v minisign >/dev/null || { echo "minisign is missing (tools/install-deps.sh installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-signature-test.XXXXXX")
com="$WINEPREFIX/dosdevices/com34"
machine_keys="$WINEPREFIX/drive_c/ProgramData/ULVO/CorvaDock Upgrader/trusted-keys"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -f "$com"
  rm -rf "$machine_keys"
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

winpath() { WINEDEBUG=-all winepath -w "$1" 2>/dev/null </dev/null; }
cli() { WINEDEBUG=-all wine "$exe" "$@" </dev/null 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }
result=0
fail() { echo "FAIL: $*"; result=1; }

minisign -G -W -p "$work/maker.pub" -s "$work/maker.key" >/dev/null
minisign -G -W -p "$work/second.pub" -s "$work/second.key" >/dev/null
maker_id=$(sed -n '1s/.*public key //p' "$work/maker.pub")
second_id=$(sed -n '1s/.*public key //p' "$work/second.pub")
"$bin/corvadock-pack" image --kind app --boot-kind R --model MERIDOX --boot-version 3.0.0 \
  --version "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27" --size 65536 -o "$work/stack.bin"
"$bin/corvadock-pack" package -o "$work/original.cbz" "stack.bin=$work/stack.bin"
"$bin/corvadock-pack" image --kind app --boot-kind R --model MERIDOX --boot-version 3.0.0 \
  --version "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.26" --size 65536 -o "$work/stack-26.bin"
"$bin/corvadock-pack" package -o "$work/other.cbz" "stack.bin=$work/stack-26.bin"
minisign -S -s "$work/maker.key" -m "$work/other.cbz" >/dev/null

"$bin/corvadock-sim" --port-dir "$work/ports" --name corvadock-34 -v >"$work/sim.out" 2>"$work/sim.trace" &
sim_pid=$!
for _ in $(seq 1 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
ln -sfn "$(head -n 1 "$work/sim.out")" "$com"

fw="$work/fw.cbz"
sig="$fw.minisig"
# case NAME ID: prepares fw.cbz (and its signature) for the case.
prepare() {
  cp "$work/original.cbz" "$fw"
  rm -f "$sig"
  case "$1" in
    unsigned) ;;
    second-key) minisign -S -s "$work/second.key" -m "$fw" >/dev/null ;;
    byte-changed) minisign -S -s "$work/maker.key" -m "$fw" >/dev/null
      printf '\x01' | dd of="$fw" bs=1 seek=1000 conv=notrunc 2>/dev/null ;;
    moved) cp "$work/other.cbz.minisig" "$sig" ;;
    comment-changed) minisign -S -s "$work/maker.key" -m "$fw" >/dev/null
      sed -i '3s/^trusted comment: /trusted comment: approved /' "$sig" ;;
    bad-base64) printf 'untrusted comment: x\n%%%%%%\ntrusted comment: t\nAAAA\n' >"$sig" ;;
    wrong-length) minisign -S -s "$work/maker.key" -m "$fw" >/dev/null
      sed -i '2s/^\(....\)..../\1/' "$sig" ;;
    unknown-algorithm) minisign -S -s "$work/maker.key" -m "$fw" >/dev/null
      sed -i '2s/^R./RX/' "$sig" ;;
    good) minisign -S -s "$work/maker.key" -m "$fw" >/dev/null ;;
    good-legacy) minisign -S -l -s "$work/maker.key" -m "$fw" >/dev/null ;;
  esac
}

while read -r name id key; do
  prepare "$name"
  : >"$work/sim.trace"
  set +e
  out=$(cli --port COM34 --yes --no-history --json --trusted-key "$(winpath "$work/maker.pub")" "$(winpath "$fw")")
  status=$?
  set -e
  echo "$name: exit $status"
  [ "$status" -eq 1 ] || fail "$name ended with $status: $out"
  grep -q "\"type\":\"result\",\"id\":$id,.*\"class\":\"refused\"" <<<"$out" || fail "$name: not refused with $id: $out"
  grep -q '"detail":"[^"]*fw.cbz' <<<"$out" || fail "$name: the detail line does not name the file: $out"
  if [ "$key" != - ]; then grep -q "\"detail\":\"[^\"]*$key" <<<"$out" || fail "$name: the key $key is not named: $out"; fi
  if grep -qi ' rx ' "$work/sim.trace"; then fail "$name: the dock was sent something: $(head -n 3 "$work/sim.trace")"; fi
done <<EOF_CASES
unsigned 300 -
second-key 301 $second_id
byte-changed 302 $maker_id
moved 303 $maker_id
comment-changed 304 $maker_id
bad-base64 305 -
wrong-length 305 -
unknown-algorithm 305 -
EOF_CASES

# A good signature of either form: the dock is identified (nothing written with --identify).
for name in good good-legacy; do
  prepare "$name"
  : >"$work/sim.trace"
  set +e
  out=$(cli --identify --port COM34 --no-history --json --trusted-key "$(winpath "$work/maker.pub")" "$(winpath "$fw")")
  status=$?
  set -e
  echo "$name: exit $status"
  [ "$status" -eq 0 ] || fail "$name ended with $status: $out"
  grep -q '"signature":"verified"' <<<"$out" || fail "$name: not verified: $out"
  grep -qi 'rx at+hwver' "$work/sim.trace" || fail "$name: the dock was never asked"
done

# The PC's own policy: the machine's folder under %PROGRAMDATA%, the user's under %APPDATA%.
mkdir -p "$machine_keys"
cp "$work/maker.pub" "$machine_keys/maker.pub"
prepare unsigned
set +e
out=$(cli --inspect "$(winpath "$fw")")
status=$?
set -e
echo "--inspect unsigned with the machine's key: exit $status"
[ "$status" -eq 1 ] || fail "an unsigned file passed with a key in %PROGRAMDATA%: $out"
grep -q '^message 300:' <<<"$out" || fail "no message 300: $out"
rm -rf "$machine_keys"
appdata=$(WINEDEBUG=-all wine cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
user_keys="$(WINEDEBUG=-all winepath -u "$appdata" 2>/dev/null </dev/null)/ULVO/CorvaDock Upgrader/trusted-keys"
mkdir -p "$user_keys"
cp "$work/second.pub" "$user_keys/second.pub"
prepare second-key
set +e
out=$(cli --inspect "$(winpath "$fw")")
status=$?
set -e
rm -rf "$user_keys"
echo "--inspect signed by the user's key: exit $status"
[ "$status" -eq 0 ] || fail "the key in %APPDATA% was not trusted: $out"
grep -q "^signature: signed by key $second_id (verified)" <<<"$out" || fail "not verified by $second_id: $out"
exit "$result"
