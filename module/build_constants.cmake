# The two constants fixed when the module is built: the digest of the trusted
# public key text and the namespace trusted signatures are made under. A bad
# value stops the configure step, because the module would otherwise build
# fine and then quietly answer False for every key or signature.

set(VORN_DELTA_TRUSTED_KEY_DIGEST "" CACHE STRING
  "SHA-512 of the trusted public key text as 128 lowercase hex digits (leave empty to hash VORN_DELTA_TRUSTED_KEY_FILE)")
set(VORN_DELTA_TRUSTED_KEY_FILE "" CACHE FILEPATH
  "File whose exact bytes are the trusted public key text (default: keys/trusted_key.pub)")
set(VORN_DELTA_SIGNATURE_NAMESPACE "release-signing@vorn-delta" CACHE STRING
  "Namespace of trusted signatures: exactly 26 printable ASCII characters")

set(default_key_file ${PROJECT_SOURCE_DIR}/keys/trusted_key.pub)

if(NOT "${VORN_DELTA_TRUSTED_KEY_DIGEST}" STREQUAL "")
  if(NOT "${VORN_DELTA_TRUSTED_KEY_FILE}" STREQUAL "")
    message(FATAL_ERROR
      "Set only one of VORN_DELTA_TRUSTED_KEY_DIGEST and VORN_DELTA_TRUSTED_KEY_FILE: "
      "both name the trusted key.")
  endif()
  set(trusted_key_digest "${VORN_DELTA_TRUSTED_KEY_DIGEST}")
  set(digest_origin "VORN_DELTA_TRUSTED_KEY_DIGEST")
  string(LENGTH "${trusted_key_digest}" digest_length)
  if(NOT digest_length EQUAL 128 OR NOT "${trusted_key_digest}" MATCHES "^[0-9a-fA-F]*$")
    message(FATAL_ERROR
      "VORN_DELTA_TRUSTED_KEY_DIGEST must be exactly 128 lowercase hex digits "
      "(the SHA-512 of the trusted key text); got ${digest_length} characters: "
      "'${trusted_key_digest}'")
  endif()
  if(NOT "${trusted_key_digest}" MATCHES "^[0-9a-f]*$")
    message(FATAL_ERROR
      "VORN_DELTA_TRUSTED_KEY_DIGEST has uppercase hex digits. The module compares "
      "the lowercase hexadecimal form of the digest, so an uppercase value would never "
      "match any key; write it in lowercase.")
  endif()
else()
  set(key_file "${VORN_DELTA_TRUSTED_KEY_FILE}")
  if("${key_file}" STREQUAL "")
    set(key_file ${default_key_file})
  endif()
  if(NOT EXISTS "${key_file}" OR IS_DIRECTORY "${key_file}")
    message(FATAL_ERROR
      "VORN_DELTA_TRUSTED_KEY_FILE: '${key_file}' is not a file. "
      "It must hold the trusted public key text, byte for byte as callers pass it.")
  endif()
  # The digest covers every byte, line terminator included; edits re-run configure.
  file(SHA512 "${key_file}" trusted_key_digest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${key_file}")
  set(digest_origin "SHA-512 of ${key_file}")
endif()

# Checked byte by byte on the hex form, which also sidesteps CMake's own
# treatment of ';' and quotes: every printable character is allowed.
set(signature_namespace "${VORN_DELTA_SIGNATURE_NAMESPACE}")
string(LENGTH "${signature_namespace}" namespace_length)
string(HEX "${signature_namespace}" namespace_hex)
if(NOT namespace_hex MATCHES "^([2-6][0-9a-f]|7[0-9a-e])*$")
  message(FATAL_ERROR
    "VORN_DELTA_SIGNATURE_NAMESPACE must be printable ASCII (bytes 0x20 to 0x7e, "
    "no tabs, line breaks or non-ASCII letters); got '${signature_namespace}'")
endif()
if(NOT namespace_length EQUAL 26)
  message(FATAL_ERROR
    "VORN_DELTA_SIGNATURE_NAMESPACE must be exactly 26 bytes; "
    "got ${namespace_length}: '${signature_namespace}'")
endif()

# The pinned key's tables (ed25519/group/pinned.hpp) come from the key text; a
# digest alone names no key.
if(DEFINED key_file)
  set(pinned_tables_args --key file:${key_file})
  set(pinned_tables_depends ${key_file})
else()
  set(pinned_tables_args --none "given as a digest only")
  set(pinned_tables_depends "")
endif()

message(STATUS "vorn_delta trusted key digest: ${trusted_key_digest} (${digest_origin})")
message(STATUS "vorn_delta signature namespace: '${signature_namespace}'")

# Values substituted into build_constants.hpp.in.
set(VORN_DELTA_DIGEST_VALUE "${trusted_key_digest}")
string(REGEX REPLACE "(..)" "0x\\1, " namespace_bytes "${namespace_hex}")
string(REGEX REPLACE ", $" "" VORN_DELTA_NAMESPACE_BYTES "${namespace_bytes}")
