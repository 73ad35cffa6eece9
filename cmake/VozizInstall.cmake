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

foreach(program QuorvaneVoziz_Standalone voziz-render)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT programs)
    endif()
endforeach()
