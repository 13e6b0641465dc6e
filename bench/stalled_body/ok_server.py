#!/usr/bin/env python3
# ok_server: answers every request at once with an empty 200 and closes.
#   ok_server.py PORT_FILE   (bench/stalled_body/run.sh)
import socket, sys, threading
def serve(c):
    try:
        b=b""
        while b"\r\n\r\n" not in b:
            d=c.recv(65536)
            if not d: return
            b+=d
        c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
    finally:
        c.close()
s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR,1); s.bind(("127.0.0.1",0)); s.listen(1024)
open(sys.argv[1],"w").write(str(s.getsockname()[1]))
while True:
    c,_=s.accept(); threading.Thread(target=serve,args=(c,),daemon=True).start()
