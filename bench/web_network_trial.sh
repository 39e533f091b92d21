#!/usr/bin/env bash
# The web search on the networks its users have, as root, in a private network and mount
# namespace (nothing leaves it): a stand-in HTTPS service for www.baidu.com and other hosts on
# stand-in addresses of each kind (198.18.0.10 as a proxy tool answers every name, 10.20.30.40
# as a company resolver does, 93.184.216.34 for the internet, 169.254.169.254), a throwaway CA
# bound over the trust store, a hosts file bound over /etc/hosts for each case, and CONNECT
# proxies on 127.0.0.1 and 10.20.30.41. Each case runs the page worker once
# (tolvane-web-page-trial) and prints the outcome: results, 请求失败 or 解析网页失败.
# With HOSTILE=1 it serves the hostile pages of the page reader instead (gzipped): a million
# spans behind "<!-->", 400,000 behind "</style >" and behind a script string, an element
# with 160,000 attributes, one attribute whose name holds 160,000 parted by line feeds, a
# million spans inside a value after a name ending in '/' or holding an iframe's end tag, and
# foreign content on which gumbo fails an assertion.
#
#   sudo bench/web_network_trial.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
trial="$build/bench/tolvane-web-page-trial"
[ -x "$trial" ] || { echo "no $trial (build with -DTOLVANE_BUILD_BENCH=ON)" >&2; exit 2; }
if [ "${IN_NAMESPACE:-}" != 1 ]; then
    exec unshare -m -n --propagation private env IN_NAMESPACE=1 "$0" "$build"
fi

work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
ip link set lo up
for a in 198.18.0.10 10.20.30.40 10.20.30.41 93.184.216.34 169.254.169.254; do
    ip addr add "$a/32" dev lo
done
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
    -days 1 -subj /CN=TrialCA 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout srv.key -out srv.csr \
    -subj /CN=www.baidu.com 2>/dev/null
echo "subjectAltName=DNS:www.baidu.com,DNS:public.example,DNS:intranet.example,DNS:meta.example,IP:10.20.30.40" > ext.cnf
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 1 \
    -extfile ext.cnf 2>/dev/null
mount --bind ca.pem /etc/ssl/certs/ca-certificates.crt

cat > server.py <<'PY'
import gzip, http.server, ssl, sys
PAGE = ('<html><body><div class="c-container"><h3 class="t"><a href="/link?url=1">Trial result</a>'
        '</h3><div class="c-abstract">served from {host}</div></div></body></html>')
ONE = PAGE.split('</body>')[0]
HOSTILE = {'/comment': ONE + '<!-->' + '<span>' * 1000000,
           '/style': ONE + '<style></style >' + '<span>' * 400000,
           '/script': ONE + '<script>"</script>' + '<span>' * 400000 + '"</script>',
           '/attributes': ONE + '<div' + ''.join(' a%d' % i for i in range(160000)) + '>',
           '/attribute-lines': ONE + '<div a' + ''.join('\na%d' % i for i in range(160000)) + '=x>',
           '/slash-attribute': ONE + '<div a/="' + '<span>' * 1000000,
           '/iframe-attribute': ONE + "<iframe><i x='</iframe>" + '<span>' * 1000000,
           '/foreign': ONE + '<table><caption><math><select><mo><table><table>'}
REDIRECTS = {'/to-public': 'https://public.example/s', '/to-private': 'https://intranet.example/s',
             '/to-link-local': 'https://meta.example/s', '/to-private-number': 'https://10.20.30.40/s',
             '/to-http': 'http://public.example/s', '/to-fullwidth': 'https://%EF%BC%91%EF%BC%92%EF%BC%97%E3%80%820.0.1/s'}
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split('?')[0]
        if path in REDIRECTS:
            self.send_response(302)
            self.send_header('Location', REDIRECTS[path])
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        body = (gzip.compress(HOSTILE[path].encode()) if path in HOSTILE
                else PAGE.format(host=self.headers.get('Host')).encode())
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        if path in HOSTILE:
            self.send_header('Content-Encoding', 'gzip')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('0.0.0.0', 443), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain('srv.pem', 'srv.key')
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
cat > proxy.py <<'PY'
import select, socket, sys, threading
def tunnel(client):
    head = b''
    while b'\r\n\r\n' not in head:
        data = client.recv(4096)
        if not data:
            client.close()
            return
        head += data
    host, port = head.split(b'\r\n')[0].split()[1].decode().rsplit(':', 1)
    sys.stderr.write('CONNECT %s:%s\n' % (host, port))
    try:
        upstream = socket.create_connection((host.strip('[]'), int(port)))
    except OSError:
        client.sendall(b'HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n')
        client.close()
        return
    client.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
    while True:
        for side in select.select([client, upstream], [], [])[0]:
            data = side.recv(16384)
            if not data:
                client.close()
                upstream.close()
                return
            (upstream if side is client else client).sendall(data)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((sys.argv[1], 8080))
listener.listen(16)
while True:
    threading.Thread(target=tunnel, args=(listener.accept()[0],), daemon=True).start()
PY
python3 server.py &
python3 proxy.py 127.0.0.1 2> proxy-loopback.log &
python3 proxy.py 10.20.30.41 2> proxy-company.log &
for _ in $(seq 50); do
    (exec 3<>/dev/tcp/93.184.216.34/443) 2>/dev/null && break
    sleep 0.1
done

# run SERVICE_ADDRESS PATH [ENV...]: www.baidu.com at SERVICE_ADDRESS, the page worker on PATH.
run() {
    local address="$1" path="$2"
    shift 2
    printf '127.0.0.1 localhost\n%s www.baidu.com\n93.184.216.34 public.example\n10.20.30.40 intranet.example\n169.254.169.254 meta.example\n' \
        "$address" > hosts
    mount --bind hosts /etc/hosts
    local out outcome
    out="$(env "$@" "$trial" "https://www.baidu.com$path")"
    umount /etc/hosts
    outcome="$(grep -o '<搜索结果> | [^|]*| [^|]*\|请求失败\|解析网页失败' <<< "$out" | head -1)"
    printf '%-15s %-20s %-55s %s (%s)\n' "$address" "$path" "${*:-no proxy}" "$outcome" \
        "$(grep -o 'took .*' <<< "$out")"
}

if [ "${HOSTILE:-}" = 1 ]; then
    for path in /comment /style /script /attributes /attribute-lines /slash-attribute \
        /iframe-attribute /foreign; do
        run 93.184.216.34 "$path"
    done
    exit 0
fi
for address in 198.18.0.10 10.20.30.40 93.184.216.34; do
    for path in /s /to-public /to-private /to-private-number /to-link-local /to-http; do
        run "$address" "$path"
    done
done
for path in /s /to-public /to-private /to-private-number /to-fullwidth; do
    run 93.184.216.34 "$path" https_proxy=http://127.0.0.1:8080 LC_ALL=C.UTF-8
done
run 93.184.216.34 /s https_proxy=http://127.0.0.1:8080 no_proxy=www.baidu.com
for path in /s /to-public /to-private; do
    run 93.184.216.34 "$path" https_proxy=http://10.20.30.41:8080 no_proxy=intranet.example
done
echo "tunnels asked of the proxy on 127.0.0.1:"
sed 's/^/  /' proxy-loopback.log
