#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the player in the user's data folder ($XDG_DATA_HOME/velmora), where
# it keeps settings.json, music_db.db and its window icon, whatever folder it
# was started from. The folder (0700) and the icon are put in place on first
# start.
#
# The player writes into that folder: it does not start when the folder, or
# settings.json or music_db.db in it, is a symbolic link, is not the user's
# own, or may be written by group or others (someone else could then make it
# write over the user's other files). The reason goes to standard error and,
# as a desktop notification, to a start from the menu; the status is 1.
set -e
prefix=$(dirname "$(dirname "$(readlink -f "$0")")")
refuse() {
  msg="velmora: not started: $1"
  echo "$msg" >&2
  "$prefix/lib/velmora/velmora-notice" "$msg" >/dev/null 2>&1 || true
  exit 1
}
# refuse_unsafe <path> <name shown>: refuses a link, another owner, group/other write.
refuse_unsafe() {
  if [ -L "$1" ]; then refuse "$2 is a symbolic link"; fi
  [ -e "$1" ] || return 0
  if [ "$(stat -c %u -- "$1")" != "$(id -u)" ]; then refuse "$2 is not owned by you"; fi
  case $(stat -c %A -- "$1") in
    ?????w????* | ????????w?*) refuse "$2 can be written by other users" ;;
  esac
}
# --help and --version need no data folder; files named relative to where
# the launcher was started are made absolute before it changes folder.
n=$#
options_done=
while [ "$n" -gt 0 ]; do
  a=$1
  shift
  n=$((n - 1))
  case $options_done$a in
    -h | --help | -V | --version) exec "$prefix/lib/velmora/velmora" "$a" ;;
    --) options_done=1 ;;
    -* | /* | *://* | file:*) ;;
    1*) case $a in /*) ;; *) a=$PWD/$a ;; esac ;;
    *) a=$PWD/$a ;;
  esac
  set -- "$@" "$a"
done
case ${XDG_DATA_HOME:-} in
  /*) data_home=$XDG_DATA_HOME ;;
  *) data_home=${HOME:?velmora: neither XDG_DATA_HOME nor HOME is set}/.local/share ;;
esac
data=$data_home/velmora
refuse_unsafe "$data" "$data"
(umask 077 && mkdir -p "$data")
refuse_unsafe "$data" "$data"
cd "$data"
# Checked again from inside: the folder cannot have been swapped since.
refuse_unsafe . "$data"
refuse_unsafe settings.json "$data/settings.json"
refuse_unsafe music_db.db "$data/music_db.db"
[ -e velmora.ico ] || [ -L velmora.ico ] || cp "$prefix/share/velmora/velmora.ico" velmora.ico
exec "$prefix/lib/velmora/velmora" "$@"
