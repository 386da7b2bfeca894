# The example programs, one per line: the source's name (app/examples/
# NAME.cpp) and the package targets it links, without the package's
# namespace. The build links each to the libraries of these names with the
# pn_ prefix; tests/install/consumer builds each against the installed
# package (AudioStreaming::NAME) and tests/install/run checks its output.
set(PN_EXAMPLES
    "FrameworkExample: framework"
    "PinsExample: framework"
    "FftBlocks: primitives platform_mediafile"
    "PlayFile: all"
    "OwnProcessing: all"
    "Playlist: all"
)

# pn_add_examples(<source folder> <prefix>): an executable per example,
# linked to <prefix><target> for each of its targets.
function(pn_add_examples folder prefix)
    foreach(example ${PN_EXAMPLES})
        string(REGEX MATCH "^([A-Za-z0-9_]+): *(.*)$" matched "${example}")
        set(name ${CMAKE_MATCH_1})
        separate_arguments(targets UNIX_COMMAND "${CMAKE_MATCH_2}")
        list(TRANSFORM targets PREPEND ${prefix})
        add_executable(${name} ${folder}/${name}.cpp)
        target_link_libraries(${name} PRIVATE ${targets})
    endforeach()
endfunction()
