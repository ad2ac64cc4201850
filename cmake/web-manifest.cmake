# Writes the web build's manifest, tarnwick.build.json, beside the engine:
# the SHA-256 and size of tarnwick.wasm and, when RELAXED names it, of
# tarnwick-relaxed.wasm (the engine with relaxed SIMD); and of the scripts,
# tarnwick.js (JS) and tarnwick.worker.js (WORKER), when they are named.
# The page reads it first, chooses the file its browser can run, fetches
# it only when the browser's storage has no copy under that hash, and shows
# the download's progress against the size; it asks for the scripts by
# their hash (?v=), which a host may keep for good, so that a second visit
# loads them, once per engine thread, without asking the host again. The
# relaxed file is loaded by the plain build's script, so the two builds'
# scripts (JS, RELAXED_JS) must match.
#
#   cmake -DWASM=build/wasm/tarnwick.wasm [-DJS=... -DWORKER=...] [-DRELAXED=... -DRELAXED_JS=...]
#         -DOUT=build/wasm/tarnwick.build.json -P cmake/web-manifest.cmake
file(SHA256 "${WASM}" hash)
file(SIZE "${WASM}" size)
set(entries "\"wasm\": { \"sha256\": \"${hash}\", \"size\": ${size} }")
foreach(script IN ITEMS JS WORKER)
  if(${script})
    file(SHA256 "${${script}}" script_hash)
    file(SIZE "${${script}}" script_size)
    get_filename_component(script_name "${${script}}" NAME)
    string(TOLOWER "${script}" key)
    string(APPEND entries ", \"${key}\": { \"file\": \"${script_name}\", \"sha256\": \"${script_hash}\", \"size\": ${script_size} }")
  endif()
endforeach()
if(RELAXED)
  file(SHA256 "${JS}" js_hash)
  file(SHA256 "${RELAXED_JS}" relaxed_js_hash)
  if(NOT js_hash STREQUAL relaxed_js_hash)
    message(FATAL_ERROR "${RELAXED_JS} differs from ${JS}: tarnwick-relaxed.wasm cannot be loaded by ${JS}")
  endif()
  file(SHA256 "${RELAXED}" relaxed_hash)
  file(SIZE "${RELAXED}" relaxed_size)
  string(APPEND entries ", \"relaxed\": { \"file\": \"tarnwick-relaxed.wasm\", \"sha256\": \"${relaxed_hash}\", \"size\": ${relaxed_size} }")
endif()
file(WRITE "${OUT}.tmp" "{ ${entries} }\n")
file(RENAME "${OUT}.tmp" "${OUT}")
