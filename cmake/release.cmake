# What a vendor ships: `cmake --install BUILD --prefix DIR` (or cpack, or tools/release.sh, which
# also makes the ZIP reproducibly) puts into DIR the stripped DLL and its debug file, the header
# a host includes, the host contract, the symbolizer, the third-party notices, the SPDX bill of
# materials and SHA256SUMS of all of it.
install(FILES "$<TARGET_FILE:OXMProduct>" "$<TARGET_FILE:OXMProduct>.debug" DESTINATION .)
install(FILES client/plugin_contract.h DESTINATION include/client)
install(FILES protocol/host_protocol.h DESTINATION include/protocol)
install(FILES docs/host-contract.md docs/deploying.md DESTINATION docs)
install(PROGRAMS tools/symbolize.sh DESTINATION tools)

find_program(OXM_PYTHON NAMES python3 REQUIRED)
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    execute_process(COMMAND \"${OXM_PYTHON}\" \"${CMAKE_SOURCE_DIR}/tools/release_files.py\"
        --out \"\${root}\" --version \"${OXM_FULL_VERSION}\" --expat \"${OXM_DEPS}/expat-i686\"
        --compiler \"${CMAKE_CXX_COMPILER}\" --epoch \"${OXM_SOURCE_DATE_EPOCH}\"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"the notices and the bill of materials could not be written\")
    endif()
    # Every file but the list itself, in byte order of the names.
    file(GLOB_RECURSE files RELATIVE \"\${root}\" \"\${root}/*\")
    list(REMOVE_ITEM files SHA256SUMS)
    list(SORT files)
    set(sums \"\")
    foreach(file IN LISTS files)
        file(SHA256 \"\${root}/\${file}\" sum)
        string(APPEND sums \"\${sum}  \${file}\\n\")
    endforeach()
    file(WRITE \"\${root}/SHA256SUMS\" \"\${sums}\")
")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME OXMProduct)
set(CPACK_PACKAGE_VENDOR Quorv)
set(CPACK_PACKAGE_VERSION "${OXM_FULL_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "OXMProduct-${OXM_FULL_VERSION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
# For tools/release.sh, which names the package after it.
file(WRITE "${CMAKE_BINARY_DIR}/full-version.txt" "${OXM_FULL_VERSION}")
