# The layers, bottom up. Each folder that holds code has a rule: the folders
# its sources may include. A library's include root holds links to exactly
# those folders and nothing else is on its include path, so an include against
# the direction is not found and the build fails; includes are written
# "folder/file.h" everywhere.
#
#   device < common < catalogue < journal, recording < recorder, devicesim
#   catalogue, journal < profiles < cli
#   catalogue, journal < monitord
#   framework < res < pages (+ catalogue) < ui (+ profiles) < app
# tests, bench, fuzz and tools may use every folder.
set(OSTREL_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)
set(OSTREL_ALL_FOLDERS app bench catalogue cli common device devicesim framework fuzz journal monitord pages profiles
    recorder recording res tests tools ui)
string(REPLACE ";" "," OSTREL_ALL_FOLDERS_LIST "${OSTREL_ALL_FOLDERS}")
string(REPLACE ";" "," OSTREL_ALL_FOLDERS_LIST "${OSTREL_ALL_FOLDERS}")
set(OSTREL_LAYER_RULES
    "device:device"
    "common:common"
    "catalogue:catalogue,device,common"
    "journal:journal,catalogue,common"
    "recording:recording,device,common"
    "recorder:recorder,recording,device,common"
    "devicesim:devicesim,recording,catalogue,device,common"
    "profiles:profiles,catalogue,journal,device,common"
    "cli:cli,profiles,catalogue,journal,recording,devicesim,device,common"
    "monitord:monitord,catalogue,journal,device,common"
    "framework:framework"
    "res:res,framework"
    "pages:pages,res,framework,catalogue,device"
    "ui:ui,pages,res,framework,profiles,catalogue,journal,device,common"
    "app:app,ui,pages,res,framework,profiles,catalogue,journal,device,common"
    "tests:${OSTREL_ALL_FOLDERS_LIST}"
    "bench:${OSTREL_ALL_FOLDERS_LIST}"
    "fuzz:${OSTREL_ALL_FOLDERS_LIST}"
    "tools:${OSTREL_ALL_FOLDERS_LIST}")

function(ostrel_layer_folders folder out)
    foreach(rule ${OSTREL_LAYER_RULES})
        string(REPLACE ":" ";" parts ${rule})
        list(GET parts 0 name)
        if(name STREQUAL folder)
            list(GET parts 1 allowed)
            string(REPLACE "," ";" allowed "${allowed}")
            set(${out} ${allowed} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "No layer rule for folder ${folder}")
endfunction()

# ostrel_layer_includes(<target> <folder>): <target> sees only what <folder>'s
# rule allows. The root is the target's own: whoever links it has a root of
# its own.
function(ostrel_layer_includes target folder)
    ostrel_layer_folders(${folder} allowed)
    set(root ${OSTREL_LAYER_ROOT}/${target})
    file(MAKE_DIRECTORY ${root})
    # A link an earlier rule allowed goes with the rule.
    file(GLOB present LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
    foreach(name ${present})
        if(NOT name IN_LIST allowed)
            file(REMOVE ${root}/${name})
        endif()
    endforeach()
    foreach(name ${allowed})
        if(NOT EXISTS ${root}/${name})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${name} ${root}/${name} SYMBOLIC)
        endif()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PRIVATE ${root})
        add_dependencies(${target} ostrel_layer_check)
    endif()
endfunction()

# A build step that also catches the ways around the include roots: a path
# that climbs out of its folder, a bare name, or a folder the layer may not use.
set(OSTREL_LAYER_SOURCES)
foreach(rule ${OSTREL_LAYER_RULES})
    string(REPLACE ":" ";" parts ${rule})
    list(GET parts 0 folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h
        ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND OSTREL_LAYER_SOURCES ${sources})
endforeach()
set(OSTREL_LAYER_STAMP ${CMAKE_BINARY_DIR}/layers/check.stamp)
string(REPLACE ";" "|" OSTREL_LAYER_RULES_ARG "${OSTREL_LAYER_RULES}")
string(REPLACE ";" "," OSTREL_ALL_FOLDERS_ARG "${OSTREL_ALL_FOLDERS}")
add_custom_command(OUTPUT ${OSTREL_LAYER_STAMP}
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DRULES=${OSTREL_LAYER_RULES_ARG}"
            "-DFOLDERS=${OSTREL_ALL_FOLDERS_ARG}" "-DSTAMP=${OSTREL_LAYER_STAMP}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${OSTREL_LAYER_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that every include follows the layers"
    VERBATIM)
add_custom_target(ostrel_layer_check DEPENDS ${OSTREL_LAYER_STAMP})
