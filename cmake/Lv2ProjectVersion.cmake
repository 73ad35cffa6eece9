# Writes the project's version into the LV2 bundle's plug-in description the way LV2 hosts read
# it: lv2:minorVersion and lv2:microVersion (lilv compares them to pick the newest of several
# installed copies) and a doap:release with the whole version as its doap:revision. The plug-in
# is typed as a doap:Project too, which is what doap:release and doap:maintainer describe (JUCE
# 7.0.5 writes both on a plain lv2:Plugin). JUCE's empty "foaf:mbox <>" is dropped: an empty IRI
# resolves to the Turtle file itself, which hosts then show as the maker's e-mail address.
#
# Usage: cmake -DTTL=<bundle>/dsp.ttl -DVERSION=<major.minor.patch> -P Lv2ProjectVersion.cmake

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ProjectVersion: no Turtle file at '${TTL}'")
endif()
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "Lv2ProjectVersion: '${VERSION}' is not major.minor.patch")
endif()
set(minor "${CMAKE_MATCH_2}")
set(micro "${CMAKE_MATCH_3}")

file(READ "${TTL}" text)
set(original "${text}")

if(NOT text MATCHES "\ta lv2:Plugin ;\n")
    if(NOT text MATCHES "doap:Project")
        message(FATAL_ERROR "Lv2ProjectVersion: no plug-in subject ('a lv2:Plugin ;') in '${TTL}'")
    endif()
else()
    string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin ,\n\t\tdoap:Project ;\n" text "${text}")
endif()

# The generator's own version lines are replaced; missing ones are added after the type.
foreach(field minorVersion microVersion)
    if(field STREQUAL "minorVersion")
        set(value "${minor}")
    else()
        set(value "${micro}")
    endif()
    if(text MATCHES "lv2:${field} [0-9]+ ;")
        string(REGEX REPLACE "lv2:${field} [0-9]+ ;" "lv2:${field} ${value} ;" text "${text}")
    else()
        string(REPLACE "\t\tdoap:Project ;\n" "\t\tdoap:Project ;\n\tlv2:${field} ${value} ;\n" text "${text}")
    endif()
endforeach()

if(text MATCHES "doap:revision \"[^\"]*\"")
    string(REGEX REPLACE "doap:revision \"[^\"]*\"" "doap:revision \"${VERSION}\"" text "${text}")
else()
    string(REPLACE "\t\tdoap:Project ;\n"
                   "\t\tdoap:Project ;\n\tdoap:release [\n\t\ta doap:Version ;\n\t\tdoap:revision \"${VERSION}\" ;\n\t] ;\n"
                   text "${text}")
endif()

string(REGEX REPLACE "\n[\t ]*foaf:mbox <> ;" "" text "${text}")

if(NOT text STREQUAL original)
    file(WRITE "${TTL}" "${text}")
endif()
