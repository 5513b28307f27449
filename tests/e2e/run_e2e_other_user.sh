#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A second ordinary account on the machine against the installed player of a
# first one, under Xvfb, as an attacker would try it: holding the player's
# single-instance name before it starts, sending it "raise", flooding it with
# idle connections, planting a data folder, links and a cover folder where it
# writes; and the owner's own mistakes: settings.json that is a FIFO, a
# database that cannot be read (which must show as a desktop notification).
# Creates two temporary accounts and removes them at the end, also on failure.
#   run_e2e_other_user.sh <build dir> <source dir>
set -uo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: run_e2e_other_user.sh needs root to create two accounts"
  exit 77
fi
build=$(realpath "$1")
src=$(realpath "$2")
bin=unused
source "$src/tests/e2e/lib.sh"
chmod 755 "$work"

owner=vlm-own-$$
other=vlm-att-$$
pids=()
remove_accounts() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for u in "$owner" "$other"; do
    if id "$u" >/dev/null 2>&1; then userdel -r -f "$u" >/dev/null 2>&1 || echo "FAIL: cannot remove the account $u"; fi
  done
}
trap 'remove_accounts; cleanup' EXIT
useradd -m -d "$work/home-owner" -s /bin/sh "$owner" || { echo "FAIL: useradd"; exit 1; }
useradd -m -d "$work/home-other" -s /bin/sh "$other" || { echo "FAIL: useradd"; exit 1; }
chmod 700 "$work/home-owner" "$work/home-other"
owner_uid=$(id -u "$owner")

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
check "cmake --install succeeds" test $? = 0
chmod -R a+rX "$prefix"
player=$prefix/lib/velmora/velmora

start_display
xhost +local: >/dev/null 2>&1 || true

# as <user> <command...>: runs it as that user with a clean environment of its own.
as() {
  local u=$1; shift
  local home
  home=$(getent passwd "$u" | cut -d: -f6)
  runuser -u "$u" -- env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" SDL_AUDIODRIVER=dummy \
    QT_QPA_PLATFORM=xcb LANG=C.UTF-8 ${EXTRA_ENV:-} "$@"
}
# start_owner <folder> <log>: the player as the owner in that folder; sets run_pid and prog_pid.
start_owner() {
  local dir=$1 log=$2
  rm -f "$work/prog.pid"
  touch "$work/prog.pid" && chown "$owner" "$work/prog.pid"
  as "$owner" sh -c 'cd "$1" && echo $$ >"$2" && exec "$3"' sh "$dir" "$work/prog.pid" "$player" \
    >"$work/$log.out" 2>"$work/$log.err" &
  run_pid=$!
  pids+=("$run_pid")
  for _ in $(seq 50); do [ -s "$work/prog.pid" ] && break; sleep 0.05; done
  prog_pid=$(cat "$work/prog.pid")
  pids+=("$prog_pid")
}
windows() { wmctrl -l | grep -c "Music Player Velmora"; }
owner_data() {  # owner_data <folder>: a data folder of the owner's with the icon
  as "$owner" sh -c 'mkdir -p -m 700 "$1" && cp "$2" "$1/velmora.ico"' sh "$1" "$src/assets/velmora.ico"
}

# The abstract name the owner's player looks for first.
data=$work/home-owner/data
owner_data "$data"
name="velmora-$owner_uid-$(printf %s "$(realpath "$data")" | sha256sum | cut -c1-32)"
cat >"$work/attacker.py" <<'PY'
import os, resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
cmd, name, out = sys.argv[1], sys.argv[2], sys.argv[3]
names = [name] + [f"{name}-{i}" for i in range(1, 8)]
def report(text):
    with open(out, "a") as f: f.write(text + "\n")
if cmd == "squat":
    # Holds the first name and reads whatever arrives, for a while.
    s = socket.socket(socket.AF_UNIX); s.bind("\0" + name); s.listen(64); s.setblocking(False)
    report("ready")
    got, conns, end = b"", [], time.time() + float(sys.argv[4])
    while time.time() < end:
        try:
            c, _ = s.accept(); c.setblocking(False); conns.append(c)
        except BlockingIOError: pass
        for c in conns:
            try: got += c.recv(4096)
            except (BlockingIOError, OSError): pass
        time.sleep(0.01)
    report(f"connections {len(conns)} bytes {len(got)} {got!r}")
elif cmd == "raise":
    # "raise" to every name held by someone else; what comes back.
    for n in names[1:]:
        c = socket.socket(socket.AF_UNIX)
        try: c.connect("\0" + n)
        except OSError: continue
        c.settimeout(3)
        try:
            c.sendall(b"raise\n"); answer = c.recv(99)
        except ConnectionResetError: answer = b""  # closed with the request unread
        except OSError as e: answer = repr(e).encode()
        report(f"{n[-2:]} answered {answer!r}" if answer else f"{n[-2:]} answered nothing")
elif cmd == "flood":
    # Idle connections to the name the owner took instead, held open.
    held = []
    for i in range(int(sys.argv[4])):
        c = socket.socket(socket.AF_UNIX)
        try: c.connect("\0" + names[1]); held.append(c)
        except OSError: c.close()
    report(f"held {len(held)}")
    time.sleep(float(sys.argv[5]))
    closed = 0
    for c in held:
        c.setblocking(False)
        try: closed += c.recv(1) == b""
        except BlockingIOError: pass
        except OSError: closed += 1
    report(f"closed {closed}")
elif cmd == "path":
    c = socket.socket(socket.AF_UNIX)
    try: c.connect(name); c.sendall(b"raise\n"); report("connected")
    except OSError as e: report(f"refused {e.errno}")
PY
chmod 644 "$work/attacker.py"
att() { as "$other" python3 "$work/attacker.py" "$@"; }
att_log=$work/home-other/att.log
: >"$att_log" && chown "$other" "$att_log"

# --- 1. the single-instance name held by the other user (abstract names) ---
att squat "$name" "$att_log" 8 &
squat_pid=$!
pids+=("$squat_pid")
for _ in $(seq 50); do grep -q ready "$att_log" && break; sleep 0.1; done
start_owner "$data" squat
win=$(wait_window "Music Player Velmora")
check "a name held by another user does not stop the start" test -n "$win"
first_run=$run_pid
att raise "$name" "$att_log"
check "another user's \"raise\" gets no answer ($(grep answered "$att_log" | tr '\n' ' '))" \
  bash -c "grep -q 'answered nothing' '$att_log' && ! grep answered '$att_log' | grep -qv 'answered nothing'"
att flood "$name" "$att_log" 1019 3 &
flood_pid=$!
pids+=("$flood_pid")
for _ in $(seq 50); do grep -q held "$att_log" && break; sleep 0.1; done
sleep 0.5
fds=$(ls "/proc/$prog_pid/fd" 2>/dev/null | wc -l)
check "a flood of 1019 connections does not fill the player's descriptors ($fds open)" test "$fds" -gt 0 -a "$fds" -lt 100
wait "$flood_pid"
check "and every one of them is closed by the player ($(grep -E '^(held|closed)' "$att_log" | tr '\n' ' '))" \
  bash -c "h=\$(sed -n 's/^held //p' '$att_log'); c=\$(sed -n 's/^closed //p' '$att_log'); test \"\$h\" -gt 0 -a \"\$h\" = \"\$c\""
# The owner's second start still finds the first: no second window.
start_owner "$data" second
wait_exit "$run_pid" 10
rc=$?
check "the owner's second start hands over and ends with status 0 (got $rc)" test "$rc" = 0
sleep 0.5
check "one window only ($(windows))" test "$(windows)" = 1
wait "$squat_pid" 2>/dev/null
check "the other user learnt nothing ($(grep connections "$att_log"))" grep -q "bytes 0 b''" "$att_log"
wmctrl -i -c "$win"
wait_exit "$first_run" 10
rc=$?
check "closes with status 0 (got $rc)" test "$rc" = 0

# --- 2. the socket in the owner's private runtime folder ---
rt=$work/run-owner
mkdir -m 700 "$rt" && chown "$owner" "$rt"
EXTRA_ENV="XDG_RUNTIME_DIR=$rt" start_owner "$data" runtime
win=$(wait_window "Music Player Velmora")
check "with a private runtime folder the player starts" test -n "$win"
first_run=$run_pid
sock=$(ls "$rt"/velmora-*.sock 2>/dev/null | head -1)
check "its socket is in that folder ($sock)" test -S "$sock"
: >"$att_log"
att path "$sock" "$att_log"
check "another user cannot even connect to it ($(cat "$att_log"))" grep -q "refused 13" "$att_log"
EXTRA_ENV="XDG_RUNTIME_DIR=$rt" start_owner "$data" runtime2
wait_exit "$run_pid" 10
rc=$?
check "the owner's second start hands over (status $rc)" test "$rc" = 0
check "one window only ($(windows))" test "$(windows)" = 1
wmctrl -i -c "$win"
wait_exit "$first_run" 10
check "closes with status 0" test $? = 0

# --- 3. settings.json that is a FIFO ---
fifo_data=$work/home-owner/fifo
owner_data "$fifo_data"
as "$owner" mkfifo "$fifo_data/settings.json"
start_owner "$fifo_data" fifo
win=$(wait_window "Music Player Velmora")
check "a FIFO as settings.json does not hang the start" test -n "$win"
# Once its event loop runs, SIGTERM closes it like the close button.
sleep 1.5
kill -TERM "$prog_pid"
wait_exit "$run_pid" 5
rc=$?
check "SIGTERM ends it with status 0 (got $rc)" test "$rc" = 0
check "the defaults were saved as a file of its own" test -f "$fifo_data/settings.json" -a ! -p "$fifo_data/settings.json"

# --- 4. a data folder where the other user can write, through the launcher ---
shared=$work/shared
mkdir -m 1777 "$shared"
victim=$work/home-owner/precious
as "$owner" sh -c 'mkdir -p "$1" && echo mine >"$1/settings.json" && echo mine >"$1/music_db.db"' sh "$victim"
snapshot() { find "$victim" "$shared" -printf '%p %u %m %s %l\n' 2>/dev/null | sort; }
# case | what the other user plants | reason expected
plants=(
  "data folder of the other user|mkdir -m 777 '$shared/velmora'|is not owned by you"
  "data folder as a link to the owner's files|ln -s '$victim' '$shared/velmora'|is a symbolic link"
)
n=0
for p in "${plants[@]}"; do
  IFS='|' read -r what plant reason <<<"$p"
  n=$((n + 1))
  rm -rf "${shared:?}"/* "${shared:?}"/.[!.]* 2>/dev/null
  as "$other" sh -c "$plant"
  before=$(snapshot)
  EXTRA_ENV="XDG_DATA_HOME=$shared" as "$owner" "$prefix/bin/velmora" >"$work/plant$n.out" 2>"$work/plant$n.err"
  rc=$?
  check "[$what] the launcher refuses (status $rc): $(cat "$work/plant$n.err")" test "$rc" = 1
  check "[$what] one line naming the reason" bash -c "test \$(wc -l <'$work/plant$n.err') = 1 && grep -q '$reason' '$work/plant$n.err'"
  check "[$what] nothing was written" test "$(snapshot)" = "$before"
done
# The owner's own folder, but open to others, with links planted in it.
rm -rf "${shared:?}"/* 2>/dev/null
as "$owner" mkdir -m 777 "$shared/velmora"
as "$owner" chmod 777 "$shared/velmora"
as "$other" ln -s "$victim/settings.json" "$shared/velmora/settings.json"
before=$(snapshot)
EXTRA_ENV="XDG_DATA_HOME=$shared" as "$owner" "$prefix/bin/velmora" >"$work/open.out" 2>"$work/open.err"
rc=$?
check "[open data folder] refused (status $rc): $(cat "$work/open.err")" test "$rc" = 1
check "[open data folder] the owner's files are as they were" test "$(snapshot)" = "$before"

# --- 5. failures shown on the desktop: the owner's session bus with a monitor ---
bad=$work/home-owner/bad
owner_data "$bad"
as "$owner" sh -c 'echo "not a database at all, not at all" >"$1/music_db.db"' sh "$bad"
cat >"$work/session.sh" <<'SH'
dbus-monitor --session "interface='org.freedesktop.Notifications'" >"$1/monitor.log" 2>/dev/null &
mon=$!
sleep 0.5
(cd "$2" && exec "$3") >/dev/null 2>"$1/bad.err"
echo "program $?" >"$1/status"
XDG_DATA_HOME=$4 "$5" >/dev/null 2>"$1/launcher.err"
echo "launcher $?" >>"$1/status"
sleep 0.5
kill $mon
SH
chmod 644 "$work/session.sh"
out=$work/home-owner/session
as "$owner" mkdir -m 700 "$out"
rm -rf "${shared:?}"/* 2>/dev/null
as "$other" mkdir -m 777 "$shared/velmora"
timeout 60 runuser -u "$owner" -- env -i HOME="$work/home-owner" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
  SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb dbus-run-session -- sh "$work/session.sh" "$out" "$bad" "$player" \
  "$shared" "$prefix/bin/velmora" >/dev/null 2>&1
check "an unreadable database ends the start with status 1 ($(cat "$out/status" | tr '\n' ' '))" grep -q "program 1" "$out/status"
err=$(grep -m1 '^velmora: ' "$out/bad.err")
check "its line: $err" test -n "$err"
check "and the same text reaches the desktop as a notification" grep -qF "string \"$err\"" "$out/monitor.log"
lerr=$(grep -m1 '^velmora: ' "$out/launcher.err")
check "the launcher's refusal too ($lerr)" grep -qF "string \"$lerr\"" "$out/monitor.log"

# --- 6. the cover of the playing song, with the cache where the other user can write ---
music=$work/home-owner/music
mkdir -p "$music"
python3 - "$music" "$src/tests/fixtures" <<'PY'
import struct, sys
music, fixtures = sys.argv[1], sys.argv[2]
def frame(fid, body):
    return fid.encode() + struct.pack(">I", len(body)) + b"\0\0" + body
frames = frame("TIT2", b"\0delta") + frame("APIC", b"\0image/jpeg\0\x03\0" + open(f"{fixtures}/cover.jpg", "rb").read())
n = len(frames)
size = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
open(f"{music}/delta.mp3", "wb").write(b"ID3\x03\0\0" + size + frames + open(f"{fixtures}/tone.mp3", "rb").read())
PY
chown -R "$owner" "$music"
cover_data=$work/home-owner/cover
owner_data "$cover_data"
as "$owner" sh -c 'printf "{\"music_folders\": [\"%s\"]}" "$1" >"$2/settings.json"' sh "$music" "$cover_data"
cat >"$work/cover.sh" <<'SH'
# cover.sh <out> <data> <player> <cache>: plays the song, notes its cover's address, quits.
export XDG_CACHE_HOME=$4
(cd "$2" && exec "$3") >/dev/null 2>&1 &
p=$!
for _ in $(seq 100); do playerctl -l 2>/dev/null | grep -qx velmora && break; sleep 0.1; done
for _ in $(seq 100); do
  playerctl -p velmora play 2>/dev/null
  [ "$(playerctl -p velmora status 2>/dev/null)" = Playing ] && break
  sleep 0.1
done
sleep 0.5
playerctl -p velmora status >"$1/status" 2>&1
playerctl -p velmora metadata mpris:artUrl >"$1/art" 2>/dev/null
art=$(sed 's|^file://||' "$1/art")
[ -n "$art" ] && stat -c '%a %U' "$art" "$(dirname "$art")" >"$1/art.stat"
cat "$art" >"$1/art.bytes" 2>/dev/null
kill -TERM $p
wait $p
SH
chmod 644 "$work/cover.sh"
cover_run() {  # cover_run <cache folder>
  rm -rf "$out" && as "$owner" mkdir -m 700 "$out"
  timeout 60 runuser -u "$owner" -- env -i HOME="$work/home-owner" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
    SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb dbus-run-session -- sh "$work/cover.sh" "$out" "$cover_data" "$player" \
    "$1" >/dev/null 2>&1
}
rm -rf "${shared:?}"/* 2>/dev/null
as "$other" mkdir -m 777 "$shared/velmora"
# Links under names the cover might be given, to a file of the owner's.
as "$owner" sh -c 'echo mine >"$1/precious.txt"' sh "$work/home-owner"
for n in cover-$(sha1sum "$src/tests/fixtures/cover.jpg" | cut -c1-16).jpg cover.jpg; do
  as "$other" ln -s "$work/home-owner/precious.txt" "$shared/velmora/$n"
done
before=$(find "$shared" "$work/home-owner/precious.txt" -printf '%p %u %m %s %l\n' | sort)
cover_run "$shared"
check "[cache folder of the other user] the song plays ($(cat "$out/status"))" grep -qx Playing "$out/status"
check "[cache folder of the other user] no cover is written there (artUrl '$(cat "$out/art")')" test ! -s "$out/art"
check "[cache folder of the other user] nothing written through the links" \
  test "$(find "$shared" "$work/home-owner/precious.txt" -printf '%p %u %m %s %l\n' | sort)" = "$before"
cover_run "$work/home-owner/.cache"
check "[own cache] the song plays ($(cat "$out/status"))" grep -qx Playing "$out/status"
check "[own cache] the cover is offered ($(cat "$out/art"))" grep -q '^file:///.*/velmora/cover-[0-9a-f]\{32\}\.jpg$' "$out/art"
check "[own cache] it is the song's cover" cmp -s "$out/art.bytes" "$src/tests/fixtures/cover.jpg"
check "[own cache] file 0600, folder 0700, the owner's ($(tr '\n' ' ' <"$out/art.stat"))" \
  test "$(tr '\n' ' ' <"$out/art.stat")" = "600 $owner 700 $owner "
check "[own cache] and removed when the player ends" test -z "$(ls -A "$work/home-owner/.cache/velmora" 2>/dev/null)"

finish e2e_other_user
