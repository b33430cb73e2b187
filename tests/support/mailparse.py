#!/usr/bin/python3
# Reads a message the SMTP test server saved and prints what Python's email
# package makes of it, as JSON: the decoded header values and addresses, the
# content type, every part with its decoded bytes (base64 in the JSON), the
# text of the first text part, the parser's defects, and the UU blocks of a
# plain message decoded line by line.
import base64
import email
import email.policy
import json
import sys


def addresses(msg, name):
    h = msg[name]
    if h is None:
        return []
    return [{"name": a.display_name, "address": a.addr_spec} for a in h.addresses]


def raw_header(raw, name):
    # The header's text as it came, its folded lines joined with CR LF.
    head = raw.split(b"\r\n\r\n", 1)[0].split(b"\r\n")
    for i, line in enumerate(head):
        if line.lower().startswith(name.lower() + b": "):
            value = [line[len(name) + 2:]]
            for more in head[i + 1:]:
                if not more[:1] in (b" ", b"\t"):
                    break
                value.append(more)
            return b"\r\n".join(value).decode("latin-1")
    return None


def uu_blocks(text):
    # One character gives the line's byte count, then four characters carry
    # three bytes; a short last group carries what is left.
    blocks = []
    current = None
    for line in text.split("\n"):
        line = line.rstrip("\r")
        if current is None:
            if line.startswith("begin "):
                _, mode, name = line.split(" ", 2)
                current = {"mode": mode, "name": name, "data": bytearray()}
            continue
        if line == "end":
            blocks.append({"mode": current["mode"], "name": current["name"],
                           "payload_b64": base64.b64encode(bytes(current["data"])).decode()})
            current = None
            continue
        if not line:
            continue
        count = (ord(line[0]) - 32) & 63
        values = [(ord(c) - 32) & 63 for c in line[1:]]
        out = bytearray()
        for i in range(0, len(values), 4):
            g = values[i:i + 4] + [0] * (4 - len(values[i:i + 4]))
            v = (g[0] << 18) | (g[1] << 12) | (g[2] << 6) | g[3]
            out += bytes([(v >> 16) & 255, (v >> 8) & 255, v & 255])
        current["data"] += out[:count]
    return blocks


def main():
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    body = None
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "filename": part.get_filename(),
            "content_id": part["Content-ID"],
            "disposition": part.get_content_disposition(),
            "transfer_encoding": part["Content-Transfer-Encoding"],
            "payload_b64": base64.b64encode(payload).decode(),
        }
        parts.append(entry)
        if body is None and part.get_content_maintype() == "text":
            body = payload.decode(part.get_content_charset() or "ascii", "replace")
    print(json.dumps({
        "from": addresses(msg, "From"),
        "to": addresses(msg, "To"),
        "cc": addresses(msg, "Cc"),
        "subject": str(msg["Subject"]) if msg["Subject"] is not None else None,
        "raw_subject": raw_header(raw, b"Subject"),
        "headers": {k: str(v) for k, v in msg.items()},
        "header_names": [k for k, _ in msg.items()],
        "content_type": msg.get_content_type(),
        "is_multipart": msg.is_multipart(),
        "parts": parts,
        "body": body,
        "uu": uu_blocks(raw.decode("latin-1")) if not msg.is_multipart() else [],
        "defects": [type(d).__name__ for p in msg.walk() for d in p.defects],
    }))


if __name__ == "__main__":
    main()
