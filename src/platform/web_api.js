// The engine's JavaScript interface in the web build, placed by the linker
// before the runtime's own code (so that the runtime takes its output
// functions from here). The page calls the factory and talks UCI:
//
//   const engine = await Tarnwick();       // from tarnwick.js
//   engine.listen((line, stream) => ...);  // every output line; stream is
//                                          // 'out' or 'err'
//   engine.post('uci');                    // one or more command lines
//
// Lines written before the first listener are kept and handed to it. The
// engine's own threads are Web Workers (tarnwick.worker.js); the page's
// thread only passes lines and is never blocked.

if (!Module['ENVIRONMENT_IS_PTHREAD']) {
  (function () {
    var listeners = [];
    var early = [];
    var userPrint = Module['print'];
    var userPrintErr = Module['printErr'];

    function deliver(line, stream) {
      if (!listeners.length) {
        early.push([line, stream]);
        return;
      }
      for (var i = 0; i < listeners.length; i++)
        listeners[i](line, stream);
    }
    Module['print'] = function (line) {
      if (userPrint) userPrint(line);
      deliver(line, 'out');
    };
    Module['printErr'] = function (line) {
      if (userPrintErr) userPrintErr(line);
      deliver(line, 'err');
    };

    // Adds a listener of the output and returns the function that removes it.
    Module['listen'] = function (listener) {
      listeners.push(listener);
      var kept = early;
      early = [];
      for (var i = 0; i < kept.length; i++)
        deliver(kept[i][0], kept[i][1]);
      return function () {
        var at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    };

    // Hands text to the engine's input, as if typed with a newline after it.
    Module['post'] = function (text) {
      text = String(text);
      var size = lengthBytesUTF8(text) + 1;
      var at = _malloc(size);
      stringToUTF8(text, at, size);
      _tarnwick_post(at);
      _free(at);
    };

    // The end of the engine ("quit") ends its threads and calls onExit, but
    // not the program that uses it: under Node.js the runtime would end the
    // process.
    if (!Module['quit'])
      Module['quit'] = function (status, toThrow) { throw toThrow; };

    // Node.js has a fetch() that cannot read a file path, which the runtime
    // would use for the .wasm file: there it is read from beside this script.
    if (typeof process == 'object' && typeof process.versions == 'object' && process.versions.node &&
        !Module['wasmBinary'] && typeof __dirname == 'string')
      Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'tarnwick.wasm'));
  })();
}
