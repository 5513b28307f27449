#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The library follows the files, on the real program under Xvfb:
#   1. start-up after changes made while it was closed (three songs
#      retagged, two deleted, a sub-folder renamed);
#   2. changes while it runs (an album of 12 copied in, a file deleted, a
#      song retagged): the rows and the title's count within 2 s, without the
#      loading text;
#   3. the playing song (MPRIS through playerctl on a private bus): retagged
#      while it plays, its new tags reach MPRIS; deleted while it plays, it
#      plays on and keeps its row until it ends;
#   4. a watch limit too small for the library (a user namespace of its own
#      with /proc/sys/user/max_inotify_watches set low, so nothing else on the
#      machine is touched): one console line naming the folder.
#
#   run_e2e_disk_follow.sh BIN SRC
set -uo pipefail
if [ -z "${VELMORA_E2E_BUS:-}" ]; then
  VELMORA_E2E_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
bin=$(realpath "$1")
src=$(realpath "$2")
source "$(dirname "$0")/lib.sh"
start_display

music=$work/music
python3 "$src/tests/e2e/make_mp3_library.py" "$music" 30 "$src/tests/fixtures"
run=$work/run
mkdir -p "$run"
cp "$src/assets/velmora.ico" "$run/"
printf '{"music_folders": ["%s"], "geometry": "1400x900+0+0", "volume": 20}' "$music" >"$run/settings.json"
sql() { sqlite3 -cmd ".timeout 5000" "$run/music_db.db" "$1"; }
retag() { python3 "$src/tests/e2e/retag_mp3.py" "$1" "$src/tests/fixtures" "$2" "$3" "$4"; }

# wait_count <window> <n> <seconds>: until the title shows n songs; prints the
# ms it took and any loading text seen meanwhile.
wait_count() {
  local t0 t title seen=""
  t0=$(date +%s%N)
  for _ in $(seq $(($3 * 50))); do
    title=$(window_title "$1")
    case "$title" in *"読み込み中"*) seen=loading ;; esac
    case "$title" in *" - $2曲読み込み完了"*)
      t=$(date +%s%N); echo "$(((t - t0) / 1000000)) $seen"; return 0 ;;
    esac
    sleep 0.02
  done
  echo "none $seen"
  return 1
}

# --- the first start stores the library ---
start_app "$run" first
win=$(wait_window "Music Player Velmora")
check "first start: 30 songs" wait_title "$win" " - 30曲読み込み完了" 30
close_and_time "$win" "$app_pid"

# --- changes while it is closed ---
a0="$music/Artist 0/Album 0"
id_of() { sql "SELECT id FROM songs WHERE filepath = '$1'"; }
ids_before="$(id_of "$a0/01 track.mp3") $(id_of "$a0/02 track.mp3") $(id_of "$a0/03 track.mp3")"
for n in 01 02 03; do retag "$a0/$n track.mp3" "Retagged $n" "New Artist" "New Album"; done
rm "$music/Artist 2/Album 2/01 track.mp3" "$music/Artist 2/Album 2/02 track.mp3"
mv "$music/Artist 1/Album 1" "$music/Artist 1/Album 1 renamed"

start_app "$run" second
win=$(wait_window "Music Player Velmora")
check "start after changes: 28 songs in the title" wait_title "$win" " - 28曲読み込み完了" 30
check "28 rows" test "$(sql "SELECT count(*) FROM songs")" = 28
retagged=$(sql "SELECT group_concat(id || ':' || title || ':' || artist, ' ') FROM (SELECT * FROM songs WHERE album = 'New Album' ORDER BY title)")
want=$(set -- $ids_before; echo "$1:Retagged 01:New Artist $2:Retagged 02:New Artist $3:Retagged 03:New Artist")
check "the retagged songs show their new tags under their old ids ($retagged)" test "$retagged" = "$want"
check "the deleted songs are gone" test "$(sql "SELECT count(*) FROM songs WHERE filepath LIKE '%/Album 2/01 track.mp3' OR filepath LIKE '%/Album 2/02 track.mp3'")" = 0
check "the renamed folder's songs are there once, under the new name" test \
  "$(sql "SELECT count(*) FROM songs WHERE filepath LIKE '%/Album 1/%'"):$(sql "SELECT count(*) FROM songs WHERE filepath LIKE '%/Album 1 renamed/%'")" = 0:10

# --- changes while it runs ---
mkdir -p "$work/new"
python3 "$src/tests/e2e/make_mp3_library.py" "$work/new" 12 "$src/tests/fixtures"
cp -r "$work/new" "$music/Copied Album"  # two albums, 10 and 2 songs
line=$(wait_count "$win" 40 10)
echo "note: the copied album of 12 showed after $line"
set -- $line
check "an album of 12 copied in: 40 in the title within 2 s ($1 ms)" test "$1" != none -a "${1:-9999}" -le 2000 2>/dev/null
check "no loading text for it" test -z "${2:-}"
check "40 rows" test "$(sql "SELECT count(*) FROM songs")" = 40
import -window root "$work/copied.png" 2>/dev/null && echo "note: screenshot $work/copied.png"
[ -n "${E2E_SHOTS:-}" ] && cp "$work/copied.png" "$E2E_SHOTS/disk_follow_copied.png"

rm "$music/Copied Album/Artist 0/Album 0/05 track.mp3"
line=$(wait_count "$win" 39 10)
set -- $line
check "a file deleted: 39 in the title within 2 s ($1 ms)" test "$1" != none -a "${1:-9999}" -le 2000 2>/dev/null
check "no loading text for it" test -z "${2:-}"

retag "$music/Copied Album/Artist 0/Album 0/06 track.mp3" "Live Retag" "Live Artist" "Live Album"
t0=$(date +%s%N)
for _ in $(seq 250); do
  [ "$(sql "SELECT count(*) FROM songs WHERE title = 'Live Retag'")" = 1 ] && break
  sleep 0.02
done
t1=$(date +%s%N)
check "a song retagged while running: its row within 2 s ($(((t1 - t0) / 1000000)) ms)" \
  test "$(sql "SELECT count(*) FROM songs WHERE title = 'Live Retag'")" = 1 -a $(((t1 - t0) / 1000000)) -le 2000
check "still 39 songs" test "$(sql "SELECT count(*) FROM songs")" = 39
check "no console line" test ! -s "$work/second.out"

# --- the playing song: retagged, then deleted while it plays ---
song=$music/Playing/song.mp3
mkdir -p "$music/Playing"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=5" -metadata title="Before" -metadata artist="A" \
  -metadata album="Zz Playing" "$song"
check "a song added: 40 in the title" wait_count "$win" 40 5 >/dev/null
meta() { playerctl -p velmora metadata --format '{{title}}/{{artist}}' 2>/dev/null; }
playerctl -p velmora play  # the first song of the list
for _ in $(seq 50); do [ "$(playerctl -p velmora status 2>/dev/null)" = Playing ] && break; sleep 0.1; done
# Paused at once: the fixture songs last two seconds, the checks longer.
playerctl -p velmora pause
playing=$(playerctl -p velmora metadata xesam:url 2>/dev/null)
echo "note: playing $playing"
# Whatever plays, that file is retagged and then deleted.
file=${playing#file://}
file=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$file")
if [ -f "$file" ]; then
  python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(d)' "$file" "$work/keep.mp3"
  retag "$file" "Now Retagged" "Now Artist" "Now Album"
  for _ in $(seq 100); do [ "$(meta)" = "Now Retagged/Now Artist" ] && break; sleep 0.02; done
  check "the playing song retagged: MPRIS shows the new tags ($(meta))" test "$(meta)" = "Now Retagged/Now Artist"
  check "it is still the current song" test "$(playerctl -p velmora status)" = Paused
  rows=$(sql "SELECT count(*) FROM songs")
  rm "$file"
  sleep 1.5
  check "deleted while it is the current song: its row stays" \
    test "$(sql "SELECT count(*) FROM songs WHERE filepath = '$file'")" = 1
  playerctl -p velmora play
  sleep 0.3
  check "and it plays on" test "$(playerctl -p velmora status):$(meta)" = "Playing:Now Retagged/Now Artist"
  for _ in $(seq 100); do [ "$(sql "SELECT count(*) FROM songs WHERE filepath = '$file'")" = 0 ] && break; sleep 0.02; done
  check "its row goes once another song plays" test "$(sql "SELECT count(*) FROM songs")" = $((rows - 1))
  # Put the library back as it was for the last part.
  cp "$work/keep.mp3" "$file"
  wait_count "$win" 40 5 >/dev/null
else
  echo "FAIL: no playing file from MPRIS ($playing)"; fail=1
fi
close_and_time "$win" "$app_pid"

# --- a watch limit too small for the library ---
if unshare --user --map-root-user true 2>/dev/null; then
  (cd "$run" && exec unshare --user --map-root-user sh -c \
    'echo 4 >/proc/sys/user/max_inotify_watches && exec "$0"' "$bin" >"$work/limit.out" 2>"$work/limit.err") &
  app_pid=$!
  win=$(wait_window "Music Player Velmora")
  check "watch limit: the start completes" wait_title "$win" " - 40曲読み込み完了" 30
  sleep 1
  check "watch limit: one console line naming the folder" \
    test "$(grep -c . "$work/limit.out"):$(grep -c "^フォルダ監視エラー: $music: " "$work/limit.out")" = 1:1
  echo "note: $(cat "$work/limit.out")"
  close_and_time "$win" "$app_pid"
else
  echo "FAIL: no user namespace for the watch limit"; fail=1
fi

finish "disk follow"
