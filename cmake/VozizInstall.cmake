# Install rules. `cmake --install build --prefix P` puts the plug-in bundles where hosts look for
# them under a system prefix (P/lib/vst3, P/lib/lv2: /usr/local and /usr) and the programs in
# P/bin. For one user, the bundles alone go straight into the folders hosts search in $HOME:
#   cmake --install build --component vst3-bundle --prefix ~/.vst3
#   cmake --install build --component lv2-bundle --prefix ~/.lv2
# Plug-in folders are "lib" on every distribution, not the multiarch library folder.

foreach(format VST3 LV2)
    if(NOT TARGET QuorvaneVoziz_${format})
        continue()
    endif()
    get_target_property(bundle QuorvaneVoziz_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    string(TOLOWER "${format}" folder)
    install(DIRECTORY "${bundle}" DESTINATION "lib/${folder}" COMPONENT plugins USE_SOURCE_PERMISSIONS)
    install(DIRECTORY "${bundle}" DESTINATION "." COMPONENT ${folder}-bundle EXCLUDE_FROM_ALL
            USE_SOURCE_PERMISSIONS)
endforeach()

# Commands are lower case without spaces: the Standalone is installed as quorvane-voziz.
if(TARGET QuorvaneVoziz_Standalone)
    install(PROGRAMS "$<TARGET_FILE:QuorvaneVoziz_Standalone>" DESTINATION bin RENAME quorvane-voziz
            COMPONENT programs)
endif()
install(TARGETS voziz-render RUNTIME DESTINATION bin COMPONENT programs)

# `cmake --install --strip` (and the package) strips the Standalone and the bundles' binaries too,
# which are installed as files, not as targets. The bundles' shared objects are loaded, never
# run, so they are installed without the execute bits.
install(CODE "set(VOZIZ_STRIP \"${CMAKE_STRIP}\")" COMPONENT programs)
install(CODE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(GLOB_RECURSE bundleBinaries "${root}/lib/vst3/Quorvane Voziz.vst3/*.so"
         "${root}/lib/lv2/Quorvane Voziz.lv2/*.so")
    if(bundleBinaries)
        file(CHMOD ${bundleBinaries} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary ${bundleBinaries} "${root}/bin/quorvane-voziz" "${root}/bin/voziz-render")
            if(EXISTS "${binary}")
                execute_process(COMMAND "${VOZIZ_STRIP}" --strip-unneeded --remove-section=.comment
                                        --remove-section=.note "${binary}" COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endforeach()
    endif()
]] COMPONENT programs)
