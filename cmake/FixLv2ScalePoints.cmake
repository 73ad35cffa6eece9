# JUCE 7.0.5's LV2 Turtle generator writes the scale points of choice parameters at normalised
# values (0, 0.125 ... 1) while the parameter's range is the plain one (0 .. 8), so hosts label
# every "Time" value "4 Bars". This rewrites each such scale point at min + value·(max - min).
# A generator that already writes plain values (a scale point above 1) is left alone.
#
# Usage: cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ScalePoints.cmake

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "FixLv2ScalePoints: no Turtle file at '${TTL}'")
endif()

file(READ "${TTL}" text)
# CMake lists split on ";" except inside square brackets: hide both before splitting into lines.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# First pass: per parameter block, the range and whether its scale points look normalised.
set(block "")
set(blocks "")
foreach(line IN LISTS lines)
    if(line MATCHES "^plug:([A-Za-z0-9_]+)$")
        set(block "${CMAKE_MATCH_1}")
        list(APPEND blocks "${block}")
        set(min_${block} "")
        set(max_${block} "")
        set(points_above_one_${block} FALSE)
    elseif(block AND line MATCHES "lv2:minimum ([-0-9.eE+]+)")
        set(min_${block} "${CMAKE_MATCH_1}")
    elseif(block AND line MATCHES "lv2:maximum ([-0-9.eE+]+)")
        set(max_${block} "${CMAKE_MATCH_1}")
    elseif(block AND line MATCHES "rdf:value ([-0-9.eE+]+)")
        if(CMAKE_MATCH_1 GREATER 1)
            set(points_above_one_${block} TRUE)
        endif()
    endif()
endforeach()

set(out "")
set(block "")
set(changed 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^plug:([A-Za-z0-9_]+)$")
        set(block "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[^ \t]")
        set(block "")
    endif()

    if(block AND line MATCHES "^(.*rdf:value )([-0-9.eE+]+)(.*)$" AND NOT points_above_one_${block}
       AND NOT "${min_${block}}" STREQUAL "" AND NOT "${max_${block}}" STREQUAL "")
        set(prefix "${CMAKE_MATCH_1}")
        set(value "${CMAKE_MATCH_2}")
        set(suffix "${CMAKE_MATCH_3}")
        math(EXPR span "${max_${block}} - ${min_${block}}" OUTPUT_FORMAT DECIMAL)
        if(span GREATER 1)
            # CMake's arithmetic is integer only: read the value in millionths, and round the
            # scaled value to a whole choice index.
            string(REGEX MATCH "^([0-9]*)\\.?([0-9]*)" digits "${value}")
            set(whole "${CMAKE_MATCH_1}")
            string(SUBSTRING "${CMAKE_MATCH_2}000000" 0 6 fraction)
            if(whole STREQUAL "")
                set(whole 0)
            endif()
            string(REGEX REPLACE "^0+([0-9])" "\\1" fraction "${fraction}")
            math(EXPR plain "${min_${block}} + ((${whole} * 1000000 + ${fraction}) * ${span} + 500000) / 1000000")
            set(line "${prefix}${plain}${suffix}")
            math(EXPR changed "${changed} + 1")
        endif()
    endif()
    list(APPEND out "${line}")
endforeach()

if(changed GREATER 0)
    string(REPLACE ";" "\n" out "${out}")
    string(REPLACE "<semicolon>" ";" out "${out}")
    string(REPLACE "<open>" "[" out "${out}")
    string(REPLACE "<close>" "]" out "${out}")
    file(WRITE "${TTL}" "${out}")
endif()
