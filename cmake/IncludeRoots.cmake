# Include roots that hold exactly one folder of the source tree. A layer's headers are included by their
# folder ("device/Camera.h"); were the folder's parent the include root, every layer would see every other
# one. Each layer gets a root of its own in the build tree with a single link to its folder, and a target
# sees another layer's root only by linking that layer, so an include that climbs does not build.
function(vexo_include_root out name folder)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${name})
  get_filename_component(link_name ${folder} NAME)
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${link_name} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()
