# The web build: the engine as WebAssembly for browsers (and Node.js), made
# with Emscripten:
#
#   emcmake cmake -S . -B build/wasm && cmake --build build/wasm
#
# gives build/wasm/tarnwick.js (the factory Tarnwick(), see
# src/platform/web_api.js), tarnwick.wasm (the engine with its network) and
# tarnwick.worker.js (the script of its threads), with tarnwick.build.json
# (the .wasm file's hash and size, cmake/web-manifest.cmake). The threads are Web
# Workers over shared memory, so a page using them must be served
# cross-origin isolated (tools/serve-web does that).

set_target_properties(tarnwick PROPERTIES SUFFIX ".js")
target_link_options(tarnwick PRIVATE
  -pthread
  # main() and with it the command loop run on a thread of their own, so
  # that the page's thread is never blocked.
  "SHELL:-s PROXY_TO_PTHREAD=1"
  "SHELL:-s MODULARIZE=1"
  "SHELL:-s EXPORT_NAME=Tarnwick"
  "SHELL:-s ENVIRONMENT=web,worker,node"
  "SHELL:-s EXPORTED_FUNCTIONS=_main,_tarnwick_post,_malloc,_free"
  # The network is part of the program's data; the hash table and the
  # threads' tables and stacks come on top and grow with the options.
  "SHELL:-s INITIAL_MEMORY=256MB"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s MAXIMUM_MEMORY=2GB"
  "SHELL:-s PTHREAD_POOL_SIZE=2"
  # "quit" ends the runtime: its workers stop and onExit is called.
  "SHELL:-s EXIT_RUNTIME=1"
  # Growing shared memory costs the JavaScript side a check at each access;
  # it touches memory only to pass lines.
  "-Wno-pthreads-mem-growth"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/src/platform/web_api.js")
set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web_api.js)
add_custom_command(TARGET tarnwick POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DWASM=${CMAKE_BINARY_DIR}/tarnwick.wasm -DOUT=${CMAKE_BINARY_DIR}/tarnwick.build.json
          -P ${CMAKE_SOURCE_DIR}/cmake/web-manifest.cmake
  VERBATIM)
