# Node.js for the web build and the tests: always the pinned one that scripts/setup keeps in
# .node/ (versions in scripts/node-env), whatever node the system has, so that every machine
# builds and tests with the same Node.js and npm.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/node-env node_env REGEX "^VORN_(NODE|NPM)_PINNED=")
foreach(line ${node_env})
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

set(node_bin ${CMAKE_SOURCE_DIR}/.node/node-v${VORN_NODE_PINNED}/bin)
set(NODE ${node_bin}/node)
set(NPM ${node_bin}/npm)
execute_process(COMMAND ${NODE} --version OUTPUT_VARIABLE node_version ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${NPM} --version OUTPUT_VARIABLE npm_version ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT node_version STREQUAL "v${VORN_NODE_PINNED}" OR NOT npm_version STREQUAL VORN_NPM_PINNED)
  message(FATAL_ERROR "The web build needs Node.js ${VORN_NODE_PINNED} and npm ${VORN_NPM_PINNED} in "
                      "${CMAKE_SOURCE_DIR}/.node/ (found '${node_version}', npm '${npm_version}'): "
                      "run scripts/setup, which installs them.")
endif()
message(STATUS "Node.js ${VORN_NODE_PINNED}: ${NODE}, npm ${VORN_NPM_PINNED}")

# npm and the packages' own scripts start "node" from PATH: every npm or node command of the
# build and the tests runs behind this prefix, so they all get the pinned node, which also
# trusts the system's certificate authorities.
set(VORN_NODE_ENV ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${node_bin})
if(EXISTS /etc/ssl/certs/ca-certificates.crt)
  list(APPEND VORN_NODE_ENV NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
endif()
