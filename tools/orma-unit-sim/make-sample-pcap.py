#!/usr/bin/env python3
"""Writes the small demo capture res/demo/sample.pcap: a SIP call with its DNS
look-ups and a little RTP, as Ethernet/IPv4/UDP frames with correct lengths
and checksums. Standard library only; the output is the same on every run.

Usage: make-sample-pcap.py [OUTPUT]   (default: res/demo/sample.pcap beside the tree)
"""

import os
import struct
import sys

UA_MAC = bytes.fromhex("001b213a4f10")
SERVER_MAC = bytes.fromhex("000c295e1102")
UA_IP = (192, 168, 10, 20)
SERVER_IP = (192, 168, 10, 1)
START = 1710496800  # 2024-03-15 10:00:00 UTC

_ip_ids = {}


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total > 0xFFFF:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_frame(src_ip, dst_ip, sport, dport, payload):
    src, dst = bytes(src_ip), bytes(dst_ip)
    udp_len = 8 + len(payload)
    pseudo = src + dst + struct.pack("!BBH", 0, 17, udp_len)
    udp = struct.pack("!HHHH", sport, dport, udp_len, 0) + payload
    udp_sum = checksum(pseudo + udp) or 0xFFFF
    udp = udp[:6] + struct.pack("!H", udp_sum) + udp[8:]

    ip_id = _ip_ids.get(src_ip, 0x1c40 if src_ip == UA_IP else 0x5a10)
    _ip_ids[src_ip] = ip_id + 1
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_len, ip_id, 0x4000, 64, 17, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]

    if src_ip == UA_IP:
        eth = SERVER_MAC + UA_MAC
    else:
        eth = UA_MAC + SERVER_MAC
    return eth + b"\x08\x00" + ip + udp


def dns_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def dns_query(ident, name, qtype):
    header = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0)
    return header + dns_name(name) + struct.pack("!HH", qtype, 1)


def dns_answer(ident, name, qtype, rdata):
    header = struct.pack("!HHHHHH", ident, 0x8180, 1, 1, 0, 0)
    question = dns_name(name) + struct.pack("!HH", qtype, 1)
    answer = dns_name(name) + struct.pack("!HHIH", qtype, 1, 300, len(rdata)) + rdata
    return header + question + answer


def sip(start_line, headers, body=""):
    lines = [start_line] + headers
    if body:
        lines.append("Content-Type: application/sdp")
    lines.append("Content-Length: %d" % len(body.encode("ascii")))
    return ("\r\n".join(lines) + "\r\n\r\n" + body).encode("ascii")


def sdp(user, session, ip, port):
    return ("v=0\r\n"
            "o=%s %d %d IN IP4 %s\r\n"
            "s=-\r\n"
            "c=IN IP4 %s\r\n"
            "t=0 0\r\n"
            "m=audio %d RTP/AVP 0\r\n"
            "a=rtpmap:0 PCMU/8000\r\n" % (user, session, session, ip, ip, port))


def rtp(seq, timestamp, ssrc, marker, fill):
    payload = bytes((fill + i * 7) & 0xFF | 0x80 for i in range(160))
    return struct.pack("!BBHII", 0x80, (0x80 if marker else 0), seq, timestamp, ssrc) + payload


def packets():
    ua, srv = "192.168.10.20", "192.168.10.1"
    via = "Via: SIP/2.0/UDP %s:5060;branch=z9hG4bK776asdhds" % ua
    to = "To: <sip:0612345678@example.net>"
    to_tag = to + ";tag=a6c85cf"
    frm = 'From: "Operatore" <sip:1001@example.net>;tag=1928301774'
    call_id = "Call-ID: a84b4c76e66710@%s" % ua
    contact_ua = "Contact: <sip:1001@%s:5060>" % ua
    contact_srv = "Contact: <sip:0612345678@%s:5060>" % srv

    out = []

    def add(ms, src, dst, sport, dport, payload):
        out.append((ms, udp_frame(src, dst, sport, dport, payload)))

    srv_name = "_sip._udp.example.net"
    add(0, UA_IP, SERVER_IP, 53001, 53, dns_query(0x3a11, srv_name, 33))
    add(4, SERVER_IP, UA_IP, 53, 53001,
        dns_answer(0x3a11, srv_name, 33, struct.pack("!HHH", 10, 60, 5060) + dns_name("sip.example.net")))
    add(6, UA_IP, SERVER_IP, 53002, 53, dns_query(0x3a12, "sip.example.net", 1))
    add(9, SERVER_IP, UA_IP, 53, 53002, dns_answer(0x3a12, "sip.example.net", 1, bytes(SERVER_IP)))

    add(15, UA_IP, SERVER_IP, 5060, 5060, sip(
        "INVITE sip:0612345678@example.net SIP/2.0",
        [via, "Max-Forwards: 70", to, frm, call_id, "CSeq: 314159 INVITE", contact_ua],
        sdp("1001", 2890844526, ua, 49170)))
    add(18, SERVER_IP, UA_IP, 5060, 5060, sip(
        "SIP/2.0 100 Trying", [via, to, frm, call_id, "CSeq: 314159 INVITE"]))
    add(420, SERVER_IP, UA_IP, 5060, 5060, sip(
        "SIP/2.0 180 Ringing", [via, to_tag, frm, call_id, "CSeq: 314159 INVITE", contact_srv]))
    add(2650, SERVER_IP, UA_IP, 5060, 5060, sip(
        "SIP/2.0 200 OK", [via, to_tag, frm, call_id, "CSeq: 314159 INVITE", contact_srv],
        sdp("0612345678", 2890844527, srv, 30000)))
    add(2660, UA_IP, SERVER_IP, 5060, 5060, sip(
        "ACK sip:0612345678@%s:5060 SIP/2.0" % srv,
        [via.replace("776asdhds", "8a2c91f0e"), "Max-Forwards: 70", to_tag, frm, call_id,
         "CSeq: 314159 ACK"]))

    for i in range(10):
        ms = 2680 + 10 * i
        if i % 2 == 0:
            add(ms, UA_IP, SERVER_IP, 49170, 30000, rtp(8000 + i // 2, 160 * (i // 2), 0x11223344, i == 0, i))
        else:
            add(ms, SERVER_IP, UA_IP, 30000, 49170, rtp(21000 + i // 2, 48000 + 160 * (i // 2), 0x55667788,
                                                        i == 1, i))

    bye_via = via.replace("776asdhds", "4b7d1e0a3")
    add(2900, UA_IP, SERVER_IP, 5060, 5060, sip(
        "BYE sip:0612345678@%s:5060 SIP/2.0" % srv,
        [bye_via, "Max-Forwards: 70", to_tag, frm, call_id, "CSeq: 314160 BYE"]))
    add(2912, SERVER_IP, UA_IP, 5060, 5060, sip(
        "SIP/2.0 200 OK", [bye_via, to_tag, frm, call_id, "CSeq: 314160 BYE"]))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "res", "demo", "sample.pcap")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    data = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)
    for ms, frame in packets():
        sec, usec = START + ms // 1000, (ms % 1000) * 1000
        data += struct.pack("<IIII", sec, usec, len(frame), len(frame)) + frame
    with open(path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
