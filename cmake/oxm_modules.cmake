# The library's folders and the rules that pick their sources, for every build that compiles
# them: the DLL (cross build), the native build of the pure logic, and oxm-blob on its own.
set(OXM_MODULES frame log xml actions platform prepost pluginfinder http)

# The Windows build's sources below ROOT: every .cpp of the folders but the native stand-ins
# and the exports, which only the DLL itself compiles.
function(oxm_windows_sources root out)
    set(sources)
    foreach(module IN LISTS OXM_MODULES)
        file(GLOB module_sources CONFIGURE_DEPENDS "${root}/${module}/*.cpp")
        list(APPEND sources ${module_sources})
    endforeach()
    list(FILTER sources EXCLUDE REGEX "_native\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "/frame/exports\\.cpp$")
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# The pure sources below ROOT: files that include no Windows header. A file that calls Windows
# is left out, and its *_native.cpp stand-in (if any) takes its place.
function(oxm_pure_sources root out)
    set(sources)
    foreach(module IN LISTS OXM_MODULES)
        file(GLOB candidates CONFIGURE_DEPENDS "${root}/${module}/*.cpp")
        foreach(source IN LISTS candidates)
            file(READ "${source}" body)
            string(REGEX MATCH "#include <(windows|winsock2|ws2tcpip|winhttp|shlobj|psapi|tlhelp32|commctrl)\\.h>"
                   windows_header "${body}")
            if(NOT windows_header)
                list(APPEND sources "${source}")
            endif()
        endforeach()
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
