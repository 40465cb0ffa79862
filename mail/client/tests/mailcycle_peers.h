// The peers of the receive and process tests: a POP3 server of one python script whose users,
// messages and failing commands come from a JSON file of the test.
#pragma once

#include <string>
#include <vector>

#include "mail/client/tests/peers.h"

namespace mailtest {

// Config: {"user": {"password": "...", "messages": ["text", ...], "failtop": [n, ...],
// "uidl": ["id", ...]}}. Every command goes to the log as "<user> <command>"; the messages are
// read anew at every login (so the test may change them between sessions), and DELE takes effect
// at QUIT as POP3 says.
inline const char* const kConfiguredPop3 = R"PY(
import json, socket, sys
portfile, config = sys.argv[1], sys.argv[2]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(5)
open(portfile, 'w').write('%d\n' % s.getsockname()[1])
def stuffed(text):
    out = []
    for line in text.split('\r\n'):
        out.append('.' + line if line.startswith('.') else line)
    return '\r\n'.join(out)
while True:
    c, _ = s.accept(); f = c.makefile('rb')
    c.sendall(b'+OK ready\r\n')
    user = None; box = None; dele = set()
    def send(t): c.sendall(t.encode('latin-1'))
    for raw in f:
        line = raw.decode('latin-1').rstrip('\r\n')
        print('%s %s' % (user or '-', line), flush=True)
        w = line.split(' '); verb = w[0].upper()
        if verb == 'USER': user = w[1]; send('+OK\r\n')
        elif verb == 'PASS':
            cfg = json.load(open(config))
            if user in cfg and cfg[user]['password'] == line[5:]:
                box = cfg[user]; send('+OK\r\n')
            else: send('-ERR bad login\r\n')
        elif verb == 'QUIT':
            if box is not None and dele:
                cfg = json.load(open(config)); b = cfg[user]
                keep = [i for i in range(len(b['messages'])) if i + 1 not in dele]
                b['messages'] = [b['messages'][i] for i in keep]
                if 'uidl' in b: b['uidl'] = [b['uidl'][i] for i in keep]
                json.dump(cfg, open(config, 'w'))
            send('+OK bye\r\n'); break
        elif box is None: send('-ERR no\r\n')
        elif verb == 'STAT':
            m = box['messages']; send('+OK %d %d\r\n' % (len(m), sum(len(x) for x in m)))
        elif verb == 'LIST':
            send('+OK\r\n' + ''.join('%d %d\r\n' % (i + 1, len(x)) for i, x in enumerate(box['messages'])) + '.\r\n')
        elif verb == 'UIDL':
            ids = box.get('uidl', ['id%d' % (i + 1) for i in range(len(box['messages']))])
            send('+OK\r\n' + ''.join('%d %s\r\n' % (i + 1, x) for i, x in enumerate(ids)) + '.\r\n')
        elif verb in ('TOP', 'RETR'):
            n = int(w[1]); m = box['messages']
            if n < 1 or n > len(m) or (verb == 'TOP' and n in box.get('failtop', [])): send('-ERR no such message\r\n')
            else:
                text = m[n - 1]
                if verb == 'TOP': text = text.split('\r\n\r\n')[0] + '\r\n'
                send('+OK\r\n' + stuffed(text) + ('' if text.endswith('\r\n') else '\r\n') + '.\r\n')
        elif verb == 'DELE':
            n = int(w[1])
            if n < 1 or n > len(box['messages']) or n in dele: send('-ERR no such message\r\n')
            else: dele.add(n); send('+OK\r\n')
        else: send('-ERR unknown\r\n')
    c.close()
)PY";

}  // namespace mailtest
