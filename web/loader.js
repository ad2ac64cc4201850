// The engine's files. The .wasm is fetched once and then kept in the
// browser's Cache Storage under the hash the build's manifest
// (tarnwick.build.json) gives, so that later visits start without the
// network; a new build has a new hash, and the copies of older ones are
// removed once it is kept. The scripts (tarnwick.js, and tarnwick.worker.js
// that each engine thread loads with it) are asked for by their hashes
// too (?v=), which a host may let the browser keep for good: a later visit
// then takes them from the browser's cache, once per thread, without a
// request. The manifest itself is asked for each time.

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

// The address of a file of the build, with its hash when the manifest
// gives one (an older build's lists no scripts: they are asked for plainly).
function fileUrl(base, name, entry) {
  return new URL(`${base}${name}${entry && entry.sha256 ? `?v=${entry.sha256}` : ''}`, location.href).href;
}

// Runs the classic script at `url` in the page; resolves once it has run.
function addScript(url) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = url;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`the engine's script (${url}) did not load`));
    document.head.appendChild(script);
  });
}

// Loads the engine's script (which defines window.Tarnwick) and its .wasm.
// Resolves with {bytes (ArrayBuffer), from: 'storage' | 'network', size,
// file (the .wasm file's name), script and worker (the addresses of
// tarnwick.js and tarnwick.worker.js, for the engine's threads)}.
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
  const url = fileUrl(base, file, chosen);
  const script = fileUrl(base, 'tarnwick.js', manifest.js);
  const worker = fileUrl(base, 'tarnwick.worker.js', manifest.worker);
  // Loaded while the .wasm is fetched; its failure is reported at the end.
  const scriptRun = addScript(script);
  scriptRun.catch(() => {});
  const done = async (bytes, from) => {
    await scriptRun;
    return { bytes, from, size, file, script, worker };
  };

  let store = null;
  try {
    store = await caches.open(storeName);
    const kept = await store.match(url);
    if (kept) {
      const bytes = await kept.arrayBuffer();
      if (bytes.byteLength === size) {
        onProgress(size, size);
        return done(bytes, 'storage');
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
  return done(bytes, 'network');
}
