// The engine's .wasm file, fetched once and then kept in the browser's
// Cache Storage under the hash the build's manifest (tarnwick.build.json)
// gives, so that later visits start without the network. A new build has a
// new hash; the copies of older ones are removed once it is kept.

const storeName = 'tarnwick-engine';

const hex = buffer => [...new Uint8Array(buffer)].map(b => b.toString(16).padStart(2, '0')).join('');

// A module of one function that returns lane 0 of
// i32x4.relaxed_dot_i8x16_i7x16_add_s([-128, -1, 127, -77, 0...], [127, 126, 125, 3, 0...], [1000000, 0, 0, 0]),
// which is 999262. A browser that refuses it, or computes anything else,
// gets the engine without relaxed SIMD.
const relaxedProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0, 7, 5, 1, 1, 102, 0, 0, 10, 64, 1, 62, 0,
  253, 12, 128, 255, 127, 179, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  253, 12, 127, 126, 125, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  253, 12, 64, 66, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  253, 147, 2, 253, 27, 0, 11]);
export function hasRelaxedDot() {
  try {
    return WebAssembly.validate(relaxedProbe) &&
           new WebAssembly.Instance(new WebAssembly.Module(relaxedProbe)).exports.f() === 999262;
  } catch {
    return false;
  }
}

// Resolves with {bytes (ArrayBuffer), from: 'storage' | 'network', size,
// file (the .wasm file's name)}.
// onProgress(received, total, sent) is called as the download goes on:
// received of total bytes unpacked, and sent, the bytes the host sends
// for the whole file (its compressed Content-Length; null when the host
// says none), of which about received / total have come.
export async function loadEngine(base, onProgress = () => {}) {
  const manifestResponse = await fetch(base + 'tarnwick.build.json', { cache: 'no-cache' });
  if (!manifestResponse.ok)
    throw new Error(`the engine's manifest (${base}tarnwick.build.json) answered ${manifestResponse.status}`);
  // The relaxed SIMD engine where the browser runs it (the manifest names
  // it when the build has one), else the plain one.
  const manifest = await manifestResponse.json();
  const chosen = manifest.relaxed && hasRelaxedDot() ? manifest.relaxed : manifest.wasm;
  const { sha256, size } = chosen;
  const file = chosen.file || 'tarnwick.wasm';
  const url = new URL(`${base}${file}?v=${sha256}`, location.href).href;

  let store = null;
  try {
    store = await caches.open(storeName);
    const kept = await store.match(url);
    if (kept) {
      const bytes = await kept.arrayBuffer();
      if (bytes.byteLength === size) {
        onProgress(size, size);
        return { bytes, from: 'storage', size, file };
      }
    }
  } catch {
    store = null;   // no Cache Storage here (an insecure origin, a private window): fetch every time
  }

  const response = await fetch(url);
  if (!response.ok || !response.body)
    throw new Error(`the engine's file answered ${response.status}`);
  let buffer = new Uint8Array(size);
  let received = 0;
  const reader = response.body.getReader();
  // With Content-Encoding, Content-Length counts the compressed bytes that
  // come over the network.
  const length = Number(response.headers.get('Content-Length'));
  const sent = response.headers.get('Content-Encoding') && length > 0 ? length : null;
  onProgress(0, size, sent);
  for (;;) {
    const { done, value } = await reader.read();
    if (done)
      break;
    if (received + value.length > buffer.length) {
      const bigger = new Uint8Array(Math.max(buffer.length * 2, received + value.length));
      bigger.set(buffer.subarray(0, received));
      buffer = bigger;
    }
    buffer.set(value, received);
    received += value.length;
    onProgress(received, size, sent);
  }
  const bytes = buffer.slice(0, received).buffer;
  // Kept only when it is the file the manifest names: a half-updated host
  // must not leave a wrong engine in storage.
  if (store && received === size && hex(await crypto.subtle.digest('SHA-256', bytes)) === sha256) {
    try {
      await store.put(url, new Response(bytes, { headers: { 'Content-Type': 'application/wasm' } }));
      for (const request of await store.keys())
        if (request.url !== url)
          await store.delete(request);
    } catch {
      // Storage full or refused: the engine runs all the same.
    }
  }
  return { bytes, from: 'network', size, file };
}
