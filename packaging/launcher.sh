#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the player in the user's data folder ($XDG_DATA_HOME/velmora), where
# it keeps settings.json, music_db.db and its window icon, whatever folder it
# was started from. The folder and the icon are put in place on first start.
set -e
prefix=$(dirname "$(dirname "$(readlink -f "$0")")")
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
mkdir -p "$data"
[ -f "$data/velmora.ico" ] || cp "$prefix/share/velmora/velmora.ico" "$data/velmora.ico"
cd "$data"
exec "$prefix/lib/velmora/velmora" "$@"
