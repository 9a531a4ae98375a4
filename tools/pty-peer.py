#!/usr/bin/env python3
"""A serial peer on a Linux pseudo-terminal, for the Windows serial tests under wine.

Links LINK (for example $WINEPREFIX/dosdevices/com5) to the terminal, so that wine opens it as a
COM port, and echoes every byte it receives. The bytes 0x04 'HUP' 0x04 hang the line up: the
terminal is closed, and a new one is linked in its place half a second later. Runs until killed.
"""
import os
import pty
import sys
import time
import tty

HANGUP = b"\x04HUP\x04"


def serve(link):
    master, slave = pty.openpty()
    tty.setraw(slave)  # raw bytes both ways: no echo, no line editing, no CR/LF changes
    tmp = link + ".new"
    if os.path.lexists(tmp):
        os.unlink(tmp)
    os.symlink(os.ttyname(slave), tmp)
    os.replace(tmp, link)
    pending = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            data = b""
        if not data:
            time.sleep(0.01)  # nobody holds the port right now
            continue
        pending += data
        if HANGUP in pending:
            before = pending.split(HANGUP, 1)[0]
            if before:
                os.write(master, before)
            os.close(master)
            os.close(slave)
            os.unlink(link)
            return
        keep = 0
        for n in range(len(HANGUP) - 1, 0, -1):  # a token may arrive in pieces
            if pending.endswith(HANGUP[:n]):
                keep = n
                break
        out, pending = (pending[:-keep], pending[-keep:]) if keep else (pending, b"")
        os.write(master, out)


def main():
    link = sys.argv[1]
    print(link, flush=True)
    while True:
        serve(link)
        time.sleep(0.5)


if __name__ == "__main__":
    main()
