#!/usr/bin/env python3
"""Starts Linux programs for the tests that run under wine (see unixrun.c).

Listens on 127.0.0.1, prints "PORT n" once listening, and serves each
connection in a thread: reads the program's name and its arguments, turns
Windows paths ("Z:\\tmp\\x", "C:/users/...") into the Linux paths wine maps
them to, starts the program and relays its output and exit code. A closed
connection ends the program.
"""
import argparse
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

DRIVE_PATH = re.compile(r'^([A-Za-z]):[\\/](.*)$', re.S)


def linux_path(arg, prefix):
    match = DRIVE_PATH.match(arg)
    if not match:
        return arg
    drive = os.path.realpath(os.path.join(prefix, 'dosdevices', match.group(1).lower() + ':'))
    return os.path.join(drive, match.group(2).replace('\\', '/'))


def read_request(conn):
    data = b''
    while not data.endswith(b'\0\0') or data.count(b'\0') < 2:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return [part.decode('utf-8') for part in data[:-2].split(b'\0')]


def frame(kind, data):
    return kind + struct.pack('>I', len(data)) + data


def serve(conn, programs, prefix):
    lock = threading.Lock()

    def send(kind, data):
        with lock:
            try:
                conn.sendall(frame(kind, data))
            except OSError:
                pass

    try:
        request = read_request(conn)
        if not request or request[0] not in programs:
            send(b'2', ('unixbridge: unknown program %r\n' % (request or [''])[0]).encode())
            send(b'x', struct.pack('>i', 127))
            return
        args = [programs[request[0]]] + [linux_path(a, prefix) for a in request[1:]]
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)

        def relay(stream, kind):
            for chunk in iter(lambda: os.read(stream.fileno(), 65536), b''):
                send(kind, chunk)

        relays = [threading.Thread(target=relay, args=(child.stdout, b'1')),
                  threading.Thread(target=relay, args=(child.stderr, b'2'))]
        for t in relays:
            t.start()

        def watch_peer():
            # The Windows side's standard input has closed, or it has ended:
            # the program's input closes, and once sending fails too the
            # Windows side is gone, and so goes the program.
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            try:
                child.stdin.close()
            except OSError:
                pass
            while child.poll() is None:
                try:
                    with lock:
                        conn.sendall(frame(b'1', b''))
                except OSError:
                    try:
                        os.killpg(child.pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
                    return
                time.sleep(0.5)

        threading.Thread(target=watch_peer, daemon=True).start()
        code = child.wait()
        for t in relays:
            t.join()
        send(b'x', struct.pack('>i', code if code >= 0 else 128 - code))
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--program', action='append', default=[], metavar='NAME=PATH',
                        help='a program the Windows side may start by NAME')
    parser.add_argument('--wineprefix', default=os.environ.get('WINEPREFIX', os.path.expanduser('~/.wine')))
    options = parser.parse_args()
    programs = dict(p.split('=', 1) for p in options.program)

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(('127.0.0.1', 0))
    server.listen(64)
    print('PORT %d' % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, programs, options.wineprefix), daemon=True).start()


if __name__ == '__main__':
    sys.exit(main())
