# Warnings are errors on our own sources only; JUCE's module sources keep their defaults.
function(voziz_enable_warnings target)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "^(/usr/share/juce|.*juce_)" OR source MATCHES "JuceLibraryCode")
            continue()
        endif()
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
            -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused -Woverloaded-virtual -Werror)
    endforeach()
endfunction()
