# The web build: the engine as WebAssembly for browsers (and Node.js), made
# with Emscripten:
#
#   emcmake cmake -S . -B build/wasm && cmake --build build/wasm
#
# gives build/wasm/tarnwick.js (the factory Tarnwick(), see
# src/platform/web_api.js), tarnwick.wasm (the engine with its network),
# tarnwick-relaxed.wasm (the same engine with WebAssembly's relaxed byte dot
# product, for the browsers that have it) and tarnwick.worker.js (the script
# of its threads), with tarnwick.build.json (each file's hash and size,
# cmake/web-manifest.cmake). The threads are Web
# Workers over shared memory, so a page using them must be served
# cross-origin isolated (tools/serve-web does that).

set(TARNWICK_WEB_LINK_OPTIONS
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
set_target_properties(tarnwick PROPERTIES SUFFIX ".js")
target_link_options(tarnwick PRIVATE ${TARNWICK_WEB_LINK_OPTIONS})
set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web_api.js)

# The relaxed engine: every source compiled again with -mrelaxed-simd (the
# byte dot products of src/nnue/simd.h), linked the same way into a folder of
# its own, then given the dot product's opcode by tools/wasm-relaxed-dot.
# Only its .wasm is served: the JavaScript beside it is the plain build's,
# which loads either file (the build stops if the two scripts differ).
# A browser without relaxed SIMD refuses the whole module, so the page
# chooses the file (web/loader.js) and falls back to tarnwick.wasm.
option(TARNWICK_WEB_RELAXED "Also build tarnwick-relaxed.wasm (WebAssembly relaxed SIMD)" ON)
find_program(TARNWICK_NODE node)
if(TARNWICK_WEB_RELAXED AND TARNWICK_NODE)
  add_library(tarnwick_lib_relaxed STATIC ${TARNWICK_SOURCES})
  target_include_directories(tarnwick_lib_relaxed PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(tarnwick_lib_relaxed PRIVATE -mrelaxed-simd)
  target_link_libraries(tarnwick_lib_relaxed PUBLIC Threads::Threads)
  target_link_libraries(tarnwick_lib_relaxed INTERFACE $<TARGET_OBJECTS:tarnwick_cpu_check>
                        $<TARGET_OBJECTS:tarnwick_grant_all>)
  add_dependencies(tarnwick_lib_relaxed tarnwick_cpu_check tarnwick_grant_all)
  target_compile_definitions(tarnwick_lib_relaxed PUBLIC
    TARNWICK_COMPILER_FLAGS="${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_RELEASE} -mrelaxed-simd")
  add_executable(tarnwick-relaxed src/main.cpp)
  target_compile_options(tarnwick-relaxed PRIVATE -mrelaxed-simd)
  target_link_libraries(tarnwick-relaxed PRIVATE tarnwick_lib_relaxed)
  set_target_properties(tarnwick-relaxed PROPERTIES SUFFIX ".js" OUTPUT_NAME tarnwick
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/relaxed)
  target_link_options(tarnwick-relaxed PRIVATE ${TARNWICK_WEB_LINK_OPTIONS})
  set_property(TARGET tarnwick-relaxed APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web_api.js)
  add_custom_command(TARGET tarnwick-relaxed POST_BUILD
    COMMAND ${TARNWICK_NODE} ${CMAKE_SOURCE_DIR}/tools/wasm-relaxed-dot ${CMAKE_BINARY_DIR}/relaxed/tarnwick.wasm
            ${CMAKE_BINARY_DIR}/tarnwick-relaxed.wasm
    VERBATIM)
  # The manifest names both files once both are built.
  add_dependencies(tarnwick tarnwick-relaxed)
  set(TARNWICK_RELAXED_ARGS -DRELAXED=${CMAKE_BINARY_DIR}/tarnwick-relaxed.wasm
      -DRELAXED_JS=${CMAKE_BINARY_DIR}/relaxed/tarnwick.js)
else()
  message(NOTICE "tarnwick-relaxed.wasm left out (TARNWICK_WEB_RELAXED=OFF, or no node to finish it)")
  file(REMOVE ${CMAKE_BINARY_DIR}/tarnwick-relaxed.wasm)
  set(TARNWICK_RELAXED_ARGS)
endif()
add_custom_command(TARGET tarnwick POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DWASM=${CMAKE_BINARY_DIR}/tarnwick.wasm -DJS=${CMAKE_BINARY_DIR}/tarnwick.js
          -DWORKER=${CMAKE_BINARY_DIR}/tarnwick.worker.js ${TARNWICK_RELAXED_ARGS}
          -DOUT=${CMAKE_BINARY_DIR}/tarnwick.build.json -P ${CMAKE_SOURCE_DIR}/cmake/web-manifest.cmake
  VERBATIM)
# The manifest is written after each link, so a change to its script links
# again.
set_property(TARGET tarnwick APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/web-manifest.cmake)
