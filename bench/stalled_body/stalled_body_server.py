#!/usr/bin/env python3
# stalled_body_server: answers every request at once with a header that
# announces a 1000-byte body, then withholds the body (or trickles it at
# 100 bytes a second with --trickle), keeping the connection open.
#   stalled_body_server.py [--trickle] PORT_FILE   (bench/stalled_body/run.sh)
import socket, sys, threading, time

def serve(conn, trickle):
    try:
        buf = b""
        while True:
            data = conn.recv(65536)
            if not data:
                return
            buf += data
            while b"\r\n\r\n" in buf:
                _, buf = buf.split(b"\r\n\r\n", 1)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
                if trickle:
                    for _ in range(100):
                        time.sleep(0.1)
                        conn.sendall(b"x" * 10)
    except OSError:
        pass
    finally:
        conn.close()

def main():
    trickle = "--trickle" in sys.argv
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(64)
    with open(sys.argv[-1], "w") as f:
        f.write(str(s.getsockname()[1]))
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, trickle), daemon=True).start()

main()
