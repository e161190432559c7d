# Firestore's gRPC API for the app: the .proto files come from the npm package
# @google-cloud/firestore (pinned below, checked against its SHA-256), fetched with `npm pack` into the
# build tree at configure time; the C++ code is generated into the build tree at build time. Nothing of
# it is committed. Include this file after add_library(firestore_store ...): it links the generated code
# into the cloud store's module.
#
# Targets:
#   firestore_protos          the generated code (object library, linked into firestore_store)
#   firestore_protos_headers  include paths and libraries for code outside the module that uses the
#                             generated types from firestore.so (tests); it links no second copy of them.
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)

set(FIRESTORE_PROTOS_NPM_PACKAGE "@google-cloud/firestore")
set(FIRESTORE_PROTOS_VERSION "8.0.0")
set(FIRESTORE_PROTOS_SHA256 "c8ac52dba5a5f8b68ebd084dc2b679a483c6bbb5b0ca60e443a076b33de6b096")

set(_fp_dir ${CMAKE_BINARY_DIR}/firestore-protos)
set(_fp_tarball ${_fp_dir}/google-cloud-firestore-${FIRESTORE_PROTOS_VERSION}.tgz)
set(_fp_root ${_fp_dir}/proto)
set(_fp_gen ${_fp_dir}/gen)

# Only these are taken from the package; google/protobuf/* comes from protobuf's own install, which
# matches the protoc that compiles them.
set(_fp_files
  google/firestore/v1/aggregation_result.proto
  google/firestore/v1/bloom_filter.proto
  google/firestore/v1/common.proto
  google/firestore/v1/document.proto
  google/firestore/v1/firestore.proto
  google/firestore/v1/query.proto
  google/firestore/v1/query_profile.proto
  google/firestore/v1/write.proto
  google/api/annotations.proto
  google/api/client.proto
  google/api/field_behavior.proto
  google/api/http.proto
  google/api/launch_stage.proto
  google/rpc/status.proto
  google/type/latlng.proto)

function(_fp_tarball_ok out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS ${_fp_tarball})
    file(SHA256 ${_fp_tarball} _hash)
    if(_hash STREQUAL FIRESTORE_PROTOS_SHA256)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

_fp_tarball_ok(_fp_have)
if(NOT _fp_have)
  find_program(NPM_EXECUTABLE npm)
  if(NOT NPM_EXECUTABLE)
    message(FATAL_ERROR
      "Firestore protos: npm was not found. The build fetches the Firestore .proto files with "
      "`npm pack ${FIRESTORE_PROTOS_NPM_PACKAGE}@${FIRESTORE_PROTOS_VERSION}`: install the Debian package npm.")
  endif()
  file(MAKE_DIRECTORY ${_fp_dir})
  file(REMOVE ${_fp_tarball})
  message(STATUS "Firestore protos: npm pack ${FIRESTORE_PROTOS_NPM_PACKAGE}@${FIRESTORE_PROTOS_VERSION}")
  execute_process(
    COMMAND ${NPM_EXECUTABLE} pack ${FIRESTORE_PROTOS_NPM_PACKAGE}@${FIRESTORE_PROTOS_VERSION}
            --pack-destination ${_fp_dir} --loglevel=error --fetch-retries=1 --fetch-timeout=60000
    WORKING_DIRECTORY ${_fp_dir}
    RESULT_VARIABLE _fp_rc
    OUTPUT_VARIABLE _fp_out
    ERROR_VARIABLE _fp_err
    TIMEOUT 300)
  if(NOT _fp_rc EQUAL 0 OR NOT EXISTS ${_fp_tarball})
    message(FATAL_ERROR
      "Firestore protos: `npm pack ${FIRESTORE_PROTOS_NPM_PACKAGE}@${FIRESTORE_PROTOS_VERSION}` failed "
      "(${_fp_rc}); the npm registry must be reachable at configure time.\n${_fp_err}")
  endif()
  _fp_tarball_ok(_fp_have)
  if(NOT _fp_have)
    file(SHA256 ${_fp_tarball} _fp_hash)
    file(REMOVE ${_fp_tarball})
    message(FATAL_ERROR
      "Firestore protos: ${_fp_tarball} has SHA-256 ${_fp_hash}, expected ${FIRESTORE_PROTOS_SHA256}; "
      "refusing to build from it.")
  endif()
endif()

# Unpack the chosen files afresh when the tarball is newer than the last unpack.
set(_fp_stamp ${_fp_root}/.unpacked-${FIRESTORE_PROTOS_VERSION})
if(NOT EXISTS ${_fp_stamp} OR ${_fp_tarball} IS_NEWER_THAN ${_fp_stamp})
  file(REMOVE_RECURSE ${_fp_root} ${_fp_dir}/unpack)
  set(_fp_patterns)
  foreach(f ${_fp_files})
    list(APPEND _fp_patterns package/build/protos/${f})
  endforeach()
  file(ARCHIVE_EXTRACT INPUT ${_fp_tarball} DESTINATION ${_fp_dir}/unpack PATTERNS ${_fp_patterns})
  foreach(f ${_fp_files})
    if(NOT EXISTS ${_fp_dir}/unpack/package/build/protos/${f})
      message(FATAL_ERROR "Firestore protos: ${f} is missing from ${_fp_tarball}")
    endif()
    get_filename_component(_d ${f} DIRECTORY)
    file(COPY ${_fp_dir}/unpack/package/build/protos/${f} DESTINATION ${_fp_root}/${_d})
  endforeach()
  file(REMOVE_RECURSE ${_fp_dir}/unpack)
  file(TOUCH ${_fp_stamp})
endif()

# protoc's own well-known types (google/protobuf/*.proto).
find_path(_fp_wkt_dir google/protobuf/timestamp.proto HINTS ${Protobuf_INCLUDE_DIRS} REQUIRED NO_CACHE)

set(_fp_sources)
set(_fp_headers)
foreach(f ${_fp_files})
  string(REGEX REPLACE "\\.proto$" "" _base ${f})
  get_filename_component(_d ${f} DIRECTORY)
  set(_outs ${_fp_gen}/${_base}.pb.cc ${_fp_gen}/${_base}.pb.h)
  set(_grpc_args)
  if(f STREQUAL "google/firestore/v1/firestore.proto")
    list(APPEND _outs ${_fp_gen}/${_base}.grpc.pb.cc ${_fp_gen}/${_base}.grpc.pb.h)
    set(_grpc_args --grpc_out=${_fp_gen} --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>)
  endif()
  add_custom_command(
    OUTPUT ${_outs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_fp_gen}/${_d}
    COMMAND protobuf::protoc --proto_path=${_fp_root} --proto_path=${_fp_wkt_dir}
            --cpp_out=${_fp_gen} ${_grpc_args} ${_fp_root}/${f}
    DEPENDS ${_fp_root}/${f} protobuf::protoc gRPC::grpc_cpp_plugin
    COMMENT "Generating C++ for ${f}"
    VERBATIM)
  foreach(o ${_outs})
    if(o MATCHES "\\.cc$")
      list(APPEND _fp_sources ${o})
    else()
      list(APPEND _fp_headers ${o})
    endif()
  endforeach()
endforeach()

add_library(firestore_protos OBJECT ${_fp_sources} ${_fp_headers})
set_target_properties(firestore_protos PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_compile_options(firestore_protos PRIVATE -w)
target_include_directories(firestore_protos SYSTEM PUBLIC ${_fp_gen})
target_link_libraries(firestore_protos PUBLIC protobuf::libprotobuf gRPC::grpc++)
# Headers must exist before anything that includes them compiles.
add_custom_target(firestore_protos_generated DEPENDS ${_fp_headers})

add_library(firestore_protos_headers INTERFACE)
target_include_directories(firestore_protos_headers SYSTEM INTERFACE ${_fp_gen})
target_link_libraries(firestore_protos_headers INTERFACE protobuf::libprotobuf gRPC::grpc++)
add_dependencies(firestore_protos_headers firestore_protos_generated)

target_link_libraries(firestore_store PRIVATE firestore_protos)
add_dependencies(firestore_store firestore_protos_generated)
