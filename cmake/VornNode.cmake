# Node.js for the web build and the tests: the node on PATH when it is new enough, else the pinned
# one that scripts/setup keeps in .node/ (versions in scripts/node-env).
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/node-env node_env REGEX "^VORN_NODE_(MIN|PINNED)=")
foreach(line ${node_env})
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()

function(vorn_node_version exe out)
  set(version "")
  if(exe)
    execute_process(COMMAND ${exe} --version OUTPUT_VARIABLE version ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "^v" "" version "${version}")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

find_program(NODE node)
vorn_node_version("${NODE}" node_version)
if(NOT node_version OR node_version VERSION_LESS VORN_NODE_MIN)
  set(pinned ${CMAKE_SOURCE_DIR}/.node/node-v${VORN_NODE_PINNED}/bin/node)
  vorn_node_version(${pinned} pinned_version)
  if(NOT pinned_version VERSION_EQUAL VORN_NODE_PINNED)
    message(FATAL_ERROR "Node.js ${VORN_NODE_MIN} or newer is needed for the web build (found "
                        "'${node_version}' at ${NODE}); scripts/setup installs one.")
  endif()
  set(NODE ${pinned} CACHE FILEPATH "Node.js for the web build and the tests" FORCE)
  set(node_version ${pinned_version})
endif()
message(STATUS "Node.js ${node_version}: ${NODE}")
find_program(NPM npm REQUIRED)

# npm and the packages' own scripts start "node" from PATH: every npm or node command of the
# build and the tests runs behind this prefix, so they all get the node chosen above.
get_filename_component(node_bin ${NODE} DIRECTORY)
set(VORN_NODE_ENV ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${node_bin})
