#!/bin/sh
# SPDX-License-Identifier: MIT
# How a product starts: the title screen, then the main program.  Copy
# this script beside the main program and write the main program's name
# where "main" stands.
#
# The exit status of ghtitle is 0, or 1 when a write to standard output
# failed (a terminal gone, a full disk, a file-size limit).  The main
# program starts whatever it is, so this is not "ghtitle && main": a title
# screen that could not be shown is no reason to keep the product from
# starting.
#
# Ctrl+C during the wait for Enter ends ghtitle and this script with it,
# so the main program does not start.
#
# Debian installs ghtitle as a game, in /usr/games, which root's PATH and
# those of cron and systemd leave out: without it the title screen would
# be skipped with no more than a "not found".
PATH=$PATH:/usr/games
ghtitle
exec "$(dirname -- "$0")/main" "$@"
