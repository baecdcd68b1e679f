#!/usr/bin/env python3
"""Tells who listens on a loopback TCP port, from /proc, without talking to it.

    port-holder.py PORT DATA_FOLDER

Prints one line and exits 0:
    free            nothing listens on the port
    ours PID        an orvel-cloud serving DATA_FOLDER listens there (process PID)
    other [WHAT]    something else does: another program, another data folder, or a process of
                    another user (WHAT names the program when it can be seen)
Nothing is sent to the port: a program that is not ours never sees the data folder's tokens.
"""
import os
import sys


def listening_inodes(port):
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local, state, inode = fields[1], fields[3], fields[9]
                    if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                        inodes.add(inode)
        except OSError:
            pass
    return inodes


def owner_of(inodes):
    wanted = {"socket:[%s]" % inode for inode in inodes}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) in wanted:
                    return int(pid)
        except OSError:
            continue
    return None


def data_folder_of(argv):
    for i, arg in enumerate(argv):
        if arg == "--data" and i + 1 < len(argv):
            return argv[i + 1]
        if arg.startswith("--data="):
            return arg[len("--data="):]
    return None


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    port, data = int(sys.argv[1]), os.path.realpath(sys.argv[2])
    inodes = listening_inodes(port)
    if not inodes:
        print("free")
        return 0
    pid = owner_of(inodes)
    if pid is None:
        print("other (a process this user cannot see)")
        return 0
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        cwd = os.readlink("/proc/%d/cwd" % pid)
    except OSError:
        print("other (process %d)" % pid)
        return 0
    program = os.path.basename(argv[0]) if argv else "?"
    folder = data_folder_of(argv)
    if program == "orvel-cloud" and folder is not None and \
            os.path.realpath(os.path.join(cwd, folder)) == data:
        print("ours %d" % pid)
    elif program == "orvel-cloud":
        print("other (orvel-cloud %d with the data folder %s)" % (pid, folder or "of its default"))
    else:
        print("other (%s, process %d)" % (program, pid))
    return 0


if __name__ == "__main__":
    sys.exit(main())
