# The layers, bottom up: framework, res, pages, shell (ui/ and app/). Each
# library's include root holds links to the folders it may use and no others,
# so an include against the direction is not found and the build fails.
set(OSTREL_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# ostrel_layer_includes(<target> <folder>...): <target> sees only these folders.
function(ostrel_layer_includes target)
    set(root ${OSTREL_LAYER_ROOT}/${target})
    file(MAKE_DIRECTORY ${root})
    foreach(folder ${ARGN})
        if(NOT EXISTS ${root}/${folder})
            file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()

# A build step that also catches the ways around the include roots: a path
# that climbs out of its folder, or a folder the layer may not use.
set(OSTREL_LAYER_RULES
    "catalogue:device,catalogue,common"
    "monitord:device,catalogue,common,journal,monitord"
    "framework:framework"
    "res:framework,res"
    "pages:framework,res,device,catalogue,pages"
    "ui:framework,res,device,catalogue,pages,common,journal,ui"
    "app:framework,res,device,catalogue,pages,common,journal,ui,app"
    "recording:recording,device,common"
    "recorder:recorder,recording,device,common"
    "devicesim:devicesim,recording,catalogue,device,common")
set(OSTREL_LAYER_SOURCES)
foreach(rule ${OSTREL_LAYER_RULES})
    string(REPLACE ":" ";" parts ${rule})
    list(GET parts 0 folder)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND OSTREL_LAYER_SOURCES ${sources})
endforeach()
set(OSTREL_LAYER_STAMP ${CMAKE_BINARY_DIR}/layers/check.stamp)
string(REPLACE ";" "|" OSTREL_LAYER_RULES_ARG "${OSTREL_LAYER_RULES}")
add_custom_command(OUTPUT ${OSTREL_LAYER_STAMP}
    COMMAND ${CMAKE_COMMAND} "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DRULES=${OSTREL_LAYER_RULES_ARG}"
            "-DSTAMP=${OSTREL_LAYER_STAMP}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${OSTREL_LAYER_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that every include follows the layers"
    VERBATIM)
add_custom_target(ostrel_layer_check DEPENDS ${OSTREL_LAYER_STAMP})
