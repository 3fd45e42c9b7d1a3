#!/usr/bin/env bash
# The phone link and a drop area's download tried by hostile neighbours on a private network:
# two network namespaces joined by a veth pair, the computer at 10.77.0.1 (phone-testd --routes,
# the phone's own routes) and the neighbours' side holding 10.77.0.2-10.77.0.120.
#   1. 48 half-sent request heads from three addresses, then a phone on a fourth pairs, lists its
#      files and keeps its socket while 48 more strangers come (times, statuses);
#   2. 100 wrong PINs from 100 addresses (how many were compared, paused, accepted), and whether
#      the PIN shown before still pairs afterwards;
#   3. malformed WebSocket frames: the close code each one gets;
#   4. a drop area's download (kest-link-fetch) from a neighbour's HTTPS server naming the file
#      with a line feed and with 300 characters: the names placed.
# Prints one line per finding and "all held" or the doors that opened; exits 1 on the latter.
#
# Run:   sudo Benchmarks/phone-neighbours.sh         BUILD=build (default)
# Needs: root (ip netns), iproute2, python3, openssl; the build's phone-testd and kest-link-fetch.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$here/.." && pwd)"
B="$(cd "${BUILD:-$ROOT/build}" && pwd)"
for program in "$B/phone-testd" "$B/kest-link-fetch"; do
  [[ -x "$program" ]] || { echo "build $(basename "$program") first" >&2; exit 1; }
done
for program in ip python3 openssl; do
  command -v "$program" >/dev/null || { echo "phone-neighbours: needs $program" >&2; exit 1; }
done
[[ $(id -u) == 0 ]] || { echo "phone-neighbours: needs root for ip netns" >&2; exit 1; }

pc="kest-pc-$$" lan="kest-lan-$$"
work="$(mktemp -d)"
daemon="" stub=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [[ -n "$daemon" ]] && kill "$daemon" 2>/dev/null || true
  [[ -n "$stub" ]] && kill "$stub" 2>/dev/null || true
  wait 2>/dev/null || true
  # The veth pair goes with its namespaces.
  ip netns del "$pc" 2>/dev/null || true
  ip netns del "$lan" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$pc"
ip netns add "$lan"
ip link add "kpc$$" netns "$pc" type veth peer name "klan$$" netns "$lan"
ip -n "$pc" addr add 10.77.0.1/24 dev "kpc$$"
for i in $(seq 2 120); do ip -n "$lan" addr add "10.77.0.$i/24" dev "klan$$"; done
for ns in "$pc" "$lan"; do
  ip -n "$ns" link set lo up
done
ip -n "$pc" link set "kpc$$" up
ip -n "$lan" link set "klan$$" up
echo "namespaces $pc (10.77.0.1) and $lan (10.77.0.2-120) joined by kpc$$/klan$$"

# The computer: the phone server on its LAN address, a shared folder with one file in it.
export HOME="$work/home"
mkdir -p "$HOME" "$work/share/Photos"
echo "a photo" >"$work/share/Photos/beach.jpg"
mkfifo "$work/in"
ip netns exec "$pc" "$B/phone-testd" --routes --host 10.77.0.1 --folder "$work/share" \
  <"$work/in" >"$work/out" 2>"$work/err" &
daemon=$!
exec 3>"$work/in"
until grep -q '"pin"' "$work/out" 2>/dev/null; do sleep 0.05; kill -0 "$daemon"; done
read -r port pin < <(python3 -c "import json
for l in open('$work/out'):
    d = json.loads(l)
    if 'pin' in d: print(d['port'], d['pin'])")
echo "phone server at 10.77.0.1:$port"

ip netns exec "$lan" python3 - 10.77.0.1 "$port" "$pin" "$work/out" <<'PY' | tee "$work/findings"
import json, os, random, socket, struct, sys, time

host, port, pin, events = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
origin = "http://%s:%d" % (host, port)
opened = []


def say(ok, text):
    print(("held   " if ok else "OPEN   ") + text)
    if not ok:
        opened.append(text)


def connect(source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(10)
    s.connect((host, port))
    return s


def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = s.recv(65536)
        if not chunk:
            break
        body += chunk
    status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/") else 0
    return status, head.decode("latin-1"), body


def request(source, method, target, body=b"", cookie=None):
    try:
        s = connect(source)
        head = "%s %s HTTP/1.1\r\nHost: %s:%d\r\nOrigin: %s\r\n" % (method, target, host, port, origin)
        if cookie:
            head += "Cookie: kd_s=%s\r\n" % cookie
        if method == "POST":
            head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n" % len(body)
        s.sendall(head.encode() + b"\r\n" + body)
        answer = read_answer(s)
        s.close()
        return answer
    except OSError as error:
        return 0, "connection failed: %s" % error, b""


def cookie_of(head):
    for line in head.split("\r\n"):
        if line.lower().startswith("set-cookie:") and "kd_s=" in line:
            return line.split("kd_s=", 1)[1].split(";", 1)[0]
    return ""


def frame(opcode, payload, fin=True, mask=b"\x37\xfa\x21\x3d", rsv=0):
    first = (0x80 if fin else 0) | rsv | opcode
    size = len(payload)
    if size < 126:
        head = struct.pack("!BB", first, (0x80 if mask else 0) | size)
    else:
        head = struct.pack("!BBH", first, (0x80 if mask else 0) | 126, size)
    if not mask:
        return head + payload
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def upgrade(source, cookie):
    s = connect(source)
    s.sendall(("GET /ws HTTP/1.1\r\nHost: %s:%d\r\nOrigin: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nCookie: kd_s=%s\r\n\r\n"
               % (host, port, origin, cookie)).encode())
    return s


def read_to_end(s, limit=5):
    s.settimeout(limit)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return data, True
            data += chunk
    except socket.timeout:
        return data, False
    except ConnectionResetError:
        return data, True


def events_of(name):
    with open(events) as lines:
        return sum(1 for line in lines if json.loads(line).get("event") == name)


# 1. Every stranger's place taken, then a phone.
strangers = []
for source in ("10.77.0.2", "10.77.0.3", "10.77.0.4"):
    for _ in range(16):
        s = connect(source)
        s.sendall(b"GET / HTTP/1.1\r\nHost: 10")
        strangers.append(s)
time.sleep(0.5)
began = time.monotonic()
status, head, body = request("10.77.0.6", "GET", "/")
print("info   a 49th stranger from a fifth address meanwhile: %s" % ("HTTP %d" % status if status else head))
status, head, body = request("10.77.0.5", "POST", "/api/pair", ("pin=%s" % pin).encode())
token = cookie_of(head)
paired = time.monotonic()
say(status == 200 and token, "48 half-heads held from 3 addresses: the phone at 10.77.0.5 pairs (HTTP %d, %.0f ms)"
    % (status, (paired - began) * 1000))
status, head, body = request("10.77.0.5", "GET", "/api/files?path=Photos", cookie=token)
listed = json.loads(body or b"{}")
names = [entry.get("name") for entry in listed.get("items", [])] if isinstance(listed, dict) else []
say(status == 200, "then lists its files (HTTP %d, %.0f ms): %s" % (status, (time.monotonic() - paired) * 1000,
                                                                     names or body[:120]))
phone = upgrade("10.77.0.5", token)
opening = b""
while b"\r\n\r\n" not in opening:
    chunk = phone.recv(4096)
    if not chunk:
        break
    opening += chunk
for source in ("10.77.0.7", "10.77.0.8", "10.77.0.9"):
    for _ in range(16):
        try:
            s = connect(source)
            s.sendall(b"GET / HTTP/1.1\r\nHost: 10")
            strangers.append(s)
        except OSError:
            pass
time.sleep(0.5)
phone.sendall(frame(0x8, b""))
ended, closed = read_to_end(phone)
say(opening.startswith(b"HTTP/1.1 101") and ended.endswith(b"\x88\x00"),
    "its socket stays open while 48 more strangers come, and closes cleanly (%r)" % ended[-4:])
phone.close()
for s in strangers:
    s.close()

# 2. A hundred addresses, one wrong PIN each.
wrong = random.sample([p for p in range(1000000) if "%06d" % p != pin], 100)
counts = {}
began = time.monotonic()
for i, guess in enumerate(wrong):
    status, head, body = request("10.77.0.%d" % (10 + i), "POST", "/api/pair", ("pin=%06d" % guess).encode())
    counts[status] = counts.get(status, 0) + 1
took = time.monotonic() - began
say(counts.get(200, 0) == 0, "100 wrong PINs from 100 addresses in %.2f s: %s (403 compared, 429 paused)"
    % (took, ", ".join("HTTP %d x%d" % item for item in sorted(counts.items()))))
replaced = events_of("pinReplaced")
status, head, body = request("10.77.0.110", "POST", "/api/pair", ("pin=%s" % pin).encode())
said = "HTTP %d %s" % (status, body[:80].decode("utf-8", "replace"))
if status == 429:
    # Once the pause is over, the PIN shown before is compared again, and is no longer the one in force.
    time.sleep(json.loads(body).get("seconds", 10) + 0.5)
    status, head, body = request("10.77.0.111", "POST", "/api/pair", ("pin=%s" % pin).encode())
    said += ", after the pause: HTTP %d %s" % (status, body[:80].decode("utf-8", "replace"))
say(replaced > 0 and status != 200, "the PIN was replaced %d time(s); the old PIN from new addresses: %s"
    % (replaced, said))

# 3. Malformed frames on the paired phone's socket.
cases = [
    ("a continuation with no message begun", frame(0x0, b"x"), 1002),
    ("a text frame inside a fragmented one", frame(0x1, b"a", fin=False) + frame(0x1, b"b"), 1002),
    ("a binary frame inside a fragmented text", frame(0x1, b"a", fin=False) + frame(0x2, b"b"), 1002),
    ("text that is not UTF-8", frame(0x1, b"a\xff"), 1007),
    ("a character cut and never finished", frame(0x1, b"\xea\xb0", fin=False) + frame(0x0, b"!"), 1007),
    ("a close with code 999", frame(0x8, struct.pack("!H", 999)), 1002),
    ("a close with code 1005", frame(0x8, struct.pack("!H", 1005)), 1002),
    ("a close with one byte", frame(0x8, b"\x03"), 1002),
    ("a close whose reason is not UTF-8", frame(0x8, struct.pack("!H", 1000) + b"\xc0"), 1007),
    ("an unmasked frame", frame(0x1, b"hi", mask=None), 1002),
    ("a reserved opcode", frame(0x3, b"x"), 1002),
    ("a reserved bit", frame(0x1, b"x", rsv=0x40), 1002),
    ("a fragmented ping", frame(0x9, b"p", fin=False), 1002),
    ("a ping of 126 bytes", frame(0x9, b"p" * 126), 1002),
]
for what, sent, code in cases:
    s = upgrade("10.77.0.5", token)
    s.sendall(sent)
    answer, closed = read_to_end(s)
    s.close()
    got = struct.unpack("!H", answer[-2:])[0] if answer[-4:-2] == b"\x88\x02" else None
    say(got == code and closed, "%s: close %s%s" % (what, got, "" if closed else ", socket left open"))

print(json.dumps({"opened": opened}))
PY

# 4. A drop area's download from a neighbour's HTTPS server.
keys="$work/keys"
mkdir -p "$keys"
(
  cd "$keys"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 1 \
    -subj /CN=NeighbourCA -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
    -subj /CN=10.77.0.3 2>/dev/null
  printf 'subjectAltName=IP:10.77.0.3\nbasicConstraints=CA:FALSE\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 \
    -extfile server.ext 2>/dev/null
)
ip netns exec "$lan" python3 "$ROOT/Tests/Support/download_stub.py" --bind 10.77.0.3 --port-file "$work/stub-port" \
  --log "$work/stub-log" --lifetime 60 --cert "$keys/server.pem" --key "$keys/server.key" &
stub=$!
until [[ -s "$work/stub-port" ]]; do sleep 0.05; kill -0 "$stub"; done
stubPort=$(cat "$work/stub-port")
long=$(printf 'B%.0s' $(seq 300))
download() { # what, content disposition (URL-encoded), name expected
  local placed
  placed=$(ip netns exec "$pc" "$B/kest-link-fetch" "$keys/ca.pem" "$work/downloads" \
    "https://10.77.0.3:$stubPort/disposition?v=$2" || true)
  if [[ "$placed" == "\"$3\"" ]]; then echo "held   $1: placed as $placed"
  else echo "OPEN   $1: $placed"; echo "{\"opened\": [\"$1\"]}" >>"$work/findings"; fi
}
download "a line feed in the download's name" "attachment%3B%20filename*%3DUTF-8%27%27a%250Ab.txt" "ab.txt"
download "a 300-character download name" "attachment%3B%20filename%3D%22$long.txt%22" "$(printf 'B%.0s' $(seq 190)).txt"
echo "placed under Kestrand Imports: $(find "$work/downloads" -type f -printf '%f\n' | sed 's/^\(B\)\{190\}/B×190/' | tr '\n' ' ')"

if grep -q '"opened": \[\]' "$work/findings" && ! grep -q '"opened": \["' "$work/findings"; then
  echo "all held"
else
  echo "doors open: see the OPEN lines"
  exit 1
fi
