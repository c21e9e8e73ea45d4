#!/usr/bin/env python3
"""Loopback servers for the update tests: never reaches beyond 127.0.0.1.

  updateServer.py --port-file F --root DIR [--tls CERT KEY] [--truncate]
      a web server over DIR (GET only); --truncate announces every file but the record whole
      and sends half of it
  updateServer.py --port-file F --garbage     answers every connection with bytes that are no HTTP
  updateServer.py --port-file F --hang        accepts and never answers
  updateServer.py --port-file F --root DIR --proxy USER:PASSWORD [--reject PATH]
      a proxy that answers 407 until given USER:PASSWORD (Basic); plain requests are served from
      DIR, CONNECT is tunnelled to the loopback port asked for; PATH is refused with 407 always

The chosen port is written to F once the server listens; the process runs until killed.
"""
import argparse
import base64
import http.server
import os
import select
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse


def write_port(path, port):
    temp = path + ".tmp"
    with open(temp, "w") as f:
        f.write(str(port))
    os.rename(temp, path)


def file_for(root, url_path):
    path = urllib.parse.urlsplit(url_path).path
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if not full.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(full):
        return None
    return full


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = None
    truncate = False
    proxy_auth = None
    reject = None

    def log_message(self, *args):
        pass

    def send_plain(self, code, body=b"", extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        if self.proxy_auth is None:
            return True
        expected = "Basic " + base64.b64encode(self.proxy_auth.encode()).decode()
        return self.headers.get("Proxy-Authorization") == expected

    def refuse_proxy(self):
        self.send_plain(407, b"proxy authentication required\n",
                        [("Proxy-Authenticate", 'Basic realm="velmora-test"')])

    def do_GET(self):
        if self.proxy_auth is not None:
            path = urllib.parse.urlsplit(self.path).path
            if not self.authorised() or path == self.reject:
                return self.refuse_proxy()
        full = file_for(self.root, self.path)
        if full is None:
            return self.send_plain(404, b"not found\n")
        with open(full, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.truncate and not full.endswith(".ver"):
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)

    def do_CONNECT(self):
        if self.proxy_auth is None or not self.authorised():
            return self.refuse_proxy()
        host, _, port = self.path.rpartition(":")
        if host not in ("127.0.0.1", "localhost"):
            return self.send_plain(403, b"loopback only\n")
        upstream = socket.create_connection(("127.0.0.1", int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        sockets = [self.connection, upstream]
        while True:
            ready, _, _ = select.select(sockets, [], [], 30)
            if not ready:
                break
            done = False
            for s in ready:
                data = s.recv(65536)
                if not data:
                    done = True
                    break
                (upstream if s is self.connection else self.connection).sendall(data)
            if done:
                break
        upstream.close()
        self.close_connection = True


class Quiet:
    # A client that stops reading (a cancelled or refused download) is no failure of the server.
    def handle_error(self, request, client_address):
        pass


class Server(Quiet, socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class RawHandler(socketserver.BaseRequestHandler):
    mode = None

    def handle(self):
        if self.mode == "hang":
            time.sleep(3600)
            return
        self.request.recv(4096)
        self.request.sendall(b"\x00\xffThis is no web server.\r\n\r\n" + os.urandom(700))


class RawServer(Quiet, socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--root")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.add_argument("--truncate", action="store_true")
    p.add_argument("--garbage", action="store_true")
    p.add_argument("--hang", action="store_true")
    p.add_argument("--proxy")
    p.add_argument("--reject")
    a = p.parse_args()

    if a.garbage or a.hang:
        RawHandler.mode = "hang" if a.hang else "garbage"
        server = RawServer(("127.0.0.1", 0), RawHandler)
    else:
        Handler.root = a.root
        Handler.truncate = a.truncate
        Handler.proxy_auth = a.proxy
        Handler.reject = a.reject
        server = Server(("127.0.0.1", 0), Handler)
        if a.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(a.tls[0], a.tls[1])
            server.socket = context.wrap_socket(server.socket, server_side=True)
    write_port(a.port_file, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
