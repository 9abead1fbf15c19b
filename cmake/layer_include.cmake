# A layer's headers are named from the repository root ("core/base/json.hpp"), yet a library shows
# only its own layer: its include folder is one of the build's that holds nothing but a link to the
# layer's source folder, so naming another layer's header fails to compile.
function(pelvaro_layer_include target scope layer_dir)
    get_filename_component(name ${layer_dir} NAME)
    set(include_dir ${CMAKE_BINARY_DIR}/layers/${name})
    file(MAKE_DIRECTORY ${include_dir})
    file(CREATE_LINK ${layer_dir} ${include_dir}/${name} SYMBOLIC)
    target_include_directories(${target} ${scope} ${include_dir})
endfunction()
