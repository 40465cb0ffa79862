// A POP3 server for the collector's tests, in python3: it serves the message files of a folder
// (one file a message, its name the unique id, sorted by name) to any login and, as RFC 1939
// says, deletes the marked ones only at QUIT. One command can misbehave for one message:
//   python3 pop3peer.py <port file> <folder> <uidl|nouidl> [<fault> <command> <file name> [<times>]]
// fault: err (a -ERR reply), broken (a multi-line reply cut off before its final dot, then the
// connection closed), stall (no reply until the client goes), close (the connection closed
// instead of a reply); command: TOP, LIST, RETR, DELE or QUIT (any message); times: how many
// conversations it misbehaves in (default: all). Every command received is printed, and every
// QUIT that deleted, as "deleted <count>".
#pragma once

namespace mailtest {

inline const char* const kPop3Peer = R"PY(
import os, select, socket, socketserver, sys, threading
portfile, folder, uidl = sys.argv[1], sys.argv[2], sys.argv[3] == 'uidl'
fault = sys.argv[4:7] if len(sys.argv) > 6 else None
times = [int(sys.argv[7]) if len(sys.argv) > 7 else -1]
lock = threading.Lock()

def say(text):
    with lock:
        sys.stdout.write(text + '\n'); sys.stdout.flush()

class Session(socketserver.StreamRequestHandler):
    def send(self, text): self.wfile.write(text.encode('latin-1') + b'\r\n'); self.wfile.flush()
    def handle(self):
        with lock:
            self.faulty = fault is not None and times[0] != 0
            if self.faulty and times[0] > 0: times[0] -= 1
        self.send('+OK ready')
        names, marked = [], set()
        while True:
            line = self.rfile.readline()
            if not line: return
            words = line.decode('latin-1').strip().split()
            if not words: continue
            cmd, args = words[0].upper(), words[1:]
            say(' '.join([cmd] + (args if cmd != 'PASS' else [])))
            n = int(args[0]) if args and args[0].isdigit() else 0
            done = self.misbehave(cmd, names[n - 1] if 0 < n <= len(names) else None, n)
            if done == 'end': return
            if done == 'answered': continue
            if cmd in ('USER', 'NOOP', 'RSET'):
                if cmd == 'RSET': marked.clear()
                self.send('+OK')
            elif cmd == 'PASS':
                with lock: names = sorted(os.listdir(folder))
                self.send('+OK %d messages' % len(names))
            elif cmd == 'STAT':
                self.send('+OK %d %d' % (len(names), sum(self.size(x) for x in names)))
            elif cmd in ('LIST', 'UIDL') and not (cmd == 'UIDL' and not uidl):
                value = self.size if cmd == 'LIST' else (lambda x: x)
                if n:
                    self.send('+OK %d %s' % (n, value(names[n - 1])))
                else:
                    self.send('+OK')
                    for i, x in enumerate(names): self.send('%d %s' % (i + 1, value(x)))
                    self.send('.')
            elif cmd in ('TOP', 'RETR') and 0 < n <= len(names):
                lines = self.lines(names[n - 1])
                if cmd == 'TOP': lines = lines[:lines.index('') + 1] if '' in lines else lines
                self.send('+OK')
                for l in lines: self.send('.' + l if l.startswith('.') else l)
                self.send('.')
            elif cmd == 'DELE' and 0 < n <= len(names):
                marked.add(names[n - 1]); self.send('+OK deleted')
            elif cmd == 'QUIT':
                with lock:
                    for x in marked: os.remove(os.path.join(folder, x))
                say('deleted %d' % len(marked))
                self.send('+OK bye'); return
            else:
                self.send('-ERR unknown')
    def size(self, name): return os.path.getsize(os.path.join(folder, name))
    def lines(self, name):
        text = open(os.path.join(folder, name), 'rb').read().decode('latin-1')
        return text[:-2].split('\r\n') if text.endswith('\r\n') else text.split('\r\n')
    # 'go' for the usual reply, 'answered' when the fault was the reply, 'end' when the
    # conversation ends here.
    def misbehave(self, cmd, name, n):
        if not self.faulty or cmd != fault[1] or (cmd != 'QUIT' and name != fault[2]): return 'go'
        say('fault %s %s %d' % (fault[0], cmd, n))
        if fault[0] == 'err':
            self.send('-ERR Message %d expunged.' % n); return 'answered'
        if fault[0] == 'broken':
            self.send('+OK')
            for l in self.lines(name)[:2]: self.send(l)
        elif fault[0] == 'stall':
            select.select([self.connection], [], [], 120)
        return 'end'
    def finish(self):
        try: super().finish()
        except OSError: pass

class Handled(Session):
    def handle(self):
        try: Session.handle(self)
        except (OSError, ValueError): pass

class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
server = Server(('127.0.0.1', 0), Handled)
open(portfile, 'w').write('%d\n' % server.server_address[1])
server.serve_forever()
)PY";

}  // namespace mailtest
