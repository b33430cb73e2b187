#!/usr/bin/python3
# An SMTP server on loopback for the mail tests (aiosmtpd): it saves every
# message it accepts as <folder>/mail-<n>.eml and its envelope as
# <folder>/mail-<n>.env (MAIL FROM, then one RCPT TO a line), prints
# "ready <port>" once it listens and runs until its standard input closes.
# With --greet-after it greets each connection that many seconds after it
# took it, with --answer-after it also answers each command that many seconds
# after it came; either marks the take by a file <folder>/connection-<n>.
#
#   smtppeer.py --port P --folder DIR [--tls none|starttls|implicit]
#               [--cert C --key K] [--user U --password W] [--require-auth]
#               [--auth-in-clear] [--greet-after SECONDS] [--answer-after SECONDS]
import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class SlowGreeting(SMTP):
    """Greets a connection only some time after it was taken, and answers
    each command (the mail's text with its final "." is one) only some time
    after it came."""

    taken = 0
    # Every connection made, the first being the controller's own, which
    # makes sure the server answers: its start may return before that
    # connection is made here.
    made = 0

    def __init__(self, handler, folder, delay, each=0.0, **kwargs):
        super().__init__(handler, **kwargs)
        self.folder = folder
        self.delay = delay
        self.each = each
        self.greeted = False
        # The answer to what came last has begun (a reply of several lines
        # waits once).
        self.answering = False

    def connection_made(self, transport):
        SlowGreeting.made += 1
        if SlowGreeting.made > 1:
            SlowGreeting.taken += 1
            open(os.path.join(self.folder, "connection-%d" % SlowGreeting.taken), "w").close()
        super().connection_made(transport)

    def data_received(self, data):
        self.answering = False
        super().data_received(data)

    async def push(self, status):
        if not self.greeted:
            self.greeted = True
            self.answering = True
            await asyncio.sleep(self.delay)
        elif not self.answering:
            self.answering = True
            await asyncio.sleep(self.each)
        await super().push(status)


class SlowController(Controller):
    def __init__(self, handler, folder, delay, each, **kwargs):
        self.folder = folder
        self.delay = delay
        self.each = each
        super().__init__(handler, **kwargs)

    def factory(self):
        return SlowGreeting(self.handler, self.folder, self.delay, self.each, **self.SMTP_kwargs)


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "mail-%d" % self.count)
        with open(base + ".env.tmp", "w") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".env.tmp", base + ".env")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--folder", required=True)
    p.add_argument("--tls", default="none", choices=["none", "starttls", "implicit"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--require-auth", action="store_true")
    # Offers AUTH also on a connection without encryption.
    p.add_argument("--auth-in-clear", action="store_true")
    p.add_argument("--greet-after", type=float, default=0.0)
    p.add_argument("--answer-after", type=float, default=0.0)
    a = p.parse_args()

    ctx = None
    if a.tls != "none":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and a.user is not None
              and auth_data.login == a.user.encode() and auth_data.password == a.password.encode())
        return AuthResult(success=ok)

    kwargs = dict(hostname="127.0.0.1", port=a.port, server_hostname="localhost")
    if a.user is not None:
        kwargs.update(authenticator=authenticator, auth_required=a.require_auth,
                      auth_require_tls=not a.auth_in_clear)
    if a.tls == "starttls":
        kwargs.update(tls_context=ctx, require_starttls=False)
    elif a.tls == "implicit":
        # Over implicit TLS the connection is encrypted from the start.
        kwargs.update(ssl_context=ctx, auth_require_tls=False)
    if a.greet_after > 0 or a.answer_after > 0:
        controller = SlowController(Saver(a.folder), a.folder, a.greet_after or a.answer_after, a.answer_after,
                                    **kwargs)
    else:
        controller = Controller(Saver(a.folder), **kwargs)
    controller.start()
    print("ready %d" % a.port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
