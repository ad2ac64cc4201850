# Writes the web build's manifest, tarnwick.build.json, beside the engine:
# the SHA-256 and size of tarnwick.wasm. The page reads it first, fetches
# the engine only when the browser's storage has no copy under that hash,
# and shows the download's progress against the size.
#
#   cmake -DWASM=build/wasm/tarnwick.wasm -DOUT=build/wasm/tarnwick.build.json -P cmake/web-manifest.cmake
file(SHA256 "${WASM}" hash)
file(SIZE "${WASM}" size)
file(WRITE "${OUT}.tmp" "{ \"wasm\": { \"sha256\": \"${hash}\", \"size\": ${size} } }\n")
file(RENAME "${OUT}.tmp" "${OUT}")
