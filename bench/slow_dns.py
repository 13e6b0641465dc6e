#!/usr/bin/env python3
"""A DNS server that answers slowly, for measuring name lookups under load.

Names ending in ".slow.test" get an A record 127.0.0.1 (and an empty AAAA
answer) after --delay seconds; names starting with "hang" get no answer at all;
every other name gets NXDOMAIN at once. UDP only, one process, any number of
queries in flight.
"""
import argparse
import asyncio
import socket
import struct


def parse_question(data):
    labels, at = [], 12
    while data[at] != 0:
        length = data[at]
        labels.append(data[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    qtype = struct.unpack("!H", data[at + 1:at + 3])[0]
    return ".".join(labels).lower(), qtype, at + 5


def reply(data, name, qtype, question_end):
    qid, flags = struct.unpack("!HH", data[:4])
    known = name.endswith(".slow.test")
    answers = b""
    if known and qtype == 1:
        answers = struct.pack("!HHHIH4B", 0xC00C, 1, 1, 60, 4, 127, 0, 0, 1)
    out_flags = 0x8180 | (flags & 0x0100) | (0 if known else 3)
    header = struct.pack("!HHHHHH", qid, out_flags, 1, 1 if answers else 0, 0, 0)
    return header + data[12:question_end] + answers


class Server(asyncio.DatagramProtocol):
    def __init__(self, delay):
        self.delay = delay
        self.queries = 0

    def connection_made(self, transport):
        self.transport = transport
        # A burst of 400 queries must not overflow the socket (root may go
        # beyond net.core.rmem_max).
        sock = transport.get_extra_info("socket")
        for option in (getattr(socket, "SO_RCVBUFFORCE", None), socket.SO_RCVBUF):
            try:
                sock.setsockopt(socket.SOL_SOCKET, option, 8 * 1024 * 1024)
                break
            except (OSError, TypeError):
                continue

    def datagram_received(self, data, peer):
        try:
            name, qtype, end = parse_question(data)
        except (IndexError, struct.error):
            return
        self.queries += 1
        if name.startswith("hang"):
            return
        delay = self.delay if name.endswith(".slow.test") else 0
        answer = reply(data, name, qtype, end)
        asyncio.get_running_loop().call_later(delay, self.transport.sendto, answer, peer)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.77")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--delay", type=float, default=2.0)
    args = parser.parse_args()
    loop = asyncio.get_running_loop()
    await loop.create_datagram_endpoint(lambda: Server(args.delay),
                                        local_addr=(args.address, args.port))
    print(f"slow DNS on {args.address}:{args.port}, delay {args.delay}s", flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
