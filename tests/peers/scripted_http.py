"""A scripted HTTP/1.1 server on 127.0.0.1 for the tests of the HTTP client and its users.

Talks JSON lines on stdin/stdout (tests/support/peer_process.hpp): it first prints
{"port": N}, then answers each request line:
  {"answers": [...]}   queue answers, served one per HTTP request in order
  {"log": true}        the requests received so far: method, raw path, lower-cased headers (values
                       trimmed; the lines as sent in "header_lines"), body (and "body_hex", its exact
                       bytes), and "max_in_flight", the most requests that were being answered at
                       once since the last log
  {"wait_closed": n, "timeout_ms": t}
                       wait until n stalled answers have seen the client close its connection

An answer: "status", optional "reason" (default: the standard phrase, or none), "headers"
({name: value} or [[name, value], ...]), then either "body" (text, sent with a content length) or "chunks"
(texts, or {"hex": ...} for raw bytes, each sent as one chunk of a chunked body, "delay_ms"
apart), optional "wait_ms" (a pause before the answer starts), and "end": "normal", "stall" (keep the connection open until the client closes it) or
"fail" (drop the connection before the body's end); "end": "silent" sends nothing at all and
waits like "stall". Ends when stdin closes.
"""
import http
import json
import os
import socket
import socketserver
import sys
import threading
import time

lock = threading.Condition()
answers = []
requests = []
closed = 0
in_flight = 0
max_in_flight = 0


def reason_of(answer):
    if "reason" in answer:
        return answer["reason"]
    try:
        return http.HTTPStatus(answer["status"]).phrase
    except ValueError:
        return ""


def piece_bytes(piece):
    if isinstance(piece, dict):
        return bytes.fromhex(piece["hex"])
    return piece.encode("utf-8")


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        global in_flight, max_in_flight
        try:
            self.answer()
        finally:
            with lock:
                if getattr(self, "counted", False):
                    in_flight -= 1

    def answer(self):
        global closed, in_flight, max_in_flight
        sock = self.request
        data = b""
        while b"\r\n\r\n" not in data:
            more = sock.recv(65536)
            if not more:
                return
            data += more
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path, _ = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(rest) < length:
            more = sock.recv(65536)
            if not more:
                break
            rest += more
        with lock:
            requests.append({"method": method, "path": path, "headers": headers,
                             "body": rest[:length].decode("utf-8", "replace"), "body_hex": rest[:length].hex(),
                             "header_lines": lines[1:]})
            answer = answers.pop(0) if answers else {"status": 404, "body": "no answer scripted"}
            in_flight += 1
            max_in_flight = max(max_in_flight, in_flight)
            self.counted = True
        if "wait_ms" in answer:
            time.sleep(answer["wait_ms"] / 1000)
        if answer.get("end") == "silent":
            self.wait_for_close()
            return
        status_line = "HTTP/1.1 %d %s\r\n" % (answer["status"], reason_of(answer))
        out = status_line.encode("latin-1")
        headers_out = answer.get("headers", [])
        for name, value in headers_out.items() if isinstance(headers_out, dict) else headers_out:
            out += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        if "chunks" in answer:
            sock.sendall(out + b"Transfer-Encoding: chunked\r\n\r\n")
            for piece in answer["chunks"]:
                raw = piece_bytes(piece)
                sock.sendall(b"%x\r\n%s\r\n" % (len(raw), raw))
                time.sleep(answer.get("delay_ms", 2) / 1000)
        else:
            body = piece_bytes(answer.get("body", ""))
            sock.sendall(out + b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
        end = answer.get("end", "normal")
        if end == "normal":
            if "chunks" in answer:
                sock.sendall(b"0\r\n\r\n")
        elif end == "stall":
            self.wait_for_close()
        elif end == "fail":
            sock.shutdown(socket.SHUT_RDWR)

    def wait_for_close(self):
        global closed
        self.request.settimeout(30)
        try:
            while self.request.recv(65536):
                pass
        except OSError:
            pass
        with lock:
            closed += 1
            lock.notify_all()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global answers, max_in_flight
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    for line in sys.stdin:
        message = json.loads(line)
        if "answers" in message:
            with lock:
                answers = list(message["answers"])
            reply = {"ok": True}
        elif "log" in message:
            with lock:
                reply = {"requests": list(requests), "max_in_flight": max_in_flight}
                requests.clear()
                max_in_flight = in_flight
        elif "wait_closed" in message:
            deadline = time.monotonic() + message.get("timeout_ms", 2000) / 1000
            started = time.monotonic()
            with lock:
                while closed < message["wait_closed"] and time.monotonic() < deadline:
                    lock.wait(deadline - time.monotonic())
                reply = {"closed": closed, "waited_ms": int((time.monotonic() - started) * 1000)}
        else:
            reply = {"error": "unknown request"}
        print(json.dumps(reply), flush=True)
    os._exit(0)


main()
