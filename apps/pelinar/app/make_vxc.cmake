# Compiles the application into "Pelinar.vxc" with Pelinar itself: in the
# folder WORK, which gets the language description PAK, the base interface
# library's files (LIBRARY) and the application's source (APP), the program
# PELINAR runs "make.tsf" headless and ends, leaving WORK/Pelinar.vxc beside
# the application's new-search defaults ("defaults.spc"). Run as cmake -P
# with those variables.
foreach(v PELINAR PAK LIBRARY APP WORK)
    if(NOT DEFINED ${v})
        message(FATAL_ERROR "make_vxc.cmake: ${v} is not given")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB sources ${APP}/*.tsf)
file(COPY ${PAK} ${LIBRARY}/tessa.tsf ${sources} ${APP}/defaults.spc
     DESTINATION ${WORK})

# A run of its own: no display, no other program's named objects, registry
# or status texts.
string(RANDOM LENGTH 16 tag)
set(ENV{PELINAR_HOST_NAMESPACE} "pelinar-make-vxc-${tag}")
set(ENV{PELINAR_REGISTRY_DIR} ${WORK}/registry)
set(ENV{PELINAR_STATUS_DIR} ${WORK})
unset(ENV{DISPLAY})
execute_process(COMMAND ${PELINAR} RUN make.tsf
                WORKING_DIRECTORY ${WORK}
                TIMEOUT 300
                RESULT_VARIABLE status
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
# Every report of the run (a compile or run error, a message box) is traced
# to standard error: any fails the build.
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/Pelinar.vxc OR errors MATCHES "[Ee]rror|MessageBox")
    message(FATAL_ERROR "Pelinar did not compile the application (${status}):\n${output}${errors}")
endif()
