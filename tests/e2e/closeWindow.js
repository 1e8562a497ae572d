// Closes the program's window as a user's click on its close button does:
// the window manager sends the window WM_DELETE_WINDOW. The virtual X server
// of the suite has no window manager, so this sends it, over the X protocol
// itself (a few requests: the two atoms, the event, one round trip).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

const pad4 = (n) => (4 - (n % 4)) % 4;

/** The display's number and the MIT-MAGIC-COOKIE-1 that xvfb-run made for it (none without one). */
function displayAndCookie() {
  const number = /^:(\d+)/.exec(process.env.DISPLAY ?? '')?.[1];
  if (number === undefined) throw new Error(`DISPLAY ${process.env.DISPLAY} is not a local display`);
  const file = process.env.XAUTHORITY;
  if (!file || !fs.existsSync(file)) return { number, name: '', data: Buffer.alloc(0) };
  const bytes = fs.readFileSync(file);
  let at = 0;
  const field = () => {
    const length = bytes.readUInt16BE(at);
    const value = bytes.subarray(at + 2, at + 2 + length);
    at += 2 + length;
    return value;
  };
  while (at < bytes.length) {
    at += 2; // family
    field(); // address
    const entry = field().toString();
    const name = field().toString();
    const data = field();
    if (entry === number && name === 'MIT-MAGIC-COOKIE-1') return { number, name, data };
  }
  return { number, name: '', data: Buffer.alloc(0) };
}

/** One X connection whose replies are read in order. */
class Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.waiting = null;
    socket.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.waiting?.();
    });
    socket.on('error', (error) => {
      this.error = error;
      this.waiting?.();
    });
  }

  /** The next `count` bytes the server sends. */
  async read(count) {
    while (this.buffer.length < count) {
      if (this.error) throw this.error;
      await new Promise((resolve) => {
        this.waiting = resolve;
      });
    }
    const out = this.buffer.subarray(0, count);
    this.buffer = this.buffer.subarray(count);
    return out;
  }

  /** The 32-byte reply to the request just sent; an X error is thrown. */
  async reply() {
    const head = await this.read(32);
    if (head[0] === 0) throw new Error(`X error ${head[1]} for request ${head[10]}`);
    await this.read(head.readUInt32LE(4) * 4);
    return head;
  }

  async atom(name) {
    const text = Buffer.from(name);
    const request = Buffer.alloc(8 + text.length + pad4(text.length));
    request.writeUInt8(16, 0); // InternAtom
    request.writeUInt16LE(request.length / 4, 2);
    request.writeUInt16LE(text.length, 4);
    text.copy(request, 8);
    this.socket.write(request);
    return (await this.reply()).readUInt32LE(8);
  }
}

async function connect() {
  const { number, name, data } = displayAndCookie();
  const socket = net.createConnection(`/tmp/.X11-unix/X${number}`);
  const connection = new Connection(socket);
  const setup = Buffer.alloc(12 + name.length + pad4(name.length) + data.length + pad4(data.length));
  setup.write('l', 0); // little-endian
  setup.writeUInt16LE(11, 2);
  setup.writeUInt16LE(name.length, 6);
  setup.writeUInt16LE(data.length, 8);
  setup.write(name, 12);
  data.copy(setup, 12 + name.length + pad4(name.length));
  socket.write(setup);
  const head = await connection.read(8);
  await connection.read(head.readUInt16LE(6) * 4);
  if (head[0] !== 1) throw new Error(`the X server refused the connection (status ${head[0]})`);
  return connection;
}

/** The shown top-level windows of process `pid`, by the _NET_WM_PID that GTK sets. */
function windowsOf(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8', timeout: 5000 })
      .split('\n')
      .filter(Boolean)
      .map(Number);
  } catch {
    return []; // xdotool exits 1 while nothing matches
  }
}

/** Asks every shown window of process `pid` to close, as its close button does. */
export async function closeWindowsOf(pid) {
  const windows = windowsOf(pid);
  if (windows.length === 0) throw new Error(`process ${pid} shows no window`);
  const connection = await connect();
  try {
    const protocols = await connection.atom('WM_PROTOCOLS');
    const deleteWindow = await connection.atom('WM_DELETE_WINDOW');
    for (const window of windows) {
      const request = Buffer.alloc(44);
      request.writeUInt8(25, 0); // SendEvent, to the client that made the window
      request.writeUInt16LE(11, 2);
      request.writeUInt32LE(window, 4);
      request.writeUInt8(33, 12); // ClientMessage
      request.writeUInt8(32, 13); // of 32-bit values
      request.writeUInt32LE(window, 16);
      request.writeUInt32LE(protocols, 20);
      request.writeUInt32LE(deleteWindow, 24); // then CurrentTime (0)
      connection.socket.write(request);
    }
    await connection.atom('WM_PROTOCOLS'); // a round trip: the events went out
  } finally {
    connection.socket.destroy();
  }
}
