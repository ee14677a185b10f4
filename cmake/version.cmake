# The plug-in's full version, for the top-level build and for oxm-blob's own builds alike.
# What tells builds apart yet is the same for the same commit anywhere: the number of commits
# (the version's fourth field, OXM_BUILD_NUMBER) and the commit's time (OXM_SOURCE_DATE_EPOCH,
# the image's time stamp, which the linker and strip take from SOURCE_DATE_EPOCH).
# tools/release.sh passes both in the environment; a tree without git gives 0 for both.
get_filename_component(OXM_VERSION_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(oxm_from_git variable environment)
    if(DEFINED ENV{${environment}})
        set(value "$ENV{${environment}}")
    else()
        execute_process(COMMAND git -c safe.directory=* -C "${OXM_VERSION_ROOT}" ${ARGN}
                        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
        if(failed)
            set(value 0)
        endif()
    endif()
    if(NOT value MATCHES "^[0-9]+$")
        set(value 0)
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

oxm_from_git(OXM_BUILD_NUMBER OXM_BUILD_NUMBER rev-list --count HEAD)
oxm_from_git(OXM_SOURCE_DATE_EPOCH SOURCE_DATE_EPOCH log -1 --format=%ct)
# A version field holds 16 bits.
if(OXM_BUILD_NUMBER GREATER 65535)
    message(FATAL_ERROR "build number ${OXM_BUILD_NUMBER} does not fit the version's fourth field")
endif()
# The project's version, also when the caller is not the top-level project (oxm-blob alone).
file(STRINGS "${OXM_VERSION_ROOT}/CMakeLists.txt" oxm_project_line REGEX "^project\\(OXMProduct VERSION ")
string(REGEX REPLACE ".*VERSION ([0-9]+\\.[0-9]+\\.[0-9]+).*" "\\1" OXM_PRODUCT_VERSION "${oxm_project_line}")
set(OXM_FULL_VERSION "${OXM_PRODUCT_VERSION}.${OXM_BUILD_NUMBER}")
